// The media mask record of image and video clips: validation with texts that name the field, the
// polygon at a source frame, and its placement on the drawn picture as a CSS clip path.
import type { FitRect, SourceArea } from "../surfaces/surfaceMath";

export interface MaskPoint {
  x: number;
  y: number;
}

export interface MaskKeyframe {
  sourceFrame: number;
  points: MaskPoint[];
}

export interface MediaMask {
  version: 1;
  kind: "polygon";
  coordinateSpace: "source-normalized";
  enabled: boolean;
  interpolation: "linear" | "hold";
  keyframes: MaskKeyframe[];
}

export type MaskCheck = { ok: true; mask: MediaMask } | { ok: false; error: string };

export const MAX_MASK_KEYFRAMES = 240;
export const MIN_MASK_VERTICES = 3;
export const MAX_MASK_VERTICES = 64;

const EPSILON = 1e-12;

/** Half the shoelace sum: positive for a clockwise polygon with y pointing down. */
export function signedArea(points: MaskPoint[]): number {
  let sum = 0;
  for (let i = 0; i < points.length; i++) {
    const a = points[i];
    const b = points[(i + 1) % points.length];
    sum += a.x * b.y - b.x * a.y;
  }
  return sum / 2;
}

function orientation(p: MaskPoint, q: MaskPoint, r: MaskPoint): number {
  const v = (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
  return Math.abs(v) < EPSILON ? 0 : Math.sign(v);
}

function onSegment(p: MaskPoint, q: MaskPoint, r: MaskPoint): boolean {
  return Math.min(p.x, r.x) - EPSILON <= q.x && q.x <= Math.max(p.x, r.x) + EPSILON && Math.min(p.y, r.y) - EPSILON <= q.y && q.y <= Math.max(p.y, r.y) + EPSILON;
}

function segmentsTouch(a: MaskPoint, b: MaskPoint, c: MaskPoint, d: MaskPoint): boolean {
  const o1 = orientation(a, b, c);
  const o2 = orientation(a, b, d);
  const o3 = orientation(c, d, a);
  const o4 = orientation(c, d, b);
  if (o1 !== o2 && o3 !== o4) return true;
  return (o1 === 0 && onSegment(a, c, b)) || (o2 === 0 && onSegment(a, d, b)) || (o3 === 0 && onSegment(c, a, d)) || (o4 === 0 && onSegment(c, b, d));
}

/** Whether two non-adjacent edges of the closed polygon meet. */
export function selfIntersects(points: MaskPoint[]): boolean {
  const n = points.length;
  for (let i = 0; i < n; i++) {
    for (let j = i + 1; j < n; j++) {
      if (j === i + 1 || (i === 0 && j === n - 1)) continue;
      if (segmentsTouch(points[i], points[(i + 1) % n], points[j], points[(j + 1) % n])) return true;
    }
  }
  return false;
}

function checkPolygon(value: unknown, field: string): MaskPoint[] | string {
  if (!Array.isArray(value)) return `${field} must be a list of vertices`;
  if (value.length < MIN_MASK_VERTICES || value.length > MAX_MASK_VERTICES) return `${field} must have ${MIN_MASK_VERTICES} to ${MAX_MASK_VERTICES} vertices`;
  const points: MaskPoint[] = [];
  for (let i = 0; i < value.length; i++) {
    const p = value[i] as Record<string, unknown> | null;
    const x = p?.x;
    const y = p?.y;
    if (typeof x !== "number" || typeof y !== "number" || !Number.isFinite(x) || !Number.isFinite(y) || x < 0 || x > 1 || y < 0 || y > 1) {
      return `${field}[${i}] must have x and y between 0 and 1`;
    }
    points.push({ x, y });
  }
  for (let i = 0; i < points.length; i++) {
    const a = points[i];
    const b = points[(i + 1) % points.length];
    if (a.x === b.x && a.y === b.y) return `${field} must not have a zero-length edge`;
  }
  const seen = new Set<string>();
  for (const p of points) {
    const key = `${p.x},${p.y}`;
    if (seen.has(key)) return `${field} must not have duplicate vertices`;
    seen.add(key);
  }
  if (Math.abs(signedArea(points)) < EPSILON) return `${field} must not have zero area`;
  if (selfIntersects(points)) return `${field} must not self-intersect`;
  return points;
}

/** Checks a stored mask; the error names the first field at fault. */
export function validateMask(value: unknown): MaskCheck {
  const fail = (error: string): MaskCheck => ({ ok: false, error });
  if (!value || typeof value !== "object" || Array.isArray(value)) return fail("mask must be an object");
  const r = value as Record<string, unknown>;
  if (r.version !== 1) return fail("mask.version must be 1");
  if (r.kind !== "polygon") return fail('mask.kind must be "polygon"');
  if (r.coordinateSpace !== "source-normalized") return fail('mask.coordinateSpace must be "source-normalized"');
  if (typeof r.enabled !== "boolean") return fail("mask.enabled must be true or false");
  if (r.interpolation !== "linear" && r.interpolation !== "hold") return fail('mask.interpolation must be "linear" or "hold"');
  const keys = r.keyframes;
  if (!Array.isArray(keys) || keys.length < 1 || keys.length > MAX_MASK_KEYFRAMES) return fail(`mask.keyframes must have 1 to ${MAX_MASK_KEYFRAMES} entries`);
  const keyframes: MaskKeyframe[] = [];
  for (let i = 0; i < keys.length; i++) {
    const key = keys[i] as Record<string, unknown> | null;
    const frame = key?.sourceFrame;
    if (typeof frame !== "number" || !Number.isInteger(frame) || frame < 0) return fail(`mask.keyframes[${i}].sourceFrame must be a non-negative integer`);
    if (i > 0 && frame <= keyframes[i - 1].sourceFrame) return fail("mask.keyframes must be strictly sorted by sourceFrame with no duplicates");
    const points = checkPolygon(key?.points, `mask.keyframes[${i}].points`);
    if (typeof points === "string") return fail(points);
    keyframes.push({ sourceFrame: frame, points });
  }
  if (r.interpolation === "linear") {
    const count = keyframes[0].points.length;
    if (keyframes.some((k) => k.points.length !== count)) return fail("linear mask keyframes must all have the same number of vertices");
    const winding = Math.sign(signedArea(keyframes[0].points));
    if (keyframes.some((k) => Math.sign(signedArea(k.points)) !== winding)) return fail("linear mask keyframes must all have the same winding");
  }
  return { ok: true, mask: { version: 1, kind: "polygon", coordinateSpace: "source-normalized", enabled: r.enabled, interpolation: r.interpolation, keyframes } };
}

/** The polygon at `sourceFrame`: held before the first and after the last key; between keys held or interpolated. */
export function maskPolygonAt(mask: MediaMask, sourceFrame: number): MaskPoint[] {
  const keys = mask.keyframes;
  if (sourceFrame <= keys[0].sourceFrame) return keys[0].points;
  const last = keys[keys.length - 1];
  if (sourceFrame >= last.sourceFrame) return last.points;
  let i = 1;
  while (keys[i].sourceFrame <= sourceFrame) i++;
  const a = keys[i - 1];
  const b = keys[i];
  if (mask.interpolation === "hold") return a.points;
  const t = (sourceFrame - a.sourceFrame) / (b.sourceFrame - a.sourceFrame);
  return a.points.map((p, j) => ({ x: p.x + (b.points[j].x - p.x) * t, y: p.y + (b.points[j].y - p.y) * t }));
}

/** The polygon's bounding box, normalised and at least 0.000001 wide and high. */
export function maskBounds(points: MaskPoint[]): SourceArea {
  const clamp = (v: number) => Math.max(0, Math.min(1, v));
  const xs = points.map((p) => clamp(p.x));
  const ys = points.map((p) => clamp(p.y));
  const nx = Math.min(...xs);
  const ny = Math.min(...ys);
  const nw = Math.max(0.000001, Math.max(...xs) - nx);
  const nh = Math.max(0.000001, Math.max(...ys) - ny);
  return { nx: Math.min(nx, 1 - nw), ny: Math.min(ny, 1 - nh), nw, nh };
}

/**
 * The polygon as a clip path on the element that shows the picture: through the source area
 * (drawn with fit "fill") when there is one, else through the picture's fitted rectangle in a
 * `boxWidth` x `boxHeight` element.
 */
export function maskClipPath(points: MaskPoint[], area: SourceArea | null, fit: FitRect, boxWidth: number, boxHeight: number): string {
  const place = (p: MaskPoint): [number, number] => {
    if (area) return [((p.x - area.nx) / area.nw) * 100, ((p.y - area.ny) / area.nh) * 100];
    const w = Math.max(1e-9, boxWidth);
    const h = Math.max(1e-9, boxHeight);
    return [((fit.x + p.x * fit.width) / w) * 100, ((fit.y + p.y * fit.height) / h) * 100];
  };
  const f = (v: number) => `${Math.round(v * 1000) / 1000}%`;
  return `polygon(${points.map((p) => place(p)).map(([x, y]) => `${f(x)} ${f(y)}`).join(", ")})`;
}
