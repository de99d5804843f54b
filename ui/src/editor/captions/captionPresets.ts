// Caption styles and boxes at a canvas size. The two text presets ("bold-subtitle",
// "editorial-card") place the box as canvas fractions and scale the font to the canvas; the other
// caption styles keep their own sizes in the "bold-subtitle" box.
import type { Size } from "../firstTimeline";
import { CAPTION_TEMPLATES } from "../captionRecord";

export type CaptionPresetId = "bold-subtitle" | "editorial-card";
export const DEFAULT_CAPTION_TEMPLATE: CaptionPresetId = "bold-subtitle";

interface PresetGeometry {
  /** Font size in px: round(clamp(base x min(width, height) / 720, min, max)). */
  font: { base: number; min: number; max: number };
  /** left, top, width, height as fractions of the canvas. */
  box: [number, number, number, number];
}

const GEOMETRY: Readonly<Record<CaptionPresetId, PresetGeometry>> = {
  "bold-subtitle": { font: { base: 52, min: 32, max: 96 }, box: [0.1, 0.67, 0.8, 0.23] },
  "editorial-card": { font: { base: 40, min: 28, max: 72 }, box: [0.07, 0.08, 0.66, 0.2] },
};

export const isCaptionPreset = (key: unknown): key is CaptionPresetId => key === "bold-subtitle" || key === "editorial-card";

/** A known caption style key, else the default. */
export const captionTemplateKey = (key: unknown): string => (typeof key === "string" && key in CAPTION_TEMPLATES ? key : DEFAULT_CAPTION_TEMPLATE);

/** The preset's font size in px on a canvas. */
export function presetFontSize(id: CaptionPresetId, canvas: Size): number {
  const { base, min, max } = GEOMETRY[id].font;
  return Math.round(Math.min(max, Math.max(min, (base * Math.min(canvas.width, canvas.height)) / 720)));
}

/** The box of a caption in `template`'s style, in canvas pixels. */
export function captionBox(template: string, canvas: Size): { left: number; top: number; width: number; height: number } {
  const [l, t, w, h] = GEOMETRY[isCaptionPreset(template) ? template : DEFAULT_CAPTION_TEMPLATE].box;
  return { left: Math.round(l * canvas.width), top: Math.round(t * canvas.height), width: Math.round(w * canvas.width), height: Math.round(h * canvas.height) };
}

/** The styles of caption style `template` on a canvas (a fresh object). */
export function captionStyles(template: string, canvas: Size): Record<string, unknown> {
  const key = captionTemplateKey(template);
  const { highlightStyle, ...rest } = CAPTION_TEMPLATES[key].styles;
  return { ...rest, ...(isCaptionPreset(key) ? { fontSize: `${presetFontSize(key, canvas)}px` } : {}), highlightStyle: { ...highlightStyle } };
}
