// The visual settings the scene draws at a frame: those of the view segment covering it when it
// carries its own, else the global ones. Answers the stored objects themselves (no copies), so
// the result is stable for store selectors.
import type { DeviceId } from "../../catalogue/scene";
import type { MockupState, ScreenOverlay } from "../mockup/mockupState";
import type { SceneSettings } from "../mockup/sceneDefaults";

export interface FrameVisuals {
  selectedModel: DeviceId;
  sceneSettings: SceneSettings;
  screenOverlay: ScreenOverlay;
}

type VisualState = Pick<MockupState, "viewSegments" | "selectedModel" | "sceneSettings" | "screenOverlay">;

export function visualSegmentAt(state: VisualState, frame: number) {
  return state.viewSegments.find((s) => s.visualSettings && frame >= s.from && frame < s.from + s.durationInFrames) ?? null;
}

export const frameSceneSettings = (state: VisualState, frame: number): SceneSettings =>
  visualSegmentAt(state, frame)?.visualSettings?.sceneSettings ?? state.sceneSettings;

export const frameModel = (state: VisualState, frame: number): DeviceId =>
  visualSegmentAt(state, frame)?.visualSettings?.selectedModel ?? state.selectedModel;

export const frameScreenOverlay = (state: VisualState, frame: number): ScreenOverlay =>
  visualSegmentAt(state, frame)?.visualSettings?.screenOverlay ?? state.screenOverlay;
