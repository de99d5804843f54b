// The perspective mapping of a w x h rectangle onto a quad, as the standard square-to-quad
// homography written as a CSS matrix3d (with transform origin 0 0).

export interface Point {
  x: number;
  y: number;
}

/** Corners in the order top-left, top-right, bottom-right, bottom-left. */
export type Quad = [Point, Point, Point, Point];

export const DEGENERATE_DETERMINANT = 1e-10;

/** The 3x3 homography [a, b, c, d, e, f, g, h] (i = 1) mapping the unit square onto the quad; null when degenerate. */
export function squareToQuad(q: Quad): number[] | null {
  const [p0, p1, p2, p3] = q;
  const values = [p0.x, p0.y, p1.x, p1.y, p2.x, p2.y, p3.x, p3.y];
  if (!values.every(Number.isFinite)) return null;
  const dx1 = p1.x - p2.x;
  const dx2 = p3.x - p2.x;
  const dx3 = p0.x - p1.x + p2.x - p3.x;
  const dy1 = p1.y - p2.y;
  const dy2 = p3.y - p2.y;
  const dy3 = p0.y - p1.y + p2.y - p3.y;
  let g = 0;
  let h = 0;
  if (dx3 !== 0 || dy3 !== 0) {
    const den = dx1 * dy2 - dx2 * dy1;
    if (Math.abs(den) < DEGENERATE_DETERMINANT) return null;
    g = (dx3 * dy2 - dx2 * dy3) / den;
    h = (dx1 * dy3 - dx3 * dy1) / den;
  }
  const a = p1.x - p0.x + g * p1.x;
  const b = p3.x - p0.x + h * p3.x;
  const c = p0.x;
  const d = p1.y - p0.y + g * p1.y;
  const e = p3.y - p0.y + h * p3.y;
  const f = p0.y;
  const det = a * (e - f * h) - b * (d - f * g) + c * (d * h - e * g);
  if (!Number.isFinite(det) || Math.abs(det) < DEGENERATE_DETERMINANT) return null;
  return [a, b, c, d, e, f, g, h];
}

/** The CSS matrix3d that maps (0, 0)-(w, h) onto the quad, or "none" for a degenerate quad or size. */
export function rectToQuadMatrix3d(w: number, h: number, quad: Quad): string {
  if (!(w > 0) || !(h > 0)) return "none";
  const m = squareToQuad(quad);
  if (!m) return "none";
  const [a, b, c, d, e, f, g, hh] = m;
  // Column-major: x' = a x/w + b y/h + c, y' = d x/w + e y/h + f, w' = g x/w + hh y/h + 1.
  const cols = [a / w, d / w, 0, g / w, b / h, e / h, 0, hh / h, 0, 0, 1, 0, c, f, 0, 1];
  return `matrix3d(${cols.map(fmt).join(", ")})`;
}

const fmt = (v: number) => (Object.is(v, -0) ? "0" : String(v));

/** Applies a CSS matrix3d text to a point of the plane z = 0 (for checks and hit tests). */
export function applyMatrix3d(css: string, p: Point): Point | null {
  const match = /^matrix3d\(([^)]*)\)$/.exec(css.trim());
  if (!match) return null;
  const m = match[1].split(",").map(Number);
  if (m.length !== 16 || !m.every(Number.isFinite)) return null;
  const x = m[0] * p.x + m[4] * p.y + m[12];
  const y = m[1] * p.x + m[5] * p.y + m[13];
  const w = m[3] * p.x + m[7] * p.y + m[15];
  return w !== 0 ? { x: x / w, y: y / w } : null;
}
