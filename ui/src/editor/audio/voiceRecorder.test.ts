import { describe, expect, it } from "vitest";
import { encodeWav, formatElapsed, microphoneOptions, newBottomRow, NO_BUNDLE, recorderMimeType, storeTake, takeClip, takeExtension } from "./voiceRecorder";
import type { Overlay } from "../document/savedState";

describe("voice-over takes", () => {
  it("lists microphones, unnamed ones by their id", () => {
    const devices = [
      { kind: "audioinput", deviceId: "abcdef123456", label: "" },
      { kind: "videoinput", deviceId: "cam", label: "Camera" },
      { kind: "audioinput", deviceId: "x", label: "USB Mic" },
    ] as MediaDeviceInfo[];
    expect(microphoneOptions(devices)).toEqual([{ deviceId: "abcdef123456", label: "Microphone abcdef12" }, { deviceId: "x", label: "USB Mic" }]);
  });

  it.each([
    [["audio/webm;codecs=opus", "audio/webm"], "audio/webm;codecs=opus", "webm"],
    [["audio/webm"], "audio/webm", "webm"],
    [[], "", "audio"],
  ])("offered %j records as %j, stored as %s", (offered, mime, extension) => {
    expect(recorderMimeType((t) => offered.includes(t))).toBe(mime);
    expect(takeExtension(mime)).toBe(extension);
  });

  it("the clip lands on a new bottom row with its length in frames", () => {
    const overlays = [{ row: 0 }, { row: 3 }] as Overlay[];
    const clip = takeClip({ now: 1700000000123, startFrame: 45, row: newBottomRow(overlays), elapsedSeconds: 2.49, fps: 30, path: "/b/recording/inline-audio-1.webm", url: "asset:x" });
    expect(clip).toMatchObject({ id: 1700000000123, type: "sound", from: 45, row: 4, durationInFrames: 75, mediaSrcDuration: 2.49, sourcePath: "/b/recording/inline-audio-1.webm", styles: { volume: 1 } });
    expect(clip.content).toMatch(/^Recording /);
    expect(takeClip({ now: 1, startFrame: 0, row: 0, elapsedSeconds: 0.001, fps: 30, path: "", url: "" }).durationInFrames).toBe(1);
    expect(newBottomRow([])).toBe(0);
    expect(formatElapsed(75.9)).toBe("1:15");
  });

  it("stores into the bundle's recording folder and fails without one", async () => {
    const calls: unknown[] = [];
    const path = await storeTake(async (cmd, args) => (calls.push([cmd, args]), "/b/A.framewell/recording/inline-audio-1.webm"), "/b/A.framewell/", new Uint8Array([1, 2]), "audio/webm;codecs=opus");
    expect(path).toBe("/b/A.framewell/recording/inline-audio-1.webm");
    expect(calls).toEqual([["save_inline_audio_to_project", { recordingDir: "/b/A.framewell/recording", bytes: [1, 2], extension: "webm" }]]);
    await expect(storeTake(async () => "x", null, new Uint8Array(), "")).rejects.toThrow(NO_BUNDLE);
    await expect(storeTake(async () => { throw new Error("disk full"); }, "/b", new Uint8Array(), "")).rejects.toThrow("disk full");
  });

  it("a take without a page recorder is 16-bit WAV", () => {
    const wav = encodeWav([new Float32Array([0, 1, -1, 0.5])], 48000);
    const view = new DataView(wav.buffer);
    expect(new TextDecoder().decode(wav.slice(0, 4))).toBe("RIFF");
    expect([view.getUint16(22, true), view.getUint32(24, true), view.getUint16(34, true), view.getUint32(40, true)]).toEqual([1, 48000, 16, 8]);
    expect([view.getInt16(46, true), view.getInt16(48, true), view.getInt16(50, true)]).toEqual([32767, -32768, 16383]);
  });
});
