import { describe, expect, it } from "vitest";
import { setFade, setVoiceParameter, setVolume, toggleMute, safeRecord } from "./audioStyles";
import { chooseVoicePreset, NEUTRAL_VOICE, VOICE_PRESETS, voiceSettingsOf } from "./voicePresets";

describe("voice presets", () => {
  it("offers twelve presets and reads the hidden bright", () => {
    expect(VOICE_PRESETS.map((p) => p.value)).toEqual([
      "original", "natural", "podcast", "compressedMic", "broadcast", "radio", "telephone", "warm", "warmStudio", "brightTutorial", "condenser", "lofiRadio",
    ]);
    expect(voiceSettingsOf({ effectPreset: "bright" })).toEqual({
      bass: -3, treble: 6, presence: 4, compression: 14, outputGain: 1.03, maxPeakDb: -1, noiseGate: 0, highPassFreq: 70, lowPassFreq: 0, drive: 0, deEsser: 35, vocalRichness: 0,
    });
  });

  it.each([
    ["broadcast", { bass: 2.5, treble: 1, presence: 4, compression: 54, outputGain: 1.1, maxPeakDb: -1, noiseGate: 0, highPassFreq: 90, lowPassFreq: 14000, drive: 14, deEsser: 30, vocalRichness: 38 }],
    ["telephone", { bass: -6, treble: -5, presence: 7, compression: 60, outputGain: 1.08, maxPeakDb: -2, noiseGate: 0, highPassFreq: 300, lowPassFreq: 3400, drive: 18, deEsser: 18, vocalRichness: 0 }],
    ["natural", { ...NEUTRAL_VOICE, highPassFreq: 70, compression: 10, maxPeakDb: -1 }],
  ])("choosing %s writes its parameters", (value, expected) => {
    const styles = chooseVoicePreset({ volume: 0.5 }, value);
    expect(styles).toEqual({ volume: 0.5, ...expected, effectPreset: value });
  });

  it.each([
    ["the active preset again", "podcast"],
    ["Original", "original"],
  ])("%s restores neutral", (_name, value) => {
    const styles = chooseVoicePreset(chooseVoicePreset({ volume: 0.5 }, "podcast"), value);
    expect(styles).toEqual({ volume: 0.5, ...NEUTRAL_VOICE });
  });

  it("a slider edit clears the preset and keeps its other values", () => {
    const styles = setVoiceParameter({ effectPreset: "bright" }, "compression", 41.4);
    expect(styles.effectPreset).toBeUndefined();
    expect(voiceSettingsOf(styles)).toEqual({ ...voiceSettingsOf({ effectPreset: "bright" }), compression: 41 });
    expect(setVoiceParameter({}, "lowPassFreq", 123456).lowPassFreq).toBe(20000);
    expect(setVoiceParameter({}, "maxPeakDb", -3.3).maxPeakDb).toBe(-3.5);
  });

  it("stored prototype keys are ignored", () => {
    const stored = JSON.parse('{"__proto__": {"bass": 9}, "constructor": 1, "prototype": 2, "treble": 3}');
    const styles = safeRecord(stored);
    expect(Object.keys(styles)).toEqual(["treble"]);
    expect(voiceSettingsOf(styles).bass).toBe(0);
    expect(voiceSettingsOf({ effectPreset: "__proto__" })).toEqual(NEUTRAL_VOICE);
  });
});

describe("volume and fades", () => {
  it("volume steps by 0.1 and mute sets 0", () => {
    expect(setVolume({}, 0.47).volume).toBe(0.5);
    expect(setVolume({}, 3).volume).toBe(1);
    expect(toggleMute({ volume: 0.7 }).volume).toBe(0);
    expect(toggleMute({ volume: 0 }).volume).toBe(1);
  });

  it.each([
    ["fade in to the whole clip shortens fade out to 0", { fadeOut: 2 }, "fadeIn", 10, { fadeIn: 10, fadeOut: 0 }],
    ["fade out beyond the clip is clamped", {}, "fadeOut", 12, { fadeOut: 10, fadeIn: 0 }],
    ["both fit", { fadeIn: 3 }, "fadeOut", 4, { fadeIn: 3, fadeOut: 4 }],
    ["the other fade gives way", { fadeIn: 7 }, "fadeOut", 4, { fadeIn: 6, fadeOut: 4 }],
    ["negative is 0", { fadeIn: 1 }, "fadeOut", -2, { fadeIn: 1, fadeOut: 0 }],
  ] as const)("%s", (_name, styles, which, seconds, expected) => {
    expect(setFade(styles, which, seconds, 10)).toEqual(expected);
  });
});
