// @vitest-environment jsdom
import { act } from "react";
import { flush, mountTestRoot, settle, type TestRoot } from "./pageTestRoot";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeCore, installFakeShortcuts, type FakeCore, type FakeShortcuts } from "../testing/fakeCore";
import { RECORDING_SETTINGS_KEY } from "../widget/recordingSettings";
import CaptureWidgetPage from "./CaptureWidgetPage";

const VIDEO = "/home/me/Projects/Take.framewell/recording/recording.mp4";

let core: FakeCore;
let keys: FakeShortcuts;
let page: TestRoot;
let container: HTMLElement;
const mediaSrc = Object.getOwnPropertyDescriptor(HTMLMediaElement.prototype, "src")!;

/** jsdom loads no media: a video reports its metadata (unknown size and duration) at once. */
function answerVideoMetadata() {
  Object.defineProperty(HTMLMediaElement.prototype, "src", {
    configurable: true,
    get(this: HTMLMediaElement) {
      return this.getAttribute("src") ?? "";
    },
    set(this: HTMLMediaElement, value: string) {
      this.setAttribute("src", value);
      setTimeout(() => this.onloadedmetadata?.(new Event("loadedmetadata")), 0);
    },
  });
}

function answer(cmd: string, value: unknown) {
  core.handle(cmd, () => value);
}

beforeEach(() => {
  localStorage.clear();
  answerVideoMetadata();
  core = installFakeCore("main");
  keys = installFakeShortcuts(core);
  for (const cmd of [
    "set_camera_capture_config",
    "plugin:window|set_size",
    "plugin:window|close",
    "open_welcome_window",
    "open_settings",
    "open_file_browser",
    "start_interactive_selection_video",
    "start_interactive_selection",
    "close_overlay",
    "notify_recording_started",
    "set_overlay_click_through",
    "start_recording",
    "open_recording_destination",
    "open_editor_window",
    "allow_asset_access_for_path",
  ]) {
    answer(cmd, null);
  }
  answer("check_platform_support", true);
  answer("check_permission", true);
  answer("get_onboarding_complete", true);
  answer("take_pending_open_files", []);
  answer("get_display_info", { displays: [{ x: 0, y: 0, width: 1920, height: 1080 }], width: 1920, height: 1080 });
  answer("get_disk_space", { available_gb: 100 });
  answer("stop_recording", VIDEO);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  page = mountTestRoot();
  container = page.container;
});

afterEach(() => {
  page.unmount();
  core.uninstall();
  Object.defineProperty(HTMLMediaElement.prototype, "src", mediaSrc);
  vi.restoreAllMocks();
});


const control = (id: string) => container.querySelector<HTMLButtonElement>(`[data-framewell-control="${id}"]`);
const controls = () => [...container.querySelectorAll("[data-framewell-control]")].map((e) => e.getAttribute("data-framewell-control"));
const names = () => core.calls.map((c) => c.cmd);

async function click(id: string) {
  const button = control(id);
  if (!button) throw new Error(`no control ${id}`);
  await act(async () => button.click());
}

async function renderReady() {
  page.render(<CaptureWidgetPage />);
  await settle(() => control("capture.video") !== null && names().includes("take_pending_open_files"), "the ready widget");
}

describe("start-up", () => {
  it("configures the camera, checks readiness, shrinks the window and drains the pending files", async () => {
    localStorage.setItem(RECORDING_SETTINGS_KEY, JSON.stringify({ cameraResolution: 2560, cameraFramerate: 60 }));
    answer("take_pending_open_files", ["/v/clip.mp4"]);
    core.handle("plugin:window|set_minimizable", () => {
      throw new Error("Command plugin:window|set_minimizable not found");
    });
    await renderReady();
    await settle(() => core.callsOf("open_editor_window").length === 1, "the pending file's editor");
    const order = names().filter((n) =>
      ["set_camera_capture_config", "check_platform_support", "check_permission", "get_onboarding_complete", "plugin:window|set_size"].includes(n),
    );
    expect(order).toEqual([
      "set_camera_capture_config",
      "check_platform_support",
      "check_permission",
      "get_onboarding_complete",
      "plugin:window|set_size",
    ]);
    expect(core.callsOf("set_camera_capture_config")[0].args).toEqual({ longEdge: 2560, fps: 60 });
    expect(core.callsOf("plugin:window|set_size")[0].args).toEqual({ label: "main", width: 100, height: 100 });
    expect(core.callsOf("plugin:window|set_maximizable")[0].args).toEqual({ label: "main", value: false });
    expect(controls()).toEqual(["capture.photo", "capture.video", "settings.open", "library.open", "widget.close"]);
    expect(keys.held).toEqual(["Control+Shift+R", "Control+Shift+S"]);
    expect(core.callsOf("open_welcome_window")).toHaveLength(0);
    expect((core.callsOf("open_editor_window")[0].args as { title: string }).title).toBe("clip");
  });

  it("renders nothing and opens the welcome window until onboarding completes", async () => {
    answer("get_onboarding_complete", false);
    page.render(<CaptureWidgetPage />);
    await settle(() => core.callsOf("open_welcome_window").length === 1, "the welcome window");
    expect(container.querySelector("button")).toBeNull();
    expect(core.callsOf("plugin:window|set_size")).toHaveLength(0);
    answer("get_onboarding_complete", true);
    act(() => core.emitToAll("welcome-complete", null));
    await settle(() => control("capture.video") !== null, "the widget after onboarding");
    expect(core.callsOf("check_platform_support")).toHaveLength(2);
  });

  it("shows the unsupported panel and asks nothing more", async () => {
    answer("check_platform_support", false);
    page.render(<CaptureWidgetPage />);
    await settle(() => container.textContent?.includes("Platform not supported") === true, "the panel");
    expect(core.callsOf("check_permission")).toHaveLength(0);
    expect(container.querySelector("button")).toBeNull();
  });

  it("releases the shortcuts when the page closes", async () => {
    await renderReady();
    page.unmount();
    await settle(() => keys.held.length === 0, "released shortcuts");
  });
});

describe("the face", () => {
  it("opens settings and the file browser and closes the window", async () => {
    await renderReady();
    await click("settings.open");
    await click("library.open");
    await click("widget.close");
    expect(names().filter((n) => ["open_settings", "open_file_browser", "plugin:window|close"].includes(n))).toEqual([
      "open_settings",
      "open_file_browser",
      "plugin:window|close",
    ]);
  });

  it("records from a source added in the overlay and offers the recording to the destination chooser", async () => {
    await renderReady();
    await click("capture.video");
    expect(container.textContent).toContain("Drag");
    expect(container.textContent).toContain("or hover");
    expect(container.textContent).toContain("to capture");
    expect(controls()).toEqual(["capture.cancel"]);
    await settle(() => keys.held.includes("Escape"), "Escape held");

    act(() =>
      core.emitToAll("video-source-added", {
        selection: { selection_type: "area", area: { x: 10, y: 20, width: 640, height: 480 } },
        name: "Area 1",
      }),
    );
    await settle(() => container.textContent?.includes("1 source") === true, "one source");
    await click("capture.start");
    await settle(() => control("capture.stop") !== null, "the stop button");
    expect(container.textContent).toContain("0:00");
    expect((core.callsOf("start_recording")[0].args as { options: { area: unknown } }).options.area).toEqual({
      x: 10,
      y: 20,
      width: 640,
      height: 480,
    });
    await settle(() => !keys.held.includes("Escape"), "Escape released");

    await click("capture.stop");
    await settle(() => core.callsOf("open_recording_destination").length === 1 && control("capture.video") !== null, "idle");
    const { payload, title } = core.callsOf("open_recording_destination")[0].args as { payload: Record<string, unknown>; title: string };
    expect(title).toBe("Take");
    expect(payload).toMatchObject({ type: "recording", filePath: VIDEO, width: 640, height: 480, duration: 10 });
  });

  it("cancels the selection with the Escape shortcut", async () => {
    await renderReady();
    act(() => keys.press("Control+Shift+S"));
    await settle(() => keys.held.includes("Escape"), "Escape held");
    expect(core.callsOf("start_interactive_selection")).toHaveLength(1);
    act(() => keys.press("Escape"));
    await settle(() => control("capture.photo") !== null && !keys.held.includes("Escape"), "idle");
    expect(core.callsOf("close_overlay")).toHaveLength(1);
  });

  it("re-registers the shortcuts another window announced", async () => {
    await renderReady();
    act(() => core.emitToAll("framewell-shortcuts-updated", { recording: "Alt+Shift+9", screenshot: "Alt+Shift+9" }));
    await settle(() => keys.held.join() === "Alt+Shift+9", "the new chord");
    act(() => keys.press("Alt+Shift+9"));
    await settle(() => core.callsOf("start_interactive_selection_video").length === 1, "video selection");
  });

  it("shows the red, pulsing disk pill while recording with little space", async () => {
    answer("get_disk_space", { available_gb: 0.8 });
    await renderReady();
    act(() =>
      core.emitToAll("video-selection-made", { selection: { selection_type: "area", area: { x: 0, y: 0, width: 100, height: 100 } } }),
    );
    await settle(() => container.querySelector("[data-disk-pill]") !== null, "the pill");
    const pill = container.querySelector<HTMLElement>("[data-disk-pill]")!;
    expect(pill.textContent).toBe("819MB");
    expect(pill.getAttribute("data-disk-pill")).toBe("critical");
    expect(pill.style.background).toBe("rgba(239, 68, 68, 0.85)");
    expect(pill.style.animation).toContain("framewell-pulse");
  });
});
