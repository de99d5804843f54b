// The timeline's 3D scene lane as pure rules: where a click adds a view segment, the span the
// segments are kept inside (the recording videos'), and the segment edges that drag guides show.
import type { Overlay } from "../document/savedState";
import { recordingVideosOf } from "../document/recordingVideos";
import { compareSegments, DEFAULT_PRESET_KEY, type SegmentId, type ViewSegment } from "../mockup/mockupState";

export const CLICK_TO_ADD_SCENE = "Click to add 3D mockup";

/** Length of a segment added from the lane, and the least free space it needs. */
const LANE_SEGMENT_SECONDS = 3;
const LANE_MIN_SECONDS = 0.5;
/** Dragged starts snap to this grid, as items do. */
const GRID_SECONDS = 0.1;

export interface FrameSpan {
  start: number;
  end: number;
}

const segmentEnd = (s: ViewSegment) => s.from + s.durationInFrames;

/** The frames the recording videos cover, else the whole composition; null when empty. */
export function sceneSpan(overlays: readonly Overlay[], compositionFrames: number): FrameSpan | null {
  const videos = recordingVideosOf(overlays);
  if (videos.length === 0) return compositionFrames > 0 ? { start: 0, end: compositionFrames } : null;
  const start = Math.min(...videos.map((v) => v.from));
  const end = Math.max(...videos.map((v) => v.from + v.durationInFrames));
  return end > start ? { start, end } : null;
}

/** The next free segment id: one above the largest numeric id. */
export function nextSegmentId(segments: readonly ViewSegment[]): number {
  const numeric = segments.map((s) => (typeof s.id === "number" ? s.id : Number(s.id))).filter(Number.isFinite);
  return numeric.length ? Math.max(...numeric) + 1 : 1;
}

/**
 * The segment a click at frame `f` adds: centred on the click, 3 s or the free space around it
 * (inside the span, clear of other segments), whichever is shorter. Null on a segment, outside the
 * span, or where less than half a second is free.
 */
export function laneSegmentAt(segments: readonly ViewSegment[], f: number, fps: number, span: FrameSpan | null): ViewSegment | null {
  if (!span || f < span.start || f >= span.end) return null;
  if (segments.some((s) => f >= s.from && f < segmentEnd(s))) return null;
  const gapStart = Math.max(span.start, ...segments.filter((s) => segmentEnd(s) <= f).map(segmentEnd));
  const gapEnd = Math.min(span.end, ...segments.filter((s) => s.from > f).map((s) => s.from));
  if (gapEnd - gapStart < Math.round(LANE_MIN_SECONDS * fps)) return null;
  const length = Math.min(gapEnd - gapStart, Math.round(LANE_SEGMENT_SECONDS * fps));
  const from = Math.min(gapEnd - length, Math.max(gapStart, Math.round(f - length / 2)));
  return {
    id: nextSegmentId(segments), from, durationInFrames: length, presetKey: DEFAULT_PRESET_KEY, scalePreset: "fit", transitionMode: "smooth",
    visualSettingsManuallyAdjusted: false, layoutSettingsManuallyAdjusted: false,
  };
}

/**
 * Segments clipped to the span: those outside it are dropped, those across its edges cut at them.
 * Answers the same array when nothing changes (and when there is no span to clip to).
 */
export function clipSegmentsToSpan(segments: ViewSegment[], span: FrameSpan | null): ViewSegment[] {
  if (!span) return segments;
  let changed = false;
  const kept: ViewSegment[] = [];
  for (const s of segments) {
    const from = Math.max(s.from, span.start);
    const end = Math.min(segmentEnd(s), span.end);
    if (end <= from) {
      changed = true;
      continue;
    }
    if (from === s.from && end === segmentEnd(s)) kept.push(s);
    else {
      changed = true;
      kept.push({ ...s, from, durationInFrames: end - from });
    }
  }
  return changed ? kept : segments;
}

/** Start and end of every segment in seconds, for the drag guides of the other lanes. */
export function segmentEdges(segments: readonly ViewSegment[], fps: number): number[] {
  return segments.flatMap((s) => [s.from / fps, segmentEnd(s) / fps]);
}

/** The segments in lane order, and whether each is selected. */
export function laneSegments(segments: readonly ViewSegment[], selected: readonly SegmentId[]): Array<{ segment: ViewSegment; selected: boolean }> {
  const chosen = new Set(selected.map(String));
  return [...segments].sort(compareSegments).map((segment) => ({ segment, selected: chosen.has(String(segment.id)) }));
}

export type SegmentDragKind = "move" | "start" | "end";

/**
 * A segment dragged by `deltaFrames`: moved whole, or one edge trimmed (at least one frame long).
 * The start snaps to the 0.1 s grid; the result stays inside the span and clear of the other
 * segments, else the error text of a refused drop.
 */
export function dragSegment(
  segments: readonly ViewSegment[], id: SegmentId, kind: SegmentDragKind, deltaFrames: number, fps: number, span: FrameSpan | null,
): { ok: true; from: number; durationInFrames: number } | { ok: false; error: string } {
  const s = segments.find((x) => String(x.id) === String(id));
  if (!s) return { ok: false, error: "Invalid track" };
  const grid = (f: number) => Math.round(Math.round(f / (GRID_SECONDS * fps)) * GRID_SECONDS * fps);
  let from = s.from;
  let end = segmentEnd(s);
  if (kind === "move") {
    from = grid(s.from + deltaFrames);
    end = from + s.durationInFrames;
  } else if (kind === "start") from = Math.min(end - 1, grid(s.from + deltaFrames));
  else end = Math.max(from + 1, Math.round(end + deltaFrames));
  if (from < 0) return { ok: false, error: "Cannot place item before timeline start" };
  if (span) {
    if (kind === "move" && (from < span.start || end > span.end)) {
      const shift = from < span.start ? span.start - from : span.end - end;
      from += shift;
      end += shift;
    }
    from = Math.max(from, span.start);
    end = Math.min(end, span.end);
    if (end <= from) return { ok: false, error: "Invalid track" };
  }
  const clash = segments.some((o) => String(o.id) !== String(id) && o.from < end && segmentEnd(o) > from);
  if (clash) return { ok: false, error: "Overlaps with existing item" };
  return { ok: true, from, durationInFrames: end - from };
}

