// The capture widget's state, one store per page.
import { createStore, type StoreApi } from "zustand/vanilla";
import type { DiskWarning } from "./diskWarning";
import type { CaptureArea, EditorPayload, PendingSource, SelectionResult, SourceAreaMetadata } from "./types";

export type CaptureMode = "video" | "photo";

export interface WidgetState {
  platformSupported: boolean | null;
  ready: boolean | null;
  recording: boolean;
  starting: boolean;
  stopping: boolean;
  elapsed: number;
  selection: SelectionResult | null;
  captureMode: CaptureMode;
  selectionMode: boolean;
  pendingSources: PendingSource[];
  selectedCameras: string[];
  diskWarning: DiskWarning | null;
  windowFocused: boolean;
  rememberedSourceAreas: SourceAreaMetadata[] | null;
  rememberedCursorUnionBox: CaptureArea | null;
  lastStopResult: EditorPayload | null;
}

export type WidgetStore = StoreApi<WidgetState>;

export function createWidgetStore(): WidgetStore {
  return createStore<WidgetState>(() => ({
    platformSupported: null,
    ready: null,
    recording: false,
    starting: false,
    stopping: false,
    elapsed: 0,
    selection: null,
    captureMode: "video",
    selectionMode: false,
    pendingSources: [],
    selectedCameras: [],
    diskWarning: null,
    windowFocused: true,
    rememberedSourceAreas: null,
    rememberedCursorUnionBox: null,
    lastStopResult: null,
  }));
}
