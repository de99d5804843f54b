import { describe, expect, it } from "vitest";
import { neutralFocus, transitionFactor, zoomShare, type ZoomShareInput } from "./zoomShare";

const input = (change: Partial<ZoomShareInput> = {}): ZoomShareInput => ({
  frame: 100, width: 1920, height: 1080, scale: 1, translateX: 0, translateY: 0, focusX: 0.5, focusY: 0.5,
  segments: [{ from: 50, durationInFrames: 100, transitionMode: "smooth" }], durationInFrames: 300, stillImage: false, geometryKnown: true,
  overlay: { transitionZoomMultiplier: 2, transitionZoomEasingCurve: [0.4, 0, 0.2, 1] }, ...change,
});

describe("the zoom's share in 3D view segments", () => {
  it("keeps the 2D transform outside segments, while the screen is unknown and at blend 0", () => {
    expect(zoomShare(input({ frame: 20 }))).toMatchObject({ in3D: false, apply2D: true, entry2DZoom: null, zoomTransform: { scale: 1, focusX: 0.5, focusY: 0.5 } });
    expect(zoomShare(input({ frame: 50 })).apply2D).toBe(true);
    expect(zoomShare(input({ geometryKnown: false })).apply2D).toBe(true);
    expect(zoomShare(input()).apply2D).toBe(false);
    expect(zoomShare(input({ frame: 0, stillImage: true })).in3D).toBe(true);
  });

  it("hands a zoom to the 3D camera with the focus its translation gives and holds it as the entry zoom", () => {
    const share = zoomShare(input({ scale: 2, translateX: -480, translateY: 270, focusX: 0.9, focusY: 0.1 }));
    expect(share.entry2DZoom).toEqual({ scale: 2, translateX: -480, translateY: 270 });
    expect(share.zoomTransform).toEqual({ scale: 2, focusX: 0.5 + 480 / 3840, focusY: 0.5 - 270 / 2160 });
    expect(zoomShare(input({ focusX: 0.3 })).zoomTransform).toEqual({ scale: 1, focusX: 0.3, focusY: 0.5 });
  });

  // A linear ramp never reaches 0.999 inside it, so only a custom curve that gets there early makes the factor act.
  it("applies the transition factor only at full blend inside a ramp", () => {
    expect(transitionFactor(input({ frame: 55 }), 0.25)).toBe(1);
    expect(transitionFactor(input({ frame: 100 }), 1)).toBe(1);
    const early = input({ frame: 60, segments: [{ from: 50, durationInFrames: 100, transitionMode: "custom", transitionEasingCurve: [0, 1, 0, 1] }] });
    const k = transitionFactor(early, 0.9995);
    expect(k).toBeGreaterThan(1);
    expect(k).toBeLessThan(2);
    expect(transitionFactor({ ...early, overlay: { transitionZoomMultiplier: 50 } }, 1)).toBeLessThanOrEqual(10);
  });

  it("takes the neutral focus from the active window's offset, else the first window's", () => {
    const entries = new Map([["1", { tx: 96, ty: 0, zIndex: 1 }], ["2", { tx: -192, ty: 108, zIndex: 10 }]]);
    expect(neutralFocus(entries, 1920, 1080)).toEqual({ x: 0.6, y: 0.4 });
    expect(neutralFocus(new Map([["1", { tx: 96, ty: 0, zIndex: 1 }]]), 1920, 1080)).toEqual({ x: 0.45, y: 0.5 });
    expect(neutralFocus(null, 1920, 1080)).toBeNull();
  });
});
