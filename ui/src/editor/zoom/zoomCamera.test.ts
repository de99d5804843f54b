import { describe, expect, it } from "vitest";
import type { Overlay } from "../document/savedState";
import { PointerStore } from "../pointer/pointerStore";
import type { PointerSample } from "../pointer/pointerData";
import { buildZoomPlanner, adjacentThreshold, instantChainGapFrames } from "./zoomPlanner";
import { cameraAt, followZoomCss, followZoomScale, framePadding, zoomTransformCss, type CameraState } from "./zoomCamera";
import { clusterClicks, edgeMap } from "./focusTrack";
import { zoomEase } from "../composition/spring";

const W = 1920;
const H = 1080;
const video = (change: Partial<Overlay> = {}): Overlay => ({
  id: 0, type: "video", from: 0, durationInFrames: 3000, row: 0, left: 0, top: 0, width: W, height: H, src: "asset://localhost/r.mp4", ...change,
});
const zoom = (id: number, from: number, length: number, change: Partial<Overlay> = {}): Overlay => ({
  id, type: "zoom", from, durationInFrames: length, row: -1, zoomScale: 2, followMouse: true, snapToEdgesRatio: 0.25, easeInFrames: 67, easeOutFrames: 68, ...change,
});
const store = (samples: Partial<PointerSample>[] = [], size: [number, number] | null = [W, H]) => {
  const s = new PointerStore();
  s.loadCursorData(samples.map((p) => ({ x: 0, y: 0, timestamp: 0, eventType: "position", ...p })), size?.[0] ?? null, size?.[1] ?? null);
  return s;
};

function camera(zooms: Overlay[], frame: number, options: { primary?: PointerStore; fps?: number; style?: "smooth" | "instant"; padding?: number; overlays?: Overlay[]; w?: number; h?: number } = {}): CameraState {
  const w = options.w ?? W;
  const h = options.h ?? H;
  const planner = buildZoomPlanner({
    zooms, overlays: options.overlays ?? [video({ width: w, height: h })], width: w, height: h, fps: options.fps ?? 30,
    transitionStyle: options.style ?? "smooth", primary: options.primary ?? store(),
  });
  return cameraAt({ planner, frame, width: w, height: h, padding: options.padding ?? 0, stillImage: false });
}

describe("the zoom camera's edge cases", () => {
  it("has no planner without zooms, and its chain thresholds follow the rate", () => {
    expect(buildZoomPlanner({ zooms: [], overlays: [], width: W, height: H, fps: 30, transitionStyle: "smooth" })).toBeNull();
    expect([adjacentThreshold(30), instantChainGapFrames(30), adjacentThreshold(60), instantChainGapFrames(60)]).toEqual([30, 2, 60, 3]);
  });

  it("looks at the pointer of the zoom's first frame without clicks, and at the centre without data", () => {
    const moving = store([{ x: 480, y: 270, timestamp: 0 }, { x: 1440, y: 810, timestamp: 5000 }]);
    const plan = (primary: PointerStore) => buildZoomPlanner({ zooms: [zoom(1, 30, 90)], overlays: [video()], width: W, height: H, fps: 30, transitionStyle: "smooth", primary })!;
    // The pointer at 1 s is at (672, 378): 0.35 x 0.35 of the recording, edge-mapped with margin 0.25.
    const expected = edgeMap(0.35, 0.25);
    const withData = plan(moving);
    for (const f of [30, 75, 119]) expect(withData.getFocus(withData.sorted[0], f)).toMatchObject({ x: expect.closeTo(expected, 9), y: expect.closeTo(expected, 9) });
    const without = plan(store());
    expect(without.getFocus(without.sorted[0], 60)).toMatchObject({ x: expect.closeTo(0.5, 3), y: expect.closeTo(0.5, 3), scale: 2 });
    // A recording without a size never fails a frame either.
    const sizeless = plan(store([{ x: 5, y: 5, timestamp: 1000, eventType: "mouseDown" }], null));
    expect(sizeless.getFocus(sizeless.sorted[0], 60)).toMatchObject({ x: expect.closeTo(0.5, 3), y: expect.closeTo(0.5, 3) });
  });

  it("shrinks ease frames that do not fit: 67 and 68 in 100 frames become 50 and 50", () => {
    const zooms = [zoom(1, 0, 100)];
    const scales = [10, 25, 50, 60, 80].map((f) => camera(zooms, f).scale);
    expect(scales[0]).toBeCloseTo(1 + zoomEase(10 / 50), 9);
    expect(scales[1]).toBeCloseTo(1 + zoomEase(25 / 50), 9);
    expect(scales[2]).toBe(2);
    expect(scales[3]).toBeCloseTo(2 - zoomEase(10 / 50), 9);
    expect(scales[4]).toBeCloseTo(2 - zoomEase(30 / 50), 9);
  });

  it("chains equal scales 10 frames apart and glides across the gap; different scales zoom out and back in", () => {
    const clicks = store([
      { x: 400, y: 300, timestamp: 500, eventType: "mouseDown" },
      { x: 1500, y: 800, timestamp: 3400, eventType: "mouseDown" },
    ]);
    const equal = [zoom(1, 0, 100), zoom(2, 110, 100)];
    const gap = [100, 104, 109].map((f) => camera(equal, f, { primary: clicks }));
    for (const c of gap) expect(c.scale).toBe(2);
    expect(gap[0].focusX).toBeLessThan(gap[1].focusX);
    expect(gap[1].focusX).toBeLessThan(gap[2].focusX);
    expect(camera(equal, 99, { primary: clicks }).scale).toBe(2); // no ease-out into a chained successor
    const different = [zoom(1, 0, 100), zoom(2, 110, 100, { zoomScale: 3 })];
    expect(camera(different, 105, { primary: clicks }).none).toBe(true);
    expect(camera(different, 99, { primary: clicks }).scale).toBeLessThan(1.01);
    const entering = camera(different, 110, { primary: clicks });
    expect(entering.none).toBe(true); // enters from scale 1 at the centre
  });

  it("does not ease with the instant style, and holds the previous zoom over a short gap", () => {
    const held = [zoom(1, 0, 100), zoom(2, 102, 100, { zoomScale: 3 })];
    expect(camera(held, 0, { style: "instant" }).scale).toBe(2);
    expect(camera(held, 99, { style: "instant" }).scale).toBe(2);
    expect(camera(held, 101, { style: "instant" }).scale).toBe(2);
    expect(camera(held, 102, { style: "instant" }).scale).toBe(3);
    expect(camera([zoom(1, 0, 100), zoom(2, 105, 100)], 102, { style: "instant" }).none).toBe(true);
  });

  it("drops a cluster that would last under 500 ms, never the first", () => {
    const clicks = [{ x: 0.1, y: 0.1, t: 0 }, { x: 0.9, y: 0.9, t: 1000 }, { x: 0.1, y: 0.1, t: 1300 }, { x: 0.9, y: 0.1, t: 1350 }];
    expect(clusterClicks(clicks, 0.25, 0.35, 5000).map((c) => c.start)).toEqual([0, 1350]);
  });

  it("clamps the translation to the padding bound and leaves it free without padding", () => {
    // A fixed focus outside the picture, so that the clamp has something to do.
    const zooms = [zoom(1, 0, 300, { followMouse: false, customX: -0.5, customY: 1.4, zoomScale: 3 })];
    const free = camera(zooms, 150);
    expect(free.translateX).toBeCloseTo((0.5 + 0.5) * 2 * W, 6);
    const p = 120;
    const padded = camera(zooms, 150, { padding: p });
    expect(Math.abs(padded.translateX - (0.5 + 0.5) * 2 * (W - p))).toBeLessThanOrEqual((2 * p) / 2 + 1e-9);
    expect(Math.abs(padded.translateY - (0.5 - 1.4) * 2 * (H - p))).toBeLessThanOrEqual((2 * p) / 2 + 1e-9);
    expect(padded.translateX).toBeLessThan(free.translateX);
  });

  it("scales follow-zoom camera clips to 0.9 at 1.5 and 0.6 from 3 on", () => {
    expect([followZoomScale(1.5), followZoomScale(3), followZoomScale(5), followZoomScale(1)]).toEqual([0.9, 0.6, 0.6, 1]);
    expect([followZoomCss(1.5), followZoomCss(3), followZoomCss(1.004)]).toEqual(["scale(0.9000)", "scale(0.6000)", ""]);
  });

  it("never writes NaN: non-finite frames and sizes give no zoom", () => {
    const zooms = [zoom(1, 0, 100, { zoomScale: Number.NaN, easeInFrames: Number.NaN })];
    for (const f of [Number.NaN, 10, 50]) {
      const c = camera(zooms, f);
      expect([c.scale, c.translateX, c.translateY].every(Number.isFinite)).toBe(true);
    }
    expect(camera([zoom(1, 0, 100)], 50, { w: 0 }).none).toBe(true);
  });
});

describe("the camera of a frame, checked by hand", () => {
  // A fixed zoom at (0.25, 0.5), scale 2, eases 20/20 on a 1000 x 500 composition:
  //   frame 5: k = E(0.25) = 0.70442, scale 1.70442, focus x 0.5 - 0.25k = 0.32390, tx = (0.5 - fx)(s - 1)w = 124.05
  //   frame 50: scale 2, focus 0.25, tx = 0.25 x 1 x 1000 = 250 -> "scale(2) translate(125px, 0px)"
  //   frame 90: k = E(0.5) = 0.96547, scale 1.03453, focus x 0.49137, tx = 0.00863 x 0.03453 x 1000 = 0.298
  const zooms = [zoom(1, 0, 100, { followMouse: false, customX: 0.25, customY: 0.5, easeInFrames: 20, easeOutFrames: 20 })];
  it.each([
    [0, 1, 0, true],
    [5, 1.70442, 124.05, false],
    [50, 2, 250, false],
    [90, 1.03453, 0.298, false],
  ])("frame %i: scale %f, translateX %f", (frame, scale, tx, none) => {
    const c = camera(zooms, frame, { w: 1000, h: 500 });
    expect(c.none).toBe(none);
    expect(c.scale).toBeCloseTo(scale, 4);
    expect(c.translateX).toBeCloseTo(tx, 1);
    expect(c.translateY).toBeCloseTo(0, 9);
  });
  it("writes the container transform", () => {
    expect(zoomTransformCss(camera(zooms, 50, { w: 1000, h: 500 }))).toBe("scale(2) translate(125px, 0px)");
    expect(zoomTransformCss(camera(zooms, 0, { w: 1000, h: 500 }))).toBeNull();
  });
});

describe("the frame's canvas padding", () => {
  it("is the lowest-row screen video's over the global one", () => {
    const overlays = [
      video({ id: 1, row: 2, backgroundSettings: { canvasPadding: 40 } }),
      video({ id: 2, row: 1, backgroundSettings: { canvasPadding: 10 } }),
      video({ id: 3, row: 0, content: "__camera_overlay__", backgroundSettings: { canvasPadding: 99 } }),
    ];
    expect(framePadding(overlays, 5, 80)).toBe(10);
    expect(framePadding(overlays.slice(0, 1), 5, 80)).toBe(40);
    expect(framePadding([video()], 5, 80)).toBe(80);
  });
});

describe("focus tracks of chains and window recordings", () => {
  it("plans a chain of fixed zooms as preset clusters, one per member, gliding from one to the next", () => {
    const chain = [
      zoom(1, 0, 90, { followMouse: false, customX: 0.2, customY: 0.5 }),
      zoom(2, 100, 90, { followMouse: false, customX: 0.8, customY: 0.5 }),
    ];
    const planner = buildZoomPlanner({ zooms: chain, overlays: [video()], width: W, height: H, fps: 30, transitionStyle: "smooth", primary: store() })!;
    const [a, b] = planner.sorted;
    // Both members read the chain's one track: the first member's point, then the second's (edge-mapped, margin 0.25).
    expect(planner.getFocus(a, 40).x).toBeCloseTo(0, 6);
    expect(planner.getFocus(b, 180).x).toBeCloseTo(edgeMap(0.8, 0.25), 3);
    expect(planner.getFocus(a, 120).x).toBe(planner.getFocus(b, 120).x);
    // Fixed zooms with a gap are not chainable: the second one enters from scale 1 at the centre.
    expect(planner.getEntryState(1)).toMatchObject({ scale: 1, focusX: 0.5 });
  });

  it("pulls a multi-window target halfway to the window's middle, in composition space", () => {
    const left = video({ id: 0, left: 0, width: 960, styles: { _sourceArea: { nx: 0, ny: 0, nw: 0.5, nh: 1 } } });
    const right = video({ id: 1, left: 960, width: 960, styles: { _sourceArea: { nx: 0.5, ny: 0, nw: 0.5, nh: 1 } } });
    const primary = store([{ x: 1824, y: 540, timestamp: 1000, eventType: "mouseDown" }]);
    const planner = buildZoomPlanner({ zooms: [zoom(1, 0, 300)], overlays: [left, right], width: W, height: H, fps: 30, transitionStyle: "smooth", primary })!;
    const focus = planner.getFocus(planner.sorted[0], 200);
    // x = 0.95 of the recording: 0.9 inside the right window, edge-mapped (margin 0.25) to 1, pulled to 0.75.
    expect(focus.lockToComputedCrop).toBe(true);
    expect(focus.x).toBeCloseTo((960 + 960 * 0.75) / W, 3);
    expect(focus.scale).toBeCloseTo(2, 6);
    const c = cameraAt({ planner, frame: 200, width: W, height: H, padding: 0, stillImage: false });
    expect(c.usesComputedCrop).toBe(true);
    expect(c.translateX).toBeCloseTo((0.5 - focus.x) * 2 * W, 3);
  });
});

describe("hand-overs between chained zooms", () => {
  it("hands an overlapping zoom's scale and focus over within its ease-in, without a jump at the cut", () => {
    const zooms = [zoom(1, 0, 100), zoom(2, 80, 300, { zoomScale: 3 })];
    const clicks = store([
      { x: 400, y: 540, timestamp: 500, eventType: "mouseDown" },
      { x: 1500, y: 540, timestamp: 3200, eventType: "mouseDown" },
    ]);
    const at = (f: number) => camera(zooms, f, { primary: clicks });
    // The first zoom holds until its end (no ease-out into a chained successor)...
    expect(at(99).scale).toBe(2);
    // ...then the scale goes 2 -> 3 by E over the 47 frames to the second one's ease-in end.
    expect(at(100).scale).toBeCloseTo(2, 9);
    expect(at(123).scale).toBeCloseTo(2 + zoomEase(23 / 47), 9);
    expect(at(150).scale).toBe(3);
    // The chain's one track glides towards the second click (anticipated to 2.7 s, frame 81), and
    // the second zoom takes the focus up where the first one left it.
    expect(at(95).focusX).toBeGreaterThan(at(82).focusX);
    expect(Math.abs(at(100).focusX - at(99).focusX)).toBeLessThan(0.02);
    expect(at(140).focusX).toBeGreaterThan(at(100).focusX);
  });
});

describe("window focus under the camera", () => {
  const fixed = [zoom(1, 0, 300, { followMouse: false, customX: 0.5, customY: 0.5, easeInFrames: 0, easeOutFrames: 0 })];
  const planner = () => buildZoomPlanner({ zooms: fixed, overlays: [video()], width: W, height: H, fps: 30, transitionStyle: "smooth", primary: store() });

  it("compensates an unlocked camera for the active window's offset, and leaves a frame without zoom alone", () => {
    const entries = new Map([["0", { tx: -100, ty: 40, zIndex: 10 }], ["1", { tx: 70, ty: 0, zIndex: 1 }]]);
    const c = cameraAt({ planner: planner(), frame: 100, width: W, height: H, padding: 0, stillImage: false, focusEntries: entries });
    expect([c.translateX, c.translateY]).toEqual([100, -40]); // -(scale - 1) x the active window's offset
    const none = cameraAt({ planner: planner(), frame: 400, width: W, height: H, padding: 0, stillImage: false, focusEntries: entries });
    expect([none.none, none.translateX]).toEqual([true, 0]);
  });

  it("skips the eases of a still-image project", () => {
    const eased = [zoom(1, 0, 2, { followMouse: false, customX: 0.25, customY: 0.5, easeInFrames: 67, easeOutFrames: 68 })];
    const p = buildZoomPlanner({ zooms: eased, overlays: [video({ durationInFrames: 1 })], width: W, height: H, fps: 30, transitionStyle: "smooth", primary: store() });
    const still = cameraAt({ planner: p, frame: 0, width: W, height: H, padding: 0, stillImage: true });
    expect([still.scale, still.focusX]).toEqual([2, 0.25]);
    expect(cameraAt({ planner: p, frame: 0, width: W, height: H, padding: 0, stillImage: false }).none).toBe(true);
  });
});
