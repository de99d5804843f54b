import { describe, expect, it } from "vitest";
import { newDocument, type Overlay } from "../document/savedState";
import { placeUploads } from "./uploadPlacement";
import type { MediaRecord } from "./uploadsDb";
import { dropRejection, readDropPayload } from "./fileDrops";

const CANVAS = { width: 1920, height: 1080 };
const item = (type: MediaRecord["type"], extra: Partial<MediaRecord> = {}): MediaRecord => ({
  id: `${type}-id`, userId: "u", name: `a.${type}`, type, serverPath: `asset://localhost/a.${type}`, filePath: `/b/uploads/a.${type}`,
  size: 1, lastModified: 1, thumbnail: "", duration: 0, createdAt: 1, ...extra,
});
const withOverlays = (overlays: Overlay[]) => ({ ...newDocument(), overlays, durationInFrames: 1000 });

describe("placing uploads", () => {
  it("puts the item at the playhead on row 0, moves every row down, takes id max+1 and selects it", () => {
    const zoom: Overlay = { id: 7, type: "zoom", from: 0, durationInFrames: 100, row: -1 };
    const doc = withOverlays([{ id: 3, type: "video", from: 0, durationInFrames: 600, row: 0 }, { id: 5, type: "sound", from: 0, durationInFrames: 600, row: 1 }, zoom]);
    const next = placeUploads(doc, [item("audio", { duration: 2.5 })], 90, CANVAS);
    const added = next.overlays.find((o) => o.id === 8)!;
    expect(added).toMatchObject({ type: "sound", row: 0, from: 90, durationInFrames: 150, sourcePath: "/b/uploads/a.audio", styles: { volume: 1 } });
    expect(next.overlays.filter((o) => o.id !== 8).map((o) => [o.id, o.row])).toEqual([[3, 1], [5, 2], [7, -1]]);
    expect([next.selectedOverlayId, next.selectedOverlayIds]).toEqual([8, [8]]);
  });

  it("drops one new top row per file, the first on row 0 and selected", () => {
    const doc = withOverlays([{ id: 0, type: "video", from: 0, durationInFrames: 600, row: 0 }]);
    const next = placeUploads(doc, [item("image", { id: "first" }), item("audio", { id: "second" })], 0, CANVAS);
    const byMedia = (id: string) => next.overlays.find((o) => o.localMediaId === id)!;
    expect([byMedia("first").row, byMedia("second").row]).toEqual([0, 1]);
    expect([byMedia("first").id, byMedia("second").id]).toEqual([1, 2]);
    expect(next.overlays.find((o) => o.id === 0)!.row).toBe(2);
    expect(next.selectedOverlayId).toBe(1);
  });

  // [media, document has overlays, expected fields]
  it.each([
    ["a video of known size and length fits the canvas with its aspect", item("video", { duration: 2, width: 1000, height: 1000, thumbnail: "data:t" }), true,
      { left: 0, top: 0, width: 1080, height: 1080, durationInFrames: 120, importedSourceWidth: 1000, importedSourceHeight: 1000, content: "data:t",
        segments: [{ startFrame: 0, endFrame: 120, speed: 1 }], styles: { objectFit: "contain", zIndex: 100 } }],
    ["a video of unknown size and length takes the canvas and 200 frames", item("video"), false, { width: 1920, height: 1080, durationInFrames: 200 }],
    ["an image lasts a fifth of the composition when there are overlays", item("image", { width: 400, height: 200 }), true,
      { width: 1920, height: 960, durationInFrames: 200, styles: { objectFit: "fill", animation: { enter: "fadeIn", exit: "fadeOut" } } }],
    ["an image in an empty project lasts 200 frames", item("image"), false, { durationInFrames: 200 }],
    ["an audio file of unknown length lasts 200 frames", item("audio"), false, { type: "sound", durationInFrames: 200 }],
  ])("%s", (_, media, hasOverlays, fields) => {
    const doc = hasOverlays ? withOverlays([{ id: 0, type: "video", from: 0, durationInFrames: 1000, row: 0 }]) : newDocument();
    const placed = placeUploads(doc, [media], 0, CANVAS);
    expect(placed.overlays.find((o) => o.localMediaId === media.id)).toMatchObject(fields);
  });
});

describe("desktop drops", () => {
  it.each([
    [{ paths: ["/a/clip.mp4"], rejected: [] }, null],
    [{ paths: ["/a/clip.mp4"], rejected: ["Folder"] }, "Unsupported media file: Folder"],
    [{ paths: ["/a/notes.txt"] }, "No supported media files found."],
    [{ paths: [] }, "No supported media files found."],
    [null, "No supported media files found."],
  ])("%j gives %s", (payload, line) => {
    expect(dropRejection(readDropPayload(payload))).toBe(line);
  });
});
