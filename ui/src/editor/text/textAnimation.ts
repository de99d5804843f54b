// The text layer's enter and exit rule: over the last 30 frames the exit preset (or nothing), the
// enter preset before, both from the text layer's own table, and the typing reveal.
import { keyStyle, readAnimation, type AnimationStyle } from "../composition/animations";
import { TEXT_PRESETS } from "../composition/animationPresets";

export const TEXT_EXIT_FRAMES = 30;

export interface TextAnimationState {
  style: AnimationStyle | null;
  /** Characters shown by the "typing" reveal; null shows the whole text. */
  typed: number | null;
}

const clamp = (v: number) => Math.max(0, Math.min(1, v));

/** The animation of a text layer at frame `n` of its `length` frames, for a text of `characters`. */
export function textAnimationAt(animation: unknown, n: number, length: number, characters: number): TextAnimationState {
  const record = readAnimation(animation);
  if (!record) return { style: null, typed: null };
  const L = Math.max(1, length);
  if (n >= L - TEXT_EXIT_FRAMES) {
    if (record.exit === "none") return { style: null, typed: null };
    const start = Math.max(0, L - record.exitDurationInFrames);
    return { style: keyStyle(record.exit, "exit", clamp((n - start) / record.exitDurationInFrames), TEXT_PRESETS), typed: null };
  }
  if (record.enter === "none") return { style: null, typed: null };
  if (record.enter === "typing") return { style: null, typed: Math.min(characters, Math.floor(Math.max(0, n) * 0.25)) };
  const p = clamp((n - record.enterDelayInFrames) / record.enterDurationInFrames);
  return { style: keyStyle(record.enter, "enter", p, TEXT_PRESETS), typed: null };
}
