import { describe, expect, it } from "vitest";
import { arrowGeometry, shaftInset } from "./shapeGeometry";
import { readShape } from "./shapeRecord";

const close = (got: { x: number; y: number }, want: [number, number]) => {
  expect(got.x).toBeCloseTo(want[0], 6);
  expect(got.y).toBeCloseTo(want[1], 6);
};

describe("arrow heads", () => {
  it("gives a 100 px arrow with the default head a 42 px head and a stealth shaft ending 18.9 px before the tip", () => {
    const shape = readShape({ id: 1, type: "shape", from: 0, durationInFrames: 90, shapeType: "arrow" } as never);
    const g = arrowGeometry({ x: 0, y: 0 }, { x: 100, y: 0 }, shape.headScale, shape.headStyle, shape.strokeWidth);
    expect(g.headLength).toBeCloseTo(42, 9);
    expect(100 - g.shaftEnd.x).toBeCloseTo(18.9, 9);
    // Tapered shaft: half-width 0.15 x 3 at the start, 0.5 x 3 where it ends.
    expect(g.shaft.kind).toBe("polygon");
    const shaft = (g.shaft as { points: { x: number; y: number }[] }).points;
    [[0, 0.45], [81.1, 1.5], [81.1, -1.5], [0, -0.45]].forEach((p, i) => close(shaft[i], p as [number, number]));
    const head = g.head!.points;
    [[100, 0], [60.1, 18.9], [68.5, 0], [60.1, -18.9]].forEach((p, i) => close(head[i], p as [number, number]));
  });

  it.each([
    ["open", 0, "polyline", 3],
    ["stealth", 0.45, "polygon", 4],
    ["diamond", 0.5, "polygon", 4],
    ["triangle", 0.5, "polygon", 3],
    ["bogus", 0.5, "polygon", 3],
  ])("%s: shaft inset %d, head a %s of %d points", (style, inset, kind, points) => {
    expect(shaftInset(style)).toBe(inset);
    const g = arrowGeometry({ x: 0, y: 0 }, { x: 0, y: 100 }, 0.5, style, 4);
    expect(g.head!.kind).toBe(kind);
    expect(g.head!.points).toHaveLength(points);
    close(g.shaftEnd, [0, 100 - 50 * inset]);
  });

  it("spreads triangle and open heads 30 degrees to each side, and widens the diamond 0.7 L across its middle", () => {
    const triangle = arrowGeometry({ x: 0, y: 0 }, { x: 100, y: 0 }, 0.42, "triangle", 3).head!.points;
    close(triangle[1], [100 - 42 * Math.cos(Math.PI / 6), 21]);
    close(triangle[2], [100 - 42 * Math.cos(Math.PI / 6), -21]);
    const open = arrowGeometry({ x: 0, y: 0 }, { x: 100, y: 0 }, 0.42, "open", 3);
    close(open.head!.points[1], [100, 0]);
    close(open.shaftEnd, [100, 0]);
    const diamond = arrowGeometry({ x: 0, y: 0 }, { x: 100, y: 0 }, 0.42, "diamond", 3).head!.points;
    [[100, 0], [79, 29.4], [58, 0], [79, -29.4]].forEach((p, i) => close(diamond[i], p as [number, number]));
  });
});
