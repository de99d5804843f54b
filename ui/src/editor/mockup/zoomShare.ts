// The zoom camera's share in 3D view segments: whether the 2D transform still applies, the 2D zoom
// held for the segment's entry, and the zoom handed to the mock-up's camera (with the transition
// factor of the entry and exit ramps). Pure; the zoom camera layer writes the results.
import { cubicBezierAt } from "../pointer/pointerLayerMath";
import { blendAtFrame, easingCurve, segmentEnd, segmentIndexAt, segmentRamps, type BlendSegment } from "./blend";
import type { Entry2DZoom } from "./projection";
import type { FocusEntry } from "../composition/windowFocus";

/** The neutral focus inside view segments: the active window's (else the first window's) window-focus offset, as a focus; null without windows. */
export function neutralFocus(entries: ReadonlyMap<string, FocusEntry> | null, width: number, height: number): { x: number; y: number } | null {
  if (!entries || entries.size === 0 || !(width > 0) || !(height > 0)) return null;
  const all = [...entries.values()];
  const entry = all.find((e) => e.zIndex === ACTIVE_WINDOW_Z) ?? all[0];
  return { x: 0.5 - entry.tx / width, y: 0.5 - entry.ty / height };
}

/** The stacking index window focus gives the active window. */
const ACTIVE_WINDOW_Z = 10;

export interface ZoomShareInput {
  frame: number;
  width: number;
  height: number;
  /** The frame's 2D camera. */
  scale: number;
  translateX: number;
  translateY: number;
  focusX: number;
  focusY: number;
  segments: readonly BlendSegment[];
  durationInFrames: number;
  stillImage: boolean;
  /** The device's screen geometry is known. */
  geometryKnown: boolean;
  overlay: { transitionZoomMultiplier?: number; transitionZoomEasingCurve?: readonly number[] };
}

export interface ZoomShare {
  in3D: boolean;
  blend: number;
  /** The zoom container keeps the 2D transform. */
  apply2D: boolean;
  entry2DZoom: Entry2DZoom | null;
  zoomTransform: { scale: number; focusX: number; focusY: number };
}

const NEUTRAL = { scale: 1, focusX: 0.5, focusY: 0.5 };

/** The transition zoom factor of a frame fully in 3D inside its segment's entry or exit ramp (1 elsewhere). */
export function transitionFactor(input: Pick<ZoomShareInput, "frame" | "segments" | "durationInFrames" | "overlay">, blend: number): number {
  if (!(blend >= 0.999)) return 1;
  const index = segmentIndexAt(input.segments, input.frame);
  if (index < 0) return 1;
  const s = input.segments[index];
  const { entry, exit } = segmentRamps(input.segments, index, input.durationInFrames);
  const raw = input.overlay.transitionZoomMultiplier;
  const M = Math.min(10, Math.max(1, typeof raw === "number" && Number.isFinite(raw) ? raw : 2));
  const curve = easingCurve(input.overlay.transitionZoomEasingCurve) ?? [0.4, 0, 0.2, 1];
  const end = segmentEnd(s);
  if (entry > 0 && input.frame < s.from + entry) return 1 + (M - 1) * (1 - cubicBezierAt(curve, (input.frame - s.from) / entry));
  if (exit > 0 && input.frame > end - exit) return 1 + (M - 1) * cubicBezierAt(curve, (input.frame - (end - exit)) / exit);
  return 1;
}

export function zoomShare(input: ZoomShareInput): ZoomShare {
  const in3D = input.stillImage ? input.segments.length > 0 : segmentIndexAt(input.segments, input.frame) >= 0;
  if (!in3D) return { in3D, blend: 0, apply2D: true, entry2DZoom: null, zoomTransform: NEUTRAL };
  const blend = blendAtFrame(input.segments, input.frame, input.durationInFrames);
  const apply2D = !input.geometryKnown || !Number.isFinite(blend) || blend <= 0.0001;
  const zoomed = input.scale > 1.001;
  const entry2DZoom = zoomed ? { scale: input.scale, translateX: input.translateX, translateY: input.translateY } : null;
  const focusX = zoomed ? 0.5 - input.translateX / (input.scale * input.width) : input.focusX;
  const focusY = zoomed ? 0.5 - input.translateY / (input.scale * input.height) : input.focusY;
  const factor = entry2DZoom ? 1 : transitionFactor(input, blend);
  return { in3D, blend, apply2D, entry2DZoom, zoomTransform: { scale: input.scale * factor, focusX, focusY } };
}
