// What the scene panel shows and changes, on the mock-up store: the editing target (the selected
// segment, else the one under the playhead, else the nearest, else the global settings), the
// settings shown there, the segment's camera, and applying a settings patch or a segment edit.
import { segmentCamera } from "../mockup/cameraTimeline";
import { globalVisualSettings, segmentVisualSettings, type EditingTarget } from "../mockup/editingTargets";
import { cameraRecordOf, sameSegmentId, type CameraPose, type DeviceId, type ViewSegment } from "../mockup/mockupState";
import type { MockupStore } from "../mockup/mockupStore";
import type { FieldRoot } from "./fieldRanges";
import type { SegmentEdit, SegmentView } from "./cameraFields";
import type { SettingsPatch, ShownSettings } from "./settingsFields";

export interface ShownTarget extends ShownSettings {
  target: EditingTarget;
  model: DeviceId;
  /** The target segment; null when the edits go to the global settings. */
  segment: ViewSegment | null;
}

export function targetSegment(s: MockupStore, target: EditingTarget = s.currentTarget()): ViewSegment | null {
  return target.kind === "segment" ? s.viewSegments.find((v) => sameSegmentId(v.id, target.id)) ?? null : null;
}

/** The settings at the current editing target. */
export function shownTarget(s: MockupStore): ShownTarget {
  const target = s.currentTarget();
  const segment = targetSegment(s, target);
  const visual = segment ? segmentVisualSettings(s, segment) : globalVisualSettings(s);
  return { target, segment, model: visual.selectedModel, scene: visual.sceneSettings, screen: visual.screenOverlay };
}

/** A camera pose without its frame. */
const poseOf = (camera: ReturnType<typeof cameraRecordOf>): CameraPose => {
  const { frame: _frame, ...pose } = camera;
  return pose;
};

/** The segment with the camera it shows now (its scale preset's factor included in the zoom). */
export function segmentView(s: MockupStore, segment: ViewSegment): SegmentView {
  const ctx = s.cameraContext();
  return { segment, camera: poseOf(cameraRecordOf(segmentCamera(s, segment, ctx), segment.from)), aspect: ctx.aspect };
}

export function applySettingsPatch(s: MockupStore, root: FieldRoot, patch: SettingsPatch, target: EditingTarget = s.currentTarget()): void {
  if (root === "scene") s.setSceneSettings(patch, target);
  else s.setScreenOverlay(patch, target);
}

/** Applies a segment edit: angle overrides clear an exact camera; an exact camera is used at scale 1. */
export function applySegmentEdit(s: MockupStore, id: ViewSegment["id"], edit: SegmentEdit): void {
  if (edit.kind === "angles") s.updateSegmentCameraAngle(id, edit.angles);
  else if (edit.kind === "camera") s.setSegmentCamera(id, edit.camera);
  else s.updateViewSegment(id, edit.patch);
}
