// Text presets of text annotations and caption items: geometry as fractions of the canvas, a font
// size that follows the canvas's shorter side, and the look; re-applied when the canvas changes.
import type { Size } from "../firstTimeline";
import type { Json, Overlay } from "../document/savedState";

// The look of caption items, shared by the caption record and the presets.
export interface HighlightStyle {
  backgroundColor?: string;
  color?: string;
  scale?: number;
  fontWeight?: number | string;
  textShadow?: string;
  padding?: string;
  borderRadius?: string;
  background?: string;
  border?: string;
  backdropFilter?: string;
}

export interface CaptionStyles {
  fontFamily: string;
  fontSize: string;
  lineHeight: number;
  textAlign: "left" | "center" | "right";
  color: string;
  backgroundColor?: string;
  padding?: string;
  borderRadius?: string;
  fontWeight: number;
  letterSpacing?: string;
  textShadow?: string;
  boxShadow?: string;
  /** Outline drawn around each word's glyphs; width in px. */
  textOutlineColor?: string;
  textOutlineWidth?: number;
  highlightStyle: HighlightStyle;
}

export type TextPresetId = "bold-subtitle" | "editorial-card";

export interface TextPreset {
  id: TextPresetId;
  name: string;
  description: string;
  /** Font size in pixels on a canvas whose shorter side is 720, and its bounds. */
  font: { base: number; min: number; max: number };
  /** The box as fractions (0..1) of the canvas width (left, width) and height (top, height). */
  geometry: { left: number; top: number; width: number; height: number };
  /** Styles of the text, less the font size. */
  look: {
    fontFamily: string;
    fontWeight: number;
    color: string;
    textAlign: "left" | "center" | "right";
    textOutlineColor?: string;
    textOutlineWidth?: number;
    textShadow: string;
    backgroundColor?: string;
    padding: string;
    borderRadius?: string;
    boxShadow?: string;
    lineHeight: number;
    letterSpacing: string;
  };
  /** How captions made from the preset mark the spoken word. */
  highlight: HighlightStyle;
}

export const DEFAULT_TEXT_PRESET: TextPresetId = "bold-subtitle";

/** The presets in the panel's order. */
export const TEXT_PRESET_LIST: readonly TextPreset[] = [
  {
    id: "bold-subtitle",
    name: "Bold Subtitle",
    description: "Centered, outlined text for fast, readable narration",
    font: { base: 52, min: 32, max: 96 },
    geometry: { left: 0.1, top: 0.67, width: 0.8, height: 0.23 },
    look: {
      fontFamily: "Montserrat, sans-serif", fontWeight: 700, color: "#ffffff", textAlign: "center",
      textOutlineColor: "#111111", textOutlineWidth: 3, textShadow: "0 3px 10px rgba(0, 0, 0, 0.45)",
      padding: "8px 12px", lineHeight: 1.08, letterSpacing: "-0.02em",
    },
    highlight: { color: "#FFD84D", scale: 1.02 },
  },
  {
    id: "editorial-card",
    name: "Editorial Card",
    description: "Compact upper-corner text on a quiet translucent card",
    font: { base: 40, min: 28, max: 72 },
    geometry: { left: 0.07, top: 0.08, width: 0.66, height: 0.2 },
    look: {
      fontFamily: "Inter, sans-serif", fontWeight: 400, color: "#ffffff", textAlign: "left",
      backgroundColor: "rgba(15, 18, 25, 0.78)", padding: "14px 20px", borderRadius: "14px",
      boxShadow: "0 10px 30px rgba(0, 0, 0, 0.24)", textShadow: "0 2px 12px rgba(0, 0, 0, 0.45)",
      lineHeight: 1.2, letterSpacing: "-0.01em",
    },
    // The card has no highlight of its own: the spoken word is only set heavier.
    highlight: { fontWeight: 600 },
  },
];

export function isTextPresetId(value: unknown): value is TextPresetId {
  return TEXT_PRESET_LIST.some((p) => p.id === value);
}

/** A preset by id; null for anything else. */
export function textPreset(id: unknown): TextPreset | null {
  return TEXT_PRESET_LIST.find((p) => p.id === id) ?? null;
}

/** Font size in pixels: round(clamp(base x min(width, height)/720, min, max)). */
export function presetFontSize(preset: TextPreset, canvas: Size): number {
  const raw = (preset.font.base * Math.min(canvas.width, canvas.height)) / 720;
  return Math.round(Math.min(preset.font.max, Math.max(preset.font.min, raw)));
}

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** The preset's box on a canvas, in whole composition pixels. */
export function presetBox(preset: TextPreset, canvas: Size): Box {
  const g = preset.geometry;
  return {
    left: Math.round(g.left * canvas.width), top: Math.round(g.top * canvas.height),
    width: Math.round(g.width * canvas.width), height: Math.round(g.height * canvas.height),
  };
}

/** The styles a text annotation takes from the preset on a canvas. */
export function presetShapeStyles(preset: TextPreset, canvas: Size): Json {
  const look: Json = { textOutlineColor: "#000000", textOutlineWidth: 0, ...preset.look };
  for (const key of Object.keys(look)) if (look[key] === undefined) delete look[key];
  return { ...look, fontSize: `${presetFontSize(preset, canvas)}px` };
}

/** The caption styles a caption item takes from the preset on a canvas. */
export function presetCaptionStyles(preset: TextPreset, canvas: Size): CaptionStyles {
  const l = preset.look;
  const styles: CaptionStyles = {
    fontFamily: l.fontFamily, fontSize: `${presetFontSize(preset, canvas)}px`, lineHeight: l.lineHeight, textAlign: l.textAlign,
    color: l.color, fontWeight: l.fontWeight, padding: l.padding, letterSpacing: l.letterSpacing, textShadow: l.textShadow,
    highlightStyle: { ...preset.highlight },
  };
  if (l.backgroundColor) styles.backgroundColor = l.backgroundColor;
  if (l.borderRadius) styles.borderRadius = l.borderRadius;
  return styles;
}

/** Box, styles and preset id of a text annotation made from the preset. */
export function presetShapeLayout(preset: TextPreset, canvas: Size): Box & { textPresetId: TextPresetId; styles: Json } {
  return { ...presetBox(preset, canvas), textPresetId: preset.id, styles: presetShapeStyles(preset, canvas) };
}

/** Box, template, preset id and styles of a caption item made from the preset. */
export function presetCaptionLayout(preset: TextPreset, canvas: Size): Box & { template: TextPresetId; textPresetId: TextPresetId; styles: CaptionStyles } {
  return { ...presetBox(preset, canvas), template: preset.id, textPresetId: preset.id, styles: presetCaptionStyles(preset, canvas) };
}

const isPresetItem = (o: Overlay) => o.type === "caption" || (o.type === "shape" && o.shapeType === "text");

/**
 * The geometry and font size an item made from a preset takes on a canvas (its other styles stay
 * as the user left them); null for items not made from a preset. Fits canvasLayout's re-layout hook.
 */
export function presetGeometry(overlay: Overlay, canvas: Size): Partial<Overlay> | null {
  const preset = isPresetItem(overlay) ? textPreset(overlay.textPresetId) : null;
  if (!preset || !(canvas.width > 0 && canvas.height > 0)) return null;
  const styles = overlay.styles && typeof overlay.styles === "object" && !Array.isArray(overlay.styles) ? (overlay.styles as Json) : {};
  return { ...presetBox(preset, canvas), styles: { ...styles, fontSize: `${presetFontSize(preset, canvas)}px` } };
}

/** A text annotation given a preset (its box, look and size on the canvas) or freed of one (null keeps its look). */
export function withTextPreset(overlay: Overlay, id: TextPresetId | null, canvas: Size): Overlay {
  const styles = overlay.styles && typeof overlay.styles === "object" && !Array.isArray(overlay.styles) ? (overlay.styles as Json) : {};
  if (id === null) {
    const { textPresetId: _dropped, ...rest } = overlay;
    return rest as Overlay;
  }
  const preset = textPreset(id);
  if (!preset) return overlay;
  // Keys another preset may have set (a card's background) do not outlive a change of preset.
  const kept = { ...styles };
  for (const p of TEXT_PRESET_LIST) for (const key of Object.keys(p.look)) delete kept[key];
  const layout = presetShapeLayout(preset, canvas);
  return { ...overlay, ...layout, styles: { ...kept, ...layout.styles } };
}
