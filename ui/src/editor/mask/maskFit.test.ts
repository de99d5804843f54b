import { describe, expect, it } from "vitest";
import type { Overlay } from "../document/savedState";
import { fitArea, fitStartsOn, withMaskFit, withoutMaskFit } from "./maskFit";

const P = (...xy: number[]) => Array.from({ length: xy.length / 2 }, (_, i) => ({ x: xy[2 * i], y: xy[2 * i + 1] }));
const clip = (styles: Record<string, unknown>, more: Partial<Overlay> = {}): Overlay => ({ id: 1, type: "video", from: 0, durationInFrames: 60, row: 0, styles, ...more });

describe("fitting the mask to the model screen", () => {
  it.each([
    ["a quad inside the frame", P(0.2, 0.1, 0.7, 0.15, 0.75, 0.8, 0.25, 0.9), { nx: 0.2, ny: 0.1, nw: 0.55, nh: 0.8 }],
    ["a quad reaching past the frame", P(-0.2, 0.5, 0.5, 0.5, 0.5, 1.3, -0.2, 1.3), { nx: 0, ny: 0.5, nw: 0.5, nh: 0.5 }],
    ["a sliver", P(0.5, 0.2, 0.5000000001, 0.2, 0.5000000001, 0.8), { nx: 0.5, ny: 0.2, nw: 0.000001, nh: 0.6000000000000001 }],
  ])("bounds %s in 0..1", (_name, points, area) => {
    expect(fitArea(points)).toEqual(area);
  });

  it("finds no area in a polygon that collapses once clamped to the frame", () => {
    expect(fitArea(P(1.2, 0.1, 1.5, 0.1, 1.5, 0.9))).toBeNull();
    expect(fitArea(P(0.1, Number.NaN, 0.5, 0.5, 0.9, 0.9))).toBeNull();
  });

  it("sets the fit fields and remembers the earlier fit and placement once", () => {
    const area = { nx: 0.1, ny: 0.2, nw: 0.3, nh: 0.4 };
    const once = withMaskFit(clip({ objectFit: "contain", opacity: 1 }, { mockup3DPlacement: "viewport" }), area);
    expect(once.mockup3DPlacement).toBe("screen");
    expect(once.styles).toEqual({
      objectFit: "fill", opacity: 1, _sourceArea: area, _maskFitDynamic: true, _screenReplacement: true,
      _maskFitRestore: { hadObjectFit: true, objectFit: "contain", mockup3DPlacement: "viewport" },
    });
    const twice = withMaskFit(once, { nx: 0, ny: 0, nw: 0.5, nh: 0.5 });
    expect((twice.styles as Record<string, unknown>)._maskFitRestore).toEqual({ hadObjectFit: true, objectFit: "contain", mockup3DPlacement: "viewport" });
    expect(fitStartsOn(twice)).toBe(true);
  });

  it.each([
    ["a clip that had a fit and a placement", clip({ objectFit: "contain" }, { mockup3DPlacement: "viewport" }), { objectFit: "contain", opacity: 1 }, "viewport"],
    ["a clip that had neither", clip({}), { opacity: 1 }, undefined],
  ])("turned off, gives back what %s", (_name, before, styles, placement) => {
    const fitted = withMaskFit({ ...before, styles: { ...(before.styles as object), opacity: 1 } }, { nx: 0, ny: 0, nw: 0.5, nh: 0.5 });
    const back = withoutMaskFit({ ...fitted, styles: { ...(fitted.styles as object), _screenReplacementName: "Laptop" } });
    expect(back.styles).toEqual(styles);
    expect(back.mockup3DPlacement).toBe(placement);
    expect(fitStartsOn(back)).toBe(false);
  });
});
