import { describe, expect, it } from "vitest";
import { makeRequestId, nextPosterBatch, popupPlacement, previewCanvasSize, previewRange, saveSizeText } from "./browserRules";
import type { LibraryItem } from "./libraryItems";

describe("hover preview range", () => {
  it.each([
    [{ preview_start_secs: 2, preview_end_secs: 100, preview_speed: 2 }, { start: 2, end: 14, speed: 2 }],
    [{}, { start: 0, end: 6, speed: 1 }],
    [{ preview_start_secs: -5, preview_end_secs: 3 }, { start: 0, end: 3, speed: 1 }],
    [{ preview_start_secs: 10, preview_end_secs: 4 }, { start: 10, end: 10, speed: 1 }],
    [{ preview_speed: 100 }, { start: 0, end: 96, speed: 16 }],
    [{ preview_speed: 0.01 }, { start: 0, end: 0.6000000000000001, speed: 0.1 }],
  ])("%j plays %j", (item, range) => {
    expect(previewRange(item)).toEqual(range);
  });

  it("draws at most 640 pixels wide with the video's aspect", () => {
    expect(previewCanvasSize(1920, 1080)).toEqual({ width: 640, height: 360 });
    expect(previewCanvasSize(320, 2)).toEqual({ width: 320, height: 2 });
    expect(previewCanvasSize(4000, 1)).toEqual({ width: 640, height: 1 });
  });
});

describe("poster batches", () => {
  const items: LibraryItem[] = Array.from({ length: 20 }, (_, i) => ({ path: `/p${i}`, item_type: "recording" }));
  items[1] = { ...items[1], poster_path: "/posters/1.jpg" };
  const all = new Set(items.map((i) => i.path));

  it("takes at most 12 visible items without a poster that were not asked for", () => {
    const batch = nextPosterBatch(items, all, new Map([["/p2", "/g/2.jpg"]]), new Set(["/p3"]));
    expect(batch).toEqual(["/p0", "/p4", "/p5", "/p6", "/p7", "/p8", "/p9", "/p10", "/p11", "/p12", "/p13", "/p14"]);
  });

  it("asks nothing for cards out of view", () => {
    expect(nextPosterBatch(items, new Set(["/p1", "/p19"]), new Map(), new Set())).toEqual(["/p19"]);
    expect(nextPosterBatch(items, new Set(), new Map(), new Set())).toEqual([]);
  });
});

describe("save history popup", () => {
  const win = { width: 800, height: 600 };
  it.each([
    [{ left: 300, right: 320, top: 100, bottom: 120 }, { left: 96, top: 124 }],
    [{ left: 300, right: 320, top: 500, bottom: 520 }, { left: 96, bottom: 104 }],
    [{ left: 0, right: 20, top: 100, bottom: 120 }, { left: 8, top: 124 }],
    [{ left: 780, right: 800, top: 100, bottom: 120 }, { left: 568, top: 124 }],
  ])("a button at %j places it at %j", (button, place) => {
    expect(popupPlacement(button, win)).toEqual(place);
  });

  it.each([
    [10, "10 B"],
    [1536, "2 KB"],
    [3 * 1024 * 1024, "3.0 MB"],
  ])("%i bytes read %s", (bytes, text) => expect(saveSizeText(bytes)).toBe(text));

  it("makes distinct request ids", () => {
    expect(makeRequestId()).not.toBe(makeRequestId());
  });
});
