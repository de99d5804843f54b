// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeCore, type FakeCore } from "../testing/fakeCore";
import { CaptureFlow } from "./captureFlow";
import { calibrationAudio, calibrationIdentity, chooseCameras, resolveSources, SyncCalibration } from "./syncCalibration";
import { createWidgetStore, type WidgetStore } from "./widgetStore";

const NOW = 1_700_000_000_000;
const VIDEO = "/home/me/Videos/Framewell/Projects/Cal.framewell/recording/recording.mp4";
const ONE_DISPLAY = { displays: [{ x: 0, y: 0, width: 1000, height: 800 }], width: 1000, height: 800 };
const TWO_DISPLAYS = { displays: [{ x: 0, y: 0, width: 1000, height: 800 }, { x: 1000, y: 0, width: 1280, height: 720 }], width: 1000, height: 800 };
const request = (extra: Record<string, unknown> = {}) => ({ kind: "framewell-sync-calibration-v1", requestId: "cal-1", timestampMs: NOW, camera: false, audioSource: "none", recordSeconds: 2, ...extra });

describe("calibration request rules", () => {
  it.each([
    ["no kind", { requestId: "a", timestampMs: NOW }, { ignored: "unsupported kind" }],
    ["another kind", { kind: "framewell-sync-calibration-v2", requestId: "a" }, { ignored: "unsupported kind" }],
    ["61 s old", { kind: "framewell-sync-calibration-v1", requestId: "a", timestampMs: NOW - 61_000 }, { ignored: "stale" }],
    ["61 s ahead", { kind: "framewell-sync-calibration-v1", requestId: "a", timestampMs: NOW + 61_000 }, { ignored: "stale" }],
    ["59 s old", { kind: "framewell-sync-calibration-v1", requestId: "a", timestampMs: NOW - 59_000 }, { requestId: "a" }],
    ["an id already handled", { kind: "framewell-sync-calibration-v1", requestId: "done" }, { ignored: "already handled" }],
    ["the timestamp as id", { kind: "framewell-sync-calibration-v1", timestampMs: NOW - 5 }, { requestId: String(NOW - 5) }],
    ["now as id", { kind: "framewell-sync-calibration-v1" }, { requestId: String(NOW) }],
  ])("%s", (_name, req, expected) => {
    expect(calibrationIdentity(req, NOW, new Set(["done"]))).toEqual(expected);
  });

  it.each([
    [undefined, "Both", true], ["system audio", "SystemAudio", false], ["System-Audio", "SystemAudio", false],
    ["systemaudio", "SystemAudio", false], ["MIC", "Microphone", true], ["microphone", "Microphone", true],
    ["none", "None", false], ["Loopback", "Loopback", false],
  ])("audio %s → %s", (given, audioSource, wantsMicrophone) => {
    expect(calibrationAudio(given)).toEqual({ audioSource, wantsMicrophone });
  });

  it.each([
    ["percentages", { sources: [{ xPct: 20, yPct: 20, wPct: 50, hPct: 50 }] }, ONE_DISPLAY,
      [{ name: "Area 1", area: { x: 200, y: 160, width: 500, height: 400 }, fullDisplay: false }]],
    ["fractions clipped at the right edge", { captureSources: [{ xFraction: 0.9, widthFraction: 0.5, name: "edge" }] }, ONE_DISPLAY,
      [{ name: "edge", area: { x: 900, y: 120, width: 100, height: 400 } }]],
    ["defaults", { sources: [{}] }, ONE_DISPLAY, [{ area: { x: 150, y: 120, width: 500, height: 400 } }]],
    ["the default full display", {}, TWO_DISPLAYS, [{ name: "Full Display", area: { x: 0, y: 0, width: 1000, height: 800 }, fullDisplay: true }]],
    ["a full display by index", { sources: [{ type: "fulldisplay", displayIndex: 1 }] }, TWO_DISPLAYS,
      [{ name: "Full Display 2", area: { x: 1000, y: 0, width: 1280, height: 720 }, fullDisplay: true, displayIndex: 1 }]],
    ["an area relative to its display", { displayIndex: 1, sources: [{ area: { x: 10.4, y: 20.6, width: 0 }, relativeToDisplay: true }] }, TWO_DISPLAYS,
      [{ area: { x: 1010, y: 21, width: 1, height: 720 } }]],
    ["a missing display falls back to the first", { displayIndex: 5, sources: [{ xPct: 50, yPct: 50, wPct: 10, hPct: 10 }] }, ONE_DISPLAY,
      [{ area: { x: 500, y: 400, width: 100, height: 80 } }]],
    ["no displays: the main display's size", { sources: [{ kind: "display" }] }, { width: 1600, height: 900 },
      [{ area: { x: 0, y: 0, width: 1600, height: 900 } }]],
    ["entries that are not objects are skipped", { sources: [7, "x", null] }, ONE_DISPLAY, []],
  ])("sources: %s", (_name, req, info, expected) => {
    const resolved = resolveSources(req, "displays" in info ? info.displays : [], info);
    expect(resolved).toHaveLength(expected.length);
    expected.forEach((e, i) => expect(resolved[i]).toMatchObject(e));
  });

  it.each([
    ["cameraCount 2 with one camera", { cameraCount: 2 }, [{ id: "cam-a", name: "USB" }], ["cam-a"], ["Only 1 camera device(s) were found; requested 2."]],
    ["the iPhone by name first", {}, [{ id: "cam-a", name: "USB" }, { id: "cam-b", name: "Jo's iPhone Camera" }], ["cam-b"], []],
    ["listed ids in order, trimmed to the count", { cameraDeviceIds: ["x", "y", "z"], cameraCount: 2 }, [{ id: "y" }], ["x", "y"], []],
    ["one id filled up to the count", { cameraDeviceId: "cam-b", cameraCount: 3 }, [{ id: "cam-a" }, { id: "cam-b" }, { id: "cam-c" }], ["cam-b", "cam-a", "cam-c"], []],
    ["count clamped to 4", { cameraCount: 9.7 }, [1, 2, 3, 4, 5].map((n) => ({ id: `c${n}` })), ["c1", "c2", "c3", "c4"], []],
    ["no device", {}, [], [], ["No camera device was found; camera/phone sync cannot be measured."]],
  ])("cameras: %s", (_name, req, devices, ids, warnings) => {
    expect(chooseCameras(req, devices)).toEqual({ ids, warnings });
  });
});

describe("calibration recording", () => {
  let core: FakeCore;
  let store: WidgetStore;
  let flow: CaptureFlow;
  let calibration: SyncCalibration;
  const written = (cmd: string) => core.callsOf(cmd).map((c) => JSON.parse((c.args as { content: string }).content));

  beforeEach(() => {
    vi.useFakeTimers({ now: NOW });
    vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    core = installFakeCore("main");
    for (const cmd of ["notify_recording_started", "set_overlay_click_through", "start_recording", "close_overlay", "open_recording_destination",
      "write_sync_calibration_status", "write_sync_calibration_result", "show_camera_preview", "hide_camera_preview", "load_framewell_project"]) core.handle(cmd, () => null);
    core.handle("check_permission", () => true);
    core.handle("check_microphone_permission", () => { throw new Error("must not be asked"); });
    core.handle("check_camera_permission", () => true);
    core.handle("get_display_info", () => ONE_DISPLAY);
    core.handle("list_camera_devices", () => [{ id: "cam-a", name: "USB Cam" }]);
    core.handle("stop_recording", () => VIDEO);
    store = createWidgetStore();
    flow = new CaptureFlow(store, { videoDuration: async () => 2 });
    calibration = new SyncCalibration(flow, { now: () => Date.now(), sleep: (ms) => new Promise((r) => setTimeout(r, ms)) });
  });
  afterEach(() => {
    core.uninstall();
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it("records system audio as a user's recording would and reports the files, once per id", async () => {
    const run = calibration.handle(request({ audioSource: "system audio", fps: 59.94, sources: [{ xPct: 20, yPct: 20, wPct: 50, hPct: 50 }] }));
    await vi.advanceTimersByTimeAsync(0);
    expect(written("write_sync_calibration_status")).toEqual([expect.objectContaining({ status: "recording-started", requestId: "cal-1", startedAt: NOW })]);
    expect(store.getState()).toMatchObject({ recording: true, rememberedCursorUnionBox: null, selectionMode: false });
    await vi.advanceTimersByTimeAsync(2000);
    await run;
    expect(core.callsOf("check_microphone_permission")).toEqual([]);
    expect(core.callsOf("start_recording")[0].args).toEqual({ options: expect.objectContaining({
      target_id: null, fps: 59, show_cursor: false, area: { x: 200, y: 160, width: 500, height: 400 }, audio_source: "SystemAudio",
      camera_enabled: false, camera_device_ids: [], camera_size: 200, camera_position: null, extra_areas: [], mic_voice_processing: false, mic_device_id: null,
    }) });
    expect(core.callsOf("stop_recording")).toHaveLength(1);
    const [result] = written("write_sync_calibration_result");
    expect(result).toMatchObject({
      ok: true, requestId: "cal-1", filePath: VIDEO, recordingDir: "/home/me/Videos/Framewell/Projects/Cal.framewell/recording",
      projectDir: "/home/me/Videos/Framewell/Projects/Cal.framewell", captureSources: [{ name: "Area 1" }], warnings: [],
    });
    expect((core.callsOf("write_sync_calibration_result")[0].args as { content: string }).content).toBe(JSON.stringify(result, null, 2));
    await calibration.handle(request({ audioSource: "system audio" }));
    expect(core.callsOf("start_recording")).toHaveLength(1);
  });

  it("reports the last stop result when the recording was stopped early", async () => {
    const run = calibration.handle(request({ recordSeconds: 30 }));
    await vi.advanceTimersByTimeAsync(0);
    await flow.stopRecording();
    await vi.advanceTimersByTimeAsync(30_000);
    await run;
    expect(core.callsOf("stop_recording")).toHaveLength(1);
    expect(written("write_sync_calibration_result")[0]).toMatchObject({ ok: true, filePath: VIDEO });
  });

  it("warms the cameras and warns about the missing second one", async () => {
    const run = calibration.handle(request({ camera: true, cameraCount: 2, cameraWarmupMs: 500, audioSource: "none" }));
    await vi.advanceTimersByTimeAsync(500);
    await vi.advanceTimersByTimeAsync(2000);
    await run;
    expect(core.callsOf("show_camera_preview")[0].args).toEqual({ deviceId: "cam-a", size: 200, x: 40, y: 40 });
    expect(core.callsOf("hide_camera_preview")[0].args).toEqual({ deviceId: "cam-a" });
    expect(written("write_sync_calibration_result")[0]).toMatchObject({
      ok: true, selectedCamera: "cam-a", selectedCameras: ["cam-a"], cameraDevices: [{ id: "cam-a", name: "USB Cam" }],
      warnings: ["Only 1 camera device(s) were found; requested 2."],
    });
  });

  it.each([
    ["no kind writes nothing", { kind: undefined }, null, null],
    ["a stale request writes nothing", { timestampMs: NOW - 61_000 }, null, null],
    ["screen permission", {}, () => core.handle("check_permission", () => false), "Screen recording permission is not granted"],
    ["camera permission", { camera: true }, () => core.handle("check_camera_permission", () => { throw new Error("no"); }), "Camera permission is not granted"],
    ["microphone permission", { audioSource: "mic" }, () => core.handle("check_microphone_permission", () => false), "Microphone permission is not granted"],
    ["no sources", { sources: [5] }, null, "No valid capture sources were resolved for automated recording"],
    ["a refused start", {}, () => core.handle("start_recording", () => { throw new Error("capture failed: no display"); }), "capture failed: no display"],
  ])("%s", async (_name, extra, arrange, error) => {
    arrange?.();
    await calibration.handle(request(extra));
    if (error === null) {
      expect(core.callsOf("write_sync_calibration_status")).toEqual([]);
      expect(core.callsOf("write_sync_calibration_result")).toEqual([]);
      return;
    }
    expect(written("write_sync_calibration_status")).toEqual([expect.objectContaining({ status: "failed", error })]);
    expect(written("write_sync_calibration_result")).toEqual([expect.objectContaining({ ok: false, error, requestId: "cal-1" })]);
    expect(store.getState()).toMatchObject({ recording: false, stopping: false });
  });

  it("refuses while a user's recording runs and leaves that recording alone", async () => {
    store.setState({ recording: true });
    await calibration.handle(request());
    expect(written("write_sync_calibration_result")).toEqual([expect.objectContaining({ ok: false, error: "Framewell is already recording" })]);
    expect(store.getState().recording).toBe(true);
    expect(core.callsOf("start_recording")).toEqual([]);
  });

  it("ignores payloads that are not objects and logs the failed writes", async () => {
    for (const payload of [[1], "x", 5]) await calibration.handle(payload);
    expect(core.calls).toEqual([]);
    core.handle("write_sync_calibration_status", () => { throw new Error("disk full"); });
    core.handle("check_permission", () => false);
    await calibration.handle(request());
    expect(console.error).toHaveBeenCalledWith("[sync-calibration] Failed to write status:", "disk full");
    expect(written("write_sync_calibration_result")).toHaveLength(1);
  });
});
