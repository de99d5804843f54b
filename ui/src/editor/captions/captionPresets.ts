// The looks of the two text presets a caption item can be made from, at a canvas size: the box
// as canvas fractions and the caption styles with the font size scaled to the canvas.
import type { Size } from "../firstTimeline";
import type { CaptionStyles } from "../captionRecord";

export type CaptionPresetId = "bold-subtitle" | "editorial-card";

interface PresetLook {
  /** Font size in px: round(clamp(base x min(width, height) / 720, min, max)). */
  font: { base: number; min: number; max: number };
  /** left, top, width, height as fractions of the canvas. */
  box: [number, number, number, number];
  styles: Omit<CaptionStyles, "fontSize">;
}

const LOOKS: Readonly<Record<CaptionPresetId, PresetLook>> = {
  "bold-subtitle": {
    font: { base: 52, min: 32, max: 96 },
    box: [0.1, 0.67, 0.8, 0.23],
    styles: {
      fontFamily: "Montserrat, sans-serif", fontWeight: 700, color: "#ffffff", textAlign: "center", textOutlineColor: "#111111", textOutlineWidth: 3,
      textShadow: "0 3px 10px rgba(0, 0, 0, 0.45)", padding: "8px 12px", lineHeight: 1.08, letterSpacing: "-0.02em",
      highlightStyle: { color: "#FFD84D", scale: 1.02 },
    },
  },
  "editorial-card": {
    font: { base: 40, min: 28, max: 72 },
    box: [0.07, 0.08, 0.66, 0.2],
    styles: {
      fontFamily: "Inter, sans-serif", fontWeight: 400, color: "#ffffff", textAlign: "left", backgroundColor: "rgba(15, 18, 25, 0.78)",
      padding: "14px 20px", borderRadius: "14px", boxShadow: "0 10px 30px rgba(0, 0, 0, 0.24)", textShadow: "0 2px 12px rgba(0, 0, 0, 0.45)",
      lineHeight: 1.2, letterSpacing: "-0.01em",
      highlightStyle: { color: "#FFD84D", scale: 1.02 },
    },
  },
};

export const isCaptionPreset = (key: unknown): key is CaptionPresetId => key === "bold-subtitle" || key === "editorial-card";

/** The preset's font size in px on a canvas. */
export function presetFontSize(id: CaptionPresetId, canvas: Size): number {
  const { base, min, max } = LOOKS[id].font;
  return Math.round(Math.min(max, Math.max(min, (base * Math.min(canvas.width, canvas.height)) / 720)));
}

/** The item's box in canvas pixels. */
export function presetBox(id: CaptionPresetId, canvas: Size): { left: number; top: number; width: number; height: number } {
  const [l, t, w, h] = LOOKS[id].box;
  return { left: Math.round(l * canvas.width), top: Math.round(t * canvas.height), width: Math.round(w * canvas.width), height: Math.round(h * canvas.height) };
}

/** The caption styles of the preset on a canvas (a fresh object). */
export function presetCaptionStyles(id: CaptionPresetId, canvas: Size): Record<string, unknown> {
  const { highlightStyle, ...rest } = LOOKS[id].styles;
  return { ...rest, fontSize: `${presetFontSize(id, canvas)}px`, highlightStyle: { ...highlightStyle } };
}
