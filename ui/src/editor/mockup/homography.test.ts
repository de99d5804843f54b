import { describe, expect, it } from "vitest";
import { applyMatrix3d, rectToQuadMatrix3d, type Quad } from "./homography";

// A small deterministic generator, so a failing quad can be replayed.
function random(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

describe("the rectangle-to-quad matrix3d", () => {
  it("maps the rectangle's corners onto random convex quads within 1e-6", () => {
    const next = random(56);
    for (let i = 0; i < 500; i++) {
      const w = 100 + next() * 3000;
      const h = 100 + next() * 3000;
      const cx = next() * 2000;
      const cy = next() * 2000;
      const quad = [0, 1, 2, 3].map((k) => {
        const angle = (Math.PI / 2) * k - (3 * Math.PI) / 4 + (next() - 0.5) * 1.2;
        const r = 50 + next() * 900;
        return { x: cx + r * Math.cos(angle), y: cy + r * Math.sin(angle) };
      }) as Quad;
      const css = rectToQuadMatrix3d(w, h, quad);
      expect(css).toMatch(/^matrix3d\(/);
      const corners = [{ x: 0, y: 0 }, { x: w, y: 0 }, { x: w, y: h }, { x: 0, y: h }];
      corners.forEach((c, k) => {
        const p = applyMatrix3d(css, c);
        expect(Math.abs((p?.x ?? NaN) - quad[k].x)).toBeLessThan(1e-6);
        expect(Math.abs((p?.y ?? NaN) - quad[k].y)).toBeLessThan(1e-6);
      });
    }
  });

  it.each([
    ["all corners on one point", [{ x: 5, y: 5 }, { x: 5, y: 5 }, { x: 5, y: 5 }, { x: 5, y: 5 }]],
    ["corners on one line", [{ x: 0, y: 0 }, { x: 10, y: 0 }, { x: 20, y: 0 }, { x: 30, y: 0 }]],
    ["a parallelogram of no area", [{ x: 0, y: 0 }, { x: 10, y: 10 }, { x: 20, y: 20 }, { x: 10, y: 10 }]],
    ["a corner not a number", [{ x: NaN, y: 0 }, { x: 10, y: 0 }, { x: 10, y: 10 }, { x: 0, y: 10 }]],
  ])("gives none for %s", (_name, quad) => {
    expect(rectToQuadMatrix3d(1920, 1080, quad as Quad)).toBe("none");
  });

  it("writes an affine quad as an affine matrix3d", () => {
    const css = rectToQuadMatrix3d(200, 100, [{ x: 10, y: 20 }, { x: 410, y: 20 }, { x: 410, y: 220 }, { x: 10, y: 220 }]);
    expect(css).toBe("matrix3d(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 10, 20, 0, 1)");
  });
});
