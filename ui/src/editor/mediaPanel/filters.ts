// The CSS filter of a media clip as the panel sees it: one of the named presets, optionally
// followed by a "brightness(<n>%)" term of the Brightness control, else "Custom".

export interface FilterPreset {
  name: string;
  /** The CSS filter text; "" for no filter. */
  css: string;
}

export const FILTER_PRESETS: readonly FilterPreset[] = [
  { name: "None", css: "" },
  { name: "Vintage", css: "sepia(0.8) contrast(1.2) brightness(1.1) saturate(0.8)" },
  { name: "Film Noir", css: "grayscale(1) contrast(1.3) brightness(0.9)" },
  { name: "Retro", css: "contrast(1.4) saturate(1.8) hue-rotate(10deg) brightness(1.1)" },
  { name: "Cool", css: "hue-rotate(180deg) saturate(1.2) brightness(1.05)" },
  { name: "Warm", css: "hue-rotate(30deg) saturate(1.3) brightness(1.1) contrast(1.1)" },
  { name: "Dramatic", css: "contrast(1.5) brightness(0.9) saturate(1.4) drop-shadow(2px 2px 4px rgba(0,0,0,0.3))" },
  { name: "Soft", css: "brightness(1.1) contrast(0.9) saturate(0.9) blur(0.5px)" },
  { name: "Vibrant", css: "saturate(1.6) contrast(1.2) brightness(1.05)" },
  { name: "Faded", css: "brightness(1.2) contrast(0.8) saturate(0.7) opacity(0.9)" },
];

export const CUSTOM_FILTER = "Custom";

/** Brightness control range in percent; 100 leaves the picture as it is. */
export const BRIGHTNESS_RANGE = { min: 0, max: 200, step: 5 };

const PERCENT_TERM = /(^|\s)brightness\(\s*(-?\d+(?:\.\d+)?)%\s*\)/;
const PERCENT_TERMS = /(^|\s)brightness\(\s*-?\d+(?:\.\d+)?%\s*\)/g;

const normalise = (text: string) => text.trim().replace(/\s+/g, " ");
const isEmpty = (text: string) => text === "" || text === "none";

/** The stored filter text ("none" when absent). */
export function readFilter(value: unknown): string {
  return typeof value === "string" && value.trim() !== "" ? value.trim() : "none";
}

/** The filter without its "brightness(<n>%)" terms. */
function withoutPercentBrightness(filter: string): string {
  return normalise(filter.replace(PERCENT_TERMS, " "));
}

/** The percent of the filter's "brightness(<n>%)" term; 100 without one. */
export function brightnessOf(filter: string): number {
  const match = PERCENT_TERM.exec(filter);
  return match ? Number(match[2]) : 100;
}

const join = (...parts: string[]) => {
  const text = normalise(parts.filter((p) => !isEmpty(p)).join(" "));
  return text === "" ? "none" : text;
};

/** The filter with its brightness term set to `percent` (none at 100). */
export function setBrightness(filter: string, percent: number): string {
  const rest = withoutPercentBrightness(readFilter(filter));
  const p = Math.round(Math.min(BRIGHTNESS_RANGE.max, Math.max(BRIGHTNESS_RANGE.min, percent)));
  return join(rest, p === 100 ? "" : `brightness(${p}%)`);
}

/** The preset the filter shows as, a kept brightness term aside; "Custom" when none matches. */
export function filterPresetName(filter: string): string {
  const rest = withoutPercentBrightness(readFilter(filter));
  const found = FILTER_PRESETS.find((p) => (isEmpty(p.css) ? isEmpty(rest) : normalise(p.css) === rest));
  return found ? found.name : CUSTOM_FILTER;
}

/**
 * The filter after choosing a preset: its text, followed by the current "brightness(<n>%)" term
 * when the preset has no brightness of its own.
 */
export function applyFilterPreset(filter: string, name: string): string {
  const preset = FILTER_PRESETS.find((p) => p.name === name);
  if (!preset) return readFilter(filter);
  const match = PERCENT_TERM.exec(readFilter(filter));
  const keep = match && !/brightness\(/.test(preset.css) ? `brightness(${match[2]}%)` : "";
  return join(preset.css, keep);
}
