// Pure rules of the video surfaces: keys, transport jumps and the Pixi resolution boost.

export interface SourceArea {
  nx: number;
  ny: number;
  nw: number;
  nh: number;
}

/** A crop that is a real sub-rectangle of 0..1; null for none or the full frame. */
export function readSourceArea(value: unknown): SourceArea | null {
  if (!value || typeof value !== "object") return null;
  const { nx, ny, nw, nh } = value as Record<string, unknown>;
  const all = [nx, ny, nw, nh];
  if (!all.every((v) => typeof v === "number" && Number.isFinite(v))) return null;
  const area = { nx: nx as number, ny: ny as number, nw: nw as number, nh: nh as number };
  if (area.nw <= 0 || area.nh <= 0 || area.nx < 0 || area.ny < 0 || area.nx + area.nw > 1.000001 || area.ny + area.nh > 1.000001) return null;
  if (area.nx === 0 && area.ny === 0 && area.nw === 1 && area.nh === 1) return null;
  return area;
}

/** Source frame, fps, trim offset and seek rate joined by "|". */
export function sampleKey(sourceFrame: number, fps: number, trimOffset: number, rate: number): string {
  return [sourceFrame, fps, trimOffset, rate].join("|");
}

export function cropText(area: SourceArea | null): string {
  return area ? [area.nx, area.ny, area.nw, area.nh].map((v) => v.toFixed(5)).join(",") : "full";
}

export function cacheKey(sample: string, area: SourceArea | null): string {
  return `${sample}|${cropText(area)}`;
}

/** Frames the playhead may move between two draws before it counts as a transport jump. */
export function transportJumpLimit(fps: number): number {
  return Math.max(12, Math.round(fps * 0.5));
}

export function isTransportJump(previousFrame: number, frame: number, fps: number): boolean {
  return Math.abs(frame - previousFrame) > transportJumpLimit(fps);
}

export const MAX_RESOLUTION = 16;
export const BACKING_PIXEL_BUDGET = 64_000_000;

export interface ResolutionInput {
  base: number;
  codedWidth: number;
  codedHeight: number;
  slotWidth: number;
  slotHeight: number;
  /** 4 in the editor, 1 in render windows. */
  zoomBudget: number;
  maxTextureSize: number;
}

/** max(base, min(16, texture limit / larger side, sqrt(64e6 / slot area), wanted)). */
export function boostedResolution(input: ResolutionInput): number {
  const slotW = Math.max(1, input.slotWidth);
  const slotH = Math.max(1, input.slotHeight);
  if (!(input.codedWidth > 0 && input.codedHeight > 0)) return input.base;
  const ratio = Math.max(input.codedWidth / slotW, input.codedHeight / slotH);
  const wanted = Math.max(input.base, ratio * input.zoomBudget);
  const textureLimit = Math.max(64, input.maxTextureSize - 64) / Math.max(slotW, slotH);
  const budget = Math.sqrt(BACKING_PIXEL_BUDGET / (slotW * slotH));
  return Math.max(input.base, Math.min(MAX_RESOLUTION, textureLimit, budget, wanted));
}

/** A new resolution is taken only when it differs from the current one by 5 % or more. */
export function resolutionChanged(current: number, next: number): boolean {
  return Math.abs(next - current) >= 0.05 * current;
}

export interface FitRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** A picture of (sw, sh) drawn into (w, h) with CSS object fit; unknown fits read as "cover". */
export function objectFitRect(fit: unknown, sw: number, sh: number, w: number, h: number): FitRect {
  if (!(sw > 0 && sh > 0)) return { x: 0, y: 0, width: w, height: h };
  const centred = (scale: number) => ({ x: (w - sw * scale) / 2, y: (h - sh * scale) / 2, width: sw * scale, height: sh * scale });
  switch (fit) {
    case "fill":
      return { x: 0, y: 0, width: w, height: h };
    case "contain":
      return centred(Math.min(w / sw, h / sh));
    case "none":
      return centred(1);
    case "scale-down":
      return sw > w || sh > h ? centred(Math.min(w / sw, h / sh)) : centred(1);
    default:
      return centred(Math.max(w / sw, h / sh));
  }
}

/** The CSS transform that shows only a source area of a picture drawn with fit "fill". */
export function sourceAreaTransform(area: SourceArea): string {
  const tx = ((0.5 - area.nx - area.nw / 2) / area.nw) * 100;
  const ty = ((0.5 - area.ny - area.nh / 2) / area.nh) * 100;
  return `translate(${tx}%, ${ty}%) scale(${1 / area.nw}, ${1 / area.nh})`;
}
