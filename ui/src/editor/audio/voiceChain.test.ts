import { describe, expect, it } from "vitest";
import { chainSummary, compressorParams, deEsserGain, filterParams, gateRendered, gateStep, limiterParams, lowPassFrequency, makeupCompensation, meterLabel, shaperCurve, SHAPER_POINTS } from "./voiceChain";
import { NEUTRAL_VOICE, voiceSettingsOf } from "./voicePresets";

describe("voice chain parameters", () => {
  it.each([
    [0, { threshold: 0, ratio: 1, knee: 40, attack: 0.008, release: 0.25 }],
    [50, { threshold: -23, ratio: 4.5, knee: 20, attack: 0.008, release: 0.26 }],
    [100, { threshold: -38, ratio: 8, knee: 14, attack: 0.008, release: 0.34 }],
  ])("compression %d", (compression, expected) => {
    const p = compressorParams(compression);
    for (const [key, value] of Object.entries(expected)) expect(p[key as keyof typeof p]).toBeCloseTo(value, 9);
  });

  it.each([
    [0, 48000, 23900],
    [-5, 48000, 23900],
    [Number.NaN, 44100, 21950],
    [500, 48000, 1000],
    [14000, 48000, 14000],
    [20000, 22050, 10925],
  ])("low-pass %d Hz at %d Hz is %d Hz", (freq, rate, expected) => {
    expect(lowPassFrequency(freq, rate)).toBe(expected);
  });

  it("limiter is off at 0 dB and a hard knee below, clamped to -24", () => {
    expect(limiterParams(0).ratio).toBe(1);
    expect(limiterParams(-1)).toEqual({ threshold: -1, ratio: 20, knee: 0, attack: 0.001, release: 0.06 });
    expect(limiterParams(-40).threshold).toBe(-24);
  });

  it.each([
    // maxPeakDb, the limiter's make-up gain taken back (dB): 0.6 x threshold x (1 - 1/20).
    [0, 0],
    [-1, -0.57],
    [-6, -3.42],
    [-40, -13.68],
  ])("the limiter at %d dB holds its ceiling: make-up gain %d dB taken back", (maxPeakDb, dB) => {
    expect(20 * Math.log10(makeupCompensation(limiterParams(maxPeakDb)))).toBeCloseTo(dB, 6);
  });

  it("filters run in order with richness folded into their gains", () => {
    const f = filterParams({ ...NEUTRAL_VOICE, bass: 2, treble: 3, presence: 4, vocalRichness: 50, highPassFreq: 0, lowPassFreq: 0 }, 48000);
    expect(f.map((x) => [x.type, x.frequency])).toEqual([
      ["highpass", 1], ["lowshelf", 250], ["lowshelf", 120], ["peaking", 2500], ["highshelf", 4000], ["highshelf", 12000], ["lowpass", 23900],
    ]);
    expect(f.map((x) => x.gain)).toEqual([0, 2, 2, 5, 3, 2.5, 0]);
    expect([f[0].Q, f[3].Q, f[6].Q]).toEqual([0.7, 1.2, 0.7]);
    expect(deEsserGain(50)).toBe(-4.5);
  });

  it("shaper has 1024 points, linear at 0 and tanh-shaped with drive", () => {
    const linear = shaperCurve(0);
    expect(linear.length).toBe(SHAPER_POINTS);
    expect([linear[0], linear[1023]]).toEqual([-1, 1]);
    const driven = shaperCurve(50);
    const k = 10;
    const x = (700 / 1023) * 2 - 1;
    expect(driven[700]).toBeCloseTo(Math.tanh(x * k) / Math.tanh(k), 6);
    expect(driven[1023]).toBeCloseTo(1, 6);
  });

  it("gate opens by 0.15 and closes by 0.05 of the difference", () => {
    expect(gateStep(0, 0.1, 100)).toBeCloseTo(0.15);
    expect(gateStep(1, 0.001, 100)).toBeCloseTo(0.95);
    expect(gateStep(0.2, 0, 0)).toBe(1);
    const quiet = [new Float32Array(48000).map((_, i) => 0.01 * Math.sin(i / 3))];
    gateRendered(quiet, 48000, 100);
    expect(Math.max(...quiet[0].slice(40000).map(Math.abs))).toBeLessThan(0.002);
  });

  it.each([
    ["Clip risk", 1, NEUTRAL_VOICE, 1],
    ["Hot", 0.8, NEUTRAL_VOICE, 1],
    ["Limit -6 dB", 0.5, { ...NEUTRAL_VOICE, maxPeakDb: -6 }, 1],
    ["Noise gate", 0.1, { ...NEUTRAL_VOICE, noiseGate: 40 }, 0.1],
    ["Low", 0.001, NEUTRAL_VOICE, 1],
    ["Safe", 0.3, NEUTRAL_VOICE, 1],
  ])("meter reads %s", (label, peak, settings, gate) => {
    expect(meterLabel(peak, settings, gate)).toBe(label);
  });

  it("summary counts active stages", () => {
    expect(chainSummary(NEUTRAL_VOICE)).toBe("No processing");
    expect(chainSummary({ ...NEUTRAL_VOICE, outputGain: 1.2 })).toBe("Bypass");
    expect(chainSummary(voiceSettingsOf({ effectPreset: "natural" }))).toBe("3 active");
  });
});
