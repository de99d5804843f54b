// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeCore, type FakeCore } from "../testing/fakeCore";

const KEY = "framewell-app-settings";

async function freshStore() {
  vi.resetModules();
  return (await import("./rendererPreference")).useRendererPreference;
}

describe("renderer preference store", () => {
  let core: FakeCore;
  beforeEach(() => {
    localStorage.clear();
    core = installFakeCore("editor-1");
  });
  afterEach(() => core.uninstall());

  it.each([
    [null, true],
    ["not json", true],
    ['{"useWebGpuRenderer":"no"}', true],
    ['{"useWebGpuRenderer":false}', false],
  ])("starts from stored %j as %j", async (stored, expected) => {
    if (stored !== null) localStorage.setItem(KEY, stored);
    const store = await freshStore();
    expect(store.getState()).toMatchObject({
      preferredUseWebGpuRenderer: expected,
      useWebGpuRenderer: expected,
      rendererOverride: null,
    });
  });

  it("stores a choice and tells the core; a refused call restores everything", async () => {
    const store = await freshStore();
    core.handle("set_app_webgpu_renderer_preference", () => null);
    await store.getState().setUseWebGpuRenderer(false);
    expect(core.callsOf("set_app_webgpu_renderer_preference")[0].args).toEqual({ enabled: false });
    expect(localStorage.getItem(KEY)).toBe('{"useWebGpuRenderer":false}');

    store.getState().setUseWebGpuRendererTransient(true);
    expect(store.getState()).toMatchObject({ useWebGpuRenderer: true, rendererOverride: true });

    core.handle("set_app_webgpu_renderer_preference", () => {
      throw new Error("settings file: read-only");
    });
    await expect(store.getState().setUseWebGpuRenderer(true)).rejects.toBe("settings file: read-only");
    expect(store.getState()).toMatchObject({
      preferredUseWebGpuRenderer: false,
      useWebGpuRenderer: true,
      rendererOverride: true,
    });
    expect(localStorage.getItem(KEY)).toBe('{"useWebGpuRenderer":false}');

    store.getState().setUseWebGpuRendererTransient(false);
    expect(store.getState().rendererOverride).toBeNull();
  });

  it("hydrates from an editor payload only when it carries a boolean", async () => {
    const store = await freshStore();
    expect(store.getState().hydrateFromEditorPayload({ appSettings: { useWebGpuRenderer: 1 } })).toBe(false);
    expect(store.getState().hydrateFromEditorPayload({ appSettings: null })).toBe(false);
    expect(store.getState().hydrateFromEditorPayload({ appSettings: { useWebGpuRenderer: false } })).toBe(true);
    expect(store.getState()).toMatchObject({ preferredUseWebGpuRenderer: false, useWebGpuRenderer: false });
    expect(core.calls).toHaveLength(0);
  });
});
