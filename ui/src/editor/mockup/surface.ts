// The surface that the device's screen shows (the composition centred on a rectangle of the
// screen's aspect) and where the composition sits on it at a frame. Sizes in composition pixels.
import type { Overlay } from "../document/savedState";
import { activeAt, isScreenVideo, num } from "../document/recordingVideos";

export const FALLBACK_SCREEN_ASPECT = 1.6;

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface Surface {
  width: number;
  height: number;
  /** The composition's rectangle on the surface at scale 1. */
  visible: Rect;
}

/** The surface for a screen aspect (1.6 when not positive) and a w x h composition. */
export function surfaceFor(screenAspect: number | null | undefined, w: number, h: number): Surface {
  const A = typeof screenAspect === "number" && screenAspect > 0 && Number.isFinite(screenAspect) ? screenAspect : FALLBACK_SCREEN_ASPECT;
  if (A >= w / h) {
    const width = h * A;
    return { width, height: h, visible: { x: (width - w) / 2, y: 0, width: w, height: h } };
  }
  const height = w / A;
  return { width: w, height, visible: { x: 0, y: (height - h) / 2, width: w, height: h } };
}

export interface ContentFrame {
  left: number;
  top: number;
  width: number;
  height: number;
  scale: number;
}

/** The union of the screen videos active at the frame, each cut to its crop percentages; null when none. */
export function screenVideoUnion(overlays: readonly Overlay[], frame: number): Rect | null {
  let box: { x0: number; y0: number; x1: number; y1: number } | null = null;
  for (const o of overlays) {
    if (!isScreenVideo(o) || !activeAt(o, frame)) continue;
    const left = num(o.left, 0);
    const top = num(o.top, 0);
    const width = num(o.width, 0);
    const height = num(o.height, 0);
    const x0 = left + (width * num(o.cropX, 0)) / 100;
    const y0 = top + (height * num(o.cropY, 0)) / 100;
    const x1 = x0 + (width * num(o.cropWidth, 100)) / 100;
    const y1 = y0 + (height * num(o.cropHeight, 100)) / 100;
    if (!(x1 > x0 && y1 > y0)) continue;
    box = box ? { x0: Math.min(box.x0, x0), y0: Math.min(box.y0, y0), x1: Math.max(box.x1, x1), y1: Math.max(box.y1, y1) } : { x0, y0, x1, y1 };
  }
  return box ? { x: box.x0, y: box.y0, width: box.x1 - box.x0, height: box.y1 - box.y0 } : null;
}

/**
 * The composition's frame on the surface: the visible rectangle at blend 0; with blend b > 0 and
 * screen videos active, interpolated by b towards the frame that fits their union into the surface
 * less the canvas padding, centred.
 */
export function contentFrame(surface: Surface, blend: number, union: Rect | null, canvasPadding: number): ContentFrame {
  const { visible } = surface;
  const flat: ContentFrame = { left: visible.x, top: visible.y, width: visible.width, height: visible.height, scale: 1 };
  if (!(blend > 0) || !union || !(union.width > 0) || !(union.height > 0)) return flat;
  const pad = Math.max(0, num(canvasPadding, 0));
  const px = Math.min(pad, (surface.width - 1) / 2);
  const py = Math.min(pad, (surface.height - 1) / 2);
  const k = Math.min((surface.width - 2 * px) / union.width, (surface.height - 2 * py) / union.height);
  const fitted: ContentFrame = {
    left: surface.width / 2 - (union.x + union.width / 2) * k,
    top: surface.height / 2 - (union.y + union.height / 2) * k,
    width: visible.width * k,
    height: visible.height * k,
    scale: k,
  };
  const b = Math.min(1, blend);
  const mix = (a: number, c: number) => a + (c - a) * b;
  return { left: mix(flat.left, fitted.left), top: mix(flat.top, fitted.top), width: mix(flat.width, fitted.width), height: mix(flat.height, fitted.height), scale: mix(1, k) };
}
