// Green-screen keying of RGBA pixels: alpha from how far green leads, spill removal and alpha
// smoothing. Works in place on canvas image data.

export interface GreenScreenSettings {
  enabled: boolean;
  /** 0..255, default 100: how strongly a green lead clears alpha. */
  sensitivity: number;
  /** Keyed when G > green, R < red and B < blue (each 0..255, default 100). */
  threshold: { red: number; green: number; blue: number };
  /** Alpha box-average radius 0..10, default 0. */
  smoothing: number;
  /** 0..1, default 0: share of the green lead taken off pixels that are not keyed. */
  spill: number;
}

const num = (v: unknown, d: number) => (typeof v === "number" && Number.isFinite(v) ? v : d);

/** The clip's `greenscreen` record with defaults; null when absent or not enabled. */
export function readGreenScreen(value: unknown): GreenScreenSettings | null {
  if (!value || typeof value !== "object") return null;
  const r = value as Record<string, unknown>;
  if (r.enabled !== true) return null;
  const t = (r.threshold && typeof r.threshold === "object" ? r.threshold : {}) as Record<string, unknown>;
  return {
    enabled: true,
    sensitivity: num(r.sensitivity, 100),
    threshold: { red: num(t.red, 100), green: num(t.green, 100), blue: num(t.blue, 100) },
    smoothing: Math.max(0, num(r.smoothing, 0)),
    spill: Math.max(0, num(r.spill, 0)),
  };
}

/** A text that changes whenever the keying result would. */
export function greenScreenKey(settings: GreenScreenSettings): string {
  const t = settings.threshold;
  return [settings.sensitivity, t.red, t.green, t.blue, settings.smoothing, settings.spill].join("|");
}

/** Keys `data` (RGBA, `width` x `height`) in place. */
export function keyPixels(data: Uint8ClampedArray, width: number, height: number, settings: GreenScreenSettings): void {
  const { red, green, blue } = settings.threshold;
  const strength = settings.sensitivity / 100;
  const spill = settings.spill;
  for (let i = 0; i < data.length; i += 4) {
    const r = data[i];
    const g = data[i + 1];
    const b = data[i + 2];
    const lead = g - Math.max(r, b);
    if (g > green && r < red && b < blue) {
      data[i + 3] = data[i + 3] * (1 - Math.min(1, (lead / 255) * strength));
    } else if (spill > 0 && lead > 0) {
      data[i + 1] = Math.max(0, g - lead * spill);
    }
  }
  const radius = Math.min(10, Math.floor(settings.smoothing));
  if (radius > 0) smoothAlpha(data, width, height, radius);
}

/** Replaces alpha by its box average of radius `radius` wherever the box fits inside the picture. */
export function smoothAlpha(data: Uint8ClampedArray, width: number, height: number, radius: number): void {
  if (width <= 2 * radius || height <= 2 * radius) return;
  // Row sums of the original alpha over [x - r, x + r], then a window of 2r + 1 of them sliding
  // down the rows, so every average reads unsmoothed values.
  const side = 2 * radius + 1;
  const area = side * side;
  const rows = new Uint16Array(width * height);
  for (let y = 0; y < height; y++) {
    const row = y * width;
    let sum = 0;
    for (let x = 0; x < side; x++) sum += data[(row + x) * 4 + 3];
    rows[row + radius] = sum;
    for (let x = radius + 1; x < width - radius; x++) {
      sum += data[(row + x + radius) * 4 + 3] - data[(row + x - radius - 1) * 4 + 3];
      rows[row + x] = sum;
    }
  }
  const columns = new Int32Array(width);
  for (let y = 0; y < side; y++) for (let x = radius; x < width - radius; x++) columns[x] += rows[y * width + x];
  for (let y = radius; y < height - radius; y++) {
    if (y > radius) {
      const add = (y + radius) * width;
      const drop = (y - radius - 1) * width;
      for (let x = radius; x < width - radius; x++) columns[x] += rows[add + x] - rows[drop + x];
    }
    const row = y * width;
    for (let x = radius; x < width - radius; x++) data[(row + x) * 4 + 3] = columns[x] / area;
  }
}
