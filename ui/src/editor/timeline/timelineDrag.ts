// Moving and trimming timeline items: snapping, guides, drop checks, magnetic packing, trims with
// media bounds and the push cascade. Times given in seconds; overlays keep whole frames.
import type { Overlay } from "../document/savedState";
import { readSpeed, segmentLength, usableSegments, type ClipSegment } from "./segmentMapping";
import { linkedPartners, removeEmptiedTracks, type EditResult, type TimelineState } from "./timelineOps";
import { onRow } from "./timelineModel";

/** Seconds. */
export const GUIDE_DISTANCE = 0.05;
export const SNAP_DISTANCE = 0.05;
export const GRID = 0.1;

export const DROP_BEFORE_START = "Cannot place item before timeline start";
export const DROP_INVALID_TRACK = "Invalid track";
export const DROP_OVERLAP = "Overlaps with existing item";
export const DROP_MULTIPLE_MAGNETIC = "Cannot drop multiple items onto magnetic tracks";

const end = (o: Overlay) => o.from + o.durationInFrames;

export const isMagnetic = (state: Pick<TimelineState, "timelineRows">, row: number): boolean => state.timelineRows[row]?.magnetic === true;

export const trackCount = (state: Pick<TimelineState, "overlays" | "timelineRows">): number =>
  Math.max(1, state.timelineRows.length, ...state.overlays.filter(onRow).map((o) => o.row + 1));

/**
 * Guide lines: the edges (seconds) of items on other tracks and of the lanes that lie within
 * 0.05 s of the dragged item's start or end.
 */
export function guideLines(start: number, finish: number, edges: number[]): number[] {
  const near = edges.filter((e) => Math.abs(e - start) <= GUIDE_DISTANCE + 1e-9 || Math.abs(e - finish) <= GUIDE_DISTANCE + 1e-9);
  return [...new Set(near)].sort((a, b) => a - b);
}

/** Edges in seconds of the overlays on other rows than `row`, zooms included, dragged ones excluded. */
export function otherTrackEdges(overlays: Overlay[], row: number, dragged: number[], fps: number): number[] {
  return overlays
    .filter((o) => !dragged.includes(o.id) && (o.type === "zoom" || (onRow(o) && o.row !== row)))
    .flatMap((o) => [o.from / fps, end(o) / fps]);
}

/**
 * The snapped start: on a non-magnetic track the nearest start or end of another item on the same
 * track or the tracks directly above and below when within 0.05 s, else the 0.1 s grid.
 */
export function snapStart(raw: number, overlays: Overlay[], row: number, dragged: number[], fps: number, magnetic: boolean): number {
  if (!magnetic) {
    let best: number | null = null;
    for (const o of overlays) {
      if (dragged.includes(o.id) || !onRow(o) || Math.abs(o.row - row) > 1) continue;
      for (const edge of [o.from / fps, end(o) / fps]) {
        if (Math.abs(edge - raw) <= SNAP_DISTANCE + 1e-9 && (best === null || Math.abs(edge - raw) < Math.abs(best - raw))) best = edge;
      }
    }
    if (best !== null) return best;
  }
  return Math.round(Math.round(raw / GRID) * GRID * 1000) / 1000;
}

/** Starts of items packed end to end from 0 in start order. */
export function packEndToEnd(items: Overlay[]): Map<number, number> {
  const out = new Map<number, number>();
  let at = 0;
  for (const o of [...items].sort((a, b) => a.from - b.from || a.id - b.id)) {
    out.set(o.id, at);
    at += o.durationInFrames;
  }
  return out;
}

/** Index among the packed items before which a drop at `from` goes: the first whose midpoint lies after it. */
export function magneticIndex(packed: Overlay[], from: number): number {
  const sorted = [...packed].sort((a, b) => a.from - b.from);
  const index = sorted.findIndex((o) => o.from + o.durationInFrames / 2 > from);
  return index < 0 ? sorted.length : index;
}

function repack(overlays: Overlay[], row: number, order?: Overlay[]): Overlay[] {
  const members = order ?? overlays.filter((o) => onRow(o) && o.row === row).sort((a, b) => a.from - b.from);
  const starts = new Map<number, number>();
  let at = 0;
  for (const o of members) {
    starts.set(o.id, at);
    at += o.durationInFrames;
  }
  return overlays.map((o) => (starts.has(o.id) ? { ...o, from: starts.get(o.id)! } : o));
}

export interface MoveRequest {
  /** The items dragged (the selection, or the one item pressed). */
  ids: number[];
  /** The item under the pointer, whose new start and row are given. */
  primaryId: number;
  /** Seconds, already snapped. */
  start: number;
  row: number;
}

/** Drops dragged items: every moved item keeps its offset in time and rows from the primary one. */
export function moveItems<S extends TimelineState>(state: S, request: MoveRequest): EditResult<S> {
  const fps = state.compositionFps;
  const primary = state.overlays.find((o) => o.id === request.primaryId);
  if (!primary) return { ok: false, error: DROP_INVALID_TRACK };
  const delta = Math.round(request.start * fps) - primary.from;
  const rowDelta = request.row - primary.row;
  const dragged = new Set(request.ids.includes(primary.id) ? request.ids : [...request.ids, primary.id]);
  const partners = new Set<number>();
  if (state.linkingEnabled) {
    for (const id of dragged) for (const p of linkedPartners(state.overlays, id)) if (!dragged.has(p.id)) partners.add(p.id);
  }
  const tracks = trackCount(state);
  const moved = new Map<number, { from: number; row: number }>();
  for (const o of state.overlays) {
    if (dragged.has(o.id)) moved.set(o.id, { from: o.from + delta, row: onRow(o) ? o.row + rowDelta : o.row });
    else if (partners.has(o.id)) moved.set(o.id, { from: o.from + delta, row: o.row });
  }
  for (const [, place] of moved) if (place.from < 0) return { ok: false, error: DROP_BEFORE_START };
  const targetRows = new Set<number>();
  for (const [id, place] of moved) {
    if (!dragged.has(id)) continue;
    const o = state.overlays.find((x) => x.id === id)!;
    if (!onRow(o)) continue;
    if (place.row < 0 || place.row >= tracks) return { ok: false, error: DROP_INVALID_TRACK };
    targetRows.add(place.row);
  }
  const draggedOnRows = [...dragged].filter((id) => onRow(state.overlays.find((o) => o.id === id)!));
  if ([...targetRows].some((r) => isMagnetic(state, r)) && draggedOnRows.length > 1) return { ok: false, error: DROP_MULTIPLE_MAGNETIC };
  for (const [id, place] of moved) {
    const o = state.overlays.find((x) => x.id === id)!;
    if (!onRow(o) || isMagnetic(state, place.row)) continue;
    const clash = state.overlays.some((x) => !moved.has(x.id) && onRow(x) && x.row === place.row && x.from < place.from + o.durationInFrames && end(x) > place.from);
    const clashMoved = [...moved].some(([other, p]) => {
      if (other === id) return false;
      const y = state.overlays.find((x) => x.id === other)!;
      return onRow(y) && p.row === place.row && p.from < place.from + o.durationInFrames && p.from + y.durationInFrames > place.from;
    });
    if (clash || clashMoved) return { ok: false, error: DROP_OVERLAP };
  }
  let overlays = state.overlays.map((o) => (moved.has(o.id) ? { ...o, ...moved.get(o.id)! } : o));
  // Magnetic rows: the dropped item goes in before the first packed item whose midpoint is after the drop.
  const sourceRows = new Set(draggedOnRows.map((id) => state.overlays.find((o) => o.id === id)!.row));
  for (const row of targetRows) {
    if (!isMagnetic(state, row)) continue;
    const dropped = overlays.find((o) => o.id === draggedOnRows[0])!;
    const others = overlays.filter((o) => onRow(o) && o.row === row && o.id !== dropped.id);
    const starts = packEndToEnd(others);
    const packed = others.map((o) => ({ ...o, from: starts.get(o.id)! })).sort((a, b) => a.from - b.from);
    const index = magneticIndex(packed, dropped.from);
    overlays = repack(overlays, row, [...packed.slice(0, index), dropped, ...packed.slice(index)]);
  }
  for (const row of sourceRows) if (!targetRows.has(row) && isMagnetic(state, row)) overlays = repack(overlays, row);
  return { ok: true, state: removeEmptiedTracks(state.overlays, { ...state, overlays }) };
}

// ---- trims ----

/** Earliest start (seconds) the left edge may reach: where the media begins, at least 0. */
export function headBound(o: Overlay, fps: number): number | null {
  const start = o.from / fps;
  if (o.type === "video") {
    const first = usableSegments(o.segments)[0];
    if (!first) return null;
    return Math.max(0, start - first.startFrame / fps / (readSpeed(o.speed) * first.speed));
  }
  if (o.type === "sound") {
    const from = typeof o.startFromSound === "number" ? o.startFromSound : 0;
    return Math.max(0, start - from / readSpeed(o.speed));
  }
  return null;
}

/** Latest end (seconds) the right edge may reach: where the media ends; null when unknown. */
export function tailBound(o: Overlay, fps: number): number | null {
  const length = typeof o.mediaSrcDuration === "number" && o.mediaSrcDuration > 0 ? o.mediaSrcDuration : null;
  if (length === null) return null;
  const finish = end(o) / fps;
  if (o.type === "video") {
    const segments = usableSegments(o.segments);
    const last = segments[segments.length - 1];
    if (!last) return null;
    return finish + Math.max(0, length - last.endFrame / fps) / (readSpeed(o.speed) * last.speed);
  }
  if (o.type === "sound") {
    const speed = readSpeed(o.speed);
    const used = (typeof o.startFromSound === "number" ? o.startFromSound : 0) + (o.durationInFrames / fps) * speed;
    return finish + Math.max(0, length - used) / speed;
  }
  return null;
}

/**
 * Segments after a head trim of k composition frames: k > 0 drops frames from the front (through
 * the speeds), k < 0 starts the first segment earlier, never before media frame 0.
 */
export function trimSegmentHead(segments: ClipSegment[], k: number, clipSpeed: number): ClipSegment[] {
  const speed = readSpeed(clipSpeed);
  const out = segments.map((s) => ({ ...s }));
  if (k < 0 && out.length) {
    const first = out[0];
    first.startFrame = Math.max(0, first.startFrame - Math.round(-k * speed * first.speed));
    return out;
  }
  let left = k;
  while (left > 0 && out.length > 1 && segmentLength(out[0], speed) <= left) left -= segmentLength(out.shift()!, speed);
  if (left > 0 && out.length) {
    const first = out[0];
    first.startFrame = Math.min(first.endFrame, first.startFrame + Math.round(left * speed * first.speed));
  }
  return out;
}

/**
 * Segments fitted to `length` composition frames: cut at the tail when too long; when too short the
 * last one grows, never beyond `mediaFrames` and not at all when that is unknown.
 */
export function fitSegments(segments: ClipSegment[], length: number, clipSpeed: number, mediaFrames: number | null): ClipSegment[] {
  const speed = readSpeed(clipSpeed);
  const out: ClipSegment[] = [];
  let at = 0;
  for (const s of segments) {
    if (at >= length) break;
    const own = segmentLength(s, speed);
    if (at + own > length) out.push({ ...s, endFrame: Math.max(s.startFrame + 1, s.startFrame + Math.round((length - at) * speed * s.speed)) });
    else out.push({ ...s });
    at += own;
  }
  if (at < length && out.length && mediaFrames !== null) {
    const last = out[out.length - 1];
    last.endFrame = Math.max(last.endFrame, Math.min(mediaFrames, last.endFrame + Math.round((length - at) * speed * last.speed)));
  }
  return out;
}

/** The overlay with a new span (frames), its media fields following the head change. */
function retimed(o: Overlay, from: number, length: number, fps: number): Overlay {
  const next: Overlay = { ...o, from, durationInFrames: length };
  const head = from - o.from;
  if (o.type === "video") {
    const segments = usableSegments(o.segments);
    if (segments.length) {
      const media = typeof o.mediaSrcDuration === "number" && o.mediaSrcDuration > 0 ? Math.round(o.mediaSrcDuration * fps) : null;
      next.segments = fitSegments(head !== 0 ? trimSegmentHead(segments, head, readSpeed(o.speed)) : segments, length, readSpeed(o.speed), media);
    }
  } else if (o.type === "sound" && (head !== 0 || length !== o.durationInFrames)) {
    const from0 = typeof o.startFromSound === "number" ? o.startFromSound : 0;
    next.startFromSound = Math.max(0, from0 + (head / fps) * readSpeed(o.speed));
  }
  return next;
}

export interface TrimRequest {
  id: number;
  edge: "start" | "end";
  /** Seconds: the new position of that edge. */
  time: number;
}

function trimOne(overlays: Overlay[], state: TimelineState, o: Overlay, edge: "start" | "end", time: number): Overlay[] {
  const fps = state.compositionFps;
  const frame = 1 / fps;
  let start = o.from / fps;
  let finish = end(o) / fps;
  const magnetic = isMagnetic(state, o.row);
  if (edge === "start") {
    start = Math.min(time, finish - frame);
    const bound = headBound(o, fps);
    if (bound !== null) start = Math.max(start, bound);
    start = Math.max(0, start);
    if (!magnetic && start < o.from / fps) {
      for (const x of overlays) {
        if (x.id === o.id || !onRow(x) || x.row !== o.row || end(x) > o.from) continue;
        if (end(x) / fps > start) start = end(x) / fps;
      }
    }
  } else {
    finish = Math.max(time, start + frame);
    const bound = tailBound(o, fps);
    if (bound !== null) finish = Math.min(finish, bound);
  }
  const from = Math.round(start * fps);
  const length = Math.max(1, Math.round((finish - start) * fps));
  let out = overlays.map((x) => (x.id === o.id ? retimed(o, from, length, fps) : x));
  if (magnetic) return repack(out, o.row);
  if (edge === "end" && from + length > end(o)) {
    // Push later items right by the overlap, cascading.
    let reach = from + length;
    const later = out.filter((x) => x.id !== o.id && onRow(x) && x.row === o.row && x.from >= o.from).sort((a, b) => a.from - b.from);
    const pushed = new Map<number, number>();
    for (const x of later) {
      if (x.from < reach) {
        pushed.set(x.id, reach);
        reach += x.durationInFrames;
      } else reach = Math.max(reach, end(x));
    }
    out = out.map((x) => (pushed.has(x.id) ? { ...x, from: pushed.get(x.id)! } : x));
  }
  return out;
}

/** Trims an item's edge; linked items whose same edge met it trim along while linking is on. */
export function trimItem<S extends TimelineState>(state: S, request: TrimRequest): S {
  const o = state.overlays.find((x) => x.id === request.id);
  if (!o) return state;
  let overlays = trimOne(state.overlays, state, o, request.edge, request.time);
  if (state.linkingEnabled) {
    const edgeOf = (x: Overlay) => (request.edge === "start" ? x.from : end(x));
    for (const p of linkedPartners(state.overlays, o.id)) {
      if (edgeOf(p) !== edgeOf(o)) continue;
      const current = overlays.find((x) => x.id === p.id)!;
      overlays = trimOne(overlays, state, current, request.edge, request.time);
    }
  }
  return { ...state, overlays };
}
