import { describe, expect, it } from "vitest";
import { checkCleanedAudio, MISSING_NOTE, RESTORED_NOTE } from "./cleanedAudio";
import type { Overlay } from "../document/savedState";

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

import { cleanupClipRange, cleanupStatusLine, NO_DURATION, readCustomSettings, readVoiceCleanup, STATUS_FULL, STATUS_ORIGINAL, STATUS_PREVIEW, STATUS_PREVIEW_READY, STATUS_READY, STATUS_UNRESOLVED, type VoiceCleanup } from "./cleanedAudio";

const clip = (extra: Record<string, unknown>): Overlay => ({ id: 2, type: "sound", from: 0, durationInFrames: 90, row: 0, src: "/r/mic.wav", sourcePath: "/r/mic.wav", ...extra });

describe("clean-up clip range", () => {
  it.each([
    ["the clip's own start and offset", {}, { startFromSound: 2, syncOffsetMs: 500 }, { sourceStart: 2, clipStartSeconds: 2.5, clipDurationSeconds: 3 }],
    ["a negative start is held at 0", {}, { startFromSound: 0.2, syncOffsetMs: -1000 }, { sourceStart: 0.2, clipStartSeconds: 0, clipDurationSeconds: 3 }],
    ["speed stretches the source length", {}, { speed: 2 }, { sourceStart: 0, clipStartSeconds: 0, clipDurationSeconds: 6 }],
    ["the record's source start and offset win", { sourceStartFromSound: 4, sourceSyncOffsetMs: 250 }, { startFromSound: 1, syncOffsetMs: 900 }, { sourceStart: 4, clipStartSeconds: 4.25, clipDurationSeconds: 3 }],
    ["a clip on its cleaned file adds its current start", { sourceStartFromSound: 4, sourceSyncOffsetMs: 0, enhancedPath: "/r/mic-cleaned.wav" }, { startFromSound: 1, sourcePath: "/r/mic-cleaned.wav" }, { sourceStart: 5, clipStartSeconds: 5, clipDurationSeconds: 3 }],
  ])("%s", (_name, record, fields, expected) => {
    expect(cleanupClipRange(clip({ ...fields, voiceCleanup: record }), 30)).toMatchObject(expected);
  });

  it("a clip without length is refused", () => {
    expect(cleanupClipRange(clip({ durationInFrames: 0 }), 30)).toBe(NO_DURATION);
  });
});

describe("clean-up status line", () => {
  const base: VoiceCleanup = readVoiceCleanup({ preset: "clean" });
  it.each([
    ["an error shows no line", { status: "error", error: "boom" }, true, true, null],
    ["preview stage", { status: "processing", stage: "preview" }, false, true, STATUS_PREVIEW],
    ["full after a preview", { status: "processing", stage: "full" }, true, true, STATUS_PREVIEW_READY],
    ["full without a preview", { status: "processing", stage: "full" }, false, true, STATUS_FULL],
    ["ready", { status: "ready" }, false, true, STATUS_READY],
    ["original selected", { preset: "off" }, false, false, STATUS_ORIGINAL],
    ["a local file needs no line", {}, false, true, null],
    ["otherwise the source resolves on run", {}, false, false, STATUS_UNRESOLVED],
  ] as const)("%s", (_name, patch, previewReady, local, expected) => {
    expect(cleanupStatusLine({ ...base, ...patch } as VoiceCleanup, previewReady, local)).toBe(expected);
  });
});

describe("clean-up custom settings", () => {
  it("defaults, ranges, trimmed model and mask", () => {
    expect(readCustomSettings(undefined)).toEqual({ postFilter: false, pfBeta: 0.02, compensateDelay: false, attenLimDb: 100, minDbThresh: -15, maxDbErbThresh: 35, maxDbDfThresh: 35, modelPath: "", reduceMask: 1 });
    const read = readCustomSettings({ pfBeta: 1.5, attenLimDb: 40, minDbThresh: -121, maxDbErbThresh: "3", modelPath: "  /m/model.tar.gz \n", reduceMask: 2, postFilter: true });
    expect(read).toMatchObject({ pfBeta: 0.02, attenLimDb: 40, minDbThresh: -15, maxDbErbThresh: 35, modelPath: "/m/model.tar.gz", reduceMask: 2, postFilter: true });
    expect(readCustomSettings({ reduceMask: 3 }).reduceMask).toBe(1);
  });

  it("stored prototype keys are ignored", () => {
    const stored = JSON.parse('{"preset": "custom", "__proto__": {"status": "ready"}, "customSettings": {"__proto__": {"pfBeta": 0.5}, "constructor": 3}}');
    const record = readVoiceCleanup(stored);
    expect(record.status).toBe("idle");
    expect(record.customSettings.pfBeta).toBe(0.02);
    expect(Object.keys(record.customSettings)).not.toContain("constructor");
  });
});
