import { describe, expect, it } from "vitest";
import { newDocument, type EditorDocument, type Overlay } from "../document/savedState";
import {
  applyItemMenu, applyTrackMenu, applyZoomMenu, itemMenuEntries, menuTargets, NO_ROOM_FOR_ZOOMS, reorderTrack, trackMenuEntries, zoomMenuEntries,
} from "./timelineMenus";
import { SPLIT_TOO_SMALL } from "./timelineOps";

const item = (id: number, row: number, from: number, frames: number, type = "text"): Overlay => ({ id, type, from, durationInFrames: frames, row });
const zoom = (id: number, from: number, frames: number): Overlay => ({ id, type: "zoom", from, durationInFrames: frames, row: -1, zoomScale: 2 });
const doc = (overlays: Overlay[], extra: Partial<EditorDocument> = {}): EditorDocument => ({ ...newDocument(), overlays, ...extra });
const rows = (d: EditorDocument) => d.overlays.map((o) => [o.id, o.row, o.from, o.durationInFrames]);
const texts = (entries: ReturnType<typeof itemMenuEntries>) => entries.map((e) => ("separator" in e ? "-" : e.text));

describe("timeline menu entries", () => {
  it("names one item, several items, tracks and zooms", () => {
    expect(texts(itemMenuEntries(1, false))).toEqual(["Delete", "Duplicate", "Split at playhead", "-", "Move to Top", "Move to Bottom"]);
    expect(texts(itemMenuEntries(3, false))).toEqual(["Delete 3 items", "Duplicate 3 items", "Split at playhead", "-", "Move to Top", "Move to Bottom"]);
    expect(texts(trackMenuEntries(false, false))).toEqual(["Reorder track", "Enable magnetic timeline", "-", "Delete track"]);
    expect(texts(trackMenuEntries(true, false))).toEqual(["Reorder track", "Disable magnetic timeline", "-", "Delete track"]);
    expect(texts(zoomMenuEntries(2))).toEqual(["Duplicate 2 zooms", "Delete 2 zooms"]);
  });

  it("acts on the selection only when the pressed item belongs to it", () => {
    expect(menuTargets([1, 2], 2)).toEqual([1, 2]);
    expect(menuTargets([1, 2], 5)).toEqual([5]);
  });
});

describe("item menu", () => {
  // Rows: text 0 on row 0, video 1 on row 1, sound 2 on row 2, a zoom on the lane.
  const base = () => doc([item(0, 0, 0, 120), item(1, 1, 0, 120, "video"), item(2, 2, 60, 60, "sound"), zoom(3, 10, 100)]);
  const cases: { name: string; action: string; pressed: number; ids: number[]; frame?: number; want: (number | string)[][] }[] = [
    { name: "deletes the targets and the track they emptied", action: "delete", pressed: 1, ids: [1], want: [[0, 0, 0, 120], [2, 1, 60, 60], [3, -1, 10, 100]] },
    {
      name: "duplicates two items, each copy on a new top row, zooms unmoved", action: "duplicate", pressed: 0, ids: [0, 2],
      want: [[0, 2, 0, 120], [1, 3, 0, 120], [2, 4, 60, 60], [3, -1, 10, 100], [4, 1, 0, 120], [5, 0, 60, 60]],
    },
    { name: "splits the pressed item at the playhead", action: "split", pressed: 0, ids: [0, 2], frame: 30, want: [[0, 0, 0, 30], [1, 1, 0, 120], [2, 2, 60, 60], [3, -1, 10, 100], [4, 0, 30, 90]] },
    { name: "moves the pressed item to the top row", action: "move-to-top", pressed: 2, ids: [2], want: [[0, 1, 0, 120], [1, 2, 0, 120], [2, 0, 60, 60], [3, -1, 10, 100]] },
    { name: "moves the pressed item to the bottom row", action: "move-to-bottom", pressed: 0, ids: [0], want: [[0, 2, 0, 120], [1, 0, 0, 120], [2, 1, 60, 60], [3, -1, 10, 100]] },
    { name: "does nothing when dismissed", action: "", pressed: 0, ids: [0], want: [[0, 0, 0, 120], [1, 1, 0, 120], [2, 2, 60, 60], [3, -1, 10, 100]] },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const result = applyItemMenu(base(), c.action || null, c.pressed, c.ids, c.frame ?? 0);
      expect(result.ok).toBe(true);
      if (result.ok) expect(rows(result.state)).toEqual(c.want);
    });
  }

  it("selects the copies; a split outside the item or too close to an edge changes nothing", () => {
    const result = applyItemMenu(base(), "duplicate", 0, [0, 2], 0);
    expect(result.ok && result.state.selectedOverlayIds).toEqual([4, 5]);
    const start = base();
    expect(applyItemMenu(start, "split", 0, [0], 500)).toEqual({ ok: true, state: start });
    expect(applyItemMenu(doc([item(0, 0, 0, 120)], { compositionFps: 120 }), "split", 0, [0], 1)).toEqual({ ok: false, error: SPLIT_TOO_SMALL });
  });
});

describe("track menu", () => {
  it("turns magnetic on (packing the track) and off", () => {
    const start = doc([item(0, 1, 50, 10), item(1, 1, 20, 10), item(2, 0, 40, 10)]);
    const on = applyTrackMenu(start, "magnetic", 1);
    expect(on.timelineRows).toEqual([{}, { magnetic: true }]);
    expect(rows(on)).toEqual([[0, 1, 10, 10], [1, 1, 0, 10], [2, 0, 40, 10]]);
    const off = applyTrackMenu(on, "magnetic", 1);
    expect(off.timelineRows[1]).toEqual({ magnetic: false });
    expect(rows(off)).toEqual(rows(on));
  });

  it("deletes a track with its items; the rows below move up and zooms stay", () => {
    const start = doc([item(0, 0, 0, 10), item(1, 1, 0, 10), item(2, 2, 0, 10), zoom(3, 0, 10)], { timelineRows: [{ name: "A" }, { name: "B" }, { name: "C" }] });
    const next = applyTrackMenu(start, "delete-track", 1);
    expect(rows(next)).toEqual([[0, 0, 0, 10], [2, 1, 0, 10], [3, -1, 0, 10]]);
    expect(next.timelineRows).toEqual([{ name: "A" }, { name: "C" }]);
  });

  it("reorders a track with its items and saved entry", () => {
    const start = doc([item(0, 0, 0, 10), item(1, 1, 0, 10), item(2, 2, 0, 10), zoom(3, 0, 10)], { timelineRows: [{ id: "a", name: "A" }, { name: "B", magnetic: true }] });
    const next = reorderTrack(start, 0, 2);
    expect(rows(next)).toEqual([[0, 2, 0, 10], [1, 0, 0, 10], [2, 1, 0, 10], [3, -1, 0, 10]]);
    expect(next.timelineRows).toEqual([{ id: "track-1", name: "B", magnetic: true }, { id: "track-2" }, { id: "a", name: "A" }]);
    expect(reorderTrack(start, 0, 5)).toBe(start);
  });
});

describe("zoom lane menu", () => {
  it("deletes the zooms chosen", () => {
    const start = doc([item(0, 0, 0, 600), zoom(1, 0, 100), zoom(2, 200, 100)]);
    const result = applyZoomMenu(start, "delete-zooms", [1, 2, 0], 600);
    expect(result.ok && rows(result.state)).toEqual([[0, 0, 0, 600]]);
  });

  it("places each copy after its zoom, clear of the others, and refuses when there is no room", () => {
    const start = doc([item(0, 0, 0, 600), zoom(1, 0, 100), zoom(2, 150, 100)]);
    const result = applyZoomMenu(start, "duplicate-zooms", [1], 600);
    // Right after zoom 1 there are only 48 frames, so the copy goes after zoom 2.
    expect(result.ok && rows(result.state)).toEqual([[0, 0, 0, 600], [1, -1, 0, 100], [2, -1, 150, 100], [3, -1, 252, 100]]);
    expect(result.ok && result.state.selectedOverlayIds).toEqual([3]);
    expect(applyZoomMenu(start, "duplicate-zooms", [2], 300)).toEqual({ ok: false, error: NO_ROOM_FOR_ZOOMS });
  });
});
