import { describe, expect, it } from "vitest";
import type { Overlay } from "../document/savedState";
import { PointerStore } from "./pointerStore";
import type { PointerSample } from "./pointerData";
import { readCursorSettings } from "./cursorSettings";
import { cubicBezierAt, OFF_PICTURE, pointerFrame, pressFactor } from "./pointerLayerMath";
import type { FocusEntry } from "../composition/windowFocus";

const FPS = 30;
const store = (samples: Partial<PointerSample>[]) => {
  const s = new PointerStore();
  s.loadCursorData(samples.map((p) => ({ x: 0, y: 0, timestamp: 0, eventType: "position", ...p })), 1000, 500);
  return s;
};
const video = (change: Partial<Overlay> = {}): Overlay => ({
  id: 0, type: "video", from: 0, durationInFrames: 900, row: 0, left: 100, top: 50, width: 1000, height: 500, speed: 1,
  segments: [{ startFrame: 0, endFrame: 900, speed: 1 }], src: "asset://localhost/r.mp4", styles: {}, ...change,
});
// The hot spot of a drawn tahoe "pointer": its picture's (0.14, 0.06).
const hotSpot = (d: ReturnType<typeof pointerFrame>) => ({ x: d.left + 0.14 * d.width, y: d.top + 0.06 * d.height });
const draw = (overlays: Overlay[], primary: PointerStore, frame: number, settings: object = {}, focusEntries: Map<string, FocusEntry> | null = null, blend = 500) =>
  pointerFrame({ overlays, frame, fps: FPS, settings: readCursorSettings({ smoothing: 0, ...settings }), focusEntries, windowCrossBlendMs: blend, primary });

describe("the pointer's place", () => {
  it("sits on the sample placed on the video and shifted by its window-focus share", () => {
    const primary = store([{ x: 250, y: 100, timestamp: 0 }, { x: 250, y: 100, timestamp: 30000 }]);
    expect(hotSpot(draw([video()], primary, 10))).toEqual({ x: 100 + 250, y: 50 + 100 });
    const shifted = draw([video()], primary, 10, {}, new Map([["0", { tx: 30, ty: -20, zIndex: 10 }]]));
    expect(hotSpot(shifted).x).toBeCloseTo(380, 9);
    expect(hotSpot(shifted).y).toBeCloseTo(130, 9);
  });

  it("averages the samples around the frame with smoothing, and eases towards a click", () => {
    // Moving right at 1 px per ms; smoothing is symmetric, so a straight line stays where it is.
    const primary = store([{ x: 0, y: 100, timestamp: 0 }, { x: 1000, y: 100, timestamp: 1000 }]);
    const raw = hotSpot(draw([video()], primary, 15));
    const smooth = hotSpot(draw([video()], primary, 15, { smoothing: 1 }));
    expect(smooth.x).toBeCloseTo(raw.x, 0);
    const bend = store([{ x: 0, y: 0, timestamp: 0 }, { x: 500, y: 0, timestamp: 500 }, { x: 500, y: 500, timestamp: 1000 }]);
    expect(hotSpot(draw([video()], bend, 15, { smoothing: 1 })).y).toBeGreaterThan(hotSpot(draw([video()], bend, 15)).y);
    const click = store([{ x: 0, y: 100, timestamp: 0 }, { x: 1000, y: 100, timestamp: 1000 }, { x: 600, y: 100, timestamp: 600, eventType: "mouseDown" }]);
    // 33 ms before the click: within max(60, 2f) = 66.7 ms, pulled part of the way to it.
    const near = hotSpot(draw([video()], click, 17));
    expect(near.x).toBeGreaterThan(100 + 567);
    expect(near.x).toBeLessThan(100 + 600);
  });

  it("places a multi-window pointer on the window that holds it, off the picture in none, and blends across windows", () => {
    const left = video({ id: 0, left: 0, top: 0, width: 600, height: 600, styles: { _sourceArea: { nx: 0, ny: 0, nw: 0.5, nh: 1 } } });
    const right = video({ id: 1, left: 1200, top: 0, width: 600, height: 600, styles: { _sourceArea: { nx: 0.5, ny: 0, nw: 0.5, nh: 1 } } });
    const primary = store([
      { x: 250, y: 250, timestamp: 0 }, { x: 250, y: 250, timestamp: 2000 },
      { x: 750, y: 250, timestamp: 2100 }, { x: 750, y: 250, timestamp: 6000 },
    ]);
    // 250 of 1000 is halfway across the left window's half: x 300 of its 600 px.
    expect(hotSpot(draw([left, right], primary, 15)).x).toBeCloseTo(300, 6);
    expect(hotSpot(draw([left, right], primary, 150)).x).toBeCloseTo(1200 + 300, 6);
    // Around 2050 ms the blend (500 ms centred on the middle of the two samples) is on its way.
    // At 2066.7 ms the samples put the pointer at 583 of 1000: 100 px into the right window.
    expect(hotSpot(draw([left, right], primary, 62, {}, null, 0)).x).toBeCloseTo(1300, 6);
    // With the hand-over (1800..2300 ms, 53 % through) it is still on its way from the left window.
    const mid = hotSpot(draw([left, right], primary, 62));
    expect(mid.x).toBeCloseTo(300 + (1300 - 300) * (0.5333 ** 2 * (3 - 2 * 0.5333)), 0);
    const outside = store([{ x: 250, y: 700, timestamp: 0 }, { x: 250, y: 700, timestamp: 6000 }]);
    expect(draw([left, right], outside, 30).left).toBeLessThan(OFF_PICTURE + 1);
  });
});

describe("the pointer's shape", () => {
  it("presses to 0.75 at the click and back to 1 three quarters of the duration later", () => {
    expect([pressFactor(0, 400), pressFactor(300, 400), pressFactor(-100, 400), pressFactor(-101, 400), pressFactor(150, 400)])
      .toEqual([0.75, 1, 1, 1, 0.75 + 0.25 * 0.5]);
  });

  it("reads the smoothing curve as a CSS cubic Bezier", () => {
    expect(cubicBezierAt([0, 0, 1, 1], 0.3)).toBeCloseTo(0.3, 6);
    expect(cubicBezierAt([0.4, 0, 0.2, 1], 0)).toBe(0);
    expect(cubicBezierAt([0.4, 0, 0.2, 1], 1)).toBeCloseTo(1, 6);
    expect(cubicBezierAt([0.4, 0, 0.2, 1], 0.5)).toBeGreaterThan(0.5);
  });

  it("never draws NaN from unsorted or broken samples", () => {
    const primary = new PointerStore();
    primary.loadCursorData([
      { x: 900, y: 400, timestamp: 5000, eventType: "position" }, { x: Number.NaN, y: 1, timestamp: 100, eventType: "position" },
      { x: 100, y: 100, timestamp: 0, eventType: "mouseDown" },
    ], 1000, 500);
    const d = draw([video()], primary, 60, { smoothing: 0.5, driftAmount: 1, tiltEnabled: true, idleHideEnabled: true, motionEase: 1 });
    expect([d.left, d.top, d.width, d.height, d.opacity].every(Number.isFinite)).toBe(true);
    expect(d.transform).not.toContain("NaN");
  });
});
