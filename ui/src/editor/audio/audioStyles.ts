// Edits of a sound clip's styles from the Audio panel: volume, mute, fades and chain sliders.
import { snapToRange } from "../controls/ValueControl";
import { VOICE_RANGES, voiceSettingsOf, type VoiceKey } from "./voicePresets";

/** Keys never taken from stored styles or settings. */
const UNSAFE_KEYS = new Set(["__proto__", "constructor", "prototype"]);

/** A plain copy of a stored record without the keys that would reach an object's prototype. */
export function safeRecord(value: unknown): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  if (!value || typeof value !== "object" || Array.isArray(value)) return out;
  for (const key of Object.keys(value)) {
    if (!UNSAFE_KEYS.has(key)) out[key] = (value as Record<string, unknown>)[key];
  }
  return out;
}

export const VOLUME_STEP = 0.1;

const finite = (v: unknown, fallback: number) => (typeof v === "number" && Number.isFinite(v) ? v : fallback);

export function setVolume(styles: Record<string, unknown>, volume: number): Record<string, unknown> {
  return { ...styles, volume: snapToRange(finite(volume, 1), { min: 0, max: 1, step: VOLUME_STEP }) };
}

/** Mute sets the volume to 0; unmuting a silent clip brings it back to full volume. */
export function toggleMute(styles: Record<string, unknown>): Record<string, unknown> {
  return { ...styles, volume: finite(styles.volume, 1) > 0 ? 0 : 1 };
}

/** The clip's length in seconds. */
export function clipSeconds(durationInFrames: number, fps: number): number {
  return fps > 0 && durationInFrames > 0 ? durationInFrames / fps : 0;
}

/**
 * Sets one fade (seconds) and keeps both together within the clip: the edited fade is clamped to
 * the clip, and the other one shortened to what is left.
 */
export function setFade(styles: Record<string, unknown>, which: "fadeIn" | "fadeOut", seconds: number, clipLength: number): Record<string, unknown> {
  const other = which === "fadeIn" ? "fadeOut" : "fadeIn";
  const value = Math.min(Math.max(0, finite(seconds, 0)), clipLength);
  const rest = Math.min(Math.max(0, finite(styles[other], 0)), clipLength - value);
  return { ...styles, [which]: Number(value.toFixed(6)), [other]: Number(rest.toFixed(6)) };
}

/** A chain slider's edit: the value snapped into its range; the clip keeps its preset's other values but no longer names it. */
export function setVoiceParameter(styles: Record<string, unknown>, key: VoiceKey, value: number): Record<string, unknown> {
  const [min, max, step] = VOICE_RANGES[key];
  const { effectPreset: _dropped, ...rest } = styles;
  return { ...rest, ...voiceSettingsOf(styles), [key]: snapToRange(finite(value, min), { min, max, step }) };
}
