// The scene panel's view of the mock-up store: the editing target's segment and settings, read as
// stored references so that the panel re-renders only when they change (not at every frame the
// playhead moves inside the same segment).
import { useShallow } from "zustand/react/shallow";
import { sameSegmentId, type DeviceId, type ScreenOverlay, type ViewSegment } from "../mockup/mockupState";
import { useMockupStore } from "../mockup/mockupStore";
import type { SceneSettings } from "../mockup/sceneDefaults";
import { targetSegment } from "./sceneEdits";

export interface SceneTarget {
  /** The segment edits go to; null: the global settings. */
  segment: ViewSegment | null;
  /** The segment chosen on the timeline (the camera tools need one). */
  selected: ViewSegment | null;
  model: DeviceId;
  scene: SceneSettings;
  screen: ScreenOverlay;
  enabled: boolean;
  segmentCount: number;
}

export function useSceneTarget(): SceneTarget {
  const picked = useMockupStore(useShallow((s) => {
    const segment = targetSegment(s);
    return {
      segment, selected: s.viewSegments.find((v) => s.selectedSegmentIds.some((id) => sameSegmentId(id, v.id))) ?? null,
      visual: segment?.visualSettings ?? null, model: s.selectedModel, scene: s.sceneSettings, screen: s.screenOverlay,
      enabled: s.enabled, segmentCount: s.viewSegments.length,
      // The segment camera follows the measured screen and the project's aspect.
      corners: s.screenWorldCorners, center: s.screenWorldCenter, aspect: s.project.aspect,
    };
  }));
  const { segment, selected, visual, enabled, segmentCount } = picked;
  return {
    segment, selected, enabled, segmentCount,
    model: visual?.selectedModel ?? picked.model, scene: visual?.sceneSettings ?? picked.scene, screen: visual?.screenOverlay ?? picked.screen,
  };
}
