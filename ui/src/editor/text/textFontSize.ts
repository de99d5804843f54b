// The text layer's automatic font size for its box, text, padding, border and line height.

export interface FontSizeInput {
  width: number;
  height: number;
  text: string;
  /** `styles.padding` (CSS shorthand), if any. */
  padding?: unknown;
  /** `styles.border` is set: 2 px on each side. */
  border?: boolean;
  /** `styles.lineHeight`, default 1.2. */
  lineHeight?: unknown;
  /** `styles.fontSizeScale`, default 1. */
  scale?: unknown;
}

function paddingToken(token: string): number {
  if (token.endsWith("px")) {
    const v = parseFloat(token);
    return Number.isFinite(v) ? v : 0;
  }
  if (token.endsWith("em")) {
    const v = parseInt(token, 10);
    return Number.isFinite(v) ? 16 * v : 0;
  }
  return 0;
}

/** Vertical and horizontal padding sums in pixels from a CSS padding shorthand. */
export function paddingSums(padding: unknown): { vertical: number; horizontal: number } {
  if (typeof padding !== "string" || padding.trim() === "") return { vertical: 0, horizontal: 0 };
  const v = padding.trim().split(/\s+/).map(paddingToken);
  if (v.length === 1) return { vertical: 2 * v[0], horizontal: 2 * v[0] };
  if (v.length === 2 || v.length === 3) return { vertical: 2 * v[0], horizontal: 2 * v[1] };
  return { vertical: v[0] + v[2], horizontal: v[1] + v[3] };
}

const positive = (v: unknown, d: number) => {
  const n = typeof v === "number" ? v : typeof v === "string" ? Number(v) : NaN;
  return Number.isFinite(n) && n > 0 ? n : d;
};

/** The font size in pixels. */
export function textFontSize(input: FontSizeInput): number {
  const { width, height } = input;
  if (input.text.trim() === "") return Math.min(48, height * 0.6);
  const lines = input.text.split(/\r\n|\r|\n/);
  const count = lines.length;
  const longest = Math.max(...lines.map((l) => l.length));
  const { vertical, horizontal } = paddingSums(input.padding);
  const border = input.border ? 2 : 0;
  const T = positive(input.lineHeight, 1.2);
  const byHeight = Math.max(20, height - vertical - 2 * border) / count / T;
  const byWidth = Math.max(20, width - horizontal - 2 * border) / (Math.max(1, longest) * 0.5);
  let size = Math.min(byHeight, byWidth) * 0.95;
  if (longest > 40) size *= Math.max(0.85, 1 - (longest - 40) / 200);
  if (count > 4) size *= Math.max(0.9, 1 - (count - 4) * 0.02);
  if (width < 60 || height < 20) size *= 0.9;
  const least = Math.max(8, Math.min(16, height * 0.1));
  const most = Math.min(height * 0.8, width * 0.15, 200);
  size = Math.min(most, Math.max(least, size));
  return size * positive(input.scale, 1);
}
