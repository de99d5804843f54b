import { describe, expect, it } from "vitest";
import { mixFrame, planFastPath, ProcessedAudio, processedKey, processingSettings, type AudioOverlay, type DecodedAudio } from "./audioMix";
import { voiceSettingsOf } from "../editor/audio/voicePresets";

const sound = (styles: Record<string, unknown>, volume = 0.5): AudioOverlay => ({ id: 1, type: "sound", from: 0, durationInFrames: 30, src: "/a/mic.wav", volume, styles });
const flat = (value: number): DecodedAudio => ({ sampleRate: 48000, channels: [new Float32Array(48000).fill(value)] });

describe("export mix through the voice chain", () => {
  it("a preset alone counts as effects and disqualifies the fast path", () => {
    const timeline = { outputFps: 30, outputFrames: 30, sourceStartFrame: 0, sourceFps: 30 };
    expect(planFastPath([sound({})], timeline)).not.toBeNull();
    expect(planFastPath([sound({ effectPreset: "bright" })], timeline)).toBeNull();
    expect(processingSettings(sound({ outputGain: 1.5 }))).toBeNull();
  });

  it("processes once per source and settings with the volume folded in, then mixes at gain 1", async () => {
    const rendered: string[] = [];
    const processed = new ProcessedAudio();
    const overlay = sound({ effectPreset: "broadcast" });
    const settings = processingSettings(overlay)!;
    expect(settings).toEqual({ ...voiceSettingsOf({ effectPreset: "broadcast" }), outputGain: 0.5 * 1.1 });
    const render = async (_audio: DecodedAudio, s: typeof settings) => {
      rendered.push(processedKey("/a/mic.wav", s));
      return flat(0.25);
    };
    const decoded = () => flat(1);
    await Promise.all([processed.prepare([overlay, overlay], decoded, render), processed.prepare([overlay], decoded, render)]);
    expect(rendered).toEqual([`/a/mic.wav::${JSON.stringify(settings)}`]);
    const frame = mixFrame([overlay], 0, { sampleRate: 48000, channels: 1, outputFps: 30, sourceFps: 30 }, processed.lookup(decoded));
    expect(frame?.[10]).toBeCloseTo(0.25);
  });
});
