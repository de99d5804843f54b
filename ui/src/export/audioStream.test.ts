import { describe, expect, it, vi } from "vitest";
import { decodeAudioBody } from "./audioMix";
import { ExportAudioSources } from "./audioSources";
import { streamExportAudio } from "./audioStream";

const tone = { sampleRate: 48000, channels: [new Float32Array(48000 * 20).fill(0.25), new Float32Array(48000 * 20).fill(0.25)] };

function setup(decode: () => Promise<typeof tone>, progress: () => unknown = () => ({ active: true, stage: "rendering", current_frame: 10000 })) {
  const calls: { cmd: string; args: unknown }[] = [];
  const invoke = async (cmd: string, args?: unknown) => {
    // A raw body lives in one reused buffer: the core reads it during the call.
    calls.push({ cmd, args: args instanceof Uint8Array ? args.slice() : args });
    return cmd === "get_browser_render_progress" ? progress() : null;
  };
  const sources = new ExportAudioSources({ invoke, fetchBytes: async () => new ArrayBuffer(8), decode });
  return { calls, invoke, sources };
}

const base = { outputFps: 30, outputFrames: 90, sourceStartFrame: 0, sourceFps: 30, sampleRate: 48000, channels: 2, session: 5 };
const sound = { id: 1, type: "sound", from: 30, durationInFrames: 60, src: "/m/a.wav" };

describe("audio streaming", () => {
  it("sends one-second batches stamped at their first frame, then signals the end", async () => {
    const { calls, invoke, sources } = setup(async () => tone);
    await streamExportAudio({ ...base, overlays: [sound], target: "render", waitForVideo: true, cancelled: () => false, invoke, sources, sleep: async () => {} });
    const bodies = calls.filter((c) => c.cmd === "add_composition_audio_raw").map((c) => decodeAudioBody(c.args as Uint8Array));
    expect(bodies.map((b) => [b.timestampMs, b.samples.length])).toEqual([[1000, 30 * 3200], [2000, 30 * 3200]]);
    expect(bodies[0].samples[0]).toBe(0.25);
    expect(calls.at(-1)).toEqual({ cmd: "signal_render_audio_complete", args: { session: 5 } });
  });

  it("holds a batch until the render is a lead of frames from it, and drops it when the render ended", async () => {
    let frame = 0;
    const sleeps = vi.fn(async () => void (frame += 10));
    const { calls, invoke, sources } = setup(async () => tone, () => (frame > 40 ? { active: false, stage: "complete" } : { active: true, stage: "rendering", current_frame: frame }));
    await streamExportAudio({ ...base, overlays: [sound], target: "render", waitForVideo: true, cancelled: () => false, invoke, sources, sleep: sleeps });
    // The first batch (frame 30) waits for frame 22; the second finds the render ended.
    expect(calls.filter((c) => c.cmd === "add_composition_audio_raw")).toHaveLength(1);
    expect(sleeps).toHaveBeenCalledTimes(5);
    expect(calls.at(-1)?.cmd).toBe("signal_render_audio_complete");
  });

  it("fails with the decoding error and still signals the end", async () => {
    const { calls, invoke, sources } = setup(async () => {
      throw new Error("bad data");
    });
    vi.spyOn(console, "error").mockImplementation(() => {});
    await expect(streamExportAudio({ ...base, overlays: [sound], target: "file", waitForVideo: false, cancelled: () => false, invoke, sources })).rejects.toThrow(
      /^Cannot decode export audio \/m\/a\.wav: /,
    );
    expect(calls.map((c) => c.cmd)).toEqual(["decode_audio_for_render", "signal_render_audio_complete"]);
    await expect(sources.load("/m/a.wav")).rejects.toThrow("Audio source is unavailable: /m/a.wav");
  });
});
