import { describe, expect, it } from "vitest";
import { maskBounds, maskClipPath, maskPolygonAt, validateMask } from "./mediaMask";

const P = (...xy: number[]) => Array.from({ length: xy.length / 2 }, (_, i) => ({ x: xy[2 * i], y: xy[2 * i + 1] }));
const SQUARE = P(0.1, 0.1, 0.9, 0.1, 0.9, 0.9, 0.1, 0.9);
const mask = (keyframes: unknown[], change: Record<string, unknown> = {}) => ({
  version: 1, kind: "polygon", coordinateSpace: "source-normalized", enabled: true, interpolation: "linear", keyframes, ...change,
});
const key = (sourceFrame: number, points = SQUARE) => ({ sourceFrame, points });

describe("the mask validator", () => {
  it.each([
    ["a self-intersecting polygon", mask([key(0, P(0.1, 0.1, 0.9, 0.9, 0.9, 0.3, 0.1, 0.6))]), "mask.keyframes[0].points must not self-intersect"],
    ["a duplicate vertex", mask([key(0, P(0.1, 0.1, 0.9, 0.1, 0.5, 0.5, 0.9, 0.9, 0.5, 0.5))]), "mask.keyframes[0].points must not have duplicate vertices"],
    ["a zero-length edge", mask([key(0, P(0.1, 0.1, 0.9, 0.1, 0.9, 0.1, 0.1, 0.9))]), "mask.keyframes[0].points must not have a zero-length edge"],
    ["zero area", mask([key(0, P(0.1, 0.1, 0.5, 0.5, 0.9, 0.9))]), "mask.keyframes[0].points must not have zero area"],
    ["unsorted keys", mask([key(10), key(5)]), "mask.keyframes must be strictly sorted by sourceFrame with no duplicates"],
    ["two keys at one frame", mask([key(5), key(5)]), "mask.keyframes must be strictly sorted by sourceFrame with no duplicates"],
    ["a linear vertex count mismatch", mask([key(0), key(9, P(0.1, 0.1, 0.9, 0.1, 0.5, 0.9))]), "linear mask keyframes must all have the same number of vertices"],
    ["a linear winding mismatch", mask([key(0), key(9, [...SQUARE].reverse())]), "linear mask keyframes must all have the same winding"],
    ["a vertex outside the frame", mask([key(0, P(0.1, 0.1, 1.2, 0.1, 0.5, 0.9))]), "mask.keyframes[0].points[1] must have x and y between 0 and 1"],
    ["two vertices", mask([key(0, P(0.1, 0.1, 0.9, 0.1))]), "mask.keyframes[0].points must have 3 to 64 vertices"],
    ["no keys", mask([]), "mask.keyframes must have 1 to 240 entries"],
    ["241 keys", mask(Array.from({ length: 241 }, (_, i) => key(i))), "mask.keyframes must have 1 to 240 entries"],
    ["a fractional source frame", mask([key(1.5)]), "mask.keyframes[0].sourceFrame must be a non-negative integer"],
    ["another version", mask([key(0)], { version: 2 }), "mask.version must be 1"],
    ["another space", mask([key(0)], { coordinateSpace: "pixels" }), 'mask.coordinateSpace must be "source-normalized"'],
  ])("refuses %s", (_name, value, error) => {
    expect(validateMask(value)).toEqual({ ok: false, error });
  });

  it("accepts held keys of different counts and windings, and 240 linear keys", () => {
    expect(validateMask(mask([key(0), key(9, P(0.9, 0.1, 0.1, 0.1, 0.5, 0.9))], { interpolation: "hold" })).ok).toBe(true);
    expect(validateMask(mask(Array.from({ length: 240 }, (_, i) => key(i)))).ok).toBe(true);
  });
});

describe("mask evaluation", () => {
  const A = SQUARE;
  const B = A.map((p) => ({ x: p.x - 0.1, y: p.y }));
  const checked = (interpolation: string) => {
    const r = validateMask(mask([key(10, A), key(20, B)], { interpolation }));
    if (!r.ok) throw new Error(r.error);
    return r.mask;
  };

  it("holds the first polygon before the first key and the last after the last", () => {
    expect(maskPolygonAt(checked("linear"), 0)).toEqual(A);
    expect(maskPolygonAt(checked("linear"), 30)).toEqual(B);
  });

  it("switches a held mask exactly at each key's source frame", () => {
    expect(maskPolygonAt(checked("hold"), 19)).toEqual(A);
    expect(maskPolygonAt(checked("hold"), 20)).toEqual(B);
  });

  it("interpolates each vertex of a linear mask", () => {
    const mid = maskPolygonAt(checked("linear"), 15);
    mid.forEach((p, i) => {
      expect(p.x).toBeCloseTo(A[i].x - 0.05, 9);
      expect(p.y).toBeCloseTo(A[i].y, 9);
    });
  });

  it("places the polygon through the source area, or through the picture's fitted rectangle", () => {
    const tri = P(0.75, 0.5, 1, 1, 0.5, 1);
    expect(maskClipPath(tri, { nx: 0.5, ny: 0, nw: 0.5, nh: 1 }, { x: 0, y: 0, width: 100, height: 100 }, 100, 100)).toBe("polygon(50% 50%, 100% 100%, 0% 100%)");
    // A 2:1 picture contained in a square box sits in its middle half.
    expect(maskClipPath(P(0.5, 0, 1, 1, 0, 1), null, { x: 0, y: 25, width: 100, height: 50 }, 100, 100)).toBe("polygon(50% 25%, 100% 75%, 0% 75%)");
  });

  it("bounds a polygon in 0..1, at least 0.000001 wide", () => {
    expect(maskBounds(SQUARE)).toEqual({ nx: 0.1, ny: 0.1, nw: 0.8, nh: 0.8 });
    expect(maskBounds(P(0.5, 0.2, 0.5, 0.4, 0.5, 0.6)).nw).toBe(0.000001);
  });
});
