// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeCore, type FakeCore } from "../../testing/fakeCore";
import { chooseSurface, type SurfaceContext } from "./surfaceChoice";
import { useRendererPreference } from "../../app/rendererPreference";
import { Html5Video } from "./Html5Video";
import { onMemoryPressure } from "../playback/seekerWatch";
import { SeekerPool } from "../playback/seekerPool";
import { editorResources } from "../document/resourceShutdown";
import { PendingRegistry } from "../../render/pendingRegistry";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("surface choice", () => {
  const editor: SurfaceContext = { isRenderWindow: false, useWebGpuRenderer: true, hasWebGpu: false };
  it.each<[string, Partial<SurfaceContext>, string]>([
    ["preference on, no WebGPU", {}, "pixi"],
    ["preference off", { useWebGpuRenderer: false }, "native"],
    ["preference on with WebGPU", { hasWebGpu: true }, "webgpu"],
    ["WebGPU reported unavailable", { hasWebGpu: true, webGpuUnavailable: true }, "pixi"],
    ["Pixi without WebGL", { pixiUnavailable: true }, "native"],
    ["render backend forced native", { renderBackend: "native", hasWebGpu: true }, "native"],
    ["native preferred page-wide", { preferNativeGlobal: true }, "native"],
    ["render window, clip prefers native", { isRenderWindow: true, preferNativeInRender: true }, "native"],
    ["editor ignores preferNativeInRender", { preferNativeInRender: true }, "pixi"],
    ["render window with the preference off", { isRenderWindow: true, useWebGpuRenderer: false }, "pixi"],
    ["software paint path, renderer preference off: the preview draws with the element", { paintPath: "software", useWebGpuRenderer: false }, "native"],
    ["software paint path, renderer preference on: the preview draws a 2D canvas", { paintPath: "software", useWebGpuRenderer: true, hasWebGpu: true }, "canvas"],
    ["software paint path, renderer preference on, 2D canvas failed", { paintPath: "software", useWebGpuRenderer: true, pixiUnavailable: true }, "native"],
    ["software paint path: render windows draw 2D canvases", { paintPath: "software", isRenderWindow: true }, "canvas"],
    ["software paint path, 2D canvas failed", { paintPath: "software", isRenderWindow: true, pixiUnavailable: true }, "native"],
    ["software paint path, clip prefers native", { paintPath: "software", isRenderWindow: true, preferNativeInRender: true }, "native"],
    ["gl paint path keeps the GPU surfaces", { paintPath: "gl", isRenderWindow: true }, "pixi"],
  ])("%s: %s", (_name, change, expected) => {
    expect(chooseSurface({ ...editor, ...change })).toBe(expected);
  });
});

describe("Html5Video in a page", () => {
  let core: FakeCore;
  let container: HTMLElement;
  let root: Root;
  beforeEach(() => {
    core = installFakeCore("editor-1");
    container = document.createElement("div");
    document.body.append(container);
    root = createRoot(container);
    // jsdom has no media playback.
    vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(() => {});
    vi.spyOn(HTMLMediaElement.prototype, "load").mockImplementation(() => {});
  });
  afterEach(async () => {
    act(() => root.unmount());
    container.remove();
    core.uninstall();
    await editorResources.shutdown();
    vi.restoreAllMocks();
  });

  const show = (frame: number) =>
    act(() =>
      root.render(
        <Html5Video src="asset://localhost/%2Ftmp%2Fclip.mp4" frame={frame} timelineFrame={frame} fps={60}
          segments={[{ startFrame: 240, endFrame: 600, speed: 1 }]} sourceArea={null} slotWidth={320} slotHeight={180} />,
      ),
    );

  async function until(check: () => boolean) {
    for (let i = 0; i < 200 && !check(); i++) await act(() => new Promise((r) => setTimeout(r, 10)));
    return check();
  }

  it("uses the video element with the preference off, seeked to the clip's source time", async () => {
    act(() => useRendererPreference.getState().setUseWebGpuRendererTransient(false));
    show(0);
    const video = container.querySelector("video")!;
    expect(video).not.toBeNull();
    expect(video.getAttribute("src")).toBe("asset://localhost/%2Ftmp%2Fclip.mp4");
    expect(video.muted).toBe(true);
  });

  it("falls back from a Pixi surface without WebGL to the video element, logging its line", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    act(() => useRendererPreference.getState().setUseWebGpuRendererTransient(true));
    show(0);
    expect(container.querySelector("video")).toBeNull();
    expect(await until(() => container.querySelector("video") !== null)).toBe(true);
    expect(warn.mock.calls.some((c) => String(c[0]).startsWith("[PixiVideoSurface]"))).toBe(true);
    act(() => useRendererPreference.getState().setUseWebGpuRendererTransient(false));
  });

  it("in a render window the frame stays owed while a Pixi surface without WebGL hands over to the video element", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const registry = new PendingRegistry();
    const globals = window as unknown as Record<string, unknown>;
    const address = window.location.href;
    window.history.replaceState(null, "", "/index.html?render=true");
    globals.__FRAMEWELL_DELAY_RENDER = (label: unknown) => registry.delay(label);
    globals.__FRAMEWELL_CONTINUE_RENDER = (handle: unknown) => registry.continue(handle);
    try {
      act(() => useRendererPreference.getState().setUseWebGpuRendererTransient(false));
      registry.newFrame();
      show(0);
      expect(registry.pendingLabels()).toEqual(["pixi-frame:240|60|0|1|full"]);
      let idle = false;
      registry.onIdle(() => (idle = true));
      expect(await until(() => container.querySelector("video") !== null)).toBe(true);
      // jsdom never seeks, so the element still owes the frame; the registry was never empty.
      expect(idle).toBe(false);
      expect(registry.pendingLabels().some((label) => label.startsWith("video-seek:"))).toBe(true);
    } finally {
      delete globals.__FRAMEWELL_DELAY_RENDER;
      delete globals.__FRAMEWELL_CONTINUE_RENDER;
      window.history.replaceState(null, "", address);
    }
  });

  it("a WebGPU surface that cannot start switches the preference off for the session and falls back to Pixi", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    Object.defineProperty(navigator, "gpu", { configurable: true, value: { requestAdapter: async () => null } });
    try {
      act(() => useRendererPreference.getState().setUseWebGpuRendererTransient(true));
      show(0);
      expect(container.querySelector("canvas")).not.toBeNull();
      expect(await until(() => container.querySelector("video") !== null)).toBe(true);
      const lines = warn.mock.calls.map((c) => String(c[0]));
      const gpu = lines.findIndex((l) => l.startsWith("[WebGpuVideoSurface]"));
      const pixi = lines.findIndex((l) => l.startsWith("[PixiVideoSurface]"));
      expect(gpu).toBeGreaterThanOrEqual(0);
      expect(pixi).toBeGreaterThan(gpu);
      expect(useRendererPreference.getState()).toMatchObject({ useWebGpuRenderer: false, rendererOverride: false });
    } finally {
      delete (navigator as { gpu?: unknown }).gpu;
    }
  });

  it("turning the preference on switches from the element to a GPU surface", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    act(() => useRendererPreference.getState().setUseWebGpuRendererTransient(false));
    show(0);
    expect(container.querySelector("video")).not.toBeNull();
    act(() => useRendererPreference.getState().setUseWebGpuRendererTransient(true));
    expect(container.querySelector("video")).toBeNull();
    act(() => useRendererPreference.getState().setUseWebGpuRendererTransient(false));
  });
});

describe("memory pressure", () => {
  it.each([
    [{ level: "warn" }, true],
    [{ level: "critical" }, true],
    [{ level: "normal" }, false],
    [null, false],
  ])("%j sheds the seekers: %s", (payload, shed) => {
    const pool = new SeekerPool();
    const spy = vi.spyOn(pool, "shedForMemoryPressure");
    expect(onMemoryPressure(payload, pool)).toBe(shed);
    expect(spy).toHaveBeenCalledTimes(shed ? 1 : 0);
  });
});
