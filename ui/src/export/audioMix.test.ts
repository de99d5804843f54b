import { describe, expect, it } from "vitest";
import {
  AudioBody, batchFrames, decodeAudioBody, hasPlayableExtension, leadFrames, localPathOf, mixFrame, planFastPath, samplesPerFrame, streamStep,
  type AudioOverlay, type DecodedAudio,
} from "./audioMix";

const timeline = { outputFps: 30, outputFrames: 300, sourceStartFrame: 0, sourceFps: 30 };
const sound = (more: Partial<AudioOverlay> = {}): AudioOverlay => ({ id: 1, type: "sound", from: 0, durationInFrames: 300, src: "/m/voice.wav", ...more });
const clip = (more: Partial<AudioOverlay> = {}): AudioOverlay => ({ id: 2, type: "video", from: 0, durationInFrames: 300, src: "/m/a.mp4", audioSrc: "/m/a.mp4", ...more });

describe("fast-path plan", () => {
  it.each([[48000, 30, 1600], [48000, 60, 800], [48000, 24, 2000], [44100, 30, 1470]])("%i Hz at %i fps: %i samples a frame", (rate, fps, n) => {
    expect(samplesPerFrame(rate, fps)).toBe(n);
  });

  it.each([[-500, 1.5], [-2500, 0]])("a sound from 2 s with sync offset %i ms reads its file from %f s", (syncOffsetMs, start) => {
    const plan = planFastPath([sound({ startFromSound: 2, syncOffsetMs })], timeline);
    expect(plan?.sources[0].sourceStartSeconds).toBe(start);
  });

  it("takes a clip whose upper-case MOV name carries a query; speed 2 sends the export down the mixer", () => {
    const mov = clip({ audioSrc: "asset://localhost/%2Fm%2FTake%201.MOV?x" });
    expect(planFastPath([mov], timeline)?.sources).toEqual([
      { sourcePath: "/m/Take 1.MOV", outputStartSeconds: 0, sourceStartSeconds: 0, durationSeconds: 10, volume: 1 },
    ]);
    expect(planFastPath([{ ...mov, speed: 2 }], timeline)).toBeNull();
  });

  it("places sources relative to the export's start at source frame 90", () => {
    const plan = planFastPath([sound({ from: 120, durationInFrames: 60, styles: { volume: 0.5, outputGain: 2 } })], { ...timeline, sourceStartFrame: 90, outputFrames: 150 });
    expect(plan).toEqual({ durationSeconds: 5, sources: [{ sourcePath: "/m/voice.wav", outputStartSeconds: 1, sourceStartSeconds: 0, durationSeconds: 2, volume: 1 }] });
  });

  it.each([
    ["a fade-in", sound({ styles: { fadeIn: 1 } })],
    ["an effect", sound({ styles: { bass: 3 } })],
    ["a peak limit", sound({ styles: { maxPeakDb: -1 } })],
    ["segments", clip({ segments: [{ startFrame: 0, endFrame: 30, speed: 1 }] })],
    ["a remote address", sound({ src: "https://host/voice.wav" })],
    ["an unplayable file", sound({ src: "/m/voice.ogg" })],
  ])("%s disqualifies the plan", (_name, overlay) => {
    expect(planFastPath([overlay], timeline)).toBeNull();
  });

  it("has no plan when nothing sounds in the window", () => {
    expect(planFastPath([sound({ from: 400 })], timeline)).toBeNull();
    expect(planFastPath([{ id: 3, type: "text", from: 0, durationInFrames: 10 }], timeline)).toBeNull();
  });

  it.each([
    ["/a/b.wav", "/a/b.wav"], ["asset://localhost/%2Fa%2Fb%20c.wav", "/a/b c.wav"], ["asset://localhost//a/b.wav", "/a/b.wav"],
    ["file:///a/b%23.wav", "/a/b#.wav"], ["https://x/b.wav", null], ["blob:abc", null],
  ])("the local path of %s is %s", (address, path) => {
    expect(localPathOf(address)).toBe(path);
  });

  it.each([["a.MOV?x", true], ["a.m4a#t", true], ["a.ogg", false], ["noext", false]])("%s playable: %s", (name, playable) => {
    expect(hasPlayableExtension(name)).toBe(playable);
  });
});

describe("PCM mixer", () => {
  const format = { sampleRate: 48000, channels: 2, outputFps: 30, sourceFps: 30 };
  const ramp = (length: number, rate = 48000, channels = 1, scale = 1e-6): DecodedAudio => ({
    sampleRate: rate, channels: Array.from({ length: channels }, (_, c) => Float32Array.from({ length }, (_, i) => (i + c * 0.5) * scale)),
  });
  const constant = (value: number, length = 48000 * 12): DecodedAudio => ({ sampleRate: 48000, channels: [new Float32Array(length).fill(value), new Float32Array(length).fill(value)] });
  const lookupOf = (audio: DecodedAudio) => () => ({ audio, processed: false });

  it("copies a mono source into both channels", () => {
    const out = mixFrame([sound()], 3, format, lookupOf(ramp(48000 * 12)))!;
    expect(out).toHaveLength(3200);
    for (let k = 0; k < 1600; k++) expect(out[2 * k]).toBe(out[2 * k + 1]);
    expect(out[0]).toBeCloseTo(4800 * 1e-6, 9);
  });

  it("clips the sum of loud overlays to 1", () => {
    const out = mixFrame([sound(), sound({ id: 2 })], 0, format, lookupOf(constant(0.8)))!;
    expect(Math.max(...out)).toBe(1);
    expect(Math.min(...out)).toBe(1);
  });

  it("starts at the sync offset and reads a speed 2 clip twice as fast", () => {
    const audio = ramp(48000 * 30, 48000, 2, 1e-7);
    const synced = mixFrame([sound({ startFromSound: 2, syncOffsetMs: -500 })], 0, format, lookupOf(audio))!;
    expect(synced[0]).toBeCloseTo(72000 * 1e-7, 9);
    const fast = mixFrame([clip({ speed: 2 })], 30, format, lookupOf(audio))!;
    expect(fast[0]).toBeCloseTo(96000 * 1e-7, 9);
    expect(fast[2] - fast[0]).toBeCloseTo(2 * 1e-7, 8);
  });

  it.each([
    [0, 0], [15, 0.5], [30, 1], [285, 0.5], [299, 1 / 30],
  ])("fades at frame %i scale by %f", (frame, gain) => {
    const out = mixFrame([sound({ styles: { fadeIn: 1, fadeOut: 1 } })], frame, format, lookupOf(constant(0.5)))!;
    expect(out[0]).toBeCloseTo(0.5 * gain, 6);
  });

  it("has no frame where nothing sounds and names a failing overlay", () => {
    expect(mixFrame([sound({ from: 100 })], 0, format, lookupOf(constant(0.1)))).toBeNull();
    expect(() => mixFrame([sound({ id: 7 })], 0, format, () => {
      throw new Error("bad buffer");
    })).toThrow("Failed to render audio overlay 7: bad buffer");
  });

  it("round-trips a body through the reused buffer", () => {
    const body = new AudioBody();
    body.encode(123456789, new Float32Array(4000));
    const bytes = body.encode(-2, Float32Array.from([0.25, -1, 1]));
    expect(bytes.byteLength).toBe(20);
    expect([...bytes.subarray(0, 8)]).toEqual([255, 255, 255, 255, 255, 255, 255, 254]);
    const back = decodeAudioBody(bytes);
    expect(back.timestampMs).toBe(-2);
    expect([...back.samples]).toEqual([0.25, -1, 1]);
  });

  it.each([[30, 30, 30, 8], [60, 60, 60, 15], [29.97, 30, 30, 8], [24, 24, 24, 6]])("at %f fps batches of %i frames lead by %i… (lead %i)", (fps, batch, _b, lead) => {
    expect(batchFrames(fps)).toBe(batch);
    expect(leadFrames(fps)).toBe(lead);
  });

  it("maps output frames to source frames and times", () => {
    expect(streamStep(10, { outputFps: 60, outputFrames: 600, sourceStartFrame: 90, sourceFps: 30 })).toEqual({ sourceFrame: 95, timestampMs: 166 });
  });
});
