// Timeline edits as pure functions of the document: add, change, delete, duplicate, row moves,
// empty-track removal, free positions and splits. Rows hold every overlay but zooms; zooms keep
// their row (-1) through every row shift.
import { CAMERA_CONTENT } from "../firstTimeline";
import type { EditorDocument, Json, Overlay } from "../document/savedState";
import { readSpeed, segmentLength, usableSegments, type ClipSegment } from "./segmentMapping";
import { onRow } from "./timelineModel";

export type TimelineState = Pick<
  EditorDocument,
  "overlays" | "selectedOverlayId" | "selectedOverlayIds" | "autoRemoveEmptyTracks" | "timelineRows" | "compositionFps" | "linkingEnabled"
>;

export type EditResult<S> = { ok: true; state: S } | { ok: false; error: string };

export const SPLIT_TOO_SMALL = "Split rejected: segments would be too small";
/** Seconds that a menu split must leave on either side. */
export const MIN_SPLIT_SECONDS = 0.016;

export const nextId = (overlays: Overlay[]): number => (overlays.length ? Math.max(...overlays.map((o) => o.id)) + 1 : 0);

const deepEqual = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

const lastRow = (overlays: Overlay[]) => Math.max(-1, ...overlays.filter(onRow).map((o) => o.row));

/** Moves every overlay on a row for which `pick` holds by `delta` rows. */
function shiftRows(overlays: Overlay[], pick: (o: Overlay) => boolean, delta: number): Overlay[] {
  return overlays.map((o) => (onRow(o) && pick(o) ? { ...o, row: o.row + delta } : o));
}

/**
 * Removes the tracks that an edit left without items (while autoRemoveEmptyTracks is on), keeping
 * at least one. `rowAfter` maps a track's row before the edit to its row after it.
 */
export function removeEmptiedTracks<S extends TimelineState>(before: Overlay[], state: S, rowAfter: (row: number) => number = (r) => r): S {
  if (!state.autoRemoveEmptyTracks) return state;
  const usedBefore = new Set(before.filter(onRow).map((o) => o.row));
  const usedAfter = new Set(state.overlays.filter(onRow).map((o) => o.row));
  const emptied = [...usedBefore].map(rowAfter).filter((r) => !usedAfter.has(r));
  if (emptied.length === 0) return state;
  const gone = [...new Set(emptied)].sort((a, b) => a - b);
  // Keep one track when nothing is left.
  if (usedAfter.size === 0) gone.shift();
  if (gone.length === 0) return state;
  const below = (row: number) => gone.filter((g) => g < row).length;
  const overlays = state.overlays.map((o) => (onRow(o) && below(o.row) > 0 ? { ...o, row: o.row - below(o.row) } : o));
  const timelineRows = state.timelineRows.filter((_, i) => !gone.includes(i));
  return { ...state, overlays, timelineRows };
}

/** Adds an overlay with id max+1 and selects it. */
export function addOverlay<S extends TimelineState>(state: S, overlay: Omit<Overlay, "id">): S {
  const id = nextId(state.overlays);
  return { ...state, overlays: [...state.overlays, { ...overlay, id } as Overlay], selectedOverlayId: id, selectedOverlayIds: [id] };
}

/** Applies a patch; the same state back when it changes nothing. */
export function changeOverlay<S extends TimelineState>(state: S, id: number, patch: Partial<Overlay>): S {
  const index = state.overlays.findIndex((o) => o.id === id);
  if (index < 0) return state;
  const next = { ...state.overlays[index], ...patch } as Overlay;
  if (deepEqual(next, state.overlays[index])) return state;
  const overlays = state.overlays.slice();
  overlays[index] = next;
  return removeEmptiedTracks(state.overlays, { ...state, overlays });
}

export function deleteOverlays<S extends TimelineState>(state: S, ids: number[]): S {
  const drop = new Set(ids);
  const overlays = state.overlays.filter((o) => !drop.has(o.id));
  return removeEmptiedTracks(state.overlays, { ...state, overlays, selectedOverlayId: null, selectedOverlayIds: [] });
}

/** Inserts an empty track at the top: every overlay on a row moves one row down. */
function insertTopRow<S extends TimelineState>(state: S, overlays: Overlay[]): { overlays: Overlay[]; timelineRows: Json[] } {
  return {
    overlays: shiftRows(overlays, () => true, 1),
    timelineRows: state.timelineRows.length ? [{}, ...state.timelineRows] : state.timelineRows,
  };
}

/** The copy (id max+1) goes on a new top row; everything else on a row moves one row down. */
export function duplicateOverlay<S extends TimelineState>(state: S, id: number): S {
  const original = state.overlays.find((o) => o.id === id);
  if (!original) return state;
  const copyId = nextId(state.overlays);
  const shifted = insertTopRow(state, state.overlays);
  const copy = { ...structuredClone(original), id: copyId, row: onRow(original) ? 0 : original.row } as Overlay;
  return { ...state, ...shifted, overlays: [...shifted.overlays, copy], selectedOverlayId: copyId, selectedOverlayIds: [copyId] };
}

export function moveToTop<S extends TimelineState>(state: S, id: number): S {
  const item = state.overlays.find((o) => o.id === id);
  if (!item || !onRow(item) || item.row === 0) return state;
  const from = item.row;
  const overlays = state.overlays.map((o) => {
    if (o.id === id) return { ...o, row: 0 };
    return onRow(o) && o.row < from ? { ...o, row: o.row + 1 } : o;
  });
  return removeEmptiedTracks(state.overlays, { ...state, overlays }, (r) => (r < from ? r + 1 : r));
}

export function moveToBottom<S extends TimelineState>(state: S, id: number): S {
  const item = state.overlays.find((o) => o.id === id);
  const last = lastRow(state.overlays);
  if (!item || !onRow(item) || item.row === last) return state;
  const from = item.row;
  const overlays = state.overlays.map((o) => {
    if (o.id === id) return { ...o, row: last };
    return onRow(o) && o.row > from ? { ...o, row: o.row - 1 } : o;
  });
  return removeEmptiedTracks(state.overlays, { ...state, overlays }, (r) => (r > from ? r - 1 : r));
}

/** Deletes a track's overlays and the track itself; rows below move up. */
export function deleteTrack<S extends TimelineState>(state: S, row: number): S {
  const overlays = state.overlays
    .filter((o) => !(onRow(o) && o.row === row))
    .map((o) => (onRow(o) && o.row > row ? { ...o, row: o.row - 1 } : o));
  const timelineRows = state.timelineRows.filter((_, i) => i !== row);
  return { ...state, overlays, timelineRows, selectedOverlayId: null, selectedOverlayIds: [] };
}

/** Where a new item placed at the playhead goes: a new bottom row, or a new top row. */
export function placeAtPlayhead<S extends TimelineState>(state: S, overlay: Omit<Overlay, "id" | "row">, where: "bottom" | "top"): S {
  if (where === "bottom") return addOverlay(state, { ...overlay, row: lastRow(state.overlays) + 1 });
  const shifted = insertTopRow(state, state.overlays);
  return addOverlay({ ...state, ...shifted }, { ...overlay, row: 0 });
}

/**
 * The earliest gap of at least `length` frames (at least one) on any row that no item of another
 * row overlaps; else the end of the row that ends earliest.
 */
export function firstFreePosition(overlays: Overlay[], length: number): { row: number; from: number } {
  const rowed = overlays.filter(onRow);
  const need = Math.max(1, Math.round(length));
  const rows = [...new Set(rowed.map((o) => o.row))].sort((a, b) => a - b);
  if (rows.length === 0) return { row: 0, from: 0 };
  let best: { row: number; from: number } | null = null;
  for (const row of rows) {
    const own = rowed.filter((o) => o.row === row).sort((a, b) => a.from - b.from);
    const others = rowed.filter((o) => o.row !== row);
    let cursor = 0;
    for (const o of own) {
      if (o.from - cursor >= need) {
        const from = cursor;
        const clear = !others.some((x) => x.from < from + need && x.from + x.durationInFrames > from);
        if (clear && (!best || from < best.from)) best = { row, from };
      }
      cursor = Math.max(cursor, o.from + o.durationInFrames);
    }
  }
  if (best) return best;
  let earliest = { row: rows[0], from: Infinity };
  for (const row of rows) {
    const end = Math.max(...rowed.filter((o) => o.row === row).map((o) => o.from + o.durationInFrames));
    if (end < earliest.from) earliest = { row, from: end };
  }
  return earliest;
}

// ---- links ----

const RECORDING_TRACKS = ["System Audio", "Microphone"];

/** The overlays that move, trim and split with `id` while linking is on (itself excluded). */
export function linkedPartners(overlays: Overlay[], id: number): Overlay[] {
  const item = overlays.find((o) => o.id === id);
  if (!item) return [];
  const group = typeof item._linkGroup === "string" ? item._linkGroup : "";
  if (group) return overlays.filter((o) => o.id !== id && o._linkGroup === group);
  // Legacy items without a group: the recording's video, its audio tracks and camera clips belong together.
  const recordingPart = (o: Overlay) =>
    !o._linkGroup && ((o.type === "sound" && RECORDING_TRACKS.includes(String(o.content))) ||
      (o.type === "video" && (o.content === CAMERA_CONTENT || !o.isImportedMedia)));
  return recordingPart(item) ? overlays.filter((o) => o.id !== id && recordingPart(o)) : [];
}

// ---- splits ----

/** Cuts a clip's segments after `offset` composition frames. */
export function splitSegments(segments: ClipSegment[], offset: number, clipSpeed: number): [ClipSegment[], ClipSegment[]] {
  const speed = readSpeed(clipSpeed);
  const head: ClipSegment[] = [];
  const tail: ClipSegment[] = [];
  let start = 0;
  for (const segment of segments) {
    const length = segmentLength(segment, speed);
    if (start + length <= offset) head.push({ ...segment });
    else if (start >= offset) tail.push({ ...segment });
    else {
      const cut = Math.min(segment.endFrame, segment.startFrame + Math.round((offset - start) * speed * segment.speed));
      head.push({ ...segment, endFrame: cut });
      tail.push({ ...segment, startFrame: cut });
    }
    start += length;
  }
  return [head, tail];
}

interface Word { word: string; startMs: number; endMs: number }
interface Cue extends Json { text: string; startMs: number; endMs: number; words: Word[] }

const words = (cue: Json): Word[] =>
  (Array.isArray(cue.words) ? (cue.words as Json[]) : []).map((w) => ({ ...w, word: String(w.word), startMs: Number(w.startMs) || 0, endMs: Number(w.endMs) || 0 }));

/**
 * Cues of the two parts of a caption split `offsetMs` (rounded to whole ms) after its start: each
 * part keeps the cues and words that reach into it, clipped at the split; a cue wholly on one side
 * keeps its text, a divided one takes the text of the words it keeps.
 */
export function splitCues(cues: Json[], offsetMs: number): [Cue[], Cue[]] {
  const at = Math.round(offsetMs);
  const first: Cue[] = [];
  const second: Cue[] = [];
  const part = (cue: Json, all: Word[], ws: Word[], startMs: number, endMs: number, shift: number): Cue => ({
    ...cue, words: ws, text: ws.length === all.length ? String(cue.text ?? "") : ws.map((w) => w.word).join(" "), startMs, endMs,
    ...(typeof cue.timestampMs === "number" ? { timestampMs: Math.max(0, cue.timestampMs - shift) } : {}),
  });
  for (const cue of cues) {
    const start = Number(cue.startMs) || 0;
    const end = Number(cue.endMs) || 0;
    const all = words(cue);
    if (start < at) {
      const ws = all.filter((w) => w.startMs < at).map((w) => ({ ...w, endMs: Math.min(w.endMs, at) }));
      // A cue without words is drawn as its text and is kept whole.
      if (ws.length || !all.length) first.push(part(cue, all, ws, start, Math.min(end, at), 0));
    }
    if (end > at) {
      const ws = all.filter((w) => w.endMs > at).map((w) => ({ ...w, startMs: Math.max(0, w.startMs - at), endMs: w.endMs - at }));
      if (ws.length || !all.length) second.push(part(cue, all, ws, Math.max(0, start - at), end - at, at));
    }
  }
  return [first, second];
}

/** The two parts of an overlay split at composition frame f; null unless from < f < end. */
export function splitOverlay(o: Overlay, f: number, newId: number, fps: number): [Overlay, Overlay] | null {
  const frame = Math.round(f);
  if (!(o.from < frame && frame < o.from + o.durationInFrames)) return null;
  const offset = frame - o.from;
  const first: Overlay = { ...structuredClone(o), durationInFrames: offset };
  const second: Overlay = { ...structuredClone(o), id: newId, from: frame, durationInFrames: o.durationInFrames - offset };
  if (o.type === "video") {
    const segments = usableSegments(o.segments);
    if (segments.length) {
      const [head, tail] = splitSegments(segments, offset, readSpeed(o.speed));
      first.segments = head;
      second.segments = tail;
      if (tail.length) second.videoStartTime = tail[0].startFrame / fps;
    } else {
      const start = typeof o.videoStartTime === "number" ? o.videoStartTime : 0;
      second.videoStartTime = start + (offset / fps) * readSpeed(o.speed);
    }
  } else if (o.type === "sound") {
    const start = typeof o.startFromSound === "number" ? o.startFromSound : 0;
    second.startFromSound = start + (offset / fps) * readSpeed(o.speed);
  } else if (o.type === "caption" && Array.isArray(o.captions)) {
    const [a, b] = splitCues(o.captions as Json[], (offset / fps) * 1000);
    first.captions = a;
    second.captions = b;
  }
  return [first, second];
}

/** Splits the overlays in `ids` at f (each only if f lies inside it); new ids count up from max+1. */
function splitEach<S extends TimelineState>(state: S, ids: number[], f: number, inside: (o: Overlay) => boolean): S {
  let overlays = state.overlays;
  let id = nextId(overlays);
  for (const target of ids) {
    const index = overlays.findIndex((o) => o.id === target);
    if (index < 0 || !inside(overlays[index])) continue;
    const parts = splitOverlay(overlays[index], f, id, state.compositionFps);
    if (!parts) continue;
    overlays = [...overlays.slice(0, index), parts[0], ...overlays.slice(index + 1), parts[1]];
    id++;
  }
  return overlays === state.overlays ? state : { ...state, overlays };
}

/** More than one frame inside on both sides. */
const wellInside = (f: number) => (o: Overlay) => f - o.from > 1 && o.from + o.durationInFrames - f > 1;

/**
 * The item menu's split: nothing when f lies outside the item; refused when a side would be
 * shorter than 0.016 s; linked items split too (each only when f lies well inside it).
 */
export function splitItemAt<S extends TimelineState>(state: S, id: number, f: number): EditResult<S> {
  const item = state.overlays.find((o) => o.id === id);
  const frame = Math.round(f);
  if (!item || !(item.from < frame && frame < item.from + item.durationInFrames)) return { ok: true, state };
  const fps = state.compositionFps;
  if ((frame - item.from) / fps < MIN_SPLIT_SECONDS || (item.from + item.durationInFrames - frame) / fps < MIN_SPLIT_SECONDS) {
    return { ok: false, error: SPLIT_TOO_SMALL };
  }
  let next = splitEach(state, [id], frame, () => true);
  if (state.linkingEnabled) next = splitEach(next, linkedPartners(state.overlays, id).map((o) => o.id), frame, wellInside(frame));
  return { ok: true, state: next };
}

/** S: every item on a row whose span holds the playhead by more than one frame on both sides. */
export function splitAllAt<S extends TimelineState>(state: S, f: number): S {
  const frame = Math.round(f);
  const ids = state.overlays.filter((o) => onRow(o) && wellInside(frame)(o)).map((o) => o.id);
  return splitEach(state, ids, frame, wellInside(frame));
}

/** Parts of one video split on one row (same row and source) take the placement of the one moved. */
export function shareSplitGeometry<S extends TimelineState>(state: S, id: number): S {
  const item = state.overlays.find((o) => o.id === id);
  if (!item || item.type !== "video") return state;
  const keys = ["left", "top", "width", "height", "rotation"] as const;
  const overlays = state.overlays.map((o) =>
    o.id !== id && o.type === "video" && o.row === item.row && o.src === item.src
      ? { ...o, ...Object.fromEntries(keys.filter((k) => k in item).map((k) => [k, item[k]])) }
      : o,
  );
  return { ...state, overlays };
}
