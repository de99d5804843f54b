// A clip's outer box shadow drawn once into a canvas of its own. Painting in software, WebKit blurs a
// CSS box shadow again at every paint that touches the clip, which a playing video does at every
// frame; the canvas is blurred when the shadow or the box changes and is only copied after that.
// Shadows the canvas cannot stand in for (inset, units other than px, sharp edges that scaling would
// soften) stay CSS.

/** One outer shadow of a CSS box-shadow list, in CSS pixels. */
export interface ShadowLayer {
  x: number;
  y: number;
  blur: number;
  spread: number;
  color: string;
}

/** Below this blur a shadow keeps an edge that an upscaled canvas (a zoom) would soften. */
export const MIN_CANVAS_BLUR = 8;
/** The box's own area is cleared this many device pixels inside its edge, so that no seam shows. */
const EDGE_OVERLAP = 2;
/** A canvas larger than this many pixels is not made (the shadow stays CSS). */
const MAX_CANVAS_PIXELS = 16_000_000;

/** Splits at commas (or whitespace) outside parentheses. */
function splitTopLevel(text: string, separator: RegExp): string[] {
  const parts: string[] = [];
  let depth = 0;
  let current = "";
  for (const ch of text) {
    if (ch === "(") depth++;
    if (ch === ")") depth = Math.max(0, depth - 1);
    if (depth === 0 && separator.test(ch)) {
      if (current.trim()) parts.push(current.trim());
      current = "";
    } else {
      current += ch;
    }
  }
  if (current.trim()) parts.push(current.trim());
  return parts;
}

const LENGTH = /^(-?(?:\d+\.?\d*|\.\d+))(px)?$/;
const COLOR = /^(?:(?:rgba?|hsla?)\(.*\)|#[0-9a-f]{3,8}|[a-z]+)$/i;

function lengthOf(token: string): number | null {
  const m = LENGTH.exec(token);
  if (!m) return null;
  const value = Number(m[1]);
  // CSS takes a unitless length only for zero.
  if (!m[2] && value !== 0) return null;
  return value;
}

/**
 * The outer shadows of a CSS box-shadow value, first (topmost) first; [] for none; null when the
 * value is one the canvas does not stand in for (inset, other units, no color, a small blur).
 */
export function parseBoxShadow(value: string | undefined): ShadowLayer[] | null {
  const text = (value ?? "").trim();
  if (text === "" || text === "none") return [];
  const layers: ShadowLayer[] = [];
  for (const part of splitTopLevel(text, /,/)) {
    const lengths: number[] = [];
    let color: string | null = null;
    let lengthsEnded = false;
    for (const token of splitTopLevel(part, /\s/)) {
      const length = lengthOf(token);
      if (length !== null) {
        // The lengths come together, before or after the color.
        if (lengthsEnded) return null;
        lengths.push(length);
        continue;
      }
      if (lengths.length > 0) lengthsEnded = true;
      if (color !== null || /^(inset|currentcolor)$/i.test(token) || !COLOR.test(token)) return null;
      color = token;
    }
    if (color === null || lengths.length < 2 || lengths.length > 4) return null;
    const [x, y, blur = 0, spread = 0] = lengths;
    if (blur < MIN_CANVAS_BLUR) return null;
    layers.push({ x, y, blur, spread, color });
  }
  return layers;
}

/** A single border radius in px (a number, "12px" or "0"); null for anything else (percentages, lists). */
export function parseRadius(value: unknown): number | null {
  if (value === undefined || value === null || value === "") return 0;
  if (typeof value === "number") return Number.isFinite(value) && value >= 0 ? value : null;
  if (typeof value !== "string") return null;
  const length = lengthOf(value.trim());
  return length !== null && length >= 0 ? length : null;
}

/** How far (CSS px) the shadows reach beyond the box on any side. */
export function shadowMargin(layers: readonly ShadowLayer[]): number {
  let margin = 0;
  for (const l of layers) margin = Math.max(margin, Math.max(Math.abs(l.x), Math.abs(l.y)) + Math.max(0, l.spread) + 1.5 * l.blur);
  return Math.ceil(margin) + 2;
}

export interface ShadowBox {
  width: number;
  height: number;
  radius: number;
}

/** The canvas's backing size for a box, its margin and a device scale; null when it would be too large. */
export function shadowCanvasSize(box: ShadowBox, margin: number, scale: number): { width: number; height: number } | null {
  const width = Math.max(1, Math.round((box.width + 2 * margin) * scale));
  const height = Math.max(1, Math.round((box.height + 2 * margin) * scale));
  return width * height > MAX_CANVAS_PIXELS ? null : { width, height };
}

/** The part of a 2D context the drawing uses. */
export interface ShadowContext {
  save(): void;
  restore(): void;
  clearRect(x: number, y: number, w: number, h: number): void;
  beginPath(): void;
  roundRect(x: number, y: number, w: number, h: number, radius: number): void;
  fill(): void;
  fillStyle: string | CanvasGradient | CanvasPattern;
  shadowColor: string;
  shadowBlur: number;
  shadowOffsetX: number;
  shadowOffsetY: number;
  globalCompositeOperation: GlobalCompositeOperation;
}

/**
 * Draws the shadows of `box` into a canvas that covers the box and `margin` CSS px around it, at
 * `scale` device px per CSS px: each shadow shape is filled far to the left of the canvas and only
 * its shadow, moved back, lands on it (the canvas's shadow blur is the CSS one: a Gaussian of half
 * the blur radius); then the box's own area is cleared, as CSS paints an outer shadow only outside
 * the box, a little inside its edge so that the box's anti-aliased edge covers the seam.
 */
export function drawBoxShadows(ctx: ShadowContext, layers: readonly ShadowLayer[], box: ShadowBox, margin: number, scale: number, canvasWidth: number, canvasHeight: number): void {
  ctx.clearRect(0, 0, canvasWidth, canvasHeight);
  const far = canvasWidth + (box.width + 2 * margin) * scale + 1000;
  // CSS paints the first shadow on top.
  for (const l of [...layers].reverse()) {
    const spread = Math.max(-Math.min(box.width, box.height) / 2, l.spread);
    const w = (box.width + 2 * spread) * scale;
    const h = (box.height + 2 * spread) * scale;
    if (!(w > 0 && h > 0)) continue;
    const radius = box.radius > 0 ? Math.max(0, box.radius + spread) * scale : 0;
    ctx.save();
    ctx.fillStyle = "#000";
    ctx.shadowColor = l.color;
    ctx.shadowBlur = l.blur * scale;
    ctx.shadowOffsetX = far;
    ctx.shadowOffsetY = 0;
    ctx.beginPath();
    ctx.roundRect((margin - spread + l.x) * scale - far, (margin - spread + l.y) * scale, w, h, Math.min(radius, w / 2, h / 2));
    ctx.fill();
    ctx.restore();
  }
  const inset = Math.min(EDGE_OVERLAP, (box.width * scale) / 4, (box.height * scale) / 4);
  const w = box.width * scale - 2 * inset;
  const h = box.height * scale - 2 * inset;
  if (w > 0 && h > 0) {
    ctx.save();
    ctx.globalCompositeOperation = "destination-out";
    ctx.shadowColor = "rgba(0, 0, 0, 0)";
    ctx.shadowBlur = 0;
    ctx.shadowOffsetX = 0;
    ctx.fillStyle = "#000";
    ctx.beginPath();
    ctx.roundRect(margin * scale + inset, margin * scale + inset, w, h, Math.min(Math.max(0, box.radius * scale - inset), w / 2, h / 2));
    ctx.fill();
    ctx.restore();
  }
}
