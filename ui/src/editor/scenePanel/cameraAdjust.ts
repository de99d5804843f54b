// The preview's camera adjust mode: which segment's camera the pointer layer over the preview
// edits, if any. Started and ended from the scene panel; Enter in the preview ends it too.
import { create } from "zustand";
import type { SegmentId } from "../mockup/mockupState";

export interface CameraAdjustState {
  /** The segment being adjusted; null when the mode is off. */
  segmentId: SegmentId | null;
  start(id: SegmentId): void;
  stop(): void;
}

export const useCameraAdjust = create<CameraAdjustState>((set) => ({
  segmentId: null,
  start: (id) => set({ segmentId: id }),
  stop: () => set({ segmentId: null }),
}));

export const ADJUST_HINT = "Left drag orbit · right drag pan · scroll dolly · Enter saves";
export const ADJUST_NEEDS_SEGMENT = "Select a 3D scene segment in the timeline first.";
