// Shadow presets of media and camera clips, and the custom shadow builder's text.
import { DEFAULT_MEDIA_SHADOW } from "../document/savedState";

export interface ShadowPreset {
  name: string;
  value: string;
}

export const MEDIA_SHADOWS: readonly ShadowPreset[] = [
  { name: "None", value: "none" },
  { name: "Subtle", value: "0 12px 30px rgba(0, 0, 0, 0.2)" },
  { name: "macOS", value: DEFAULT_MEDIA_SHADOW },
];

export const CAMERA_SHADOWS: readonly ShadowPreset[] = [
  { name: "None", value: "none" },
  { name: "Subtle", value: "0 4px 12px rgba(0, 0, 0, 0.25)" },
  { name: "Soft", value: "0 10px 30px rgba(0, 0, 0, 0.35)" },
  { name: "Hard", value: "0 12px 24px rgba(0, 0, 0, 0.55)" },
  { name: "Glow", value: "0 0 40px rgba(255, 255, 255, 0.35)" },
];

/** A custom shadow: offsets, blur and spread in pixels, opacity in percent. */
export interface CustomShadow {
  x: number;
  y: number;
  blur: number;
  spread: number;
  opacity: number;
}

export const SHADOW_RANGES: Record<keyof CustomShadow, { label: string; min: number; max: number; step: number }> = {
  x: { label: "Offset X", min: -80, max: 80, step: 1 },
  y: { label: "Offset Y", min: -80, max: 120, step: 1 },
  blur: { label: "Blur", min: 0, max: 200, step: 1 },
  spread: { label: "Spread", min: -40, max: 80, step: 1 },
  opacity: { label: "Opacity", min: 0, max: 100, step: 1 },
};

const clamp = (v: number, min: number, max: number) => Math.min(max, Math.max(min, v));

export function buildShadow(s: CustomShadow): string {
  const r = SHADOW_RANGES;
  const px = (k: keyof CustomShadow) => clamp(Math.round(s[k]), r[k].min, r[k].max);
  const alpha = Math.round(clamp(s.opacity, 0, 100)) / 100;
  return `${px("x")}px ${px("y")}px ${px("blur")}px ${px("spread")}px rgba(0, 0, 0, ${alpha})`;
}

/** The builder's values for a shadow text: its first shadow, or a neutral start when unreadable. */
export function readShadow(text: string): CustomShadow {
  const first = text.split(/,(?![^(]*\))/)[0] ?? "";
  const lengths = [...first.matchAll(/(-?\d*\.?\d+)(px)?(?![^(]*\))/g)].map((m) => Number(m[1]));
  const alpha = first.match(/rgba\([^)]*,\s*([\d.]+)\s*\)/);
  if (text.trim() === "none" || lengths.length < 2) return { x: 0, y: 12, blur: 30, spread: 0, opacity: 20 };
  return { x: lengths[0], y: lengths[1], blur: lengths[2] ?? 0, spread: lengths[3] ?? 0, opacity: alpha ? Math.round(Number(alpha[1]) * 100) : 100 };
}

/** The preset a shadow text is, else "Custom". */
export function shadowPresetName(value: string, presets: readonly ShadowPreset[]): string {
  return presets.find((p) => p.value === value)?.name ?? "Custom";
}
