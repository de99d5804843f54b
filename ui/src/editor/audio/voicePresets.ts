// Voice style presets and the chain parameters of a sound clip's styles: neutral values, ranges,
// the offered presets and the settings a clip plays with (its styles merged over its preset).

export interface VoiceSettings {
  /** dB, -12..12. */
  bass: number;
  treble: number;
  presence: number;
  /** 0..100. */
  compression: number;
  /** Linear factor, 0.5..2. */
  outputGain: number;
  /** dB, -24..0 (0 = limiter off). */
  maxPeakDb: number;
  /** 0..100. */
  noiseGate: number;
  /** Hz, 0..300 (0 = off). */
  highPassFreq: number;
  /** Hz, 0..20000 (0 = off). */
  lowPassFreq: number;
  /** 0..100 each. */
  drive: number;
  deEsser: number;
  vocalRichness: number;
}

export type VoiceKey = keyof VoiceSettings;

export const VOICE_KEYS: readonly VoiceKey[] = [
  "bass", "treble", "presence", "compression", "outputGain", "maxPeakDb", "noiseGate", "highPassFreq", "lowPassFreq", "drive", "deEsser", "vocalRichness",
];

export const NEUTRAL_VOICE: Readonly<VoiceSettings> = Object.freeze({
  bass: 0, treble: 0, presence: 0, compression: 0, outputGain: 1, maxPeakDb: 0, noiseGate: 0, highPassFreq: 0, lowPassFreq: 0, drive: 0, deEsser: 0, vocalRichness: 0,
});

/** [min, max, step] of each parameter's slider. */
export const VOICE_RANGES: Readonly<Record<VoiceKey, readonly [number, number, number]>> = {
  bass: [-12, 12, 0.5], treble: [-12, 12, 0.5], presence: [-12, 12, 0.5], compression: [0, 100, 1], outputGain: [0.5, 2, 0.01],
  maxPeakDb: [-24, 0, 0.5], noiseGate: [0, 100, 1], highPassFreq: [0, 300, 5], lowPassFreq: [0, 20000, 100], drive: [0, 100, 1],
  deEsser: [0, 100, 1], vocalRichness: [0, 100, 1],
};

export interface VoicePreset {
  value: string;
  label: string;
  note: string;
  settings: Readonly<VoiceSettings>;
}

// bass, treble, presence, compression, output gain, max peak, gate, high-pass, low-pass, drive, de-esser, richness
type Row = [number, number, number, number, number, number, number, number, number, number, number, number];

function fromRow(row: Row): Readonly<VoiceSettings> {
  const out = {} as VoiceSettings;
  VOICE_KEYS.forEach((key, i) => (out[key] = row[i]));
  return Object.freeze(out);
}

const preset = (value: string, label: string, note: string, settings: Readonly<VoiceSettings>): VoicePreset => ({ value, label, note, settings });

/** The twelve presets the Audio panel offers, in order. */
export const VOICE_PRESETS: readonly VoicePreset[] = [
  preset("original", "Original", "no style", NEUTRAL_VOICE),
  preset("natural", "Natural", "light leveling", Object.freeze({ ...NEUTRAL_VOICE, highPassFreq: 70, compression: 10, maxPeakDb: -1 })),
  preset("podcast", "Podcast", "warm, present", fromRow([1.5, 1.5, 3.5, 38, 1.08, -1, 0, 85, 0, 8, 24, 32])),
  preset("compressedMic", "Compressed Mic", "upfront", fromRow([0, 1.5, 4.5, 62, 1.08, -1.5, 0, 95, 0, 10, 34, 18])),
  preset("broadcast", "Broadcast", "polished", fromRow([2.5, 1, 4, 54, 1.1, -1, 0, 90, 14000, 14, 30, 38])),
  preset("radio", "Radio", "colored", fromRow([-1, 1, 6, 68, 1.1, -1.5, 0, 135, 8500, 26, 38, 18])),
  preset("telephone", "Telephone", "narrow band", fromRow([-6, -5, 7, 60, 1.08, -2, 0, 300, 3400, 18, 18, 0])),
  preset("warm", "Warm", "soft low end", fromRow([5, -3, 0, 20, 1.04, -1, 0, 45, 0, 6, 6, 25])),
  preset("warmStudio", "Warm Studio", "smooth", fromRow([3.5, -1, 1.5, 28, 1.06, -1, 0, 75, 16000, 8, 14, 36])),
  preset("brightTutorial", "Bright Tutorial", "clear", fromRow([-2.5, 3.5, 5, 30, 1.06, -1, 0, 95, 0, 4, 38, 12])),
  preset("condenser", "Condenser", "airy", fromRow([-1, 4, 2, 22, 1.08, -1, 0, 85, 0, 4, 32, 42])),
  preset("lofiRadio", "Lo-fi Radio", "gritty", fromRow([-2, -3, 5, 70, 1.08, -2, 0, 180, 5200, 38, 20, 6])),
];

/** Read from stored clips but not offered. */
const HIDDEN_PRESETS: readonly VoicePreset[] = [preset("bright", "Bright", "", fromRow([-3, 6, 4, 14, 1.03, -1, 0, 70, 0, 0, 35, 0]))];

/** The preset a stored `effectPreset` names, or null ("__proto__" and other non-preset names included). */
export function findVoicePreset(value: unknown): VoicePreset | null {
  if (typeof value !== "string") return null;
  return VOICE_PRESETS.find((p) => p.value === value) ?? HIDDEN_PRESETS.find((p) => p.value === value) ?? null;
}

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

/** The settings a clip plays with: its own finite styles over its preset's, over neutral. */
export function voiceSettingsOf(styles: unknown): VoiceSettings {
  const own = styles && typeof styles === "object" ? (styles as Record<string, unknown>) : {};
  const base = findVoicePreset(own.effectPreset)?.settings ?? NEUTRAL_VOICE;
  const out = { ...base };
  for (const key of VOICE_KEYS) {
    if (Object.prototype.hasOwnProperty.call(own, key) && finite(own[key])) out[key] = own[key] as number;
  }
  return out;
}

/**
 * The styles after choosing a preset: its parameters and name; the active preset again, or
 * "original", restores neutral values and clears the name.
 */
export function chooseVoicePreset(styles: Record<string, unknown>, value: string): Record<string, unknown> {
  const chosen = findVoicePreset(value);
  const { effectPreset, ...rest } = styles;
  if (!chosen || value === "original" || effectPreset === value) return { ...rest, ...NEUTRAL_VOICE };
  return { ...rest, ...chosen.settings, effectPreset: chosen.value };
}
