// The 3D blend of a frame: 0 draws the composition flat, 1 fully on the device's screen. Each view
// segment ramps in and out over min(20, floor(duration/4)) frames, except where a neighbour sits
// next to it or the timeline begins or ends; "instant" segments switch at once.
import { cubicBezierAt } from "../pointer/pointerLayerMath";

export const BLEND_RAMP_FRAMES = 20;

/** The members of a view segment that the blend reads. */
export interface BlendSegment {
  id?: string | number;
  from: number;
  durationInFrames: number;
  transitionMode?: string;
  transitionEasingCurve?: readonly number[];
}

export const segmentEnd = (s: BlendSegment): number => s.from + s.durationInFrames;

/** A usable cubic Bézier [x1, y1, x2, y2], else null. */
export function easingCurve(value: unknown): [number, number, number, number] | null {
  return Array.isArray(value) && value.length === 4 && value.every((v) => typeof v === "number" && Number.isFinite(v))
    ? (value as [number, number, number, number])
    : null;
}

/** The entry and exit ramp lengths (frames) of segments[index]. */
export function segmentRamps(segments: readonly BlendSegment[], index: number, durationInFrames: number): { entry: number; exit: number } {
  const s = segments[index];
  const b = s.transitionMode === "instant" ? 0 : Math.min(BLEND_RAMP_FRAMES, Math.floor(s.durationInFrames / 4));
  if (b <= 0) return { entry: 0, exit: 0 };
  const end = segmentEnd(s);
  let entry = s.from < b ? 0 : b;
  let exit = durationInFrames - end < b ? 0 : b;
  segments.forEach((o, i) => {
    if (i === index) return;
    const oEnd = segmentEnd(o);
    if (o.from <= s.from && oEnd >= s.from - b) entry = 0;
    if (o.from <= end + b && oEnd >= end) exit = 0;
  });
  return { entry, exit };
}

/** The blend that segments[index] gives frame n (0 outside it). */
export function segmentBlend(segments: readonly BlendSegment[], index: number, frame: number, durationInFrames: number): number {
  const s = segments[index];
  const end = segmentEnd(s);
  if (!(frame >= s.from && frame < end)) return 0;
  const { entry, exit } = segmentRamps(segments, index, durationInFrames);
  const curve = s.transitionMode === "custom" ? easingCurve(s.transitionEasingCurve) : null;
  const clamp = (v: number) => Math.min(1, Math.max(0, v));
  if (entry > 0 && frame < s.from + entry) {
    const v = clamp((frame - s.from) / entry);
    return clamp(curve ? cubicBezierAt(curve, v) : v);
  }
  if (exit > 0 && frame > end - exit) {
    const v = clamp((end - frame) / exit);
    return clamp(curve ? 1 - cubicBezierAt(curve, 1 - v) : v);
  }
  return 1;
}

/** The 3D blend of frame n over the view segments (the largest any segment gives). */
export function blendAtFrame(segments: readonly BlendSegment[], frame: number, durationInFrames: number): number {
  let best = 0;
  for (let i = 0; i < segments.length; i++) best = Math.max(best, segmentBlend(segments, i, frame, durationInFrames));
  return best;
}

/** The index of the first segment covering frame n, else -1. */
export function segmentIndexAt(segments: readonly BlendSegment[], frame: number): number {
  return segments.findIndex((s) => frame >= s.from && frame < segmentEnd(s));
}
