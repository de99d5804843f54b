// Which settings a visual change of the mock-up edits (a segment's own or the global ones), and
// applying a change there. Frames are timeline frames.
import { sameSegmentId, type MockupState, type SegmentId, type SegmentVisualSettings, type ViewSegment } from "./mockupState";

export type EditingTarget = { kind: "segment"; id: SegmentId } | { kind: "global" };

const inside = (s: ViewSegment, frame: number) => frame >= s.from && frame < s.from + s.durationInFrames;
const distance = (s: ViewSegment, frame: number) =>
  inside(s, frame) ? 0 : frame < s.from ? s.from - frame : frame - (s.from + s.durationInFrames - 1);

/** The selected segment, else the one under the playhead, else the nearest, else the global settings. */
export function editingTarget(segments: readonly ViewSegment[], selectedIds: readonly SegmentId[], playhead: number): EditingTarget {
  const selected = segments.find((s) => selectedIds.some((id) => sameSegmentId(id, s.id)));
  if (selected) return { kind: "segment", id: selected.id };
  const under = segments.find((s) => inside(s, playhead));
  if (under) return { kind: "segment", id: under.id };
  let nearest: ViewSegment | null = null;
  for (const s of segments) if (!nearest || distance(s, playhead) < distance(nearest, playhead)) nearest = s;
  return nearest ? { kind: "segment", id: nearest.id } : { kind: "global" };
}

export const globalVisualSettings = (state: MockupState): SegmentVisualSettings => ({
  selectedModel: state.selectedModel,
  sceneSettings: structuredClone(state.sceneSettings),
  screenOverlay: structuredClone(state.screenOverlay),
});

/** The settings a segment shows: its own when it has them, else the global ones. */
export const segmentVisualSettings = (state: MockupState, segment: ViewSegment): SegmentVisualSettings =>
  segment.visualSettings ? structuredClone(segment.visualSettings) : globalVisualSettings(state);

export type VisualChange = (settings: SegmentVisualSettings) => SegmentVisualSettings;

/**
 * Applies a change at a target. A segment stores the full set and is marked adjusted by hand; a
 * global change also reaches every segment with its own settings not adjusted by hand.
 */
export function applyVisualChange(state: MockupState, target: EditingTarget, change: VisualChange): MockupState {
  if (target.kind === "segment") {
    return {
      ...state,
      viewSegments: state.viewSegments.map((s) =>
        !sameSegmentId(s.id, target.id) ? s : { ...s, visualSettings: change(segmentVisualSettings(state, s)), visualSettingsManuallyAdjusted: true }),
    };
  }
  const global = change(globalVisualSettings(state));
  return {
    ...state,
    selectedModel: global.selectedModel,
    sceneSettings: global.sceneSettings,
    screenOverlay: global.screenOverlay,
    viewSegments: state.viewSegments.map((s) =>
      s.visualSettings && !s.visualSettingsManuallyAdjusted ? { ...s, visualSettings: change(structuredClone(s.visualSettings)) } : s),
  };
}
