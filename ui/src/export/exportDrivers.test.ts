import { describe, expect, it, vi } from "vitest";
import { ExportAudioSources } from "./audioSources";
import { BrowserRenderer, type VideoExportOptions } from "./browserRenderer";
import { runExport } from "./exportFlow";
import { StillRenderer } from "./stillRenderer";
import type { Overlay } from "../editor/document/savedState";

type Handler = (args: unknown) => unknown;

// A core answering from a table, recording every call.
function fakeInvoke(table: Record<string, Handler>) {
  const calls: { cmd: string; args: unknown }[] = [];
  const invoke = async (cmd: string, args?: unknown) => {
    calls.push({ cmd, args });
    const handler = table[cmd];
    if (!handler) throw new Error(`Command ${cmd} not found`);
    return handler(args);
  };
  return { invoke, calls, of: (cmd: string) => calls.filter((c) => c.cmd === cmd).map((c) => c.args) };
}

const options: VideoExportOptions = {
  width: 1728, height: 1080, sourceWidth: 1600, sourceHeight: 1000, fps: 30, outputFps: 30, durationInFrames: 3000, outputDurationInFrames: 3000,
  sourceFps: 30, sourceDurationInFrames: 3000, outputFilename: "export_x.mp4", hasAudio: false, sampleRate: 48000, numChannels: 2,
};
const scene = { overlays: [{ id: 0, type: "video", from: 0, durationInFrames: 3000, row: 0 } as Overlay], mockup3d: null, cursorSettings: {}, editorSettingsJson: "{}", sourceAreas: null, bundlePath: "/p.framewell" };

function renderer(table: Record<string, Handler>) {
  const core = fakeInvoke(table);
  const sources = new ExportAudioSources({ invoke: core.invoke, fetchBytes: async () => new ArrayBuffer(0), decode: async () => ({ sampleRate: 48000, channels: [] }) });
  const driver = new BrowserRenderer({
    invoke: core.invoke, sources, onProgress: () => {}, loadCursor: async () => null,
    listen: async () => () => {}, sleep: async () => {},
  });
  return { core, driver };
}

describe("video driver", () => {
  it("stores the render parameters, starts with the plain options and answers the rendered path", async () => {
    const { core, driver } = renderer({
      set_render_params: () => null, clear_render_params: () => null,
      start_browser_render: () => ({ output_path: "/v/composition.mp4", session_id: 4 }),
      get_browser_render_progress: () => ({ active: false, stage: "complete", current_frame: 3000, total_frames: 3000, percentage: 100 }),
    });
    expect(await driver.startRender(scene, options)).toBe("/v/composition.mp4");
    expect(Object.keys(core.of("set_render_params")[0] as object).sort()).toEqual([
      "backgroundColor", "backgroundImage", "bundlePath", "canvasPadding", "cursorDataJson", "cursorSettingsJson", "editorSettingsJson",
      "mockup3dJson", "overlaysJson", "sourceAreasJson", "sourceHeight", "sourceWidth",
    ]);
    const started = (core.of("start_browser_render")[0] as { options: Record<string, unknown> }).options;
    expect(Object.keys(started)).toHaveLength(23);
    expect(started).toMatchObject({ video_bitrate_bps: null, renderer_variant: "native-retry", has_audio: false, viewport_width: 1728, viewport_height: 1080, duration_frames: 3000, color_space: "srgb" });
    expect(driver.progress).toMatchObject({ phase: "complete", percentage: 100, message: "Render complete!" });
    expect(core.of("clear_render_params")).toHaveLength(1);
  });

  it("mixes sound without a source fast path into the audio file after the frames, and starts without audio", async () => {
    const { core, driver } = renderer({
      set_render_params: () => null, clear_render_params: () => null,
      start_browser_render: () => ({ output_path: "/v/with-sound.mp4", session_id: 7 }),
      get_browser_render_progress: () => ({ active: false, stage: "complete", current_frame: 90, total_frames: 90, percentage: 100 }),
      begin_render_audio_output: () => null, append_render_audio_raw: () => null, finalize_render_audio_output: () => null,
      signal_render_audio_complete: () => null, mux_render_audio: () => "/v/with-sound.mp4",
    });
    // A recording's clip with segments: no source fast path.
    const video = { id: 1, type: "video", from: 0, durationInFrames: 90, row: 0, src: "asset://localhost/%2Ftake%2Frecording.mp4", audioSrc: "asset://localhost/%2Ftake%2Fsystem_audio.m4a", segments: [{ startFrame: 0, endFrame: 90, speed: 1 }], styles: {} } as unknown as Overlay;
    const sounding = { ...scene, overlays: [video] };
    const withSound = { ...options, hasAudio: true, durationInFrames: 90, outputDurationInFrames: 90, sourceDurationInFrames: 90 };
    expect(await driver.startRender(sounding, withSound)).toBe("/v/with-sound.mp4");
    const started = (core.of("start_browser_render")[0] as { options: Record<string, unknown> }).options;
    expect(started.has_audio).toBe(false);
    const order = core.calls.map((c) => c.cmd).filter((c) => ["start_browser_render", "begin_render_audio_output", "mux_render_audio"].includes(c));
    expect(order).toEqual(["start_browser_render", "begin_render_audio_output", "mux_render_audio"]);
    expect(core.of("begin_render_audio_output")[0]).toMatchObject({ session: 7, videoPath: "/v/with-sound.mp4", sampleRate: 48000, numChannels: 2 });
    expect(core.calls.some((c) => c.cmd === "add_composition_audio_raw")).toBe(false);
  });

  it.each([
    [2, 3, "/v/ok.mp4"],
    [31, 1, null],
  ])("a start-up failure at frame %i makes %i attempts", async (frame, attempts, result) => {
    let starts = 0;
    const { core, driver } = renderer({
      set_render_params: () => null, clear_render_params: () => null, cancel_browser_render: () => null,
      start_browser_render: () => {
        starts++;
        return { output_path: "/v/ok.mp4", session_id: starts };
      },
      get_browser_render_progress: () => (starts < 3 ? { active: false, stage: "error", error: "window lost", current_frame: frame } : { active: false, stage: "complete", current_frame: 3000, total_frames: 3000 }),
    });
    vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    const outcome = driver.startRender(scene, options);
    if (result) expect(await outcome).toBe(result);
    else await expect(outcome).rejects.toThrow("window lost");
    expect(starts).toBe(attempts);
    expect(core.of("cancel_browser_render")).toHaveLength(attempts - 1);
  });

  it("fails for good after the third failure", async () => {
    const { driver } = renderer({
      set_render_params: () => null, clear_render_params: () => null, cancel_browser_render: () => null,
      start_browser_render: () => ({ output_path: "/v/x.mp4", session_id: 1 }),
      get_browser_render_progress: () => ({ active: false, stage: "error", error: "still broken", current_frame: 0 }),
    });
    vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    await expect(driver.startRender(scene, options)).rejects.toThrow("still broken");
    expect(driver.progress).toMatchObject({ phase: "error", message: "Render failed", error: "still broken" });
  });

  it("refuses another renderer before asking the core", async () => {
    const { core, driver } = renderer({ get_browser_render_progress: () => null, clear_render_params: () => null });
    vi.spyOn(console, "error").mockImplementation(() => {});
    await expect(driver.startRender(scene, { ...options, renderer: "webcodecs" })).rejects.toThrow('Browser render rejected renderer "webcodecs": only Original Safe (native-retry) is enabled');
    expect(core.of("start_browser_render")).toHaveLength(0);
  });
});

describe("still pipeline", () => {
  const still = { ...scene, sourceWidth: 1600, sourceHeight: 1000, fps: 30, length: 300, cursor: null };

  it("clamps the frame and quality and answers the written path", async () => {
    const core = fakeInvoke({ set_render_params: () => null, clear_render_params: () => null, start_browser_snapshot: () => "/x/Exports/snapshot.png" });
    const driver = new StillRenderer(core.invoke);
    expect(await driver.renderStillImage(still, { width: 1600, height: 1000, format: "png", quality: 1.7, frame: 500 })).toBe("/x/Exports/snapshot.png");
    expect((core.of("start_browser_snapshot")[0] as { options: unknown }).options).toEqual({
      width: 1600, height: 1000, fps: 30, duration_frames: 300, output_filename: "", format: "png", quality: 1, color_space: "srgb", start_frame: 299,
    });
    expect(core.of("set_render_params")[0]).not.toHaveProperty("bundlePath");
  });

  it("turns an answer after a cancel into \"Cancelled by user\" and names the kept file", async () => {
    let answer: (path: string) => void = () => {};
    const core = fakeInvoke({
      set_render_params: () => null, clear_render_params: () => null, cancel_browser_render: () => null,
      start_browser_snapshot: () => new Promise<string>((resolve) => (answer = resolve)),
    });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const driver = new StillRenderer(core.invoke);
    const outcome = driver.renderStillImage(still, { width: 10, height: 10, format: "png", frame: -3 });
    await new Promise((r) => setTimeout(r, 0));
    await driver.cancelRender();
    answer("/x/Exports/snapshot_1.png");
    await expect(outcome).rejects.toThrow("Cancelled by user");
    expect(warn.mock.calls.some((c) => String(c[0]).includes("/x/Exports/snapshot_1.png"))).toBe(true);
    expect(driver.progress).toMatchObject({ phase: "error", message: "Render cancelled", error: "Cancelled by user" });
    expect(core.of("clear_render_params")).toHaveLength(1);
  });
});

describe("dialog export", () => {
  const project = { overlays: [{ id: 0, type: "video", from: 0, durationInFrames: 0, row: 0 } as Overlay], canvas: { width: 1600, height: 1000 }, fps: 30, durationInFrames: 0, scene };
  const choice = { kind: "video" as const, resolution: "1920x1080" as const, custom: { width: 1, height: 1 }, fps: 60, includeAudio: true, format: "jpeg" as const, quality: 90, colorSpace: "srgb" as const };

  it("exports one frame at 1728x1080 for overlays ending at 0 and fails with the copy's text", async () => {
    const core = fakeInvoke({ copy_file: () => { throw new Error("Permission denied"); } });
    const startRender = vi.fn(async (_scene: unknown, _options: unknown) => "/v/composition.mp4");
    let resumed = 0;
    vi.spyOn(console, "log").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    await expect(runExport({
      invoke: core.invoke, saveDialog: async () => "/home/u/out.mp4", suspendPreview: () => () => resumed++, settle: async () => {},
      video: { startRender } as never, still: {} as never,
    }, project, choice)).rejects.toThrow("Permission denied");
    expect(startRender.mock.calls[0][1]).toMatchObject({ width: 1728, height: 1080, outputDurationInFrames: 2, sourceDurationInFrames: 1, outputFps: 60, sourceFps: 30 });
    expect(core.of("copy_file")).toEqual([{ sourcePath: "/v/composition.mp4", destPath: "/home/u/out.mp4" }]);
    expect(resumed).toBe(1);
  });

  it("keeps an unattended export's file where the render wrote it, copying nothing", async () => {
    const core = fakeInvoke({ copy_file: () => null });
    vi.spyOn(console, "log").mockImplementation(() => {});
    const startRender = vi.fn(async () => "/lib/Videos/composition.mp4");
    const renderStillImage = vi.fn(async () => "/lib/Images/snapshot.png");
    const env = { invoke: core.invoke, saveDialog: null, suspendPreview: () => () => {}, settle: async () => {}, video: { startRender } as never, still: { renderStillImage } as never };
    expect(await runExport(env, project, choice)).toBe("/lib/Videos/composition.mp4");
    expect(await runExport(env, project, { ...choice, kind: "image" })).toBe("/lib/Images/snapshot.png");
    expect(core.of("copy_file")).toEqual([]);
  });

  it("ends without a destination and proposes a .jpg image", async () => {
    const asked: unknown[] = [];
    const result = await runExport({
      invoke: async () => null, saveDialog: async (spec) => (asked.push(spec), null), suspendPreview: () => () => {}, settle: async () => {},
      video: {} as never, still: {} as never,
    }, project, { ...choice, kind: "image" });
    expect(result).toBeNull();
    expect(asked[0]).toMatchObject({ title: "Save Image", defaultPath: expect.stringMatching(/^image_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.jpg$/), filters: [{ name: "Image", extensions: ["jpg"] }] });
  });
});

describe("pointer and key data in the render parameters", () => {
  it("hands a new project's own video the editor's key events, for the video and the still driver", async () => {
    const { primaryKeyStore, primaryPointerStore } = await import("../editor/pointer/pointerStore");
    primaryPointerStore.loadCursorData([{ x: 10, y: 10, timestamp: 0, eventType: "position" }], 1600, 1000);
    primaryKeyStore.loadKeyData([{ timestamp: 500, eventType: "keyDown", keyCode: 1, keyChar: "s", modifiers: 8 }]);
    try {
      const { core, driver } = renderer({
        set_render_params: () => null, clear_render_params: () => null,
        start_browser_render: () => ({ output_path: "/v/composition.mp4", session_id: 4 }),
        get_browser_render_progress: () => ({ active: false, stage: "complete", current_frame: 3000, total_frames: 3000, percentage: 100 }),
      });
      await driver.startRender(scene, options);
      const still = fakeInvoke({ set_render_params: () => null, clear_render_params: () => null, start_browser_snapshot: () => "/x/Exports/s.png" });
      const stillScene = { ...scene, sourceWidth: 1600, sourceHeight: 1000, fps: 30, length: 300, cursor: null };
      await new StillRenderer(still.invoke).renderStillImage(stillScene, { width: 1600, height: 1000, format: "png", frame: 0 });
      for (const sent of [core.of("set_render_params")[0], still.of("set_render_params")[0]]) {
        const overlays = JSON.parse((sent as { overlaysJson: string }).overlaysJson) as Overlay[];
        expect(overlays[0]._recordingCursorData).toMatchObject({ keyEvents: [{ timestamp: 500, key_char: "s", modifiers: 8 }], width: 1600, height: 1000 });
      }
      // The dialog's still sends the loaded pointer data as `cursorDataJson`.
      const dialog = fakeInvoke({ set_render_params: () => null, clear_render_params: () => null, start_browser_snapshot: () => "/x/Exports/i.png", copy_file: () => null });
      const project = { overlays: scene.overlays, canvas: { width: 1600, height: 1000 }, fps: 30, durationInFrames: 300, scene };
      const choice = { kind: "image" as const, resolution: "1920x1080" as const, custom: { width: 1, height: 1 }, fps: 30, includeAudio: false, format: "png" as const, quality: 90, colorSpace: "srgb" as const };
      await runExport({ invoke: dialog.invoke, saveDialog: async () => "/home/u/i.png", suspendPreview: () => () => {}, settle: async () => {}, video: {} as never, still: new StillRenderer(dialog.invoke) }, project, choice);
      expect(JSON.parse((dialog.of("set_render_params")[0] as { cursorDataJson: string }).cursorDataJson)).toEqual({
        positions: [{ x: 10, y: 10, timestamp: 0, eventType: "position" }], width: 1600, height: 1000,
      });
    } finally {
      primaryPointerStore.loadCursorData([], null, null);
      primaryKeyStore.loadKeyData([]);
    }
  });
});
