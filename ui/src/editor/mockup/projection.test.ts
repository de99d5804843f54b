import { describe, expect, it } from "vitest";
import { applyMatrix3d, type Quad } from "./homography";
import { effectsFilter, padQuad, projectScreen, screenClipPath, type ProjectionInput } from "./projection";
import { contentFrame, surfaceFor } from "./surface";

const quad: Quad = [{ x: 500, y: 200 }, { x: 1400, y: 220 }, { x: 1380, y: 760 }, { x: 520, y: 740 }];
const surface = surfaceFor(1.6, 1920, 1080);
const input = (change: Partial<ProjectionInput> = {}): ProjectionInput => ({
  blend: 1, viewport: { width: 1920, height: 1080 }, surface, content: contentFrame(surface, 0, null, 0), composition: { width: 1920, height: 1080 },
  corners: quad, shape: { notchEnabled: false, cornerRadiusTL: 18, cornerRadiusTR: 18 }, ...change,
});

describe("the screen projection", () => {
  it("draws flat and fitted at blend 0, hidden without corners, on the quad at blend 1", () => {
    const flat = projectScreen(input({ blend: 0, viewport: { width: 960, height: 540 } }));
    expect(flat).toMatchObject({ opacity: 1, transform: "translate(0px, 0px) scale(0.5)", foreground: { polygon: null }, reflection: { opacity: 0 } });
    expect(projectScreen(input({ blend: 0.5, corners: null })).opacity).toBe(0);
    const full = projectScreen(input());
    // Surface 1920 x 1200 (1.6) on the quad; the composition is its middle 1080 rows (60 px in).
    const reflected = [[0, 0], [1920, 0], [1920, 1200], [0, 1200]].map(([x, y]) => applyMatrix3d(full.reflection.transform, { x, y }));
    reflected.forEach((p, i) => {
      expect(p!.x).toBeCloseTo(quad[i].x, 6);
      expect(p!.y).toBeCloseTo(quad[i].y, 6);
    });
    const top = applyMatrix3d(full.transform, { x: 0, y: 0 })!;
    const onSurface = applyMatrix3d(full.reflection.transform, { x: 0, y: 60 })!;
    expect(top.x).toBeCloseTo(onSurface.x, 6);
    expect(top.y).toBeCloseTo(onSurface.y, 6);
    // The screen's shape in the composition's pixels: the surface's top edge is 60 px above it.
    expect(full.clipPath).toBe('path("M 18 -60 L 1902 -60 A 18 18 0 0 1 1920 -42 L 1920 1140 A 0 0 0 0 1 1920 1140 L 0 1140 A 0 0 0 0 1 0 1140 L 0 -42 A 18 18 0 0 1 18 -60 Z")');
    expect(full.reflection.opacity).toBe(1);
    expect(full.foreground.polygon).toEqual(quad);
  });

  it("moves the quad from the flat picture to the screen by the blend, with the entry zoom about the picture's centre", () => {
    const half = projectScreen(input({ blend: 0.5, viewport: { width: 1728, height: 1080 } }));
    // Fit 0.9: the picture is 1728 x 972 at y 54; the composition's top left goes halfway to its place on the screen.
    const screenTop = projectScreen(input({ viewport: { width: 1728, height: 1080 } })).quad![0];
    expect(half.quad![0].x).toBeCloseTo(screenTop.x / 2, 9);
    expect(half.quad![0].y).toBeCloseTo((54 + screenTop.y) / 2, 9);
    const zoomed = projectScreen(input({ blend: 0.5, viewport: { width: 1728, height: 1080 }, entry2DZoom: { scale: 2, translateX: 10, translateY: 0 } }));
    expect(zoomed.quad![0].x).toBeLessThan(half.quad![0].x);
  });

  it("gives none for a degenerate quad", () => {
    const point = { x: 10, y: 10 };
    expect(projectScreen(input({ corners: [point, point, point, point], shape: {} })).transform).toBe("none");
  });

  it("pads outwards along the edges and clips with a notch", () => {
    const padded = padQuad([{ x: 0, y: 0 }, { x: 100, y: 0 }, { x: 100, y: 50 }, { x: 0, y: 50 }], { padTop: 0.1, padLeft: 0.1, padRight: 0, padBottom: 0 });
    expect(padded[0]).toEqual({ x: -10, y: -5 });
    expect(padded[2]).toEqual({ x: 100, y: 50 });
    const notch = screenClipPath(1000, 600, { notchEnabled: true, notchWidthPercent: 12, notchHeightPercent: 3, notchTopRadius: 8, notchBottomRadius: 8, cornerRadiusTL: 18, cornerRadiusTR: 18 });
    // Notch 120 x 18 centred on the top edge: 440..560, radii limited to 9.
    expect(notch).toMatch(/^path\("M 18 0 L 432 0 A 8 8 0 0 1 440 8 L 440 10 A 8 8 0 0 0 448 18 L 552 18 .* Z"\)$/);
    // Drawn at twice the size 10 px in, the same shape in the composition's pixels.
    expect(screenClipPath(1000, 600, { notchEnabled: false }, { left: 10, top: 10, scale: 2 })).toMatch(/^path\("M -5 -5 L 495 -5 /);
  });

  it("scales the screen effects by the blend and leaves neutral ones unset", () => {
    expect(effectsFilter({ blurPx: 10, brightness: 1.5, opacity: 0.5 }, 0.5)).toBe("blur(5px) brightness(1.25) opacity(0.75)");
    expect(effectsFilter({ blurPx: 0.0005, brightness: 1, opacity: 1 }, 1)).toBe("");
  });

  it("fits the active screen videos into the surface less the padding", () => {
    expect(surfaceFor(0, 1920, 1080)).toEqual(surface);
    expect(surfaceFor(2, 1920, 1080)).toEqual({ width: 2160, height: 1080, visible: { x: 120, y: 0, width: 1920, height: 1080 } });
    const union = { x: 0, y: 0, width: 960, height: 540 };
    expect(contentFrame(surface, 0, union, 0)).toEqual({ left: 0, top: 60, width: 1920, height: 1080, scale: 1 });
    expect(contentFrame(surface, 1, union, 0)).toEqual({ left: 0, top: 60, width: 3840, height: 2160, scale: 2 });
    // Padding 100 leaves 1720 x 1000 for the union: scale 1720/960, centred.
    const padded = contentFrame(surface, 1, union, 100);
    expect(padded.scale).toBeCloseTo(1720 / 960, 9);
    expect(padded.left + 480 * padded.scale).toBeCloseTo(960, 9);
  });
});
