// The timeline's context menus: items, track headers and the zoom lane. Each menu is its entries
// and one pure edit per entry; the timeline applies the edit as one document change.
import type { PageMenuEntry } from "../../api/menu";
import { MENU_SEPARATOR } from "../../api/menu";
import type { Json, Overlay } from "../document/savedState";
import { packEndToEnd, trackCount } from "./timelineDrag";
import { onRow } from "./timelineModel";
import {
  deleteOverlays, deleteTrack, duplicateOverlay, moveToBottom, moveToTop, nextId, splitItemAt,
  type EditResult, type TimelineState,
} from "./timelineOps";
import { deleteZoomsLabel, duplicateZoomsLabel } from "../zoom/zoomEditing";

/** The ids a menu acts on: the selection when the pressed item belongs to it, else that item alone. */
export function menuTargets(selected: readonly number[], pressed: number): number[] {
  return selected.includes(pressed) ? [...selected] : [pressed];
}

// ---- items ----

export type ItemMenuAction = "delete" | "duplicate" | "split" | "move-to-top" | "move-to-bottom";

export function itemMenuEntries(count: number, imageMode: boolean): PageMenuEntry[] {
  const many = count > 1;
  return [
    { id: "delete", text: many ? `Delete ${count} items` : "Delete" },
    { id: "duplicate", text: many ? `Duplicate ${count} items` : "Duplicate" },
    { id: "split", text: "Split at playhead", enabled: !imageMode },
    MENU_SEPARATOR,
    { id: "move-to-top", text: "Move to Top" },
    { id: "move-to-bottom", text: "Move to Bottom" },
  ];
}

/** Duplicates each id in turn (every copy on a new top row); the copies end up selected. */
export function duplicateMany<S extends TimelineState>(state: S, ids: readonly number[]): S {
  let next = state;
  const copies: number[] = [];
  for (const id of ids) {
    const after = duplicateOverlay(next, id);
    if (after === next) continue;
    next = after;
    copies.push(after.selectedOverlayId as number);
  }
  return copies.length ? { ...next, selectedOverlayId: copies[copies.length - 1], selectedOverlayIds: copies } : state;
}

/**
 * The edit an item menu entry makes: deleting and duplicating act on `ids` (see `menuTargets`),
 * splitting and row moves on the pressed item; `frame` is the playhead.
 */
export function applyItemMenu<S extends TimelineState>(state: S, action: string | null, pressed: number, ids: readonly number[], frame: number): EditResult<S> {
  switch (action) {
    case "delete":
      return { ok: true, state: deleteOverlays(state, [...ids]) };
    case "duplicate":
      return { ok: true, state: duplicateMany(state, ids) };
    case "split":
      return splitItemAt(state, pressed, frame);
    case "move-to-top":
      return { ok: true, state: moveToTop(state, pressed) };
    case "move-to-bottom":
      return { ok: true, state: moveToBottom(state, pressed) };
    default:
      return { ok: true, state };
  }
}

// ---- track headers ----

export type TrackMenuAction = "reorder" | "magnetic" | "delete-track";

export function trackMenuEntries(magnetic: boolean, imageMode: boolean): PageMenuEntry[] {
  return [
    { id: "reorder", text: "Reorder track" },
    { id: "magnetic", text: magnetic ? "Disable magnetic timeline" : "Enable magnetic timeline", enabled: !imageMode },
    MENU_SEPARATOR,
    { id: "delete-track", text: "Delete track" },
  ];
}

/** The saved row entries, long enough to hold `row`. */
function rowsUpTo(rows: readonly Json[], row: number): Json[] {
  const out = rows.slice();
  while (out.length <= row) out.push({});
  return out;
}

/** Turns a track's magnetic switch; a track turned magnetic is packed end to end from 0. */
export function toggleMagnetic<S extends TimelineState>(state: S, row: number): S {
  const rows = rowsUpTo(state.timelineRows, row);
  const magnetic = rows[row].magnetic !== true;
  rows[row] = { ...rows[row], magnetic };
  if (!magnetic) return { ...state, timelineRows: rows };
  const starts = packEndToEnd(state.overlays.filter((o) => onRow(o) && o.row === row));
  const overlays = state.overlays.map((o) => (starts.has(o.id) && starts.get(o.id) !== o.from ? { ...o, from: starts.get(o.id)! } : o));
  return { ...state, overlays, timelineRows: rows };
}

/** Moves the track at `from` to `to`: its items and saved entry go along, the tracks between shift by one. */
export function reorderTrack<S extends TimelineState>(state: S, from: number, to: number): S {
  const count = trackCount(state);
  if (from === to || from < 0 || to < 0 || from >= count || to >= count) return state;
  const order = Array.from({ length: count }, (_, i) => i);
  order.splice(to, 0, order.splice(from, 1)[0]);
  const newRow = new Map(order.map((old, index) => [old, index]));
  const overlays = state.overlays.map((o) => (onRow(o) && newRow.get(o.row) !== o.row ? { ...o, row: newRow.get(o.row)! } : o));
  // Entries that had no id were named by their row: they keep the name they showed.
  const saved = rowsUpTo(state.timelineRows, count - 1).map((r, i) => (typeof r.id === "string" && r.id ? r : { ...r, id: `track-${i}` }));
  const timelineRows = order.map((old) => saved[old]);
  return { ...state, overlays, timelineRows };
}

export function applyTrackMenu<S extends TimelineState>(state: S, action: string | null, row: number): S {
  if (action === "magnetic") return toggleMagnetic(state, row);
  if (action === "delete-track") return deleteTrack(state, row);
  return state;
}

// ---- zoom lane ----

export function zoomMenuEntries(count: number): PageMenuEntry[] {
  return [
    { id: "duplicate-zooms", text: duplicateZoomsLabel(count) },
    { id: "delete-zooms", text: deleteZoomsLabel(count) },
  ];
}

/** Frames kept between neighbouring zooms. */
const ZOOM_MARGIN = 2;

/**
 * Copies each zoom (in time order) to the earliest place at or after its end that keeps the
 * margin to every other zoom and ends within the composition; a zoom with no such place is not
 * copied. Copies get ids from max+1 and are selected; null when nothing could be copied.
 */
export function duplicateZooms<S extends TimelineState>(state: S, ids: readonly number[], compositionFrames: number): S | null {
  const zooms = state.overlays.filter((o) => o.type === "zoom");
  const chosen = zooms.filter((z) => ids.includes(z.id)).sort((a, b) => a.from - b.from);
  const placed = zooms.map((z) => ({ from: z.from, to: z.from + z.durationInFrames }));
  let id = nextId(state.overlays);
  const copies: Overlay[] = [];
  for (const z of chosen) {
    const length = z.durationInFrames;
    let start = z.from + length + ZOOM_MARGIN;
    for (let moved = true; moved; ) {
      moved = false;
      for (const p of placed) {
        if (start < p.to + ZOOM_MARGIN && start + length + ZOOM_MARGIN > p.from) {
          start = p.to + ZOOM_MARGIN;
          moved = true;
        }
      }
    }
    if (start + length > compositionFrames) continue;
    placed.push({ from: start, to: start + length });
    copies.push({ ...structuredClone(z), id: id++, from: start });
  }
  if (!copies.length) return null;
  const copyIds = copies.map((c) => c.id);
  return { ...state, overlays: [...state.overlays, ...copies], selectedOverlayId: copyIds[copyIds.length - 1], selectedOverlayIds: copyIds };
}

export const NO_ROOM_FOR_ZOOMS = "No room after the zooms for their copies";

export function applyZoomMenu<S extends TimelineState>(state: S, action: string | null, ids: readonly number[], compositionFrames: number): EditResult<S> {
  const zoomIds = ids.filter((id) => state.overlays.some((o) => o.id === id && o.type === "zoom"));
  if (!zoomIds.length) return { ok: true, state };
  if (action === "delete-zooms") return { ok: true, state: deleteOverlays(state, zoomIds) };
  if (action === "duplicate-zooms") {
    const next = duplicateZooms(state, zoomIds, compositionFrames);
    return next ? { ok: true, state: next } : { ok: false, error: NO_ROOM_FOR_ZOOMS };
  }
  return { ok: true, state };
}
