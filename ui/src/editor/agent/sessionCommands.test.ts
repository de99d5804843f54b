// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { invoke } from "../../api";
import { installFakeCore, type FakeCore } from "../../testing/fakeCore";
import { newDocument, type EditorDocument } from "../document/savedState";
import type { PlayerHandle } from "../playback/previewPlayer";
import { REPLICATE_DEFAULTS } from "../panels/replicateState";
import { closeSession, HIDDEN_WINDOW, PreviewClock, runSessionCommand, type SessionCommandContext } from "./sessionCommands";

let core: FakeCore;
beforeEach(() => {
  core = installFakeCore("editor-3");
});
afterEach(() => core.uninstall());

function fakePlayer(): PlayerHandle & { frame: number; playing: boolean } {
  const player = {
    frame: 0, playing: false,
    play: () => void (player.playing = true), pause: () => void (player.playing = false), toggle: () => {},
    playUntil: () => void (player.playing = true), seekTo: (f: number) => void (player.frame = Math.min(599, Math.round(f))),
    getCurrentFrame: () => player.frame, isPlaying: () => player.playing, getContainerNode: () => null,
    getPlaybackTelemetry: () => ({ samples: [], dropped: 0 }) as never, subscribe: () => () => {},
  };
  return player;
}

function harness() {
  let doc: EditorDocument = { ...newDocument({ bundlePath: "/takes/a.framewell" }), durationInFrames: 600 };
  const slept: number[] = [];
  const player = fakePlayer();
  const call = (cmd: string, args?: Record<string, unknown>) => invoke(cmd, args as never);
  const ctx: SessionCommandContext = {
    label: "editor-3", invoke: call, document: () => doc, change: (next) => (doc = next), player: () => player,
    save: async () => true, setAutosaveSuspended: async (s) => ({ suspended: s }), autosaveSuspended: () => false,
    replicate: () => ({ ...REPLICATE_DEFAULTS }), setReplicate: () => {}, startExport: () => "export-1", exportStatus: () => null,
    clock: new PreviewClock(call, "editor-3"), trackingJobs: new Set(), frame: async () => {},
    sleep: async (ms) => void slept.push(ms), presented: async () => true, resumeTrace: () => null,
  };
  const run = (command: string, args: Record<string, unknown> = {}) => runSessionCommand(command, args, ctx) as Promise<Record<string, unknown>>;
  return { run, ctx, player, slept, doc: () => doc };
}

describe("agent commands on the editor window", () => {
  it.each([
    ["screenshot", { output: "shots/a.png" }, "output must be an absolute path"],
    ["screenshot", { output: "/tmp/./a.png" }, "output must be an absolute path"],
    ["screenshot", { output: "/tmp/x/../../etc/a.png" }, "output must be an absolute path"],
    ["screenshot", { output: 42 }, "output must be an absolute path"],
    ["editor-recording-start", { outputPath: "take.mp4" }, "outputPath must be an absolute path"],
    ["editor-recording-start", { outputPath: "/tmp/take.mov" }, 'outputPath must end with ".mp4"'],
    ["editor-recording-start", { outputPath: "/tmp/a.mp4", width: 1280 }, "width and height must be given together"],
    ["editor-recording-start", { outputPath: "/tmp/a.mp4", width: 638, height: 360 }, "width must be >= 640"],
    ["editor-recording-start", { outputPath: "/tmp/a.mp4", width: 1280, height: 7682 }, "height must be <= 7680"],
    ["editor-recording-start", { outputPath: "/tmp/a.mp4", width: 1281, height: 720 }, "width must be even for an exact native-resolution recording"],
    ["editor-recording-start", { outputPath: "/tmp/a.mp4", width: 1280, height: 721 }, "height must be even for an exact native-resolution recording"],
    ["editor-recording-start", { outputPath: "/tmp/a.mp4", fps: 121 }, "fps must be <= 120"],
    ["editor-recording-start", { outputPath: "/tmp/a.mp4", fps: 0 }, "fps must be >= 1"],
    ["set-replicate", { videoPath: "../ref.mp4" }, "videoPath must be an absolute path"],
    ["export-start", { height: 721 }, "args.height must be even"],
    ["export-status", {}, "args.exportId required"],
  ])("%s refuses %j", async (command, args, error) => {
    await expect(harness().run(command, args)).rejects.toThrow(error);
    expect(core.callsOf("start_editor_window_recording")).toHaveLength(0);
    expect(core.callsOf("capture_editor_screenshot")).toHaveLength(0);
  });

  it("records at the attested profile's size only, with a 60 fps preview clock for the recording's life", async () => {
    core.handle("get_background_editor_capture_profile", () => ({ encodedWidth: 1280, encodedHeight: 720, backingScale: 1, pageZoom: 1 }));
    core.handle("start_editor_window_recording", () => ({ sourcePixelWidth: 1280, sourcePixelHeight: 720, backingScale: 1, pageZoom: 1 }));
    core.handle("start_editor_preview_clock", (args) => ({ clockId: 9, fps: (args as { fps: number }).fps }));
    core.handle("stop_editor_preview_clock", () => null);
    core.handle("stop_editor_window_recording", () => ({ stopped: true }));
    const h = harness();
    await expect(h.run("editor-recording-start", { outputPath: "/tmp/a.mp4", width: 1920, height: 1080 }))
      .rejects.toThrow("editor recording dimensions must exactly match the attested background captureProfile native surface");
    const started = await h.run("editor-recording-start", { outputPath: "/tmp/a.mp4", width: 1280, height: 720, fps: 30 });
    expect(started).toMatchObject({ resolutionMode: "explicit-encoded-dimensions", width: 1280, height: 720, fps: 30, previewClockId: 9 });
    expect(core.callsOf("start_editor_preview_clock").map((c) => c.args)).toEqual([{ windowLabel: "editor-3", fps: 60 }]);
    await h.run("editor-recording-stop");
    expect(core.callsOf("stop_editor_preview_clock").map((c) => c.args)).toEqual([{ windowLabel: "editor-3", clockId: 9 }]);
  });

  it("stops a recording whose recorder does not confirm the attested surface", async () => {
    core.handle("get_background_editor_capture_profile", () => ({ encodedWidth: 1280, encodedHeight: 720, backingScale: 1, pageZoom: 1 }));
    core.handle("start_editor_window_recording", () => ({ sourcePixelWidth: 1280, sourcePixelHeight: 720, backingScale: 2 }));
    core.handle("stop_editor_window_recording", () => null);
    await expect(harness().run("editor-recording-start", { outputPath: "/tmp/a.mp4", width: 1280, height: 720 })).rejects.toThrow(/did not confirm/);
    expect(core.callsOf("stop_editor_window_recording")).toHaveLength(1);
    expect(core.callsOf("start_editor_preview_clock")).toHaveLength(0);
  });

  it.each([
    ["editor-recording-start", { outputPath: "/tmp/a.mp4", width: 1280, height: 720 }, "start_editor_window_recording"],
    ["screenshot", { output: "/tmp/a.png", settleMs: 0 }, "capture_editor_screenshot"],
    ["track-media-mask", { id: 0, mediaPath: "/m.mp4", startSourceFrame: 0, endSourceFrame: 30 }, "start_media_mask_tracking"],
  ])("%s passes the core's refusal through", async (command, args, coreCommand) => {
    core.handle(coreCommand, () => {
      throw new Error(`command ${coreCommand} is not available yet`);
    });
    core.handle("get_background_editor_capture_profile", () => null);
    const h = harness();
    h.ctx.change({ ...h.doc(), overlays: [{ id: 0, type: "video", from: 0, durationInFrames: 60, row: 0, mask: { version: 1 } }] });
    Object.defineProperty(document, "visibilityState", { value: "visible", configurable: true });
    await expect(h.run(command, args)).rejects.toThrow(`command ${coreCommand} is not available yet`);
  });

  it("captures a screenshot after the settle time, and refuses while the window is hidden", async () => {
    core.handle("capture_editor_screenshot", () => ({ width: 800, height: 600 }));
    const h = harness();
    Object.defineProperty(document, "visibilityState", { value: "hidden", configurable: true });
    await expect(h.run("screenshot", { output: "/tmp/shot.png" })).rejects.toThrow(HIDDEN_WINDOW);
    Object.defineProperty(document, "visibilityState", { value: "visible", configurable: true });
    expect(await h.run("screenshot", { output: "/tmp/shot.png", frame: 30 })).toMatchObject({ output: "/tmp/shot.png", frame: 30, width: 800 });
    expect(h.slept).toEqual([500]);
    expect(core.callsOf("capture_editor_screenshot").map((c) => c.args)).toEqual([{ windowLabel: "editor-3", outputPath: "/tmp/shot.png" }]);
  });

  it("holds the window composited and waits 250 ms", async () => {
    core.handle("set_editor_bench_presentation", () => null);
    const h = harness();
    expect(await h.run("bench-presentation")).toEqual({ enabled: true });
    expect(core.callsOf("set_editor_bench_presentation").map((c) => c.args)).toEqual([{ windowLabel: "editor-3", enabled: true }]);
    expect(h.slept).toEqual([250]);
  });

  it("seeks, and changes the playback rate only while paused", async () => {
    const h = harness();
    expect(await h.run("seek", { frame: 120 })).toEqual({ frame: 120, currentFrame: 120 });
    await expect(h.run("seek", { frame: -1 })).rejects.toThrow("args.frame must be >= 0");
    expect(await h.run("play")).toEqual({ isPlaying: true });
    await expect(h.run("set-preview-playback-rate", { playbackRate: 2 })).rejects.toThrow("pause the preview before changing its playback rate");
    await expect(h.run("play-preview-range", { startFrame: 0, endFrame: 30 })).rejects.toThrow("pause the preview before playing a bounded range");
    await h.run("pause");
    expect(await h.run("set-preview-playback-rate", { playbackRate: 2 })).toEqual({ playbackRate: 2 });
    expect(h.doc().playbackRate).toBe(2);
  });

  it("stops its preview clock and cancels its tracking jobs when the page closes", async () => {
    core.handle("start_editor_preview_clock", () => ({ clockId: 1, fps: 60 }));
    core.handle("stop_editor_preview_clock", () => null);
    core.handle("cancel_media_mask_tracking", () => null);
    const h = harness();
    await h.ctx.clock.start();
    h.ctx.trackingJobs.add("job-1");
    h.ctx.trackingJobs.add("job-2");
    await closeSession(h.ctx);
    expect(core.callsOf("stop_editor_preview_clock").map((c) => c.args)).toEqual([{ windowLabel: "editor-3", clockId: 1 }]);
    expect(core.callsOf("cancel_media_mask_tracking").map((c) => c.args)).toEqual([{ jobId: "job-1" }, { jobId: "job-2" }]);
    expect(h.ctx.clock.clockId).toBeNull();
  });
});
