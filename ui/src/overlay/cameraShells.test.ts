// @vitest-environment jsdom
// Camera shells of the first display in video mode (3 s polling, stacking, indexes) and the shell
// card's click-versus-drag rule, toggling and shown names.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CurrentWindow } from "../api";
import { installFakeCore, type FakeCore } from "../testing/fakeCore";
import { CameraShell } from "./cameraShell";
import { CameraShells } from "./cameraShells";
import { readCameraShellQuery, readOverlayQuery, shownCameraName } from "./overlayQuery";

let core: FakeCore;
let cameras: { id: string; name: string }[];

beforeEach(() => {
  vi.useFakeTimers();
  core = installFakeCore("overlay");
  cameras = [{ id: "a", name: "Cam A" }, { id: "b", name: "Cam B" }];
  core.handle("list_camera_devices", () => cameras);
  for (const cmd of ["open_camera_preview", "close_camera_preview", "hide_camera_preview", "focus_selection_overlay", "show_camera_preview",
    "update_camera_preview_layout", "toggle_camera_source", "plugin:liquid-glass|set_liquid_glass_effect"]) core.handle(cmd, () => null);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => {
  vi.useRealTimers();
  core.uninstall();
  vi.restoreAllMocks();
});

const video0 = readOverlayQuery("?mode=video&displayIndex=0&displayX=0&displayY=0&displayWidth=1920&displayHeight=1080");

describe("camera shells on the overlay", () => {
  it("opens one shell a camera, stacked up from the bottom right, and polls every 3 s", async () => {
    const shells = new CameraShells(video0);
    shells.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(core.callsOf("open_camera_preview").map((c) => c.args)).toEqual([
      { deviceId: "a", deviceName: "Cam A", index: 0, x: 1700, y: 1022, active: false },
      { deviceId: "b", deviceName: "Cam B", index: 1, x: 1700, y: 972, active: false },
    ]);
    expect(core.callsOf("focus_selection_overlay")).toHaveLength(1);
    cameras = [{ id: "b", name: "Cam B" }, { id: "c", name: "Cam C" }];
    await vi.advanceTimersByTimeAsync(2999);
    expect(core.callsOf("list_camera_devices")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(core.callsOf("hide_camera_preview").map((c) => c.args)).toEqual([{ deviceId: "a" }]);
    expect(core.callsOf("close_camera_preview").map((c) => c.args)).toEqual([{ index: 0 }]);
    expect(core.callsOf("open_camera_preview").at(-1)?.args).toMatchObject({ deviceId: "c", index: 2, y: 972 });
    shells.stop();
    await vi.advanceTimersByTimeAsync(6000);
    expect(core.callsOf("list_camera_devices")).toHaveLength(2);
  });

  it.each(["?mode=photo&displayIndex=0", "?mode=video&displayIndex=1"])("none for %s", async (search) => {
    new CameraShells(readOverlayQuery(search)).start();
    await vi.advanceTimersByTimeAsync(3000);
    expect(core.calls).toHaveLength(0);
  });
});

function fakeWindow(): CurrentWindow & { position: { x: number; y: number }; size: { width: number; height: number } } {
  const w = {
    position: { x: 1700, y: 1022 },
    size: { width: 200, height: 38 },
    outerPosition: async () => ({ ...w.position }),
    setPosition: async (p: { x: number; y: number }) => void (w.position = { ...p }),
    setSize: async (s: { width: number; height: number }) => void (w.size = { ...s }),
    scaleFactor: async () => 1,
  };
  return w as unknown as CurrentWindow & typeof w;
}

describe("the camera shell card", () => {
  it.each([
    [5, true],
    [6, false],
  ])("a press moved by %i pixels toggles: %s", async (distance, toggles) => {
    const win = fakeWindow();
    const shell = new CameraShell(readCameraShellQuery("?deviceId=a&deviceName=Cam&active=0"), () => undefined, win);
    shell.pointerDown(100, 100);
    await vi.advanceTimersByTimeAsync(0);
    shell.pointerMove(100 + distance, 100);
    await vi.advanceTimersByTimeAsync(50);
    await shell.pointerUp();
    expect(shell.active).toBe(toggles);
    expect(core.callsOf("toggle_camera_source")).toHaveLength(toggles ? 1 : 0);
    if (toggles) {
      expect(win.position).toEqual({ x: 1700, y: 822 });
      expect(win.size).toEqual({ width: 200, height: 238 });
      expect(core.callsOf("show_camera_preview")[0].args).toEqual({ deviceId: "a", size: 200, x: 1700, y: 822 });
      expect(shell.hint).toBe("On");
    } else {
      expect(win.position).toEqual({ x: 1706, y: 1022 });
    }
    expect(core.callsOf("focus_selection_overlay")).toHaveLength(1);
  });

  it("a failed toggle keeps the camera's state and shape", async () => {
    core.handle("show_camera_preview", () => {
      throw new Error("no camera");
    });
    const win = fakeWindow();
    const shell = new CameraShell(readCameraShellQuery("?deviceId=a&active=0"), () => undefined, win);
    await shell.toggle();
    expect(shell.active).toBe(false);
    expect(win.position).toEqual({ x: 1700, y: 1022 });
    expect(win.size).toEqual({ width: 200, height: 38 });
  });

  it.each([
    ["FaceTime HD Camera (Built-in)", "HD"],
    ["facetime camera (BUILT-IN)", "Camera"],
    ["Logitech BRIO", "Logitech BRIO"],
    ["USB Camera", "USB"],
    ["", "Camera"],
  ])("shows %j as %j", (name, shown) => {
    expect(shownCameraName(name)).toBe(shown);
  });
});
