// The automatic window crop's pixel analysis: the border a window capture carries around the window
// (trims) and the window's corner radius, from one RGBA frame. Pure: pixels in, numbers out.

/** RGBA pixels, row-major, 4 bytes each. */
export interface RgbaFrame {
  data: Uint8ClampedArray | Uint8Array;
  width: number;
  height: number;
}

export interface CropSettings {
  /** Source pixels a side may be trimmed by. */
  maxTrimPixels: number;
  /** Largest sum of absolute R, G and B differences that still matches the background. */
  colorTolerance: number;
}

export interface Sides {
  top: number;
  right: number;
  bottom: number;
  left: number;
}

export type Corner = "tl" | "tr" | "bl" | "br";

export interface Ray {
  kind: "row" | "column";
  /** Rows or columns from the corner's edge. */
  offset: number;
  /** Background pixels before the first content pixel, at most the scan size. */
  run: number;
}

export interface CornerFit {
  corner: Corner;
  /** Analysed pixels. */
  radius: number;
  score: number;
  confidence: number;
  changeScore: number;
}

export interface CornerScan {
  corner: Corner;
  size: number;
  rays: Ray[];
  fit: CornerFit | null;
}

export interface FrameAnalysis {
  background: [number, number, number];
  /** Trims in analysed pixels. */
  trims: Sides;
  /** The area left inside the trims, analysed pixels. */
  bounds: { x: number; y: number; width: number; height: number };
  transparent: boolean;
  corners: CornerScan[];
  /** The fits that decided the radius. */
  used: CornerFit[];
  /** Median corner radius in analysed pixels, null when none was found. */
  radius: number | null;
  /** True when the corner-square background estimate was used. */
  cornerSquareRetry: boolean;
}

export const TRIM_MATCH_SHARE = 0.997;
const STRIP_VARIANCE_LIMIT = 25;
const MAX_RADIUS = 120;
const MAX_RAY_OFFSETS = 24;
const MAX_SCORE = 2.25;

type Rgb = [number, number, number];

const at = (f: RgbaFrame, x: number, y: number) => (y * f.width + x) * 4;

function distance(f: RgbaFrame, i: number, c: Rgb): number {
  return Math.abs(f.data[i] - c[0]) + Math.abs(f.data[i + 1] - c[1]) + Math.abs(f.data[i + 2] - c[2]);
}

/** The mean colour of the largest group when each channel is quantised to steps of 8. */
export class ColourGroups {
  private groups = new Map<number, [number, number, number, number]>();
  add(f: RgbaFrame, i: number): void {
    const r = f.data[i], g = f.data[i + 1], b = f.data[i + 2];
    const key = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
    const group = this.groups.get(key);
    if (group) {
      group[0] += r; group[1] += g; group[2] += b; group[3] += 1;
    } else this.groups.set(key, [r, g, b, 1]);
  }
  dominant(): Rgb | null {
    let best: [number, number, number, number] | null = null;
    for (const group of this.groups.values()) if (!best || group[3] > best[3]) best = group;
    return best ? [best[0] / best[3], best[1] / best[3], best[2] / best[3]] : null;
  }
}

function borderColour(f: RgbaFrame): Rgb {
  const groups = new ColourGroups();
  for (let x = 0; x < f.width; x++) {
    groups.add(f, at(f, x, 0));
    if (f.height > 1) groups.add(f, at(f, x, f.height - 1));
  }
  for (let y = 1; y < f.height - 1; y++) {
    groups.add(f, at(f, 0, y));
    if (f.width > 1) groups.add(f, at(f, f.width - 1, y));
  }
  return groups.dominant() ?? [0, 0, 0];
}

/** Background estimate from the four corner squares (at most 8 x 8, at most a quarter of the frame). */
function cornerSquareColour(f: RgbaFrame): Rgb | null {
  const size = Math.min(8, Math.floor(f.width / 4), Math.floor(f.height / 4));
  if (size < 1) return null;
  const groups = new ColourGroups();
  for (const [x0, y0] of [[0, 0], [f.width - size, 0], [0, f.height - size], [f.width - size, f.height - size]]) {
    for (let y = y0; y < y0 + size; y++) for (let x = x0; x < x0 + size; x++) groups.add(f, at(f, x, y));
  }
  return groups.dominant();
}

/** Trims of each side in analysed pixels, before the uniformity check. */
function scanTrims(f: RgbaFrame, bg: Rgb, tolerance: number, limit: number): Sides {
  const step = f.width > 2200 || f.height > 2200 ? 2 : 1;
  const lineMatches = (fixed: number, from: number, to: number, row: boolean) => {
    let matched = 0;
    let total = 0;
    for (let k = from; k < to; k += step) {
      total++;
      if (distance(f, row ? at(f, k, fixed) : at(f, fixed, k), bg) <= tolerance) matched++;
    }
    return total > 0 && matched / total >= TRIM_MATCH_SHARE;
  };
  // Counts matching lines from one edge; a trim that reached the limit with the next line still
  // matching is background that continues, not a border.
  const side = (count: number, line: (k: number) => boolean) => {
    let n = 0;
    while (n < limit && n < count && line(n)) n++;
    return n === limit && n < count && line(n) ? 0 : n;
  };
  const top = side(f.height, (k) => lineMatches(k, 0, f.width, true));
  const bottom = side(f.height - top, (k) => lineMatches(f.height - 1 - k, 0, f.width, true));
  const y1 = f.height - bottom;
  const left = side(f.width, (k) => lineMatches(k, top, y1, false));
  const right = side(f.width - left, (k) => lineMatches(f.width - 1 - k, top, y1, false));
  return { top, right, bottom, left };
}

type Strip = { x0: number; y0: number; x1: number; y1: number };

function strips(f: RgbaFrame, t: Sides): Record<keyof Sides, Strip> {
  return {
    top: { x0: 0, y0: 0, x1: f.width, y1: t.top },
    bottom: { x0: 0, y0: f.height - t.bottom, x1: f.width, y1: f.height },
    left: { x0: 0, y0: t.top, x1: t.left, y1: f.height - t.bottom },
    right: { x0: f.width - t.right, y0: t.top, x1: f.width, y1: f.height - t.bottom },
  };
}

function eachSample(s: Strip, step: number, visit: (x: number, y: number) => void): void {
  for (let y = s.y0; y < s.y1; y += step) for (let x = s.x0; x < s.x1; x += step) visit(x, y);
}

/** Whether every channel of the strip's samples has a variance of at most 25. */
function uniform(f: RgbaFrame, s: Strip, step: number): boolean {
  const sum = [0, 0, 0];
  const squares = [0, 0, 0];
  let n = 0;
  eachSample(s, step, (x, y) => {
    const i = at(f, x, y);
    for (let c = 0; c < 3; c++) {
      sum[c] += f.data[i + c];
      squares[c] += f.data[i + c] * f.data[i + c];
    }
    n++;
  });
  if (n === 0) return true;
  return [0, 1, 2].every((c) => squares[c] / n - (sum[c] / n) ** 2 <= STRIP_VARIANCE_LIMIT);
}

/** Radius fit of one corner from its rays; null when the rays do not describe a rounded corner. */
export function fitCorner(corner: Corner, rays: Ray[], size: number): CornerFit | null {
  // A rounded corner always leaves its corner pixel to the background. Without this, scattered short
  // runs on a busy backdrop are explained by the smallest radius (its expected runs are near 0).
  if (!rays.some((r) => r.offset === 0 && r.run > 0)) return null;
  const found = rays.filter((r) => r.run > 0);
  if (found.length < 6 || !found.some((r) => r.kind === "row") || !found.some((r) => r.kind === "column")) return null;
  if (Math.max(...found.map((r) => r.run)) < 3) return null;
  const kept = Math.max(1, Math.floor(rays.length * 0.9));
  let best: { radius: number; score: number } | null = null;
  for (let r = 4; r <= size - 1; r++) {
    const squares = rays.map((ray) => {
      const o = ray.offset + 0.5;
      const expected = o < r ? r - Math.sqrt(Math.max(0, 2 * r * o - o * o)) : 0;
      return (expected - ray.run) ** 2;
    }).sort((a, b) => a - b);
    let total = 0;
    for (let k = 0; k < kept; k++) total += squares[k];
    const score = total / kept;
    if (!best || score < best.score) best = { radius: r, score };
  }
  if (!best || best.score > MAX_SCORE || best.radius >= size - 1) return null;
  const confidence = 1 / (1 + Math.sqrt(best.score));
  return { corner, radius: best.radius, score: best.score, confidence, changeScore: confidence };
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

interface RadiusOutcome {
  transparent: boolean;
  corners: CornerScan[];
  used: CornerFit[];
  radius: number | null;
}

function cornerRadius(f: RgbaFrame, bg: Rgb, tolerance: number, t: Sides, minCorners: number): RadiusOutcome {
  const x0 = t.left, y0 = t.top, x1 = f.width - t.right, y1 = f.height - t.bottom;
  const bw = x1 - x0, bh = y1 - y0;
  const alphaAt = (x: number, y: number) => f.data[at(f, x, y) + 3];
  const transparent = [alphaAt(0, 0), alphaAt(f.width - 1, 0), alphaAt(0, f.height - 1), alphaAt(f.width - 1, f.height - 1)].some((a) => a < 245);
  const none: RadiusOutcome = { transparent, corners: [], used: [], radius: null };
  const maxRadius = Math.min(MAX_RADIUS, bw / 2, bh / 2);
  if (maxRadius < 3) return none;
  const size = Math.floor(Math.min(maxRadius + 8, Math.min(128, Math.max(18, Math.round(0.25 * Math.min(bw, bh)))), bw / 2, bh / 2));
  if (size < 4) return none;
  const background = (x: number, y: number) => {
    const i = at(f, x, y);
    const a = f.data[i + 3];
    if (!transparent) return distance(f, i, bg) <= tolerance;
    return a <= 32 || (a < 245 && distance(f, i, bg) <= 2 * tolerance);
  };
  const origins: [Corner, number, number, number, number][] = [
    ["tl", x0, y0, 1, 1], ["tr", x1 - 1, y0, -1, 1], ["bl", x0, y1 - 1, 1, -1], ["br", x1 - 1, y1 - 1, -1, -1],
  ];
  const offsets = Math.min(size, MAX_RAY_OFFSETS);
  const corners = origins.map(([corner, cx, cy, dx, dy]): CornerScan => {
    const rays: Ray[] = [];
    const cast = (kind: Ray["kind"], o: number) => {
      let run = 0;
      while (run < size && background(kind === "row" ? cx + dx * run : cx + dx * o, kind === "row" ? cy + dy * o : cy + dy * run)) run++;
      rays.push({ kind, offset: o, run });
    };
    for (let o = 0; o < offsets; o++) {
      cast("row", o);
      cast("column", o);
    }
    return { corner, size, rays, fit: fitCorner(corner, rays, size) };
  });
  const fits = corners.flatMap((c) => (c.fit ? [c.fit] : []));
  let used = fits.filter((c) => c.confidence >= 0.2 && c.changeScore >= 0.04);
  if (used.length < 3) used = fits.filter((c) => c.confidence >= 0.12 && c.changeScore >= 0.025);
  if (used.length < Math.max(1, minCorners)) return { transparent, corners, used, radius: null };
  const radii = used.map((c) => c.radius);
  const mid = median(radii);
  const spread = Math.max(...radii) - Math.min(...radii);
  if (mid < 4 || spread > Math.max(4, 0.35 * mid) || median(used.map((c) => c.confidence)) < 0.12) return { transparent, corners, used, radius: null };
  return { transparent, corners, used, radius: mid };
}

/**
 * Analyses one frame drawn at `scale` of its source. `maxTrimPixels` is in source pixels;
 * `minCorners` fits are needed for a radius.
 */
export function analyseFrame(f: RgbaFrame, settings: CropSettings, options: { scale?: number; minCorners?: number } = {}): FrameAnalysis {
  const scale = options.scale ?? 1;
  const minCorners = options.minCorners ?? 3;
  const tolerance = settings.colorTolerance;
  let background = borderColour(f);
  const trims = scanTrims(f, background, tolerance, Math.round(settings.maxTrimPixels * scale));
  const longer = Math.max(f.width, f.height);
  const shorter = Math.min(f.width, f.height);
  const all = strips(f, trims);
  for (const key of ["top", "right", "bottom", "left"] as const) {
    if (trims[key] > 0 && !uniform(f, all[key], Math.max(1, Math.floor(longer / 400)))) trims[key] = 0;
  }
  if (trims.top + trims.right + trims.bottom + trims.left > 0) {
    const groups = new ColourGroups();
    const step = Math.max(1, Math.floor(shorter / 320));
    const kept = strips(f, trims);
    for (const key of ["top", "right", "bottom", "left"] as const) {
      if (trims[key] > 0) eachSample(kept[key], step, (x, y) => groups.add(f, at(f, x, y)));
    }
    background = groups.dominant() ?? background;
  }
  let outcome = cornerRadius(f, background, tolerance, trims, minCorners);
  const trimmed = trims.top + trims.right + trims.bottom + trims.left > 0;
  let cornerSquareRetry = false;
  if (outcome.radius === null && !trimmed) {
    const squares = cornerSquareColour(f);
    if (squares) {
      cornerSquareRetry = true;
      background = squares;
      outcome = cornerRadius(f, background, tolerance, trims, minCorners);
    }
  }
  return {
    background: background.map((c) => Math.round(c)) as Rgb,
    trims,
    bounds: { x: trims.left, y: trims.top, width: f.width - trims.left - trims.right, height: f.height - trims.top - trims.bottom },
    transparent: outcome.transparent, corners: outcome.corners, used: outcome.used, radius: outcome.radius, cornerSquareRetry,
  };
}

export interface CropResult {
  /** Percent of the source. */
  cropX: number;
  cropY: number;
  cropWidth: number;
  cropHeight: number;
  clipPath: string;
  /** Source pixels; null without a radius. */
  detectedBorderRadius: number | null;
  sourceWidth: number;
  sourceHeight: number;
}

const percent = (v: number) => Math.round(v * 10000) / 10000;

/** The crop an analysis gives a source of the given size, or null when there is neither trim nor radius. */
export function cropFromAnalysis(a: FrameAnalysis, scale: number, source: { width: number; height: number }): CropResult | null {
  const toSource = (v: number) => Math.round(v / scale);
  const t = { top: toSource(a.trims.top), right: toSource(a.trims.right), bottom: toSource(a.trims.bottom), left: toSource(a.trims.left) };
  const trimmed = t.top + t.right + t.bottom + t.left > 0;
  if (!trimmed && a.radius === null) return null;
  const { width, height } = source;
  const top = percent((t.top / height) * 100), right = percent((t.right / width) * 100);
  const bottom = percent((t.bottom / height) * 100), left = percent((t.left / width) * 100);
  return {
    cropX: left, cropY: top, cropWidth: percent(100 - left - right), cropHeight: percent(100 - top - bottom),
    clipPath: `inset(${top}% ${right}% ${bottom}% ${left}%)`,
    detectedBorderRadius: a.radius === null ? null : Math.round((a.radius / scale) * 100) / 100,
    sourceWidth: width, sourceHeight: height,
  };
}
