import { describe, expect, it } from "vitest";
import { readVoiceCleanup } from "./cleanedAudio";
import type { Overlay } from "../document/savedState";
import { restoreOriginalAudio, runVoiceCleanup, type CleanupHost } from "./voiceCleanupRun";

function host(overlays: Overlay[], answers: (cmd: string, args: Record<string, unknown>) => Promise<unknown>) {
  const calls: [string, Record<string, unknown>][] = [];
  const progress: (number | undefined)[] = [];
  let doc = overlays;
  const h: CleanupHost = {
    invoke: async <T,>(cmd: string, args: Record<string, unknown>) => {
      calls.push([cmd, args]);
      return (await answers(cmd, args)) as T;
    },
    current: (id) => doc.find((o) => o.id === id) ?? null,
    replace: (id, change) => {
      doc = doc.map((o) => (o.id === id ? change(o) : o));
      progress.push(readVoiceCleanup(doc.find((o) => o.id === id)?.voiceCleanup).progress);
      return doc;
    },
    toUrl: (p) => "asset:" + p,
  };
  return { h, calls, progress, doc: () => doc };
}

const mic = (id: number, frames: number): Overlay => ({ id, type: "sound", from: 0, durationInFrames: frames, row: 0, src: "/r/mic.wav", sourcePath: "/r/mic.wav", startFromSound: 1, syncOffsetMs: 200 });

describe("voice clean-up run", () => {
  it("previews, cleans the whole clip, switches to the cleaned file, prunes and restores", async () => {
    const t = host([mic(1, 600), { ...mic(2, 30), sourcePath: "/r/mic-cleaned-old.wav", originalSourcePath: "/r/mic.wav" }], async (cmd) => {
      if (cmd === "preview_voice_cleanup_with_deepfilter") return { outputPath: "/c/preview.wav", sourceStartSeconds: 3, durationSeconds: 8 };
      if (cmd === "enhance_voice_with_deepfilter") return { outputPath: "/r/mic-cleaned-new.wav", sourcePath: "/r/mic.wav" };
      return null;
    });
    await runVoiceCleanup(t.h, 1, "heavy", 30, 5);
    expect(t.calls.map((c) => c[0])).toEqual(["preview_voice_cleanup_with_deepfilter", "enhance_voice_with_deepfilter", "prune_voice_cleanup_outputs"]);
    expect(t.calls[0][1]).toEqual({ inputPath: "/r/mic.wav", preset: "heavy", postFilter: true, settings: null, centerTimeSeconds: 6.2, durationSeconds: 8 });
    expect(t.calls[1][1]).toMatchObject({ clipStartSeconds: 1.2, clipDurationSeconds: 20 });
    expect(t.calls[2][1]).toEqual({ sourcePath: "/r/mic.wav", keepPaths: ["/r/mic-cleaned-new.wav", "/r/mic-cleaned-old.wav"] });
    expect(t.progress).toEqual([8, 34, 42, 92, 100]);
    const cleaned = t.doc()[0];
    expect(cleaned).toMatchObject({ src: "asset:/r/mic-cleaned-new.wav", sourcePath: "/r/mic-cleaned-new.wav", startFromSound: 0, syncOffsetMs: 0, originalSourcePath: "/r/mic.wav" });
    expect(cleaned.voiceCleanup).toMatchObject({ status: "ready", preset: "heavy", enhancedPath: "/r/mic-cleaned-new.wav", sourceStartFromSound: 1, sourceSyncOffsetMs: 200 });

    await restoreOriginalAudio(t.h, 1);
    expect(t.doc()[0]).toMatchObject({ src: "asset:/r/mic.wav", sourcePath: "/r/mic.wav", startFromSound: 1, syncOffsetMs: 200 });
    expect(t.calls.at(-1)).toEqual(["prune_voice_cleanup_outputs", { sourcePath: "/r/mic.wav", keepPaths: ["/r/mic.wav", "/r/mic-cleaned-old.wav"] }]);
  });

  it("a newer request supersedes an older one, and a failure keeps the source", async () => {
    let release: (v: unknown) => void = () => {};
    let first = true;
    const t = host([mic(1, 90)], (cmd) => {
      if (cmd !== "enhance_voice_with_deepfilter") return Promise.resolve(null);
      if (first) {
        first = false;
        return new Promise((r) => (release = r));
      }
      return Promise.reject(new Error("deep-filter failed: model missing"));
    });
    const older = runVoiceCleanup(t.h, 1, "clean", 30, 0);
    await runVoiceCleanup(t.h, 1, "custom", 30, 0);
    release({ outputPath: "/r/mic-cleaned-a.wav", sourcePath: "/r/mic.wav" });
    await older;
    expect(t.doc()[0]).toMatchObject({ sourcePath: "/r/mic.wav", voiceCleanup: { status: "error", preset: "custom", error: "deep-filter failed: model missing" } });
    expect(t.calls.filter((c) => c[0] === "prune_voice_cleanup_outputs")).toEqual([]);
  });
});
