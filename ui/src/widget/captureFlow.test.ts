// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred, installFakeCore, type FakeCore } from "../testing/fakeCore";
import { CaptureFlow } from "./captureFlow";
import { RECORDING_SETTINGS_KEY } from "./recordingSettings";
import type { PendingSource } from "./types";
import { createWidgetStore, type WidgetStore } from "./widgetStore";

const VIDEO = "/home/me/Framewell/Projects/Demo.framewell/recording/recording.mp4";
const DISPLAYS = {
  displays: [
    { x: 0, y: 0, width: 1920, height: 1080 },
    { x: 1920, y: 0, width: 1920, height: 1080 },
  ],
  width: 1920,
  height: 1080,
};

let core: FakeCore;
let store: WidgetStore;
let flow: CaptureFlow;
let errors: unknown[][];

const source = (name: string, x: number, y: number, width = 400, height = 300): PendingSource => ({
  name,
  selection: { selection_type: "area", area: { x, y, width, height }, target_id: null },
});

function answerCore() {
  for (const cmd of [
    "start_interactive_selection_video",
    "start_interactive_selection",
    "close_overlay",
    "notify_recording_started",
    "set_overlay_click_through",
    "start_recording",
    "open_recording_destination",
    "open_editor_window",
    "set_recording_camera_enabled",
  ]) {
    core.handle(cmd, () => null);
  }
  core.handle("get_display_info", () => DISPLAYS);
  core.handle("stop_recording", () => VIDEO);
  core.handle("load_framewell_project", () => ({ extraRecordings: [{ startOffsetMs: 250 }, { startOffsetMs: "x" }] }));
  core.handle("get_disk_space", () => ({ available_gb: 100 }));
}

beforeEach(() => {
  localStorage.clear();
  core = installFakeCore("main");
  answerCore();
  store = createWidgetStore();
  flow = new CaptureFlow(store, { videoDuration: async () => 12.5 });
  flow.attach();
  errors = [];
  vi.spyOn(console, "error").mockImplementation((...args: unknown[]) => void errors.push(args));
});

afterEach(() => {
  flow.dispose();
  core.uninstall();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const names = () => core.calls.map((call) => call.cmd).filter((cmd) => cmd !== "get_disk_space");
const argsOf = (cmd: string, i = 0) => core.callsOf(cmd)[i]?.args as Record<string, any>;

describe("recording from overlay sources", () => {
  it("starts with the exact options, stops once and hands the payload to the destination chooser", async () => {
    localStorage.setItem(RECORDING_SETTINGS_KEY, JSON.stringify({ fps: 30, micEnabled: true, micDeviceId: "mic-1" }));
    await flow.enterSelectionMode("video");
    flow.onVideoSourceAdded(source("Left A", 100, 100));
    flow.onVideoSourceAdded(source("Right", 2000, 200));
    await flow.onCameraToggled("cam-1");
    flow.onVideoSourceAdded(source("Left B", 600, 500));
    await flow.startFromSources();

    expect(names()).toEqual([
      "start_interactive_selection_video",
      "get_display_info",
      "notify_recording_started",
      "set_overlay_click_through",
      "start_recording",
    ]);
    expect(argsOf("set_overlay_click_through")).toEqual({ enabled: true });
    expect(argsOf("start_recording").options).toEqual({
      target_id: null,
      fps: 30,
      show_cursor: false,
      area: { x: 100, y: 100, width: 900, height: 700 },
      audio_source: "Both",
      camera_enabled: true,
      camera_device_id: "cam-1",
      camera_device_ids: ["cam-1"],
      camera_size: 200,
      camera_position: null,
      extra_areas: [{ x: 2000, y: 200, width: 400, height: 300 }],
      source_areas: [
        { name: "Left A", x: 0, y: 0, width: 400, height: 300, recordingIndex: 0, fullDisplay: false, absX: 0, absY: 0 },
        { name: "Left B", x: 500, y: 400, width: 400, height: 300, recordingIndex: 0, fullDisplay: false, absX: 500, absY: 400 },
        { name: "Right", x: 0, y: 0, width: 400, height: 300, recordingIndex: 1, fullDisplay: false, absX: 1900, absY: 100 },
      ],
      mic_voice_processing: false,
      mic_device_id: "mic-1",
      record_other_instances: false,
    });
    expect(store.getState()).toMatchObject({ recording: true, selectionMode: false });

    const stop = deferred<string>();
    core.handle("stop_recording", () => stop.promise);
    const first = flow.stopRecording();
    const second = flow.stopRecording();
    await vi.waitFor(() => expect(core.callsOf("stop_recording")).toHaveLength(1));
    expect(store.getState()).toMatchObject({ recording: false, stopping: true });
    stop.resolve(VIDEO);
    const [a, b] = await Promise.all([first, second]);
    expect(a).toBe(b);
    expect(core.callsOf("stop_recording")).toHaveLength(1);

    const destination = argsOf("open_recording_destination");
    expect(destination.title).toBe("Demo");
    expect(destination.payload).toEqual({
      type: "recording",
      data: VIDEO,
      filePath: VIDEO,
      width: 900,
      height: 700,
      selection: { selection_type: "area", area: { x: 100, y: 100, width: 900, height: 700 }, target_id: null },
      selectionArea: { x: 100, y: 100, width: 900, height: 700 },
      screenSize: DISPLAYS,
      duration: 12.5,
      projectDir: "/home/me/Framewell/Projects/Demo.framewell",
      sourceAreas: argsOf("start_recording").options.source_areas,
      extraRecordings: [
        { path: "/home/me/Framewell/Projects/Demo.framewell/recording/recording-1.mp4", width: 400, height: 300, startOffsetMs: 250 },
      ],
      cursorUnionBox: { x: 100, y: 100, width: 2300, height: 700 },
    });
    expect(argsOf("load_framewell_project")).toEqual({ path: "/home/me/Framewell/Projects/Demo.framewell" });
    expect(store.getState()).toMatchObject({ recording: false, stopping: false, lastStopResult: destination.payload });
  });

  it("records system audio with nothing stored and a selection made in the overlay", async () => {
    const selection = { selection_type: "window" as const, area: { x: 5, y: 6, width: 70, height: 80 }, target_id: 9 };
    await flow.onVideoSelectionMade(selection);
    expect(argsOf("start_recording").options).toMatchObject({
      fps: 60,
      area: selection.area,
      audio_source: "SystemAudio",
      camera_enabled: false,
      camera_device_id: null,
      extra_areas: [],
      source_areas: [],
      mic_device_id: null,
    });
    await flow.stopRecording();
    const payload = argsOf("open_recording_destination").payload;
    expect(payload).toMatchObject({ sourceAreas: null, extraRecordings: [], cursorUnionBox: null, width: 70, height: 80 });
    expect(core.callsOf("load_framewell_project")).toHaveLength(0);
  });

  it("adds an overlay-record-now source unless one sits within 20 points, then records", async () => {
    await flow.enterSelectionMode("video");
    flow.onVideoSourceAdded(source("A", 100.4, 100.4));
    await flow.onOverlayRecordNow(source("A again", 119, 119));
    expect(argsOf("start_recording").options.source_areas.map((a: { name: string }) => a.name)).toEqual(["A"]);
  });

  it("logs a failed start and stays idle; a second start while one runs is ignored", async () => {
    const start = deferred();
    core.handle("start_recording", () => start.promise);
    const selection = { selection_type: "area" as const, area: { x: 0, y: 0, width: 10, height: 10 } };
    const first = flow.startRecording(selection);
    await flow.startRecording(selection);
    start.reject("Recording already in progress");
    await first;
    expect(core.callsOf("start_recording")).toHaveLength(1);
    expect(store.getState()).toMatchObject({ recording: false, starting: false });
    expect(errors).toContainEqual(["[startRecording] Error:", "Recording already in progress"]);
  });

  it("clears recording and stopping when the stop fails and passes the error on", async () => {
    store.setState({ recording: true });
    core.handle("stop_recording", () => {
      throw new Error("No recording in progress");
    });
    await expect(flow.stopRecording()).rejects.toBe("No recording in progress");
    expect(store.getState()).toMatchObject({ recording: false, stopping: false });
    expect(core.callsOf("open_recording_destination")).toHaveLength(0);
  });

  it("falls back to the elapsed seconds and leaves offsets out when the project cannot be read", async () => {
    vi.useFakeTimers();
    flow.dispose();
    flow = new CaptureFlow(store, { videoDuration: () => Promise.reject(new Error("Video metadata timeout")) });
    flow.attach();
    store.setState({ recording: true, rememberedSourceAreas: [
      { name: "A", x: 0, y: 0, width: 10.4, height: 20, recordingIndex: 0 },
      { name: "B", x: 5, y: 5, width: 100.6, height: 50, recordingIndex: 2 },
    ] });
    vi.advanceTimersByTime(3000);
    expect(store.getState().elapsed).toBe(3);
    core.handle("load_framewell_project", () => {
      throw new Error("Not a directory");
    });
    const payload = await flow.stopRecording();
    expect(payload.duration).toBe(3);
    expect(payload.extraRecordings).toEqual([
      { path: "/home/me/Framewell/Projects/Demo.framewell/recording/recording-1.mp4", width: 0, height: 0 },
      { path: "/home/me/Framewell/Projects/Demo.framewell/recording/recording-2.mp4", width: 106, height: 55 },
    ]);
    expect(store.getState().elapsed).toBe(0);
  });

  it("returns to idle when an agent stopped the recording", () => {
    store.setState({ recording: true, pendingSources: [source("A", 0, 0)] });
    flow.onRecordingStopped({ source: "user" });
    expect(store.getState().recording).toBe(true);
    flow.onRecordingStopped({ source: "agent" });
    expect(store.getState()).toMatchObject({ recording: false, selectionMode: false, pendingSources: [] });
  });

  it("returns to idle when the capture ended the recording itself", () => {
    store.setState({ recording: true });
    flow.onRecordingStopped({ source: "capture" });
    expect(store.getState().recording).toBe(false);
  });

  it("switches a camera of the running recording", async () => {
    store.setState({ recording: true });
    await flow.onCameraToggled("cam-2");
    await flow.onCameraToggled("cam-2");
    expect(core.callsOf("set_recording_camera_enabled").map((c) => c.args)).toEqual([
      { deviceId: "cam-2", enabled: true },
      { deviceId: "cam-2", enabled: false },
    ]);
    expect(store.getState().selectedCameras).toEqual([]);
  });
});

describe("selection mode", () => {
  it("leaves selection mode when the overlays fail to open", async () => {
    core.handle("start_interactive_selection", () => {
      throw new Error("Command start_interactive_selection is not landed");
    });
    await flow.enterSelectionMode("photo");
    expect(store.getState().selectionMode).toBe(false);
    expect(errors[0][0]).toBe("[startSelectionMode] Error:");
  });

  it("cancels after the pending selection settles, ignoring a failed close", async () => {
    const open = deferred();
    core.handle("start_interactive_selection_video", () => open.promise);
    core.handle("close_overlay", () => {
      throw new Error("no overlays");
    });
    void flow.enterSelectionMode("video");
    flow.onVideoSourceAdded(source("A", 0, 0));
    const cancelled = flow.cancelSelection();
    await Promise.resolve();
    expect(core.callsOf("close_overlay")).toHaveLength(0);
    open.resolve(null);
    await cancelled;
    expect(core.callsOf("close_overlay")).toHaveLength(1);
    expect(store.getState()).toMatchObject({ selectionMode: false, pendingSources: [] });
  });
});

describe("shortcut actions", () => {
  type Setup = Partial<ReturnType<WidgetStore["getState"]>>;
  it.each<[string, "recording" | "screenshot", Setup, string[]]>([
    ["recording shortcut while recording stops", "recording", { recording: true }, ["close_overlay", "stop_recording"]],
    ["screenshot shortcut while recording does nothing", "screenshot", { recording: true }, []],
    ["recording shortcut with pending video sources records them", "recording",
      { selectionMode: true, captureMode: "video", pendingSources: [source("A", 0, 0)] },
      ["get_display_info", "notify_recording_started", "set_overlay_click_through", "start_recording"]],
    ["recording shortcut with no sources restarts the selection", "recording",
      { selectionMode: true, captureMode: "video" }, ["close_overlay", "start_interactive_selection_video"]],
    ["screenshot shortcut in video selection switches to photo", "screenshot",
      { selectionMode: true, captureMode: "video", pendingSources: [source("A", 0, 0)] },
      ["close_overlay", "start_interactive_selection"]],
    ["recording shortcut when idle opens the video selection", "recording", {}, ["start_interactive_selection_video"]],
    ["shortcuts are ignored while stopping", "recording", { stopping: true, recording: true }, []],
    ["shortcuts are ignored while starting", "screenshot", { starting: true }, []],
  ])("%s", async (_name, action, setup, calls) => {
    store.setState(setup);
    await flow.runShortcut(action);
    expect(names().slice(0, calls.length)).toEqual(calls);
  });
});

describe("screenshots", () => {
  it("captures each display's union after the overlays close, saves one bundle and opens an editor", async () => {
    vi.useFakeTimers();
    core.handle("capture_selection", (args) => {
      const area = (args as { selection: { area: { width: number; height: number } } }).selection.area;
      return { data: `data:image/png;base64,IMG${area.width}`, width: area.width * 2, height: area.height * 2 };
    });
    core.handle("save_screenshot_bundle", () => ({ bundlePath: "/home/me/Shots/Screenshot 1.framewell" }));
    store.setState({ selectionMode: true, captureMode: "photo", pendingSources: [source("L", 10, 10), source("R", 2000, 20, 100, 50)] });
    const done = flow.startFromSources();
    await vi.advanceTimersByTimeAsync(299);
    expect(core.callsOf("capture_selection")).toHaveLength(0);
    expect(store.getState().selectionMode).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(core.callsOf("capture_selection").map((c) => (c.args as any).selection)).toEqual([
      { selection_type: "area", area: { x: 10, y: 10, width: 400, height: 300 }, target_id: null },
      { selection_type: "area", area: { x: 2000, y: 20, width: 100, height: 50 }, target_id: null },
    ]);
    expect(argsOf("save_screenshot_bundle")).toEqual({
      primaryPngBase64: "IMG400",
      primaryWidth: 800,
      primaryHeight: 600,
      extras: [{ data: "IMG100", width: 200, height: 100 }],
      sourceAreas: [
        { name: "L", x: 0, y: 0, width: 800, height: 600, recordingIndex: 0, fullDisplay: false },
        { name: "R", x: 0, y: 0, width: 200, height: 100, recordingIndex: 1, fullDisplay: false },
      ],
      recordingArea: { x: 10, y: 10, width: 400, height: 300 },
      cursorUnionBox: null,
    });
    const editor = argsOf("open_editor_window");
    expect(editor.payload).toMatchObject({
      type: "screenshot",
      data: "data:image/png;base64,IMG400",
      projectDir: "/home/me/Shots/Screenshot 1.framewell",
      extraRecordings: [{ data: "data:image/png;base64,IMG100", width: 200, height: 100 }],
    });
    expect(editor.title).toMatch(/^Screenshot \d{4}-/);
    expect(store.getState().pendingSources).toEqual([]);
  });

  it("opens the editor without a project folder when the bundle cannot be saved", async () => {
    core.handle("save_screenshot_bundle", () => {
      throw new Error("create bundle dir: Permission denied");
    });
    const selection = { selection_type: "area" as const, area: { x: 1, y: 2, width: 30, height: 40 } };
    await flow.onScreenshotCaptured({ data: "data:image/png;base64,AAA", width: 60, height: 80 }, selection);
    expect(argsOf("save_screenshot_bundle")).toMatchObject({
      sourceAreas: [{ name: "Screen Area", x: 0, y: 0, width: 60, height: 80, recordingIndex: 0 }],
      recordingArea: selection.area,
    });
    const payload = argsOf("open_editor_window").payload;
    expect(payload).toMatchObject({ type: "screenshot", selectionArea: selection.area, screenSize: DISPLAYS });
    expect(payload).not.toHaveProperty("projectDir");
  });
});

describe("disk watch", () => {
  it("polls every 10 s while recording and shows the red pill below min(threshold, 1) GB", async () => {
    vi.useFakeTimers();
    let free = 3;
    core.handle("get_disk_space", () => ({ available_gb: free }));
    store.setState({ recording: true });
    await vi.advanceTimersByTimeAsync(0);
    expect(store.getState().diskWarning).toEqual({ available_gb: 3, level: "warning" });
    free = 0.8;
    await vi.advanceTimersByTimeAsync(10_000);
    expect(store.getState().diskWarning).toEqual({ available_gb: 0.8, level: "critical" });
    expect(core.callsOf("get_disk_space")).toHaveLength(2);
    store.setState({ recording: false });
    await vi.advanceTimersByTimeAsync(30_000);
    expect(core.callsOf("get_disk_space")).toHaveLength(2);
    expect(store.getState().diskWarning).toBeNull();
  });

  it("does not watch when the warning is off", async () => {
    vi.useFakeTimers();
    localStorage.setItem(RECORDING_SETTINGS_KEY, JSON.stringify({ diskWarningEnabled: false }));
    store.setState({ recording: true });
    await vi.advanceTimersByTimeAsync(20_000);
    expect(core.callsOf("get_disk_space")).toHaveLength(0);
  });
});
