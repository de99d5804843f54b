// The media clip panel's edits as pure functions of the document: fit, radius, filter, padding
// and its colour, volume, speed, 3D placement, green-screen keying, snap positions and crop.
import { stylesOf } from "../composition/compositionLayers";
import { setClipSpeed, setRadius } from "../composition/backgroundEdits";
import { cropClipPath, readCrop, type Crop } from "../composition/editingAids";
import type { Size } from "../firstTimeline";
import type { EditorDocument, Json, Overlay } from "../document/savedState";
import { applyFilterPreset, readFilter, setBrightness } from "./filters";

export const FITS = ["cover", "contain", "fill"] as const;
export type Fit = (typeof FITS)[number];

export const RADIUS_RANGE = { min: -50, max: 50, step: 1 };
export const PADDING_RANGE = { min: -100, max: 100, step: 5 };
export const VOLUME_RANGE = { min: 0, max: 1, step: 0.05 };
export const SPEED_RANGE = { min: 0.25, max: 1.75, step: 0.25 };
export const DEFAULT_PADDING_COLOR = "white";

export const PLACEMENTS = [
  { value: "screen", label: "Laptop screen" },
  { value: "viewport", label: "Whole video" },
] as const;
export type Placement = (typeof PLACEMENTS)[number]["value"];

const clamp = (v: number, min: number, max: number) => Math.min(max, Math.max(min, v));
const finite = (v: unknown, d: number) => (typeof v === "number" && Number.isFinite(v) ? v : d);

/** A value stepped from the range's minimum and clamped to it (callers pass finite values). */
export function stepped(value: number, range: { min: number; max: number; step: number }): number {
  const n = range.min + Math.round((value - range.min) / range.step) * range.step;
  return clamp(Number(n.toFixed(6)), range.min, range.max);
}

function patchClip(doc: EditorDocument, id: number, change: (o: Overlay) => Overlay): EditorDocument {
  if (!doc.overlays.some((o) => o.id === id)) return doc;
  return { ...doc, overlays: doc.overlays.map((o) => (o.id === id ? change(o) : o)) };
}

const withStyles = (o: Overlay, patch: Json): Overlay => ({ ...o, styles: { ...stylesOf(o), ...patch } });

export function readFit(o: Overlay): Fit {
  const fit = stylesOf(o).objectFit;
  return FITS.includes(fit as Fit) ? (fit as Fit) : "cover";
}

export function setFit(doc: EditorDocument, id: number, fit: Fit): EditorDocument {
  return FITS.includes(fit) ? patchClip(doc, id, (o) => withStyles(o, { objectFit: fit })) : doc;
}

/** A CSS length in whole pixels ("12px", 12, "-5px"); `fallback` for anything else. */
export function pixels(value: unknown, fallback = 0): number {
  if (typeof value === "number" && Number.isFinite(value)) return value;
  if (typeof value === "string" && /^\s*-?\d+(\.\d+)?(px)?\s*$/.test(value)) return parseFloat(value);
  return fallback;
}

export function readRadius(o: Overlay): number {
  return clamp(Math.round(pixels(stylesOf(o).borderRadius)), RADIUS_RANGE.min, RADIUS_RANGE.max);
}

/** The clip's own radius (kept over later project radius changes), clamped to -50..50 px. */
export function setClipRadius(doc: EditorDocument, id: number, value: number): EditorDocument {
  if (!Number.isFinite(value)) return doc;
  return setRadius(doc, { kind: "clip", id }, stepped(value, RADIUS_RANGE));
}

export function clipFilter(o: Overlay): string {
  return readFilter(stylesOf(o).filter);
}

export function setFilterPreset(doc: EditorDocument, id: number, name: string): EditorDocument {
  return patchClip(doc, id, (o) => withStyles(o, { filter: applyFilterPreset(clipFilter(o), name) }));
}

export function setClipBrightness(doc: EditorDocument, id: number, percent: number): EditorDocument {
  return patchClip(doc, id, (o) => withStyles(o, { filter: setBrightness(clipFilter(o), percent) }));
}

export function readPadding(o: Overlay): number {
  return stepped(pixels(stylesOf(o).padding), PADDING_RANGE);
}

export function readPaddingColor(o: Overlay): string {
  const c = stylesOf(o).paddingBackgroundColor;
  return typeof c === "string" && c.trim() !== "" ? c : DEFAULT_PADDING_COLOR;
}

/** Padding in steps of 5 px within ±100; the colour the clip shows is written with it. */
export function setClipPadding(doc: EditorDocument, id: number, value: number): EditorDocument {
  if (!Number.isFinite(value)) return doc;
  const px = stepped(value, PADDING_RANGE);
  return patchClip(doc, id, (o) => withStyles(o, { padding: `${px}px`, paddingBackgroundColor: readPaddingColor(o) }));
}

export function setPaddingColor(doc: EditorDocument, id: number, color: string): EditorDocument {
  return color.trim() === "" ? doc : patchClip(doc, id, (o) => withStyles(o, { paddingBackgroundColor: color }));
}

export function readVolume(o: Overlay): number {
  return clamp(finite(stylesOf(o).volume, 1), VOLUME_RANGE.min, VOLUME_RANGE.max);
}

export function setVolume(doc: EditorDocument, id: number, value: number): EditorDocument {
  if (!Number.isFinite(value)) return doc;
  return patchClip(doc, id, (o) => withStyles(o, { volume: stepped(value, VOLUME_RANGE) }));
}

export function readSpeed(o: Overlay): number {
  const s = finite(o.speed, 1);
  return stepped(s > 0 ? s : 1, SPEED_RANGE);
}

/** Speed in quarter steps from 0.25x to 1.75x, with the clip's new length (and linked clips'). */
export function setSpeed(doc: EditorDocument, id: number, value: number): EditorDocument {
  if (!Number.isFinite(value)) return doc;
  return setClipSpeed(doc, id, stepped(value, SPEED_RANGE));
}

export function readPlacement(o: Overlay): Placement {
  return o.mockup3DPlacement === "viewport" ? "viewport" : "screen";
}

export function setPlacement(doc: EditorDocument, id: number, placement: Placement): EditorDocument {
  return PLACEMENTS.some((p) => p.value === placement) ? patchClip(doc, id, (o) => ({ ...o, mockup3DPlacement: placement })) : doc;
}

/** Whether the document shows a 3D scene (where the placement applies). */
export const sceneEnabled = (doc: EditorDocument) => (doc.mockup3d as Json | undefined)?.enabled === true;

// Snap positions: the box keeps its size and lies flush with the canvas edges or centred.
export const SNAP_POSITIONS = [
  { name: "Top Left", x: 0, y: 0 }, { name: "Top Center", x: 0.5, y: 0 }, { name: "Top Right", x: 1, y: 0 },
  { name: "Center Left", x: 0, y: 0.5 }, { name: "Center", x: 0.5, y: 0.5 }, { name: "Center Right", x: 1, y: 0.5 },
  { name: "Bottom Left", x: 0, y: 1 }, { name: "Bottom Center", x: 0.5, y: 1 }, { name: "Bottom Right", x: 1, y: 1 },
] as const;
export type SnapName = (typeof SNAP_POSITIONS)[number]["name"] | "Fill Canvas";

/** Where a box goes for a snap position; "Fill Canvas" makes it the whole canvas. */
export function snapBox(o: Overlay, canvas: Size, name: SnapName): Partial<Overlay> | null {
  if (name === "Fill Canvas") return { left: 0, top: 0, width: canvas.width, height: canvas.height };
  const at = SNAP_POSITIONS.find((p) => p.name === name);
  if (!at) return null;
  const width = finite(o.width, canvas.width);
  const height = finite(o.height, canvas.height);
  return { left: Math.round((canvas.width - width) * at.x), top: Math.round((canvas.height - height) * at.y) };
}

export function snapClip(doc: EditorDocument, id: number, canvas: Size, name: SnapName): EditorDocument {
  return patchClip(doc, id, (o) => {
    const box = snapBox(o, canvas, name);
    return box ? ({ ...o, ...box } as Overlay) : o;
  });
}

// Crop: percentages of the box, as the crop handles on the preview write them.
export const CROP_ASPECTS = [
  { name: "16:9", ratio: 16 / 9 }, { name: "9:16", ratio: 9 / 16 }, { name: "1:1", ratio: 1 }, { name: "4:5", ratio: 4 / 5 },
  { name: "5:4", ratio: 5 / 4 }, { name: "4:3", ratio: 4 / 3 }, { name: "3:4", ratio: 3 / 4 }, { name: "21:9", ratio: 21 / 9 },
] as const;

const two = (v: number) => Math.round(v * 100) / 100;

/** The largest centred crop of the ratio (width / height) inside a box. */
export function aspectCrop(box: Size, ratio: number): Crop {
  const w = Math.max(1, box.width), h = Math.max(1, box.height);
  if (!(ratio > 0)) return { cropX: 0, cropY: 0, cropWidth: 100, cropHeight: 100 };
  if (w / h > ratio) {
    const cw = two(((ratio * h) / w) * 100);
    return { cropX: two((100 - cw) / 2), cropY: 0, cropWidth: cw, cropHeight: 100 };
  }
  const ch = two((w / ratio / h) * 100);
  return { cropX: 0, cropY: two((100 - ch) / 2), cropWidth: 100, cropHeight: ch };
}

export function clipCrop(o: Overlay): Crop {
  return readCrop(stylesOf(o));
}

/** A crop within the box: each side 0..100 %, at least 1 % wide and high. */
export function setCrop(doc: EditorDocument, id: number, crop: Crop): EditorDocument {
  const x = clamp(two(crop.cropX), 0, 99), y = clamp(two(crop.cropY), 0, 99);
  const c = { cropX: x, cropY: y, cropWidth: clamp(two(crop.cropWidth), 1, two(100 - x)), cropHeight: clamp(two(crop.cropHeight), 1, two(100 - y)) };
  return patchClip(doc, id, (o) => withStyles(o, { ...c, cropEnabled: true, clipPath: cropClipPath(c) }));
}

export function clearCrop(doc: EditorDocument, id: number): EditorDocument {
  return patchClip(doc, id, (o) => {
    const styles: Json = { ...stylesOf(o) };
    for (const key of ["cropEnabled", "cropX", "cropY", "cropWidth", "cropHeight", "clipPath"]) delete styles[key];
    return { ...o, styles };
  });
}

// Green-screen keying: the clip's `greenscreen` record with its defaults.
export interface KeyingValues {
  enabled: boolean;
  sensitivity: number;
  red: number;
  green: number;
  blue: number;
  smoothing: number;
  /** Percent 0..100 (stored as 0..1). */
  spill: number;
}

export const KEYING_RANGES = {
  sensitivity: { min: 0, max: 255, step: 5, label: "Sensitivity" },
  red: { min: 0, max: 255, step: 5, label: "Red threshold" },
  green: { min: 0, max: 255, step: 5, label: "Green minimum" },
  blue: { min: 0, max: 255, step: 5, label: "Blue threshold" },
  smoothing: { min: 0, max: 10, step: 1, label: "Edge smoothing" },
  spill: { min: 0, max: 100, step: 1, label: "Spill removal" },
} as const;

export function readKeying(o: Overlay): KeyingValues {
  const g = (o.greenscreen && typeof o.greenscreen === "object" ? o.greenscreen : {}) as Json;
  const t = (g.threshold && typeof g.threshold === "object" ? g.threshold : {}) as Json;
  return {
    enabled: g.enabled === true, sensitivity: finite(g.sensitivity, 100), red: finite(t.red, 100), green: finite(t.green, 100),
    blue: finite(t.blue, 100), smoothing: finite(g.smoothing, 0), spill: Math.round(finite(g.spill, 0) * 100),
  };
}

/** The clip's keying with one value changed (stepped and clamped), written in full. */
export function setKeying(doc: EditorDocument, id: number, patch: Partial<KeyingValues>): EditorDocument {
  if (Object.values(patch).some((v) => typeof v === "number" && !Number.isFinite(v))) return doc;
  return patchClip(doc, id, (o) => {
    const v = { ...readKeying(o), ...patch };
    for (const key of Object.keys(KEYING_RANGES) as (keyof typeof KEYING_RANGES)[]) v[key] = stepped(v[key], KEYING_RANGES[key]);
    return {
      ...o,
      greenscreen: {
        enabled: v.enabled, sensitivity: v.sensitivity, threshold: { red: v.red, green: v.green, blue: v.blue }, smoothing: v.smoothing,
        spill: Number((v.spill / 100).toFixed(2)),
      },
    };
  });
}
