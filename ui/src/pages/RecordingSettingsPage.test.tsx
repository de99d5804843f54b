// @vitest-environment jsdom
import { act } from "react";
import { controlIn, flush, mountTestRoot, settle, type TestRoot } from "./pageTestRoot";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred, installFakeCore, type FakeCore } from "../testing/fakeCore";
import { DEFAULT_RECORDING_SETTINGS, RECORDING_SETTINGS_KEY } from "../widget/recordingSettings";
import RecordingSettingsPage from "./RecordingSettingsPage";

const GiB = 2 ** 30;
let core: FakeCore;
let page: TestRoot;
let container: HTMLElement;

beforeEach(() => {
  localStorage.clear();
  core = installFakeCore("settings");
  core.handle("get_disk_space", () => ({ available_bytes: 4 * GiB, total_bytes: 100 * GiB, available_gb: 4 }));
  core.handle("list_audio_input_devices", () => []);
  core.handle("set_camera_capture_config", () => null);
  core.handle("start_mic_level_monitor", () => null);
  core.handle("read_mic_level_monitor", () => []);
  core.handle("stop_mic_level_monitor", () => null);
  core.handle("detect_ai_clients", () => []);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  page = mountTestRoot();
  container = page.container;
});

afterEach(() => {
  page.unmount();
  core.uninstall();
  vi.useRealTimers();
  vi.restoreAllMocks();
});


async function renderPage() {
  page.render(<RecordingSettingsPage />);
  await flush();
}

const control = (id: string) => controlIn(container, id);
const click = (id: string) => act(() => control(id).click());
const stored = () => JSON.parse(localStorage.getItem(RECORDING_SETTINGS_KEY) ?? "null");
const shortcutEvents = () => core.emitted.filter((e) => e.event === "framewell-shortcuts-updated").map((e) => e.payload);
const press = (init: KeyboardEventInit) =>
  act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init })));

describe("recording settings", () => {
  it("shows what the widget records on a fresh installation, and no microphone without one", async () => {
    await renderPage();
    expect(control("recording-settings.system-audio").getAttribute("aria-checked")).toBe("true");
    expect(control("recording-settings.fps.60").getAttribute("aria-pressed")).toBe("true");
    const mic = control("recording-settings.microphone") as HTMLButtonElement;
    expect([mic.disabled, mic.getAttribute("aria-checked")]).toEqual([true, "false"]);
    expect(container.textContent).toContain("No microphone detected");
    const bar = container.querySelector("[data-disk-bar]")!;
    expect(bar.getAttribute("data-disk-bar")).toBe("low");
    expect(bar.textContent).toContain("96.0 GB used");
    expect(bar.textContent).toContain("4.0 GB available");
    expect(container.querySelector("[data-disk-marker]")).not.toBeNull();
  });

  it("stores every change and sends the camera format with the stored frame rate", async () => {
    await renderPage();
    click("recording-settings.camera-resolution.3840");
    expect(core.callsOf("set_camera_capture_config").map((c) => c.args)).toEqual([{ longEdge: 3840, fps: 30 }]);
    click("recording-settings.fps.30");
    click("recording-settings.system-audio");
    click("recording-settings.disk-threshold.10");
    click("recording-settings.camera-fps.60");
    expect(stored()).toEqual({
      ...DEFAULT_RECORDING_SETTINGS,
      fps: 30,
      systemAudioEnabled: false,
      diskWarningThresholdGb: 10,
      cameraResolution: 3840,
      cameraFramerate: 60,
    });
    expect(core.callsOf("set_camera_capture_config")).toHaveLength(2);
    click("recording-settings.disk-warning");
    expect(container.querySelector('[data-framewell-control="recording-settings.disk-threshold.10"]')).toBeNull();
  });

  it("captures a shortcut, refusing a taken chord and a chord without modifiers", async () => {
    await renderPage();
    click("recording-settings.shortcut.recording");
    expect(control("recording-settings.shortcut.recording").textContent).toContain("PressKeys");
    press({ key: "S", code: "KeyS", ctrlKey: true, shiftKey: true });
    expect(container.textContent).toContain("That shortcut is already assigned.");
    press({ key: "k", code: "KeyK" });
    expect(container.textContent).toContain("Add Command, Control, Option, or Shift.");
    expect(control("recording-settings.shortcut.recording").getAttribute("data-capturing")).toBe("true");
    press({ key: "K", code: "KeyK", altKey: true, shiftKey: true });
    expect(stored().shortcuts).toEqual({ recording: "Alt+Shift+K", screenshot: "Control+Shift+S" });
    expect(shortcutEvents()).toEqual([{ recording: "Alt+Shift+K", screenshot: "Control+Shift+S" }]);
    expect(control("recording-settings.shortcut.recording").getAttribute("data-capturing")).toBeNull();
    expect(container.querySelector('[role="alert"]')).toBeNull();

    click("recording-settings.shortcut.screenshot");
    press({ key: "Escape", code: "Escape" });
    expect(control("recording-settings.shortcut.screenshot").getAttribute("data-capturing")).toBeNull();
    expect(shortcutEvents()).toHaveLength(1);
  });

  it("resets everything to the one defaults table and announces the default shortcuts", async () => {
    localStorage.setItem(
      RECORDING_SETTINGS_KEY,
      JSON.stringify({ fps: 30, systemAudioEnabled: false, cameraResolution: 1280, shortcuts: { recording: "Alt+Shift+K" } }),
    );
    await renderPage();
    expect(control("recording-settings.shortcut.recording").textContent).toContain("Alt");
    click("recording-settings.shortcut.recording");
    click("recording-settings.reset");
    expect(stored()).toEqual(DEFAULT_RECORDING_SETTINGS);
    expect(core.callsOf("set_camera_capture_config").map((c) => c.args)).toEqual([{ longEdge: 1920, fps: 30 }]);
    expect(shortcutEvents()).toEqual([{ recording: "Control+Shift+R", screenshot: "Control+Shift+S" }]);
    expect(control("recording-settings.shortcut.recording").getAttribute("data-capturing")).toBeNull();
    expect(control("recording-settings.system-audio").getAttribute("aria-checked")).toBe("true");
  });
});

describe("microphone meter", () => {
  it("polls every 80 ms without overlapping a slow read, restarts on a device change and stops when off", async () => {
    vi.useFakeTimers();
    localStorage.setItem(RECORDING_SETTINGS_KEY, JSON.stringify({ micEnabled: true }));
    core.handle("list_audio_input_devices", () => [
      { id: "mic-a", name: "Desk mic" },
      { id: "mic-b", name: "Headset" },
    ]);
    const slow = deferred<number[]>();
    let reads = 0;
    core.handle("read_mic_level_monitor", () => (++reads === 1 ? slow.promise : [0.5, null, 1]));
    await renderPage();
    expect(core.callsOf("start_mic_level_monitor").map((c) => c.args)).toEqual([{ deviceId: null }]);
    await act(() => vi.advanceTimersByTimeAsync(400));
    expect(reads).toBe(1);
    slow.resolve([0.25]);
    await act(() => vi.advanceTimersByTimeAsync(80));
    expect(reads).toBe(2);
    const bars = [...container.querySelectorAll<HTMLElement>("[data-meter-bar]")];
    expect(bars).toHaveLength(48);
    expect(bars.slice(-4).map((b) => b.style.height)).toEqual(["10px", "20px", "2px", "40px"]);
    expect([bars[0].style.opacity, bars[47].style.opacity]).toEqual(["0.35", "1"]);
    expect(container.textContent).toContain("Speak to verify the selected microphone is receiving audio.");

    const select = container.querySelector("select")!;
    expect([...select.options].map((o) => o.text)).toEqual(["System default", "Desk mic", "Headset"]);
    core.handle("start_mic_level_monitor", () => {
      throw new Error("Failed to start mic level monitor: no such source");
    });
    await act(async () => {
      select.value = "mic-b";
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await flush();
    expect(core.callsOf("start_mic_level_monitor").map((c) => c.args)).toEqual([{ deviceId: null }, { deviceId: "mic-b" }]);
    expect(container.textContent).toContain("Mic monitor unavailable: Failed to start mic level monitor: no such source");
    expect(core.callsOf("stop_mic_level_monitor")).toHaveLength(0);

    click("recording-settings.microphone");
    expect(core.callsOf("stop_mic_level_monitor")).toHaveLength(1);
    const before = reads;
    await act(() => vi.advanceTimersByTimeAsync(400));
    expect(reads).toBe(before);
    expect(stored().micDeviceId).toBe("mic-b");
  });
});
