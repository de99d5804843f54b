// Geometry of line and arrow shapes in box pixels: the shaft and the head of each arrow style.

export interface Point {
  x: number;
  y: number;
}

export type ArrowShaft = { kind: "line"; from: Point; to: Point } | { kind: "polygon"; points: Point[] };
export type ArrowHead = { kind: "polygon" | "polyline"; points: Point[] } | null;

export interface ArrowGeometry {
  /** Head length in pixels. */
  headLength: number;
  /** Where the shaft stops, short of the tip. */
  shaftEnd: Point;
  shaft: ArrowShaft;
  head: ArrowHead;
}

/** How far back from the tip the shaft ends, as a share of the head length. */
export function shaftInset(style: string): number {
  if (style === "open") return 0;
  if (style === "stealth") return 0.45;
  return 0.5;
}

/**
 * An arrow from `start` to the tip `end`; head length |end - start| x `headScale`; stroke width
 * `strokeWidth` shapes the stealth shaft's taper.
 */
export function arrowGeometry(start: Point, end: Point, headScale: number, style: string, strokeWidth: number): ArrowGeometry {
  const dx = end.x - start.x;
  const dy = end.y - start.y;
  const a = Math.atan2(dy, dx);
  const L = Math.hypot(dx, dy) * headScale;
  const u = { x: Math.cos(a), y: Math.sin(a) };
  const n = { x: -u.y, y: u.x };
  // A point `along` back from the tip (towards the start) and `across` to the side.
  const at = (along: number, across: number, from: Point = end): Point => ({
    x: from.x - u.x * along + n.x * across, y: from.y - u.y * along + n.y * across,
  });
  const back = (angle: number): Point => ({ x: end.x - L * Math.cos(angle), y: end.y - L * Math.sin(angle) });
  const k = shaftInset(style);
  const shaftEnd = at(L * k, 0);
  const line: ArrowShaft = { kind: "line", from: start, to: shaftEnd };
  const deg30 = Math.PI / 6;
  switch (style) {
    case "stealth": {
      const s0 = 0.15 * strokeWidth;
      const s1 = 0.5 * strokeWidth;
      const shaft: ArrowShaft = {
        kind: "polygon",
        points: [at(0, s0, start), at(0, s1, shaftEnd), at(0, -s1, shaftEnd), at(0, -s0, start)],
      };
      return { headLength: L, shaftEnd, shaft, head: { kind: "polygon", points: [end, at(0.95 * L, 0.45 * L), at(0.75 * L, 0), at(0.95 * L, -0.45 * L)] } };
    }
    case "open":
      return { headLength: L, shaftEnd, shaft: line, head: { kind: "polyline", points: [back(a - deg30), end, back(a + deg30)] } };
    case "diamond": {
      const middle = at(L / 2, 0);
      return { headLength: L, shaftEnd, shaft: line, head: { kind: "polygon", points: [end, at(0, 0.7 * L, middle), at(L, 0), at(0, -0.7 * L, middle)] } };
    }
    default:
      return { headLength: L, shaftEnd, shaft: line, head: { kind: "polygon", points: [end, back(a - deg30), back(a + deg30)] } };
  }
}

/** Points as the SVG "points" attribute. */
export function svgPoints(points: Point[]): string {
  return points.map((p) => `${round(p.x)},${round(p.y)}`).join(" ");
}

function round(v: number): number {
  return Math.round(v * 1000) / 1000;
}
