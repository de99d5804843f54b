import { describe, expect, it } from "vitest";
import { analyseFrame, cropFromAnalysis, fitCorner, type RgbaFrame } from "./analysis";

const SETTINGS = { maxTrimPixels: 2, colorTolerance: 54 };

/** Deterministic pseudo-random bytes. */
function random(seed: number) {
  let s = seed >>> 0;
  return () => ((s = (s * 1664525 + 1013904223) >>> 0) >>> 24);
}

/**
 * A window of radius `radius` inset by `border` pixels, on `backdrop` (a colour, noise, or
 * transparent). The window shows a soft gradient with a darker title bar.
 */
function windowFrame(o: { width: number; height: number; radius: number; border: number; backdrop: [number, number, number] | "noise" | "grey noise" | "transparent" }): RgbaFrame {
  const { width, height, radius: r, border } = o;
  const data = new Uint8ClampedArray(width * height * 4);
  const next = random(7);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 4;
      const wx0 = border, wy0 = border, wx1 = width - border, wy1 = height - border;
      const cx = x + 0.5 < wx0 + r ? wx0 + r : x + 0.5 > wx1 - r ? wx1 - r : x + 0.5;
      const cy = y + 0.5 < wy0 + r ? wy0 + r : y + 0.5 > wy1 - r ? wy1 - r : y + 0.5;
      const inside = x >= wx0 && x < wx1 && y >= wy0 && y < wy1 && (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r;
      if (inside) {
        const bar = y - wy0 < 28;
        data.set(bar ? [210, 210, 215, 255] : [240 - (x % 40), 240 - (y % 30), 250, 255], i);
      } else if (o.backdrop === "transparent") data.set([0, 0, 0, 0], i);
      else if (o.backdrop === "noise") data.set([next(), next(), next(), 255], i);
      else if (o.backdrop === "grey noise") {
        const v = next();
        data.set([v, v, v, 255], i);
      }
      else data.set([...o.backdrop, 255], i);
    }
  }
  return { data, width, height };
}

describe("automatic window crop analysis", () => {
  it.each([8, 12, 24, 40])("a radius-%i window on a uniform colour is trimmed and fitted to r ± 1", (radius) => {
    const frame = windowFrame({ width: 480, height: 320, radius, border: 1, backdrop: [46, 52, 64] });
    const a = analyseFrame(frame, SETTINGS);
    expect(a.trims).toEqual({ top: 1, right: 1, bottom: 1, left: 1 });
    expect(a.background).toEqual([46, 52, 64]);
    expect(a.radius).not.toBeNull();
    expect(Math.abs(a.radius! - radius)).toBeLessThanOrEqual(1);
    const crop = cropFromAnalysis(a, 1, { width: 480, height: 320 })!;
    expect(crop.cropX).toBeCloseTo(100 / 480, 3);
    expect(crop.cropHeight).toBeCloseTo(100 - 200 / 320, 3);
    expect(crop.clipPath).toBe(`inset(${crop.cropY}% ${crop.cropX}% ${crop.cropY}% ${crop.cropX}%)`);
  });

  it("a window touching the frame edges finds its radius from the corner squares, untrimmed", () => {
    const a = analyseFrame(windowFrame({ width: 400, height: 300, radius: 16, border: 0, backdrop: [20, 20, 20] }), SETTINGS);
    expect(a.trims).toEqual({ top: 0, right: 0, bottom: 0, left: 0 });
    expect(a.cornerSquareRetry).toBe(true);
    expect(Math.abs(a.radius! - 16)).toBeLessThanOrEqual(1);
  });

  it.each(["noise", "grey noise"] as const)("a window on %s gets neither trim nor radius", (backdrop) => {
    // Grey noise matches a grey background estimate often enough to leave short runs in every
    // corner, which a radius of 4 would explain.
    const frame = windowFrame({ width: 480, height: 320, radius: 20, border: 1, backdrop });
    const a = analyseFrame(frame, SETTINGS);
    expect(a.trims).toEqual({ top: 0, right: 0, bottom: 0, left: 0 });
    expect(a.radius).toBeNull();
    expect(cropFromAnalysis(a, 1, { width: 480, height: 320 })).toBeNull();
  });

  it("a transparent window finds its radius from the alpha of its corners", () => {
    const a = analyseFrame(windowFrame({ width: 400, height: 260, radius: 22, border: 0, backdrop: "transparent" }), SETTINGS);
    expect(a.transparent).toBe(true);
    expect(Math.abs(a.radius! - 22)).toBeLessThanOrEqual(1);
  });

  it("a backdrop wider than the trim search is background that continues, not a border", () => {
    const a = analyseFrame(windowFrame({ width: 480, height: 320, radius: 12, border: 6, backdrop: [46, 52, 64] }), SETTINGS);
    expect(a.trims).toEqual({ top: 0, right: 0, bottom: 0, left: 0 });
  });

  it("a trimmed strip that is not uniform is not trimmed", () => {
    // Colours within the tolerance of each other match the background yet vary by more than 25.
    const frame = windowFrame({ width: 300, height: 200, radius: 10, border: 1, backdrop: [100, 100, 100] });
    for (let x = 0; x < 300; x += 2) frame.data.set([112, 100, 100, 255], x * 4);
    for (let x = 1; x < 300; x += 2) frame.data.set([88, 100, 100, 255], x * 4);
    expect(analyseFrame(frame, SETTINGS).trims.top).toBe(0);
  });

  it("trims and radius come back in source pixels for a scaled frame", () => {
    const a = analyseFrame(windowFrame({ width: 400, height: 300, radius: 20, border: 1, backdrop: [46, 52, 64] }), { ...SETTINGS, maxTrimPixels: 4 }, { scale: 0.5 });
    const crop = cropFromAnalysis(a, 0.5, { width: 800, height: 600 })!;
    expect(crop.cropX).toBeCloseTo(0.25, 4);
    expect(Math.abs(crop.detectedBorderRadius! - 40)).toBeLessThanOrEqual(2);
  });

  it("scattered runs of a busy backdrop are not a small radius", () => {
    // The rays of one corner of a window on noise, as decoded from an H.264 capture.
    const runs: Record<string, number> = { c1: 1, r2: 1, r3: 3, c11: 1, r13: 1, c18: 100, r20: 100 };
    const rays = Array.from({ length: 24 }, (_, o) => (["row", "column"] as const).map((kind) => ({ kind, offset: o, run: runs[`${kind[0]}${o}`] ?? 0 }))).flat();
    expect(fitCorner("tr", rays, 100)).toBeNull();
  });

  it("rays of square corners give no fit", () => {
    const rays = Array.from({ length: 24 }, (_, o) => [{ kind: "row" as const, offset: o, run: 0 }, { kind: "column" as const, offset: o, run: 0 }]).flat();
    expect(fitCorner("tl", rays, 30)).toBeNull();
  });
});
