// Styles of a media clip's boxes (videos and images): corner radius with the crop clip path,
// the source area shown, and the centred part a camera clip of another ratio shows.
import { readSourceArea, type SourceArea } from "../surfaces/surfaceMath";

/** The crop clip path combined with the corner radius. */
export function combinedClipPath(clipPath: unknown, radius: unknown): string | undefined {
  const path = typeof clipPath === "string" && clipPath.trim() !== "" && clipPath !== "none" ? clipPath : null;
  const r = typeof radius === "number" ? `${radius}px` : typeof radius === "string" && radius.trim() !== "" ? radius : null;
  if (!path && !r) return undefined;
  if (!path) return `inset(0% 0% 0% 0% round ${r})`;
  if (!r) return path;
  if (path.startsWith("inset(") && !path.includes(" round ") && path.endsWith(")")) return `${path.slice(0, -1)} round ${r})`;
  return path;
}

/** The area a clip shows: its `_sourceArea`, else the centred part of a camera clip of another ratio. */
export function clipSourceArea(styles: Record<string, unknown>, isCamera: boolean, boxWidth: number, boxHeight: number): SourceArea | null {
  const own = readSourceArea(styles._sourceArea);
  if (own) return own;
  const a = styles._cameraAspectRatio;
  if (!isCamera || typeof a !== "number" || !(a > 0) || !(boxWidth > 0 && boxHeight > 0)) return null;
  const b = boxWidth / boxHeight;
  if (Math.abs(a - b) < 0.001) return null;
  return a > b ? { nx: (1 - b / a) / 2, ny: 0, nw: b / a, nh: 1 } : { nx: 0, ny: (1 - a / b) / 2, nw: 1, nh: a / b };
}

/** Whether the crop percentages describe less than the full frame. */
export function isCropped(styles: Record<string, unknown>): boolean {
  if (!styles.cropEnabled) return false;
  const n = (v: unknown, d: number) => (typeof v === "number" && Number.isFinite(v) ? v : d);
  return n(styles.cropX, 0) !== 0 || n(styles.cropY, 0) !== 0 || n(styles.cropWidth, 100) !== 100 || n(styles.cropHeight, 100) !== 100;
}

/** A CSS length in pixels ("12px", 12); anything else 0. */
export function pixelLength(value: unknown): number {
  if (typeof value === "number" && Number.isFinite(value)) return Math.max(0, value);
  if (typeof value === "string" && /^\s*-?[\d.]+(px)?\s*$/.test(value)) return Math.max(0, parseFloat(value));
  return 0;
}

/** The box less its padding on every side, at least 1 x 1. */
export function innerBoxSize(width: number, height: number, padding: unknown): { width: number; height: number } {
  const p = pixelLength(padding);
  return { width: Math.max(1, Math.round(width - 2 * p)), height: Math.max(1, Math.round(height - 2 * p)) };
}

/** The frame a frozen clip shows, in source frames: round(freezeAtTime x fps); null when not frozen. */
export function frozenSourceFrame(freezeAtTime: unknown, fps: number): number | null {
  return typeof freezeAtTime === "number" && Number.isFinite(freezeAtTime) && freezeAtTime >= 0 ? Math.round(freezeAtTime * fps) : null;
}

/** Playback rate of a frozen clip. */
export const FROZEN_RATE = 0.000001;
