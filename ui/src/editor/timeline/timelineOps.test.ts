import { describe, expect, it } from "vitest";
import { newDocument, type EditorDocument, type Overlay } from "../document/savedState";
import { buildTracks, compositionLength, formatRulerLabel, formatTimecode, itemLabel, wheelZoom, widestZoom, zoomIn, zoomOut } from "./timelineModel";
import {
  deleteOverlays, duplicateOverlay, firstFreePosition, moveToBottom, moveToTop, placeAtPlayhead, SPLIT_TOO_SMALL,
  splitAllAt, splitCues, splitItemAt, splitOverlay,
} from "./timelineOps";
import {
  DROP_BEFORE_START, DROP_INVALID_TRACK, DROP_MULTIPLE_MAGNETIC, DROP_OVERLAP, guideLines, magneticIndex, moveItems, snapStart,
  trimItem, trimSegmentHead,
} from "./timelineDrag";
import { keepImageLayout, toImageMode, toVideoMode } from "./timelineMode";
import { planSprite, requestedInterval, spriteKey, spriteMeta, tileAt } from "./thumbnailSprite";

const FPS = 60;
const item = (id: number, row: number, from: number, frames: number, extra: Partial<Overlay> = {}): Overlay => ({ id, type: "text", from, durationInFrames: frames, row, ...extra });
const zoom = (id: number, from = 0, frames = 120): Overlay => ({ id, type: "zoom", from, durationInFrames: frames, row: -1 });
const doc = (overlays: Overlay[], extra: Partial<EditorDocument> = {}): EditorDocument => ({ ...newDocument(), overlays, ...extra });
const rows = (d: { overlays: Overlay[] }) => Object.fromEntries(d.overlays.map((o) => [o.id, o.row]));

describe("timeline model", () => {
  it("builds tracks from rows and saved entries, at least one", () => {
    expect(buildTracks([], [], FPS).map((t) => [t.id, t.name])).toEqual([["track-0", "Track 1"]]);
    const tracks = buildTracks([item(0, 1, 0, 60), zoom(1)], [{ name: "Voice", magnetic: true }], FPS);
    expect(tracks.map((t) => [t.id, t.name, t.magnetic, t.items.length])).toEqual([["track-0", "Voice", true, 0], ["track-1", "Track 2", false, 1]]);
    expect(tracks[1].items[0]).toMatchObject({ id: "0", trackId: "track-1", start: 0, end: 1, color: "#3b82f6" });
  });

  it.each([
    [{ type: "video", content: "__camera_overlay__" }, "Camera"],
    [{ type: "video" }, "Video"],
    [{ type: "sound", content: "Microphone" }, "Microphone"],
    [{ type: "model-3d" }, "3D Object"],
    [{ type: "model-3d", name: "Phone" }, "Phone"],
    [{ type: "widget" }, "Item"],
    [{ type: "shape", shapeType: "arrow", content: "Text" }, "Arrow"],
    [{ type: "shape", shapeType: "text", content: "Hello" }, "Hello"],
    // Media whose content is its address shows the file's name.
    [{ type: "video", content: "asset://localhost/%2Ftmp%2FTakes%2FDemo%20take.framewell%2Frecording%2Frecording.mp4" }, "recording.mp4"],
    [{ type: "image", content: "file:///home/me/Pictures/Screen%20Shot.png" }, "Screen Shot.png"],
    [{ type: "sound", content: "http://127.0.0.1:8123/media/voice%20over.wav?t=3" }, "voice over.wav"],
    [{ type: "video", content: "/home/me/Videos/clip.webm" }, "clip.webm"],
    [{ type: "video", content: "data:image/jpeg;base64,AAAA", src: "asset://localhost/%2Ftmp%2Fupload.mov" }, "upload.mov"],
    [{ type: "video", content: "blob:http://localhost/1234" }, "Video"],
    [{ type: "text", content: "https://framewell.app" }, "https://framewell.app"],
  ])("labels %o as %s", (fields, label) => {
    expect(itemLabel({ id: 0, from: 0, durationInFrames: 1, row: 0, ...fields } as Overlay)).toBe(label);
  });

  it("measures the composition without zooms, at least one second", () => {
    expect(compositionLength([], FPS)).toBe(60);
    expect(compositionLength([item(0, 0, 10, 20), zoom(1, 0, 900)], FPS)).toBe(60);
    expect(compositionLength([item(0, 0, 100, 200)], FPS)).toBe(300);
  });

  it("steps and wheels the zoom within 0.5..30", () => {
    expect([zoomIn(1), zoomOut(1), zoomIn(29.9), zoomOut(0.6)]).toEqual([1.15, 0.85, 30, 0.5]);
    // 0.015 x 2 at zoom 5; the time under the pointer (x = 300 px) stays put.
    const next = wheelZoom({ zoom: 5, deltaY: -1, scrollLeft: 700, pointerX: 300, pxPerSecond: 100 });
    expect(next.zoom).toBeCloseTo(5.03);
    expect((next.scrollLeft + 300) / (100 * next.zoom)).toBeCloseTo(1000 / 500);
  });

  it.each([
    // seconds, visible track width (px): the widest zoom
    [40, 1210, 0.302],
    [26, 1210, 0.465],
    [20, 1210, 0.5],
    [3600, 1210, 0.003],
    [0, 1210, 0.5],
    [40, 0, 0.5],
  ])("the widest zoom for %d s in %d px is %d", (seconds, width, expected) => expect(widestZoom(seconds, width, 100)).toBe(expected));

  it("zooms out, wheels and clamps down to a widest zoom that fits a 40 s take", () => {
    const min = widestZoom(40, 1210, 100);
    expect(40 * 100 * min).toBeLessThanOrEqual(1210);
    let z = 1;
    for (let i = 0; i < 20; i++) z = zoomOut(z, min);
    expect(z).toBe(min);
    expect(wheelZoom({ zoom: min + 0.005, deltaY: 1, scrollLeft: 0, pointerX: 0, pxPerSecond: 100, minZoom: min }).zoom).toBe(min);
    expect(zoomIn(min, min)).toBe(0.45);
    expect(zoomOut(0.6)).toBe(0.5);
  });

  it.each([
    [0, "00:00.00"], [59, "00:00.59"], [60, "00:01.00"], [3725, "01:02.05"],
  ])("timecode of frame %d is %s", (frame, text) => expect(formatTimecode(frame, FPS)).toBe(text));

  it.each([
    [2.5, 0.5, "2.5s"], [75, 5, "1:15"], [3725, 60, "1:02:05"],
  ])("ruler label at %d s (step %d) is %s", (s, step, text) => expect(formatRulerLabel(s, step)).toBe(text));
});

describe("thumbnail sprites", () => {
  it("plans 100 s as 26 tiles 4 s apart in a 6-column grid", () => {
    const plan = planSprite(100, requestedInterval(100, 500), 0, 16 / 9);
    expect(plan).toMatchObject({ intervalSec: 4, tileCount: 26, cols: 6, rows: 5, tileWidth: 43 });
    expect(plan.times.slice(-2)).toEqual([96, 100]);
    expect(spriteKey("asset://x.mp4", 4)).toBe("video-thumbnail-asset://x.mp4-4-24");
  });

  it.each([
    [180, 100, 1], [600, 1000, 60], [600, 100, 180],
  ])("asks %d s of media on a %d px item for %d s", (d, w, interval) => expect(requestedInterval(d, w)).toBe(interval));

  it("never makes more than 32 tiles and clamps lookups", () => {
    const plan = planSprite(3600, 60, 0.5, 1);
    expect(plan.tileCount).toBeLessThanOrEqual(32);
    const meta = spriteMeta(planSprite(100, 1, 0, 16 / 9), 0, 100);
    expect(tileAt(meta, -3)).toEqual({ index: 0, x: 0, y: 0 });
    expect(tileAt(meta, 29)).toEqual({ index: 7, x: 43, y: 24 });
    expect(tileAt(meta, 1e6).index).toBe(25);
  });
});

describe("overlay operations", () => {
  it("duplicates the only item of row 3: copy on row 0, original on row 4, zooms unmoved", () => {
    const next = duplicateOverlay(doc([item(5, 3, 0, 60), zoom(7)]), 5);
    expect(rows(next)).toEqual({ 5: 4, 7: -1, 8: 0 });
    expect(next.selectedOverlayIds).toEqual([8]);
  });

  it.each([
    ["top", moveToTop, { 0: 1, 1: 2, 2: 0, 9: -1 }],
    ["bottom", moveToBottom, { 0: 2, 1: 0, 2: 1, 9: -1 }],
  ])("moves an item to the %s", (_, move, expected) => {
    const start = doc([item(0, 0, 0, 60), item(1, 1, 0, 60), item(2, 2, 0, 60), zoom(9)]);
    expect(rows(move(start, move === moveToTop ? 2 : 0))).toEqual(expected);
  });

  it("removes a track emptied by an edit, unless switched off; keeps one", () => {
    const start = doc([item(0, 0, 0, 60), item(1, 1, 0, 60), item(2, 2, 0, 60)], { timelineRows: [{}, { name: "B" }, { name: "C" }] });
    const gone = deleteOverlays(start, [1]);
    expect(rows(gone)).toEqual({ 0: 0, 2: 1 });
    expect(gone.timelineRows).toEqual([{}, { name: "C" }]);
    expect(rows(deleteOverlays({ ...start, autoRemoveEmptyTracks: false }, [1]))).toEqual({ 0: 0, 2: 2 });
    expect(rows(moveItems(start, { ids: [1], primaryId: 1, start: 2, row: 0 }).ok ? (moveItems(start, { ids: [1], primaryId: 1, start: 2, row: 0 }) as { state: EditorDocument }).state : start)).toEqual({ 0: 0, 1: 0, 2: 1 });
    expect(deleteOverlays(doc([item(0, 2, 0, 60)]), [0]).overlays).toEqual([]);
  });

  it("places new items at the playhead on a new bottom or top row", () => {
    const start = doc([item(0, 0, 0, 60), zoom(1)]);
    expect(rows(placeAtPlayhead(start, { type: "text", from: 0, durationInFrames: 10 }, "bottom"))).toEqual({ 0: 0, 1: -1, 2: 1 });
    expect(rows(placeAtPlayhead(start, { type: "text", from: 0, durationInFrames: 10 }, "top"))).toEqual({ 0: 1, 1: -1, 2: 0 });
  });

  it.each([
    ["a gap on a later row that nothing covers", [item(0, 0, 0, 30), item(1, 1, 0, 40), item(2, 1, 150, 50)], 30, { row: 1, from: 40 }],
    ["not a gap that another row covers", [item(0, 0, 0, 300), item(1, 1, 0, 40), item(2, 1, 150, 50)], 30, { row: 1, from: 200 }],
    ["not a gap shorter than the item", [item(0, 0, 0, 10), item(1, 0, 30, 10), item(2, 1, 0, 100)], 30, { row: 0, from: 40 }],
  ])("first free position: %s", (_, overlays, length, expected) => {
    expect(firstFreePosition(overlays as Overlay[], length as number)).toEqual(expected);
  });
});

const video = (id: number, row: number, from: number, frames: number, extra: Partial<Overlay> = {}): Overlay => ({
  id, type: "video", from, durationInFrames: frames, row, src: "asset://v.mp4", speed: 1,
  segments: [{ startFrame: 0, endFrame: frames, speed: 1 }], mediaSrcDuration: frames / FPS, ...extra,
});

describe("splits", () => {
  it("splits a 2x video at its middle into source ranges that meet", () => {
    const v = video(0, 0, 0, 300, { segments: [{ startFrame: 0, endFrame: 600, speed: 2 }] });
    const [a, b] = splitOverlay(v, 150, 1, FPS)!;
    expect([a.from, a.durationInFrames, b.id, b.from, b.durationInFrames]).toEqual([0, 150, 1, 150, 150]);
    expect(a.segments).toEqual([{ startFrame: 0, endFrame: 300, speed: 2 }]);
    expect(b.segments).toEqual([{ startFrame: 300, endFrame: 600, speed: 2 }]);
  });

  it("cuts across segments of different speeds", () => {
    const v = video(0, 0, 0, 200, { segments: [{ startFrame: 0, endFrame: 100, speed: 1 }, { startFrame: 500, endFrame: 700, speed: 2 }] });
    const [a, b] = splitOverlay(v, 150, 1, FPS)!;
    expect(a.segments).toEqual([{ startFrame: 0, endFrame: 100, speed: 1 }, { startFrame: 500, endFrame: 600, speed: 2 }]);
    expect(b.segments).toEqual([{ startFrame: 600, endFrame: 700, speed: 2 }]);
  });

  it("starts the second part of a sound later in its file", () => {
    const [, b] = splitOverlay({ ...item(0, 0, 0, 120), type: "sound", startFromSound: 1, speed: 1.5 }, 60, 1, FPS)!;
    expect(b.startFromSound).toBeCloseTo(2.5);
  });

  it("divides caption cues and words at the split", () => {
    const cues = [
      { text: "one two", startMs: 0, endMs: 1000, words: [{ word: "one", startMs: 0, endMs: 400 }, { word: "two", startMs: 500, endMs: 1000 }] },
      { text: "three four", startMs: 1200, endMs: 2000, words: [{ word: "three", startMs: 1200, endMs: 1500 }, { word: "four", startMs: 1600, endMs: 2000 }] },
    ];
    const [a, b] = splitCues(cues, 1400);
    expect(a).toEqual([
      cues[0],
      { text: "three", startMs: 1200, endMs: 1400, words: [{ word: "three", startMs: 1200, endMs: 1400 }] },
    ]);
    expect(b).toEqual([{ text: "three four", startMs: 0, endMs: 600, words: [{ word: "three", startMs: 0, endMs: 100 }, { word: "four", startMs: 200, endMs: 600 }] }]);
    // A cue whose words all lie on one side is dropped from the other.
    expect(splitCues(cues, 450)[1][0].text).toBe("two");
  });

  it("keeps wordless cues and whole cues' line breaks, splits at a whole millisecond", () => {
    const cues = [
      { text: "Line one\nline two", startMs: 0, endMs: 800, words: [{ word: "Line", startMs: 0, endMs: 200 }, { word: "one", startMs: 200, endMs: 400 }, { word: "line", startMs: 400, endMs: 600 }, { word: "two", startMs: 600, endMs: 800 }] },
      { text: "No words", startMs: 900, endMs: 1500, words: [] },
    ];
    const [a, b] = splitCues(cues, 1000 / 0.9);
    expect(a).toEqual([cues[0], { text: "No words", startMs: 900, endMs: 1111, words: [] }]);
    expect(b).toEqual([{ text: "No words", startMs: 0, endMs: 389, words: [] }]);
  });

  it("splits a caption item's cues at the frame's time", () => {
    const caption = { ...item(0, 0, 30, 120), type: "caption", captions: [{ text: "a b", startMs: 0, endMs: 1000, timestampMs: 0, words: [{ word: "a", startMs: 0, endMs: 500 }, { word: "b", startMs: 500, endMs: 1000 }] }] };
    const [first, second] = splitOverlay(caption, 30 + FPS * 0.5, 1, FPS)!;
    expect(first.captions).toEqual([{ text: "a", startMs: 0, endMs: 500, timestampMs: 0, words: [{ word: "a", startMs: 0, endMs: 500 }] }]);
    expect(second.captions).toEqual([{ text: "b", startMs: 0, endMs: 500, timestampMs: 0, words: [{ word: "b", startMs: 0, endMs: 500 }] }]);
  });

  it("refuses a split that leaves less than 0.016 s, ignores one outside, splits linked items", () => {
    const start = doc([video(0, 0, 0, 600, { _linkGroup: "g" }), { ...item(1, 1, 0, 600), type: "sound", _linkGroup: "g" }, item(2, 2, 0, 600)], { linkingEnabled: true });
    expect(splitItemAt({ ...start, compositionFps: 120 }, 0, 1)).toEqual({ ok: false, error: SPLIT_TOO_SMALL });
    expect(splitItemAt(start, 0, 900)).toEqual({ ok: true, state: start });
    const done = splitItemAt(start, 0, 300);
    expect(done.ok && done.state.overlays.map((o) => [o.id, o.from, o.durationInFrames])).toEqual([[0, 0, 300], [1, 0, 300], [2, 0, 600], [3, 300, 300], [4, 300, 300]]);
    const alone = splitItemAt({ ...start, linkingEnabled: false }, 0, 300);
    expect(alone.ok && alone.state.overlays.length).toBe(4);
  });

  it("S splits only items that hold the playhead by more than a frame on both sides", () => {
    const next = splitAllAt(doc([item(0, 0, 0, 100), item(1, 1, 99, 50), item(2, 2, 98, 50), zoom(3, 0, 200)]), 100);
    expect(next.overlays.map((o) => [o.id, o.from, o.durationInFrames])).toEqual([[0, 0, 100], [1, 99, 50], [2, 98, 2], [3, 0, 200], [4, 100, 48]]);
  });
});

describe("dragging", () => {
  it("shows guides within 0.05 s and snaps to edges before the grid", () => {
    expect(guideLines(1, 3, [0.96, 1.06, 2.97, 5])).toEqual([0.96, 2.97]);
    const overlays = [item(0, 0, 0, 100), item(1, 1, 150, 50), item(2, 3, 60, 50)];
    expect(snapStart(1.7, overlays, 0, [0], FPS, false)).toBe(1.7);
    expect(snapStart(2.47, overlays, 0, [0], FPS, false)).toBe(2.5);
    expect(snapStart(1.04, overlays, 2, [0], FPS, false)).toBe(1);
    expect(snapStart(2.47, overlays, 0, [0], FPS, true)).toBe(2.5);
  });

  it.each([
    ["before the start", { ids: [1], primaryId: 1, start: -0.5, row: 0 }, DROP_BEFORE_START],
    ["onto no track", { ids: [1], primaryId: 1, start: 5, row: 4 }, DROP_INVALID_TRACK],
    ["onto an item", { ids: [1], primaryId: 1, start: 0.5, row: 0 }, DROP_OVERLAP],
    ["two items onto a magnetic track", { ids: [0, 1], primaryId: 1, start: 0, row: 2 }, DROP_MULTIPLE_MAGNETIC],
  ])("refuses a drop %s", (_, request, error) => {
    const start = doc([item(0, 0, 0, 60), item(1, 1, 0, 60), item(2, 2, 0, 60)], { timelineRows: [{}, {}, { magnetic: true }] });
    expect(moveItems(start, request)).toEqual({ ok: false, error });
  });

  it("packs a magnetic track and inserts before the first item whose midpoint is later", () => {
    const packed = [item(0, 0, 0, 60), item(1, 0, 60, 60), item(2, 0, 120, 60)];
    expect([magneticIndex(packed, 20), magneticIndex(packed, 31), magneticIndex(packed, 200)]).toEqual([0, 1, 3]);
    const start = doc([...packed, item(3, 1, 0, 30), item(4, 1, 100, 10)], { timelineRows: [{ magnetic: true }, {}] });
    const next = moveItems(start, { ids: [3], primaryId: 3, start: 1.5, row: 0 });
    expect(next.ok && next.state.overlays.map((o) => [o.id, o.row, o.from])).toEqual([[0, 0, 0], [1, 0, 60], [2, 0, 150], [3, 0, 120], [4, 1, 100]]);
  });

  it("moves linked items by the same time while linking is on", () => {
    const start = doc([video(0, 0, 0, 60, { _linkGroup: "g" }), { ...item(1, 1, 0, 60), _linkGroup: "g" }], { linkingEnabled: true });
    const next = moveItems(start, { ids: [0], primaryId: 0, start: 1, row: 0 });
    expect(next.ok && next.state.overlays.map((o) => [o.from, o.row])).toEqual([[60, 0], [60, 1]]);
  });
});

describe("trims", () => {
  it("stops a video's head at its media start and its tail at its media end", () => {
    const v = video(0, 0, 120, 120, { segments: [{ startFrame: 60, endFrame: 180, speed: 1 }], mediaSrcDuration: 4 });
    const head = trimItem(doc([v]), { id: 0, edge: "start", time: 0 }).overlays[0];
    expect([head.from, head.durationInFrames, head.segments]).toEqual([60, 180, [{ startFrame: 0, endFrame: 180, speed: 1 }]]);
    const tail = trimItem(doc([v]), { id: 0, edge: "end", time: 100 }).overlays[0];
    expect([tail.durationInFrames, tail.segments]).toEqual([180, [{ startFrame: 60, endFrame: 240, speed: 1 }]]);
  });

  it("keeps at least one frame and stops the left edge at the previous item", () => {
    const start = doc([item(0, 0, 0, 60), item(1, 0, 100, 60)]);
    expect(trimItem(start, { id: 1, edge: "start", time: 10 / FPS }).overlays[1]).toMatchObject({ from: 60, durationInFrames: 100 });
    expect(trimItem(start, { id: 1, edge: "end", time: 0 }).overlays[1]).toMatchObject({ from: 100, durationInFrames: 1 });
  });

  it("pushes later items right, cascading", () => {
    const start = doc([item(0, 0, 0, 60), item(1, 0, 70, 30), item(2, 0, 100, 30), item(3, 0, 200, 10), item(4, 1, 65, 10)]);
    const next = trimItem(start, { id: 0, edge: "end", time: 80 / FPS });
    expect(next.overlays.map((o) => o.from)).toEqual([0, 80, 110, 200, 65]);
  });

  it("re-packs a magnetic track", () => {
    const start = doc([item(0, 0, 0, 60), item(1, 0, 60, 30)], { timelineRows: [{ magnetic: true }] });
    expect(trimItem(start, { id: 0, edge: "end", time: 0.5 }).overlays.map((o) => o.from)).toEqual([0, 30]);
  });

  it("trims segment heads through their speeds and a sound's file start", () => {
    expect(trimSegmentHead([{ startFrame: 0, endFrame: 60, speed: 2 }, { startFrame: 100, endFrame: 200, speed: 1 }], 40, 1)).toEqual([
      { startFrame: 110, endFrame: 200, speed: 1 },
    ]);
    expect(trimSegmentHead([{ startFrame: 30, endFrame: 60, speed: 1 }], -50, 2)).toEqual([{ startFrame: 0, endFrame: 60, speed: 1 }]);
    const sound = { ...item(0, 0, 180, 120), type: "sound", startFromSound: 2, speed: 2, mediaSrcDuration: 20 };
    expect(trimItem(doc([sound]), { id: 0, edge: "start", time: 3.5 }).overlays[0]).toMatchObject({ from: 210, durationInFrames: 90, startFromSound: 3 });
    expect(trimItem(doc([sound]), { id: 0, edge: "start", time: 0 }).overlays[0]).toMatchObject({ from: 120, durationInFrames: 180, startFromSound: 0 });
  });
});

describe("image mode", () => {
  it("round-trips timings and freezes videos at the playhead's source time", () => {
    const start = doc([video(0, 0, 60, 120, { segments: [{ startFrame: 300, endFrame: 420, speed: 1 }] }), item(1, 1, 30, 20)], { currentFrame: 90 });
    const image = toImageMode(start);
    expect(image.overlays.map((o) => [o.from, o.durationInFrames, o.freezeAtTime])).toEqual([[0, 1, 5.5], [0, 1, undefined]]);
    expect(image.preservedVideoTimings).toEqual({ 0: { from: 60, durationInFrames: 120 }, 1: { from: 30, durationInFrames: 20 } });
    const added = { ...image, overlays: [...image.overlays, item(2, 2, 0, 1)] };
    const back = toVideoMode(added);
    expect(back.overlays.map((o) => [o.from, o.durationInFrames, "freezeAtTime" in o])).toEqual([[60, 120, false], [30, 20, false], [0, 60, false]]);
    expect(back.currentFrame).toBe(0);
    expect(keepImageLayout({ ...image, overlays: [item(3, 0, 5, 9)] }).overlays[0]).toMatchObject({ from: 0, durationInFrames: 1 });
  });
});
