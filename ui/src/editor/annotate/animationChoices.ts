// The enter and exit choices an item's animation is picked from: the effect keys with their labels,
// the quick presets, and which preset (if any) a stored animation record is.
import { PRESETS, TEXT_PRESETS } from "../composition/animationPresets";
import { readAnimation, type AnimationDirection, type AnimationRecord, type AnimationUnit } from "../composition/animations";

/** Every effect key an item's enter or exit may name, in the chooser's order ("none" aside). */
export const EFFECT_KEYS: readonly string[] = [
  "fade", "slide-right", "scale", "bounce", "flip", "zoom-blur", "slide-up", "snap-rotate", "glitch", "swipe-reveal",
  "float-in", "spin", "slide-down", "slide-left", "diagonal-slide", "wobble", "flip-y", "pulse", "drop", "squeeze",
  "roll", "swing", "expand-vertical", "expand-horizontal", "twist", "blur", "spiral", "shake", "curtain", "fold",
  "zigzag", "elastic", "slingshot", "rotate-in", "skew", "peek", "vortex", "soft-reveal", "spring-rise", "typing", "explode",
];

/** Label and description of an effect key from the preset tables; keys without a preset read by name. */
export function effectLabel(key: string): { label: string; description: string } {
  if (key === "none") return { label: "None", description: "No animation" };
  const preset = PRESETS[key] ?? TEXT_PRESETS[key];
  if (preset) return { label: preset.label, description: preset.description };
  return { label: key.charAt(0).toUpperCase() + key.slice(1), description: "" };
}

/** Options of the Enter and Exit selects: "none" first, labels made unique with the key where two share one. */
export const EFFECT_OPTIONS: ReadonlyArray<{ key: string; label: string; description: string }> = (() => {
  const keys = ["none", ...EFFECT_KEYS];
  const counts = new Map<string, number>();
  for (const k of keys) counts.set(effectLabel(k).label, (counts.get(effectLabel(k).label) ?? 0) + 1);
  return keys.map((key) => {
    const { label, description } = effectLabel(key);
    return { key, label: (counts.get(label) ?? 0) > 1 ? `${label} (${key})` : label, description };
  });
})();

export const UNIT_OPTIONS: ReadonlyArray<readonly [AnimationUnit, string]> = [["layer", "Whole layer"], ["word", "Word by word"], ["character", "Character by character"]];
export const DIRECTION_OPTIONS: ReadonlyArray<readonly [AnimationDirection, string]> = [["forward", "Forward"], ["reverse", "Reverse"], ["center", "From center"]];

/** Frame ranges of the custom editor's numbers. */
export const ANIMATION_RANGES = {
  enterDelayInFrames: { min: 0, max: 300, step: 1 },
  enterDurationInFrames: { min: 1, max: 120, step: 1 },
  exitDurationInFrames: { min: 1, max: 120, step: 1 },
  staggerFrames: { min: 0, max: 30, step: 1 },
} as const;

export const DEFAULT_ANIMATION: AnimationRecord = {
  enter: "none", exit: "none", enterDelayInFrames: 0, enterDurationInFrames: 15, exitDurationInFrames: 15,
  staggerFrames: 0, unit: "layer", direction: "forward",
};

export type AnimationPresetName = "None" | "Fade" | "Rise" | "Type On";

export interface AnimationPresetChoice {
  name: AnimationPresetName;
  description: string;
  record: AnimationRecord;
}

/** The quick presets; "Custom" is any other record. */
export const ANIMATION_PRESETS: readonly AnimationPresetChoice[] = [
  { name: "None", description: "No animation", record: DEFAULT_ANIMATION },
  { name: "Fade", description: "Fade in and out", record: { ...DEFAULT_ANIMATION, enter: "fade", exit: "fade" } },
  { name: "Rise", description: "Rise into place, fade out", record: { ...DEFAULT_ANIMATION, enter: "spring-rise", exit: "fade" } },
  {
    name: "Type On", description: "Revealed character by character",
    record: { ...DEFAULT_ANIMATION, enter: "typing", unit: "character", enterDurationInFrames: 1, staggerFrames: 2 },
  },
];

const sameRecord = (a: AnimationRecord, b: AnimationRecord) => (Object.keys(a) as Array<keyof AnimationRecord>).every((k) => a[k] === b[k]);

/** The stored animation with its defaults; an item without one has none. */
export function currentAnimation(value: unknown): AnimationRecord {
  return readAnimation(value) ?? DEFAULT_ANIMATION;
}

/** The quick preset a stored animation is exactly; null shows as "Custom". */
export function presetOf(value: unknown): AnimationPresetName | null {
  const record = currentAnimation(value);
  return ANIMATION_PRESETS.find((p) => sameRecord(p.record, record))?.name ?? null;
}
