// Zooms edited by hand: adding on the zoom lane, the Zoom panel's global and per-zoom values,
// presets, the easing-curve handles and the focus point.
import type { Json, Overlay } from "../document/savedState";
import { nextId } from "../timeline/timelineOps";

export const CLICK_TO_ADD_ZOOM = "Click to add zoom";
export const duplicateZoomsLabel = (n: number) => `Duplicate ${n} zooms`;
export const deleteZoomsLabel = (n: number) => `Delete ${n} zooms`;
export const zoomRegionLabel = (z: Overlay) => `${typeof z.zoomScale === "number" ? Math.round(z.zoomScale * 100) / 100 : 2}x`;

/** ms after the last granularity change before zooms are generated again. */
export const REGENERATE_DELAY_MS = 250;

const CURVE: [number, number, number, number] = [0.4, 0, 0.2, 1];
export const MANUAL_ZOOM: Readonly<Json> = Object.freeze({ manual: true, zoomScale: 2, followMouse: true, snapToEdgesRatio: 0.25, easeInFrames: 67, easeOutFrames: 68, easingCurve: CURVE });

/** A zoom dropped onto the timeline as a new item (5 s unless the dropped item says otherwise). */
export function droppedZoom(from: number, durationInFrames: number): Omit<Overlay, "id"> {
  return { type: "zoom", from, durationInFrames, row: -1, left: 0, top: 0, width: 0, height: 0, rotation: 0, ...structuredClone(MANUAL_ZOOM), cameraSmoothness: 0.7, cameraResponsiveness: 0.5 } as Omit<Overlay, "id">;
}

const zoomEnd = (z: Overlay) => z.from + z.durationInFrames;
const distance = (z: Overlay, f: number) => (f < z.from ? z.from - f : f > zoomEnd(z) ? f - zoomEnd(z) : 0);

/**
 * The zoom added by clicking the lane at frame f, or null: inside a zoom, or in a gap (narrowed
 * by 2 frames beside each neighbouring zoom) shorter than half a second. Its length is that of the
 * nearest suggested zoom within 10 s, else 3 s, centred on f and kept inside the gap.
 */
export function laneZoomAt(overlays: readonly Overlay[], f: number, fps: number, compositionFrames: number, suggested: readonly Overlay[]): Overlay | null {
  const zooms = overlays.filter((o) => o.type === "zoom");
  if (zooms.some((z) => f >= z.from && f < zoomEnd(z))) return null;
  const before = zooms.filter((z) => zoomEnd(z) <= f);
  const after = zooms.filter((z) => z.from > f);
  const gapStart = before.length ? Math.max(...before.map(zoomEnd)) + 2 : 0;
  const gapEnd = after.length ? Math.min(...after.map((z) => z.from)) - 2 : compositionFrames;
  if (gapEnd - gapStart < Math.round(0.5 * fps)) return null;
  const near = suggested.filter((z) => distance(z, f) <= 10 * fps).sort((a, b) => distance(a, f) - distance(b, f))[0];
  const length = Math.min(gapEnd - gapStart, near ? near.durationInFrames : Math.round(3 * fps));
  const from = Math.min(gapEnd - length, Math.max(gapStart, Math.round(f - length / 2)));
  return {
    id: nextId([...overlays]), type: "zoom", from, durationInFrames: length, row: -1, left: 0, top: 0, width: 0, height: 0, rotation: 0,
    ...structuredClone(MANUAL_ZOOM), cameraSmoothness: 0.45, cameraResponsiveness: 0.2,
  } as Overlay;
}

// ---- Zoom panel ----

export interface PanelValues {
  zoomScale: number;
  cameraSmoothness: number;
  cameraResponsiveness: number;
  easeInFrames: number;
  easeOutFrames: number;
  followMouse: boolean;
  snapToEdgesRatio: number;
  quantizationRadius: number;
}
export const PANEL_DEFAULTS: Readonly<PanelValues> = Object.freeze({
  zoomScale: 2, cameraSmoothness: 0.45, cameraResponsiveness: 0.2, easeInFrames: 67, easeOutFrames: 68, followMouse: true,
  snapToEdgesRatio: 0.25, quantizationRadius: 80,
});

/** The global values: those of the first zoom, else the defaults. */
export function panelValues(overlays: readonly Overlay[]): PanelValues {
  const first = overlays.find((o) => o.type === "zoom");
  const out = { ...PANEL_DEFAULTS } as Record<string, unknown>;
  if (first) for (const key of Object.keys(PANEL_DEFAULTS)) if (typeof first[key] === typeof out[key]) out[key] = first[key];
  return out as unknown as PanelValues;
}

/** A global change applies to every zoom. */
export function applyToAllZooms(overlays: readonly Overlay[], patch: Partial<PanelValues>): Overlay[] {
  return overlays.map((o) => (o.type === "zoom" ? { ...o, ...patch } : o));
}

export const SCALE = { min: 1.1, max: 5, step: 0.1 } as const;
export const SCALE_PRESETS = [{ name: "Subtle", scale: 1.5 }, { name: "Standard", scale: 2 }, { name: "Dramatic", scale: 3 }] as const;
export function scalePreset(scale: number): string {
  return SCALE_PRESETS.find((p) => Math.abs(p.scale - scale) <= 0.05 + 1e-9)?.name ?? "Custom";
}

export type TransitionPreset = "Smooth" | "Instant" | "Custom";
export function transitionPreset(style: "smooth" | "instant", easeIn: number, easeOut: number): TransitionPreset {
  if (style === "instant") return "Instant";
  return Math.abs(easeIn - 67) <= 3 && Math.abs(easeOut - 68) <= 3 ? "Smooth" : "Custom";
}

/** The style and zoom changes a transition preset makes; Custom keeps the eases. */
export function applyTransitionPreset(preset: TransitionPreset): { zoomTransitionStyle: "smooth" | "instant"; eases?: { easeInFrames: number; easeOutFrames: number } } {
  if (preset === "Smooth") return { zoomTransitionStyle: "smooth", eases: { easeInFrames: 67, easeOutFrames: 68 } };
  return { zoomTransitionStyle: preset === "Instant" ? "instant" : "smooth" };
}

export const EASE_FRAMES = { min: 0, max: 300 } as const;
export const QUANTIZATION = { min: 10, max: 500, step: 10 } as const;
export const CURVE_PRESETS = [
  { name: "Smooth", curve: [0.4, 0, 0.2, 1] }, { name: "Snappy", curve: [0.68, -0.6, 0.32, 1.6] }, { name: "Linear", curve: [0, 0, 1, 1] },
] as const;

/** A curve handle coordinate: within -0.5..1.5, rounded to 0.01. */
export const curveHandle = (v: number): number => Math.round(Math.min(1.5, Math.max(-0.5, Number.isFinite(v) ? v : 0)) * 100) / 100;

/** The selected zoom's own values as the panel shows them. */
export function selectedZoomValues(z: Overlay) {
  return {
    zoomScale: typeof z.zoomScale === "number" ? z.zoomScale : 2,
    followMouse: z.followMouse !== false,
    cameraSmoothness: typeof z.cameraSmoothness === "number" ? z.cameraSmoothness : 0.7,
    cameraResponsiveness: typeof z.cameraResponsiveness === "number" ? z.cameraResponsiveness : 0.5,
    easeInFrames: typeof z.easeInFrames === "number" ? z.easeInFrames : 67,
    easeOutFrames: typeof z.easeOutFrames === "number" ? z.easeOutFrames : 68,
    easingCurve: Array.isArray(z.easingCurve) ? (z.easingCurve as number[]) : [...CURVE],
  };
}

/** Dragging the focus dot to (x, y) in 0..1. */
export function setFocusPoint(z: Overlay, x: number, y: number): Overlay {
  const cx = Math.min(1, Math.max(0, x));
  const cy = Math.min(1, Math.max(0, y));
  const next: Overlay = { ...z, customX: cx, customY: cy, manual: true };
  if (z.followMouse !== false) return { ...next, focusOverride: { cx, cy }, manualFocusOverride: true };
  delete next.focusOverride;
  delete next.manualFocusOverride;
  return next;
}
