import { describe, expect, it } from "vitest";
import { checkCleanedAudio, MISSING_NOTE, RESTORED_NOTE } from "./cleanedAudio";
import type { Overlay } from "./savedState";

const sound = (sourcePath: string): Overlay => ({
  id: 1, type: "sound", from: 0, durationInFrames: 60, row: 1, src: "asset://localhost/" + encodeURIComponent(sourcePath),
  sourcePath, originalSourcePath: "/b/A.framewell/recording/audio-mic.wav", voiceCleanup: { enabled: true, status: "done" },
});

describe("checkCleanedAudio", () => {
  it.each([
    ["a cleaned file that exists stays", "/b/A.framewell/recording/audio-mic-cleaned.wav", ["/b/A.framewell/recording/audio-mic-cleaned.wav", "/b/A.framewell/recording/audio-mic.wav"], "done", true],
    ["a missing cleaned file falls back to the original", "/b/A.framewell/recording/audio-mic-cleaned-2.wav", ["/b/A.framewell/recording/audio-mic.wav"], "idle", false],
    ["both missing marks the clean-up failed", "/b/A.framewell/recording/audio-mic-cleaned.wav", [], "error", true],
    ["a plain file is left alone", "/b/A.framewell/recording/audio-mic.wav", [], "done", true],
  ])("%s", async (_name, path, existing, status, enabled) => {
    const [out] = await checkCleanedAudio([sound(path)], async (p) => existing.includes(p), (p) => "url:" + p);
    const cleanup = out.voiceCleanup as { status: string; enabled: boolean; error?: string };
    expect([cleanup.status, cleanup.enabled]).toEqual([status, enabled]);
    if (status === "idle") {
      expect(out.sourcePath).toBe("/b/A.framewell/recording/audio-mic.wav");
      expect(out.src).toBe("url:/b/A.framewell/recording/audio-mic.wav");
      expect(cleanup.error).toBe(RESTORED_NOTE);
    }
    if (status === "error") expect(cleanup.error).toBe(MISSING_NOTE);
  });
});
