import { describe, expect, it } from "vitest";
import type { Overlay } from "../document/savedState";
import { centredAverage, focusShares, layerFocusStyle, safeWindowFocusTable, type FocusInput } from "../composition/windowFocus";
import { carryZoom, followVideos, remapZooms, videoTimings } from "./zoomRemap";
import {
  applyTransitionPreset, curveHandle, laneZoomAt, panelValues, scalePreset, setFocusPoint, transitionPreset,
} from "./zoomEditing";

const FPS = 60;
const zoom = (id: number, from: number, frames: number, extra: Partial<Overlay> = {}): Overlay => ({ id, type: "zoom", from, durationInFrames: frames, row: -1, ...extra });

// Two 800x450 windows side by side on a 1920x1080 canvas; pointer areas are the halves.
const windowVideo = (id: number, left: number, nx: number): Overlay => ({
  id, type: "video", from: 0, durationInFrames: 600, row: id, left, top: 315, width: 800, height: 450, speed: 1, src: `asset://w${id}.mp4`,
  segments: [{ startFrame: 0, endFrame: 600, speed: 1 }], styles: { _sourceArea: { nx, ny: 0, nw: 0.5, nh: 1 } },
});
const focusInput = (extra: Partial<FocusInput> = {}): FocusInput => ({
  overlays: [windowVideo(0, 100, 0), windowVideo(1, 1020, 0.5)],
  settings: { windowFocusEnabled: true, windowFocusMode: "center", windowFocusIntensity: 1, windowFocusTransitionMs: 500, zoomTransitionStyle: "smooth" },
  width: 1920, height: 1080, fps: FPS, durationInFrames: 600, pointerAt: () => ({ x: 0.75, y: 0.5 }), keyActivity: null, ...extra,
});

describe("window focus", () => {
  it("is off for one window, when disabled and at intensity 0", () => {
    expect(safeWindowFocusTable(focusInput({ overlays: [windowVideo(0, 100, 0)] }))).toBeNull();
    expect(safeWindowFocusTable(focusInput({ settings: { ...focusInput().settings, windowFocusEnabled: false } }))).toBeNull();
    expect(safeWindowFocusTable(focusInput({ settings: { ...focusInput().settings, windowFocusIntensity: 0 } }))).toBeNull();
  });

  it("centres the window under the pointer, moving both", () => {
    const table = safeWindowFocusTable(focusInput())!;
    expect(table.samples).toBe(304);
    // The right window's centre is at 1420; the canvas centre at 960.
    expect(Object.fromEntries(table.lookup(300))).toEqual({ 0: { tx: -460, ty: 0, zIndex: 1 }, 1: { tx: -460, ty: 0, zIndex: 10 } });
    expect(layerFocusStyle(table.lookup(300), ["1"], 1, "center")).toEqual({ transform: "translate(-460px, 0px)" });
  });

  it("stacks the others 30 px behind in move mode, scaled by intensity", () => {
    const table = safeWindowFocusTable(focusInput({ settings: { ...focusInput().settings, windowFocusMode: "move", windowFocusIntensity: 0.5 } }))!;
    expect(Object.fromEntries(table.lookup(300))).toEqual({ 0: { tx: 245, ty: 15, zIndex: 1 }, 1: { tx: -230, ty: 0, zIndex: 10 } });
    expect(layerFocusStyle(table.lookup(300), ["9", "0"], 1, "move")).toEqual({ transform: "translate(245px, 15px)", zIndex: 1 });
  });

  it("holds the typing window for 500 ms after a key while the pointer wanders", () => {
    // Pointer in the left window until 3000 ms, then in the right; a key at 2900 ms.
    const pointerAt = (ms: number) => ({ x: ms < 3000 ? 0.25 : 0.75, y: 0.5 });
    const keyActivity = (from: number, to: number) => from < 2900 && 2900 <= to;
    const settings = { ...focusInput().settings, zoomTransitionStyle: "instant" as const };
    const table = safeWindowFocusTable(focusInput({ pointerAt, keyActivity, settings }))!;
    const activeAt = (ms: number) => table.lookup((ms / 1000) * FPS).get("0")!.zIndex === 10 ? "left" : "right";
    expect([activeAt(2900), activeAt(3300), activeAt(3600)]).toEqual(["left", "left", "right"]);
    const free = safeWindowFocusTable(focusInput({ pointerAt, settings }))!;
    expect(free.lookup(3.3 * FPS).get("1")!.zIndex).toBe(10);
  });

  it("looks ahead for the window the pointer goes to, else takes the nearest", () => {
    const settings = { ...focusInput().settings, zoomTransitionStyle: "instant" as const };
    // Below both windows (equally near) until 5 s, then in the right one.
    const outside = (ms: number) => (ms < 5000 ? { x: 0.5, y: 1.4 } : { x: 0.75, y: 0.5 });
    const table = safeWindowFocusTable(focusInput({ pointerAt: outside, settings }))!;
    expect(table.lookup(0.5 * FPS).get("0")!.zIndex).toBe(10);
    expect(table.lookup(2.5 * FPS).get("1")!.zIndex).toBe(10);
    const nearRight = safeWindowFocusTable(focusInput({ pointerAt: () => ({ x: 0.9, y: 1.2 }), settings }))!;
    expect(nearRight.lookup(60).get("1")!.zIndex).toBe(10);
  });

  it("warns and stays off when building throws", () => {
    const lines: string[] = [];
    const table = safeWindowFocusTable(focusInput({ pointerAt: () => { throw new Error("boom"); } }), (line) => lines.push(line));
    expect(table).toBeNull();
    expect(lines).toEqual(["[WindowFocus] disabled after transform precompute failed"]);
  });

  it("averages with shorter windows at the ends and shares offsets with 3D", () => {
    expect([...centredAverage(Float64Array.from([0, 0, 3, 3]), 1)]).toEqual([0, 1, 2, 3]);
    expect([focusShares(0), focusShares(0.5), focusShares(1), focusShares(0.9995)]).toEqual([
      { layers: 1, camera: null }, { layers: 0.5, camera: 0.5 }, { layers: null, camera: 1 }, { layers: null, camera: 1 },
    ]);
    expect(layerFocusStyle(new Map([["1", { tx: 10, ty: 4, zIndex: 10 }]]), ["1"], null, "stack")).toEqual({});
  });
});

describe("zoom re-mapping", () => {
  const clip = (segments: unknown, from = 0, frames = 600): Overlay => ({ id: 0, type: "video", from, durationInFrames: frames, row: 0, src: "asset://r.mp4", speed: 1, segments });
  const before = videoTimings([clip([{ startFrame: 0, endFrame: 600, speed: 1 }])]);

  it("carries a manual zoom to where its source shows now, keeping the longest piece", () => {
    // The first 2 s are cut away: source 120.. now starts at frame 0.
    const after = videoTimings([clip([{ startFrame: 120, endFrame: 600, speed: 1 }], 0, 480)]);
    expect(carryZoom(zoom(5, 180, 120, { manual: true }), before, after)).toMatchObject({ from: 60, durationInFrames: 120 });
    expect(carryZoom(zoom(5, 60, 120, { manual: true }), before, after)).toMatchObject({ from: 0, durationInFrames: 60 });
    expect(carryZoom(zoom(5, 0, 100, { manual: true }), before, after)).toBeNull();
    expect(carryZoom(zoom(5, 700, 50, { manual: true }), before, after)).toMatchObject({ from: 700 });
  });

  it("regenerates the other zooms with the first one's motion, dropping those on a kept zoom", () => {
    const after = videoTimings([clip([{ startFrame: 0, endFrame: 600, speed: 1 }], 60)]);
    const overlays = [clip([]), zoom(1, 0, 100, { zoomScale: 3, easeInFrames: 10, cameraSmoothness: 0.9 }), zoom(2, 300, 100, { manualFocusOverride: true })];
    let motion: unknown = null;
    const result = remapZooms(overlays, before, after, (m, maxId) => {
      motion = m;
      return [zoom(maxId + 1, 0, 50), zoom(maxId + 2, 350, 50)];
    });
    expect(motion).toEqual({ zoomScale: 3, easeInFrames: 10, cameraSmoothness: 0.9 });
    expect(result.map((o) => [o.id, o.from])).toEqual([[0, 0], [2, 360], [3, 0]]);
  });
});

describe("zooms following the videos", () => {
  const v = (segments: unknown, frames = 600): Overlay => ({ id: 0, type: "video", from: 0, durationInFrames: frames, row: 0, src: "asset://r.mp4", speed: 1, segments });
  const whole = [{ startFrame: 0, endFrame: 600, speed: 1 }];
  it("leaves the document alone without a change of timing or without zooms", () => {
    const doc = { overlays: [v(whole), zoom(1, 0, 60, { manual: true })] };
    const never = () => { throw new Error("not regenerated"); };
    expect(followVideos(doc, videoTimings(doc.overlays), never)).toBe(doc);
    expect(followVideos(doc, null, never)).toBe(doc);
    const bare = { overlays: [v(whole, 300)] };
    expect(followVideos(bare, videoTimings(doc.overlays), never)).toBe(bare);
  });

  it("moves a manual zoom with the cut and regenerates the others", () => {
    const before = videoTimings([v(whole)]);
    const cut = { overlays: [v([{ startFrame: 120, endFrame: 600, speed: 1 }], 480), zoom(1, 180, 60, { manual: true }), zoom(2, 400, 60)] };
    const next = followVideos(cut, before, (_d, _m, maxId) => [zoom(maxId + 1, 300, 30)]);
    expect(next.overlays.map((o) => [o.id, o.from])).toEqual([[0, 0], [1, 60], [2, 300]]);
  });
});

describe("zoom editing", () => {
  it.each([
    ["in an empty composition", [], 600, { from: 510, durationInFrames: 180 }],
    ["nothing inside a zoom", [zoom(0, 500, 100)], 550, null],
    ["clamped into the gap beside a zoom", [zoom(0, 700, 100)], 650, { from: 518, durationInFrames: 180 }],
    ["nothing in a gap under half a second", [zoom(0, 0, 300), zoom(1, 330, 100)], 310, null],
  ])("adds a lane zoom %s", (_, zooms, f, expected) => {
    const added = laneZoomAt(zooms as Overlay[], f as number, FPS, 1200, []);
    if (expected === null) expect(added).toBeNull();
    else expect(added).toMatchObject({ ...expected, row: -1, manual: true, zoomScale: 2, cameraSmoothness: 0.45, cameraResponsiveness: 0.2, id: (zooms as Overlay[]).length });
  });

  it("takes the length of a suggested zoom within 10 s", () => {
    expect(laneZoomAt([], 600, FPS, 3000, [zoom(9, 1100, 240)])!.durationInFrames).toBe(240);
    expect(laneZoomAt([], 600, FPS, 3000, [zoom(9, 1300, 240)])!.durationInFrames).toBe(180);
  });

  it("shows presets and panel values", () => {
    expect([scalePreset(1.54), scalePreset(2), scalePreset(2.6), scalePreset(3.05)]).toEqual(["Subtle", "Standard", "Custom", "Dramatic"]);
    expect([transitionPreset("smooth", 65, 70), transitionPreset("smooth", 63, 68), transitionPreset("instant", 67, 68)]).toEqual(["Smooth", "Custom", "Instant"]);
    expect(applyTransitionPreset("Smooth")).toEqual({ zoomTransitionStyle: "smooth", eases: { easeInFrames: 67, easeOutFrames: 68 } });
    expect([curveHandle(1.777), curveHandle(-2), curveHandle(0.123)]).toEqual([1.5, -0.5, 0.12]);
    expect(panelValues([])).toMatchObject({ zoomScale: 2, quantizationRadius: 80 });
    expect(panelValues([zoom(0, 0, 1, { zoomScale: 3 })]).zoomScale).toBe(3);
  });

  it("sets the focus point, with an override only while following the mouse", () => {
    expect(setFocusPoint(zoom(0, 0, 10, { followMouse: true }), 0.2, 1.4)).toMatchObject({ customX: 0.2, customY: 1, manual: true, focusOverride: { cx: 0.2, cy: 1 }, manualFocusOverride: true });
    const still = setFocusPoint(zoom(0, 0, 10, { followMouse: false, focusOverride: { cx: 0, cy: 0 }, manualFocusOverride: true }), 0.3, 0.3);
    expect("focusOverride" in still || "manualFocusOverride" in still).toBe(false);
  });
});
