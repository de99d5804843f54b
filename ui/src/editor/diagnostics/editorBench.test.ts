// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CLAIM_SETTLE_MS } from "../../app/benchRequest";
import { installFakeCore, type FakeCore } from "../../testing/fakeCore";
import { newDocument, type EditorDocument, type Overlay } from "../document/savedState";
import { useMockupStore } from "../mockup/mockupStore";
import type { PlayerHandle } from "../playback/previewPlayer";
import { EditorBench, LOAD_PENDING_KEY, NO_CONTENT, type EditorBenchEnv } from "./editorBench";

let core: FakeCore;
let storage: Storage;
let reloads: number;
let durationInFrames: number;
let marks: Record<string, number>;
let doc: EditorDocument;
let changes: EditorDocument[];
let exports: unknown[];
let exportDone: boolean;
let exportFails: boolean;

// A preview whose one video surface presents each seeked frame `lagMs` later.
function preview(lagMs = 40) {
  const container = document.createElement("div");
  const surface = document.createElement("video");
  surface.setAttribute("data-framewell-video-instance", "main");
  container.append(surface);
  const state = { frame: 0, playing: false };
  const present = (f: number) => setTimeout(() => surface.setAttribute("data-framewell-presented-composition-frame", String(f)), lagMs);
  const player = {
    seekTo: (f: number) => { state.frame = f; present(f); },
    play: () => { state.playing = true; },
    pause: () => { state.playing = false; },
    isPlaying: () => state.playing,
    getCurrentFrame: () => state.frame,
    getContainerNode: () => container,
  } as unknown as PlayerHandle;
  return { player, container };
}

function env(label = "editor-1", owner = "o1"): EditorBenchEnv {
  const { player, container } = preview();
  return {
    label, owner, player: () => player, container: () => container,
    composition: () => ({ fps: 30, durationInFrames, canvasWidth: 1280, canvasHeight: 720 }),
    storage: () => storage, now: () => Date.now(), clock: () => Date.now(),
    sleep: (ms) => new Promise((r) => setTimeout(r, ms)),
    reload: () => void reloads++,
    milestones: () => marks,
    document: () => doc,
    change: (next) => {
      changes.push(next);
      doc = next;
    },
    startExport: (options) => {
      exports.push(options);
      const id = `export-${exports.length}`;
      setTimeout(() => (exportDone = true), 1000);
      return id;
    },
    exportStatus: () => exportDone
      ? { state: exportFails ? "failed" : "done", outputPath: exportFails ? null : "/out/v.mp4", error: exportFails ? "encoder refused" : null, width: 1280, height: 720 }
      : { state: "running", outputPath: null, error: null, width: 1280, height: 720 },
  };
}

const statuses = () => core.callsOf("write_bench_status").map((c) => JSON.parse((c.args as { content: string }).content));
const results = () => core.callsOf("write_bench_result").map((c) => JSON.parse((c.args as { content: string }).content));

async function settle(run: Promise<void>, ms = 10_000) {
  await vi.advanceTimersByTimeAsync(ms);
  await run;
}

beforeEach(() => {
  vi.useFakeTimers({ now: 1_700_000_000_000 });
  vi.spyOn(console, "warn").mockImplementation(() => {});
  core = installFakeCore("editor-1");
  core.handle("write_bench_status", () => null);
  core.handle("write_bench_result", () => null);
  core.handle("get_current_app_pid", () => 99);
  core.handle("read_process_rss", () => 500_000_000);
  sessionStorage.clear();
  storage = sessionStorage;
  reloads = 0;
  durationInFrames = 300;
  marks = {};
  changes = [];
  exports = [];
  exportDone = false;
  exportFails = false;
  const video = { id: 1, type: "video", from: 0, durationInFrames: 300, row: 0, src: "asset://localhost/v.mp4", speed: 1, segments: [] } as unknown as Overlay;
  doc = { ...newDocument(), compositionFps: 30, overlays: [video] };
});
afterEach(() => {
  core.uninstall();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("editor bench routing", () => {
  it("ignores a request for another editor after saying so", async () => {
    await settle(new EditorBench(env()).handle({ mode: "outcome", request_id: "r", target_editor_id: "editor-2", timestamp: 1 }));
    expect(statuses().map((s) => s.event)).toEqual(["received", "target-mismatch"]);
    expect(statuses()[0]).toMatchObject({ windowLabel: "editor-1", mode: "outcome", requestId: "r", targetEditorId: "editor-2" });
    expect(results()).toEqual([]);
  });

  it("claims an untargeted request once: a second delivery is claim-skipped, a repeated timestamp inflight-skipped", async () => {
    const bench = new EditorBench(env());
    await settle(bench.handle({ mode: "preview-activate", request_id: "same", timestamp: 5 }));
    await settle(bench.handle({ mode: "preview-activate", request_id: "same", timestamp: 6 }));
    await settle(bench.handle({ mode: "preview-activate", request_id: "other", timestamp: 6 }));
    await settle(new EditorBench(env("editor-1", "o2")).handle({ mode: "preview-activate", request_id: "same", timestamp: 7 }));
    expect(statuses().map((s) => `${s.requestId}:${s.event}`)).toEqual([
      "same:received", "same:claimed", "same:received", "same:claim-skipped", "other:received", "other:inflight-skipped",
      "same:received", "same:claim-skipped",
    ]);
    expect(results()).toEqual([expect.objectContaining({ version: 1, mode: "preview-activate", requestId: "same", presented: true, error: null, handlingAppPid: 99 })]);
  });

  it("skips a request while a run is in flight; a targeted one runs without a claim", async () => {
    const bench = new EditorBench(env());
    const first = bench.handle({ mode: "outcome", request_id: "a", timestamp: 1, target_editor_id: "editor-1" });
    await vi.advanceTimersByTimeAsync(CLAIM_SETTLE_MS + 1);
    await bench.handle({ mode: "outcome", request_id: "b", timestamp: 2 });
    await settle(first, 60_000);
    expect(statuses().map((s) => `${s.requestId}:${s.event}`)).toEqual(["a:received", "a:claimed", "b:received", "b:inflight-skipped"]);
    expect(results()[0]).toMatchObject({ requestId: "a", summary: { count: 20, presentedCount: 20 } });
  });

  it.each([null, [1], "load", { mode: 5 }, { mode: "window-close", editor_id: "editor-1" }, { mode: "recording-codec-matrix" }, { mode: "nope" }])(
    "leaves %j alone", async (payload) => {
      await settle(new EditorBench(env()).handle(payload));
      expect(core.calls).toEqual([]);
    });

  it("answers an empty editor with the no-content error", async () => {
    durationInFrames = 0;
    await settle(new EditorBench(env()).handle({ mode: "seek-latency", request_id: "e", label: "cold" }));
    expect(results()).toEqual([expect.objectContaining({ mode: "seek-latency", label: "cold", requestId: "e", error: NO_CONTENT })]);
  });
});

describe("editor bench modes", () => {
  it("seek-latency times each seek until the surface presents it", async () => {
    await settle(new EditorBench(env()).handle({ mode: "seek-latency", request_id: "s", frames: [10, 20], cycles: 2 }), 30_000);
    const [result] = results();
    expect(result.samples.map((s: { frame: number }) => s.frame)).toEqual([10, 20, 10, 20]);
    expect(result.summary).toMatchObject({ count: 4, measuredCount: 4, timedOutCount: 0 });
    expect(result.summary.latencyMs.p50).toBeGreaterThanOrEqual(40);
    expect(window.__FRAMEWELL_BENCH_OWNS_PREVIEW__).toBeUndefined();
  });

  it("load reloads the page and reports the milestones after the reload", async () => {
    await settle(new EditorBench(env()).handle({ mode: "load", request_id: "L", label: "cold-open" }));
    expect(reloads).toBe(1);
    expect(results()).toEqual([]);
    expect(JSON.parse(storage.getItem(LOAD_PENDING_KEY)!)).toMatchObject({ mode: "load", requestId: "L" });
    // The page after its reload.
    const after = new EditorBench(env());
    const resumed = after.resumeAfterReload();
    await vi.advanceTimersByTimeAsync(500);
    marks = { editorMounted: 120.5, videoMetadataReady: 300, fullyInteractive: 900 };
    await settle(resumed, 1000);
    expect(storage.getItem(LOAD_PENDING_KEY)).toBeNull();
    expect(results()).toEqual([expect.objectContaining({
      mode: "load", requestId: "L", label: "cold-open", peakRssBytes: 500_000_000, error: null,
      milestones: { editorMounted: 120.5, videoMetadataReady: 300, cursorDataLoaded: null, autoZoomGenerated: null, fullyInteractive: 900 },
    })]);
    await settle(after.resumeAfterReload());
    expect(results()).toHaveLength(1);
  });

  it("playback-stress with reload survives its reload through the session key", async () => {
    await settle(new EditorBench(env()).handle({ mode: "playback-stress", request_id: "P", reload: true, cycles: 2, play_ms: 100 }));
    expect(reloads).toBe(1);
    await settle(new EditorBench(env()).resumeAfterReload());
    expect(results()).toEqual([expect.objectContaining({ mode: "playback-stress", requestId: "P", error: null, summary: expect.objectContaining({ count: 2 }) })]);
  });

  it("mockup-3d-seek-stress stops at a lost WebGL context unless told to go on", async () => {
    const canvas = document.createElement("canvas");
    document.body.append(canvas);
    setTimeout(() => canvas.dispatchEvent(new Event("webglcontextlost")), 100);
    await settle(new EditorBench(env()).handle({ mode: "mockup-3d-seek-stress", request_id: "m", cycles: 10 }), 30_000);
    await settle(new EditorBench(env()).handle({ mode: "mockup-3d-seek-stress", request_id: "n", timestamp: 2, cycles: 4, continue_after_context_loss: true }), 30_000);
    canvas.remove();
    const [stopped, unaffected] = results();
    expect(stopped.summary.contextLosses).toBe(1);
    expect(stopped.summary.count).toBeLessThan(10);
    expect(stopped.error).toBe("WebGL context lost 1 time(s)");
    expect(unaffected).toMatchObject({ error: null, summary: { count: 4, measuredCount: 4, contextLosses: 0 } });
    expect(unaffected.samples.map((x: { frame: number }) => x.frame)).toEqual([26, 27, 62, 26]);
  });

  it("thumbnail-generation waits for the strips to settle", async () => {
    const strip = document.createElement("div");
    setTimeout(() => {
      strip.setAttribute("data-thumbnail-strip", "12");
      document.body.append(strip);
    }, 700);
    await settle(new EditorBench(env()).handle({ mode: "thumbnail-generation", request_id: "t" }));
    strip.remove();
    expect(results()[0]).toMatchObject({ stripCount: 1, tileCounts: [12], error: null });
    expect(results()[0].readyMs).toBeGreaterThanOrEqual(700);
  });

  it("recording-edit-matrix edits, plays after each edit, and puts the document back", async () => {
    const original = doc;
    await settle(new EditorBench(env()).handle({ mode: "recording-edit-matrix", request_id: "x", scenario_id: "basic", play_ms: 350 }), 30_000);
    const [result] = results();
    expect(result.steps.map((s: { step: string }) => s.step)).toEqual(["split", "trim", "duplicate", "custom-zoom"]);
    expect(result.steps.map((s: { error: string | null }) => s.error)).toEqual([null, null, null, null]);
    expect(changes.at(-1)).toBe(original);
    expect(changes[0].overlays.filter((o) => o.type === "video")).toHaveLength(2);
    expect(changes[3].overlays.some((o) => o.type === "zoom")).toBe(true);
    // The fake player never moves while playing: every step fails its play check.
    expect(result).toMatchObject({ scenarioId: "basic", verdict: "fail", error: null });
    durationInFrames = 60;
    await settle(new EditorBench(env()).handle({ mode: "recording-edit-matrix", request_id: "y", timestamp: 9 }));
    expect(results()[1].error).toBe("recording-edit-matrix needs a recording of at least 3 s");
  });

  it("render-smoke exports through the editor's export and reports the render reports, or the export's failure", async () => {
    core.handle("get_last_render_perf_report", () => ({ frames: 120 }));
    core.handle("get_last_native_render_metrics", () => { throw new Error("no native render yet"); });
    await settle(new EditorBench(env()).handle({ mode: "render-smoke", request_id: "R", output_height: 360 }));
    expect(exports).toEqual([{ height: 360, includeAudio: false, label: "render-smoke" }]);
    expect(results()[0]).toMatchObject({
      outputPath: "/out/v.mp4", renderPerf: { frames: 120 }, nativeMetrics: { error: "no native render yet" }, error: null,
    });
    expect(results()[0].elapsedMs).toBeGreaterThanOrEqual(1000);
    exportDone = false;
    exportFails = true;
    await settle(new EditorBench(env()).handle({ mode: "render-smoke", request_id: "F", timestamp: 3 }));
    expect(results()[1]).toMatchObject({ outputPath: null, error: "encoder refused" });
  });

  it("camera-keyframe-smoke visits every camera keyframe, and needs some", async () => {
    await settle(new EditorBench(env()).handle({ mode: "camera-keyframe-smoke", request_id: "k0" }));
    expect(results()[0].error).toBe("the project has no 3D camera keyframes");
    const pose = { position: [0, 0, 2], lookAt: [0, 0, 0], fov: 40 };
    useMockupStore.setState({ cameraKeyframes: [{ frame: 90, ...pose }, { frame: 30.4, ...pose }] as never });
    const scene = document.createElement("div");
    scene.setAttribute("data-framewell-mockup-scene", "");
    document.body.append(scene);
    await settle(new EditorBench(env()).handle({ mode: "camera-keyframe-smoke", request_id: "k1", timestamp: 4 }));
    scene.remove();
    useMockupStore.setState({ cameraKeyframes: [] });
    expect(results()[1]).toMatchObject({ keyframeCount: 2, verdict: "pass", error: null, checks: [{ frame: 30, presented: true }, { frame: 90, presented: true }] });
  });

  it("a mode this editor does not measure answers with an error, not a made-up figure", async () => {
    await settle(new EditorBench(env()).handle({ mode: "watchdog-recovery-smoke", request_id: "R" }));
    expect(results()).toEqual([expect.objectContaining({ mode: "watchdog-recovery-smoke", error: 'the "watchdog-recovery-smoke" bench is not available in this editor' })]);
  });
});
