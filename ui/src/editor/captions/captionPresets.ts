// A caption item's box and styles for a caption style at a canvas size. The two text presets
// ("bold-subtitle", "editorial-card") bring their box, their look with the font scaled to the
// canvas and their id, so aspect changes re-apply them; the other styles keep their own sizes in
// the default preset's box.
import { CAPTION_TEMPLATES } from "../text/captionRecord";
import type { Size } from "../firstTimeline";
import type { Json } from "../document/savedState";
import { DEFAULT_TEXT_PRESET, presetBox, presetCaptionStyles, textPreset, type TextPreset, type TextPresetId } from "../text/textPresets";

export const DEFAULT_CAPTION_TEMPLATE: TextPresetId = DEFAULT_TEXT_PRESET;

/** A known caption style key, else the default. */
export const captionTemplateKey = (key: unknown): string => (typeof key === "string" && key in CAPTION_TEMPLATES ? key : DEFAULT_CAPTION_TEMPLATE);

/** The preset's caption styles with the outline and card shadow its look has. */
export function presetCaptionLook(preset: TextPreset, canvas: Size): Json {
  const { textOutlineColor, textOutlineWidth, boxShadow } = preset.look;
  return {
    ...presetCaptionStyles(preset, canvas),
    ...(textOutlineWidth ? { textOutlineColor, textOutlineWidth } : {}),
    ...(boxShadow ? { boxShadow } : {}),
  } as Json;
}

export interface CaptionLayout {
  left: number;
  top: number;
  width: number;
  height: number;
  template: string;
  /** Set for the two text presets only. */
  textPresetId?: TextPresetId;
  styles: Json;
}

/** Box, template, preset id and styles of a caption in style `template` on a canvas. */
export function captionLayout(template: unknown, canvas: Size): CaptionLayout {
  const key = captionTemplateKey(template);
  const preset = textPreset(key);
  if (preset) return { ...presetBox(preset, canvas), template: key, textPresetId: preset.id, styles: presetCaptionLook(preset, canvas) };
  const { highlightStyle, ...rest } = CAPTION_TEMPLATES[key].styles;
  return { ...presetBox(textPreset(DEFAULT_CAPTION_TEMPLATE)!, canvas), template: key, styles: { ...rest, highlightStyle: { ...highlightStyle } } as Json };
}
