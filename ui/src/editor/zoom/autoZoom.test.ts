import { describe, expect, it } from "vitest";
import { autoZoomScale, DEFAULT_DETECTION, detectZoomWindows, fitZooms, generateAutoZooms, mergeWindows, separateZooms, type AutoZoomInput } from "./autoZoom";
import type { PointerSample } from "../pointer/pointerData";
import { KeyStore, PointerStore, type KeyRecord } from "../pointer/pointerStore";
import { applyCursorPreset, DEFAULT_CURSOR_SETTINGS, loadCursorSettings, setCursorSetting } from "../pointer/cursorSettings";
import type { Overlay } from "../document/savedState";

const FPS = 60;
const at = (timestamp: number, x = 500, y = 300, eventType = "position"): PointerSample => ({ timestamp, x, y, eventType });
const click = (timestamp: number, x = 500, y = 300) => at(timestamp, x, y, "mouseDown");
const key = (timestamp: number, keyChar = "a"): KeyRecord => ({ timestamp, eventType: "keyDown", keyChar, keyCode: 0 });

const input = (extra: Partial<AutoZoomInput>): AutoZoomInput => ({
  cursorPositions: [], keyEvents: [], recordingWidth: 1000, recordingHeight: 600, fps: FPS, existingOverlayMaxId: 4, videoOverlays: [], ...extra,
});
const seconds = (z: Overlay) => [z.from / FPS, (z.from + z.durationInFrames) / FPS];

describe("pointer store", () => {
  const store = new PointerStore();
  store.loadCursorData([at(200, 300, 100), at(0, 100, 100), click(100, 200, 100), at(150, 250, 100, "mouseUp")], 1000, 500);

  it("sorts, keeps clicks and interpolates normalised positions", () => {
    expect(store.cursorPositions.map((s) => s.timestamp)).toEqual([0, 100, 150, 200]);
    expect(store.clickEvents.map((s) => s.eventType)).toEqual(["mouseDown", "mouseUp"]);
    expect(store.getCursorAtMs(-5)).toMatchObject({ x: 0.1, y: 0.2, isClicking: false });
    expect(store.getCursorAtMs(50)).toMatchObject({ x: 0.15, isClicking: false });
    expect(store.getCursorAtMs(120)).toMatchObject({ x: 0.22, isClicking: true });
    expect(store.getCursorAtFrame(60, 60)).toMatchObject({ x: 0.3, isClicking: false });
    expect(store.getClicksInRange(0, 1000)).toEqual([{ ...click(100, 0.2, 0.2) }]);
    expect(new PointerStore().getCursorAtMs(0)).toBeNull();
  });

  it("finds pauses as waypoints and eases between them", () => {
    const s = new PointerStore();
    // Moves, rests 300 ms at (500, 500), moves on.
    s.loadCursorData([at(0, 0, 0), at(100, 250, 250), at(200, 500, 500), at(300, 501, 500), at(400, 500, 501), at(500, 500, 500), at(600, 900, 500)], 1000, 1000);
    const points = s.getInteractionWaypoints(0);
    expect(points.map((p) => [p.kind, p.timestamp])).toEqual([["start", 0], ["pause", 300], ["end", 600]]);
    // Halfway between start and the pause: the ease is at 0.5.
    expect(s.getCursorAtMsSnapped(150, 0)).toMatchObject({ x: expect.closeTo(0.2505, 6), y: 0.25 });
    expect(s.getCursorAtMsSnapped(75, 0)!.x).toBeCloseTo(0.501 * 0.125, 6);
    expect(s.getCursorAtMsSnapped(700, 0)).toMatchObject({ x: 0.9, y: 0.5 });
  });

  it("drops non-clicks less than 50 ms before a click", () => {
    const s = new PointerStore();
    s.loadCursorData([at(0), at(10, 600), click(30, 600), at(200, 900)], 1000, 1000);
    expect(s.getInteractionWaypoints(1).map((p) => p.kind)).toEqual(["click", "end"]);
  });
});

describe("key store", () => {
  it.each([
    ["a key 2.1 s ago shows nothing", [key(0)], 2100, []],
    ["three keys 1 s apart all show", [key(0, "a"), key(1000, "b"), key(2000, "c")], 2500, ["a", "b", "c"]],
    ["a run breaks at a gap over 1500 ms", [key(0, "a"), key(1600, "b"), key(2000, "c")], 2100, ["b", "c"]],
    ["key-ups do not end the run", [key(0, "a"), { timestamp: 50, eventType: "keyUp" }, key(100, "b")], 150, ["a", "b"]],
  ])("%s", (_, events, t, shown) => {
    const keys = new KeyStore();
    keys.loadKeyData(events as KeyRecord[]);
    expect(keys.getActiveKeysAtMs(t as number).keys.map((k) => k.keyChar)).toEqual(shown);
  });

  it("shows at most 30 keys and answers activity in a range", () => {
    const keys = new KeyStore();
    keys.loadKeyData(Array.from({ length: 40 }, (_, i) => key(i * 10, String(i))));
    const shown = keys.getActiveKeysAtMs(400).keys;
    expect(shown.length).toBe(30);
    expect(shown[0].keyChar).toBe("10");
    expect([keys.getKeyActivityInRange(5, 9), keys.getKeyActivityInRange(5, 10), keys.getKeyActivityInRange(391, 1000)]).toEqual([false, true, false]);
  });
});

describe("automatic zoom generation", () => {
  it("zooms 0.4 s to 12.5 s for one click at 10 s of 60 s", () => {
    const zooms = generateAutoZooms(input({ cursorPositions: [at(0), click(10000), at(60000)], totalDurationMs: 60000 }));
    expect(zooms.map(seconds)).toEqual([[0.4, 12.5]]);
    expect(zooms[0]).toMatchObject({
      id: 5, type: "zoom", row: -1, zoomScale: 1.3, followMouse: true, easeInFrames: 67, easeOutFrames: 68,
      cameraSmoothness: 0.45, cameraResponsiveness: 0.2, quantizationRadius: 80, focusOverride: { cx: 0.5, cy: 0.5 },
    });
  });

  it.each([
    ["clicks in the last 2 s", [at(0), click(58500), click(59500)], []],
    ["two click windows 2 s apart merge", [at(0), click(10000), click(14800)], [[0.4, 17.3]]],
    ["click windows far apart stay apart", [at(0), click(10000), click(30000)], [[0.4, 12.5], [29.7, 32.5]]],
  ])("%s", (_, samples, expected) => {
    expect(generateAutoZooms(input({ cursorPositions: samples, totalDurationMs: 60000 })).map(seconds)).toEqual(expected);
  });

  it("zooms on typing and on fast pointer movement", () => {
    expect(generateAutoZooms(input({ keyEvents: [key(20000)], totalDurationMs: 60000 })).map(seconds)).toEqual([[0.4, 22.5]]);
    // A sweep at 1 px/ms from 30 s to 33 s.
    const sweep = Array.from({ length: 61 }, (_, i) => at(30000 + i * 50, 100 + i * 50, 300));
    const zooms = generateAutoZooms(input({ cursorPositions: [at(0), ...sweep, at(60000, 3100, 300)], totalDurationMs: 60000 }));
    // 28.6..34.4 s, split into focus groups along the sweep.
    expect(zooms.length).toBeGreaterThan(1);
    expect(zooms[0].from / FPS).toBeCloseTo(28.6, 5);
    const last = zooms[zooms.length - 1];
    expect((last.from + last.durationInFrames) / FPS).toBeCloseTo(34.4, 5);
  });

  it.each([
    ["no duration", { totalDurationMs: 0, cursorPositions: [] }],
    ["no samples", { totalDurationMs: 60000 }],
    ["only unusable samples", { totalDurationMs: 60000, cursorPositions: [at(Number.NaN), { x: 1, y: 1 } as PointerSample] }],
  ])("makes nothing with %s", (_, extra) => expect(generateAutoZooms(input(extra as Partial<AutoZoomInput>))).toEqual([]));

  it("sorts and clamps out-of-range samples", () => {
    const zooms = generateAutoZooms(input({ cursorPositions: [at(90000), click(10000), at(-50)], totalDurationMs: 60000 }));
    expect(zooms.map(seconds)).toEqual([[0.4, 12.5]]);
  });

  it.each([[2560, 2], [1280, 1280 / 860], [800, 1.3], [null, 2]])("scales a %s px recording by %d", (w, scale) => {
    expect(autoZoomScale(w)).toBeCloseTo(scale, 6);
  });
  it("rounds 1280 px to 1.488", () => expect(autoZoomScale(1280)).toBeCloseTo(1.488, 3));

  it("places zooms through the video's segments and cuts them where the source is cut out", () => {
    // The video shows 0-10 s, skips 10-20 s, then shows 20-40 s.
    const video: Overlay = {
      id: 0, type: "video", from: 0, durationInFrames: 1800, row: 0, speed: 1, mediaSrcDuration: 40,
      segments: [{ startFrame: 0, endFrame: 600, speed: 1 }, { startFrame: 1200, endFrame: 2400, speed: 1 }],
    };
    const zooms = generateAutoZooms(input({ cursorPositions: [at(0), click(25000)], keyEvents: [], videoOverlays: [video], totalDurationMs: 40000 }));
    // 24.7..27.5 s of the recording shows at 14.7..17.5 s; the window starts at 0.4 s.
    // 0.4..27.5 s of the recording: 0.4..10 s shows at 0.4..10 s, 20..27.5 s at 10..17.5 s; the pieces touch and join.
    expect(zooms.map(seconds)).toEqual([[0.4, 17.5]]);
    expect(zooms[0].focusOverride).toEqual({ cx: 0.5, cy: 0.5 });
  });

  it("splits a zoom into focus groups where the pointer settles elsewhere", () => {
    const left = Array.from({ length: 20 }, (_, i) => at(10000 + i * 150, 100 + (i % 3), 100));
    const right = Array.from({ length: 20 }, (_, i) => at(14000 + i * 150, 900, 500 + (i % 3)));
    const zooms = generateAutoZooms(input({ cursorPositions: [at(0), click(10000, 100, 100), ...left, click(14000, 900, 500), ...right], totalDurationMs: 60000 }));
    expect(zooms.length).toBe(2);
    expect(zooms[0].focusOverride).toMatchObject({ cx: expect.closeTo(0.101, 2), cy: expect.closeTo(0.1667, 2) });
    expect(zooms[1].focusOverride).toMatchObject({ cx: 0.9 });
    expect(zooms[1].from).toBe((14000 - 500) * FPS / 1000);
    expect(zooms[0].from + zooms[0].durationInFrames).toBeLessThanOrEqual(zooms[1].from - 2);
  });

  // Placement keeps every zoom at least its eases long; focus groups may then split a zoom into
  // consecutive shorter ones (granularity 100 keeps one group per zoom).
  it.each([
    [100, 135],
    [1.1, 1],
  ])("never overlaps zooms, at granularity %d each at least %d frames (random recordings)", (granularity, shortest) => {
    let seed = 7;
    const random = () => ((seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31);
    for (let run = 0; run < 40; run++) {
      const T = 20000 + random() * 100000;
      const samples = Array.from({ length: 300 }, () => (random() < 0.1 ? click(random() * T, random() * 1000, random() * 600) : at(random() * T, random() * 1000, random() * 600)));
      const keys = Array.from({ length: Math.floor(random() * 20) }, () => key(random() * T));
      const frames = Math.round((T / 1000) * FPS);
      const video: Overlay = { id: 0, type: "video", from: 30, durationInFrames: frames, row: 0, speed: 1, segments: [{ startFrame: 0, endFrame: frames, speed: 1 }] };
      const zooms = generateAutoZooms(input({ cursorPositions: samples, keyEvents: keys, videoOverlays: [video], totalDurationMs: T, granularity }));
      zooms.forEach((z, i) => {
        expect(z.durationInFrames).toBeGreaterThanOrEqual(shortest);
        if (i > 0) expect(z.from).toBeGreaterThanOrEqual(zooms[i - 1].from + zooms[i - 1].durationInFrames + 2);
        expect(z.from).toBeGreaterThanOrEqual(30);
        expect(z.from + z.durationInFrames).toBeLessThanOrEqual(30 + frames);
      });
    }
  });

  it("merges, fits and separates windows", () => {
    expect(mergeWindows([{ start: 5, end: 6 }, { start: 0, end: 2 }, { start: 3, end: 4 }], 1)).toEqual([{ start: 0, end: 6 }]);
    expect(fitZooms([{ from: 0, to: 50 }, { from: 60, to: 200 }], 0, 170, 100)).toEqual([{ from: 0, to: 58 }, { from: 60, to: 170 }]);
    expect(fitZooms([{ from: 100, to: 120 }], 0, 1000, 100)).toEqual([{ from: 100, to: 200 }]);
    expect(separateZooms([{ from: 51, durationInFrames: 10 }, { from: 0, durationInFrames: 50 }])).toEqual([{ from: 0, durationInFrames: 49 }, { from: 51, durationInFrames: 10 }]);
    expect(separateZooms([{ from: 0, durationInFrames: 50 }, { from: 1, durationInFrames: 1 }])).toEqual([{ from: 1, durationInFrames: 1 }]);
    expect(detectZoomWindows({ positions: [], clicks: [], keys: [], T: 1000, options: DEFAULT_DETECTION })).toEqual([]);
  });
});

describe("pointer settings", () => {
  it.each([
    ["scale", 9, 7], ["scale", 0.1, 0.5], ["opacity", -1, 0], ["driftSpeed", 0, 0.1], ["idleHideDelayMs", 50, 200],
    ["idleFadeMs", 5000, 2000], ["tiltAmount", 60, 45], ["tiltReferenceSpeed", 100, 200], ["clickScale", 9, 5],
    ["clickDuration", 437, 450], ["clickDuration", 1000, 800], ["snapToInteractions", 2, 1],
  ])("clamps %s %d to %d", (key, value, expected) => {
    expect(setCursorSetting({ ...DEFAULT_CURSOR_SETTINGS }, key as never, value)[key as "scale"]).toBe(expected);
  });

  it.each([
    ["cursorStyle", "windows"], ["clickAnimationType", "burst"], ["clickColor", "blue"], ["visible", "yes"], ["scale", "3"],
  ])("refuses %s = %s", (key, value) => {
    expect(setCursorSetting({ ...DEFAULT_CURSOR_SETTINGS }, key as never, value)).toEqual(DEFAULT_CURSOR_SETTINGS);
  });

  it("loads over the defaults, clamps, ignores wrong types and resets snapping", () => {
    const loaded = loadCursorSettings({ scale: 12, cursorStyle: "macos-classic", clickColor: 3, snapToInteractions: 0.8, clickAnimationType: "ripple", unknown: 1 });
    expect(loaded).toEqual({ ...DEFAULT_CURSOR_SETTINGS, scale: 7, cursorStyle: "macos-classic", clickAnimationType: "ripple", snapToInteractions: 0 });
    expect(loadCursorSettings(null)).toEqual(DEFAULT_CURSOR_SETTINGS);
    expect(applyCursorPreset(loaded, "Subtle")).toMatchObject({ scale: 1.5, smoothing: 0.5, snapToInteractions: 0.3, cursorStyle: "macos-classic" });
  });
});

describe("first zooms of a project", async () => {
  const { withFirstZooms } = await import("./firstZooms");
  const { newDocument } = await import("../document/savedState");
  const video: Overlay = { id: 0, type: "video", from: 0, durationInFrames: 3600, row: 0, speed: 1, mediaSrcDuration: 60, segments: [{ startFrame: 0, endFrame: 3600, speed: 1 }] };
  const data = { folder: "/r", positions: [at(0), click(10000)], keys: [], width: 1000, height: 600 };
  it.each([
    ["a fresh project gets them", [video], false, 1],
    ["not when a zoom exists", [video, { id: 1, type: "zoom", from: 0, durationInFrames: 10, row: -1 }], false, null],
    ["not after a save with overlays", [video], true, null],
  ])("%s", (_, overlays, restored, count) => {
    const next = withFirstZooms({ ...newDocument(), overlays: overlays as Overlay[] }, data, restored as boolean);
    if (count === null) expect(next).toBeNull();
    else expect(next!.overlays.filter((o) => o.type === "zoom").map((z) => [z.id, z.from, z.durationInFrames])).toEqual([[1, 24, 726]]);
  });
});
