// The volume of a sound overlay at a frame: its own volume times its fade-in and fade-out ramps.

export interface SoundVolumeInput {
  /** Frame counted from the sound's start. */
  frame: number;
  /** The sound's length in frames. */
  durationInFrames: number;
  fps: number;
  /** `styles.volume`, default 1. */
  volume?: unknown;
  /** `styles.fadeIn` and `styles.fadeOut` in seconds. */
  fadeIn?: unknown;
  fadeOut?: unknown;
}

const seconds = (v: unknown) => (typeof v === "number" && Number.isFinite(v) && v > 0 ? v : 0);

/** 0..1 (or the overlay's own volume above 1, unchanged). */
export function soundVolumeAt(input: SoundVolumeInput): number {
  const own = typeof input.volume === "number" && Number.isFinite(input.volume) ? Math.max(0, input.volume) : 1;
  let gain = own;
  const inFrames = seconds(input.fadeIn) * input.fps;
  if (inFrames > 0) gain *= Math.min(1, Math.max(0, input.frame / inFrames));
  const outFrames = seconds(input.fadeOut) * input.fps;
  if (outFrames > 0) gain *= Math.min(1, Math.max(0, (input.durationInFrames - input.frame) / outFrames));
  return gain;
}

/** Seconds into the file where the sound starts: startFromSound + syncOffsetMs / 1000, at least 0. */
export function soundStartSeconds(startFromSound: unknown, syncOffsetMs: unknown): number {
  const s = typeof startFromSound === "number" && Number.isFinite(startFromSound) ? startFromSound : 0;
  const o = typeof syncOffsetMs === "number" && Number.isFinite(syncOffsetMs) ? syncOffsetMs : 0;
  return Math.max(0, s + o / 1000);
}
