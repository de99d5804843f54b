// The renderer preference of one page: the stored WebGPU choice, a temporary override and the
// renderer in effect. Stored under "framewell-app-settings"; the core is told of stored changes.
import { create } from "zustand";
import { invoke, isInsideApp } from "../api";

export const APP_SETTINGS_STORAGE_KEY = "framewell-app-settings";

export interface RendererPreferenceState {
  preferredUseWebGpuRenderer: boolean;
  rendererOverride: boolean | null;
  useWebGpuRenderer: boolean;
  /** Stores the choice and tells the core; on failure restores the previous state and rethrows. */
  setUseWebGpuRenderer(value: boolean): Promise<void>;
  /** Changes the renderer in effect without storing it. */
  setUseWebGpuRendererTransient(value: boolean): void;
  /** Takes `appSettings.useWebGpuRenderer` of an editor payload; true when it did. */
  hydrateFromEditorPayload(payload: unknown): boolean;
}

/** The stored preference; true when storage is unavailable, missing, malformed or not a boolean. */
export function readStoredPreference(): boolean {
  try {
    const raw = window.localStorage.getItem(APP_SETTINGS_STORAGE_KEY);
    if (raw === null) return true;
    const parsed: unknown = JSON.parse(raw);
    const value = (parsed as { useWebGpuRenderer?: unknown } | null)?.useWebGpuRenderer;
    return typeof value === "boolean" ? value : true;
  } catch {
    return true;
  }
}

function storePreference(value: boolean): void {
  try {
    window.localStorage.setItem(APP_SETTINGS_STORAGE_KEY, JSON.stringify({ useWebGpuRenderer: value }));
  } catch {
    // Storage unavailable: the choice lasts for this page only.
  }
}

export function isWebGpuAvailable(): boolean {
  return typeof navigator !== "undefined" && Boolean((navigator as { gpu?: unknown }).gpu);
}

export const useRendererPreference = create<RendererPreferenceState>()((set, get) => {
  const stored = readStoredPreference();
  return {
    preferredUseWebGpuRenderer: stored,
    rendererOverride: null,
    useWebGpuRenderer: stored,

    async setUseWebGpuRenderer(value) {
      const { preferredUseWebGpuRenderer, rendererOverride, useWebGpuRenderer } = get();
      set({ preferredUseWebGpuRenderer: value, useWebGpuRenderer: value, rendererOverride: null });
      storePreference(value);
      if (!isInsideApp()) return;
      try {
        await invoke("set_app_webgpu_renderer_preference", { enabled: value });
      } catch (error) {
        set({ preferredUseWebGpuRenderer, rendererOverride, useWebGpuRenderer });
        storePreference(preferredUseWebGpuRenderer);
        throw error;
      }
    },

    setUseWebGpuRendererTransient(value) {
      const preferred = get().preferredUseWebGpuRenderer;
      set({ useWebGpuRenderer: value, rendererOverride: value === preferred ? null : value });
    },

    hydrateFromEditorPayload(payload) {
      const settings = (payload as { appSettings?: unknown } | null)?.appSettings;
      if (typeof settings !== "object" || settings === null) return false;
      const value = (settings as { useWebGpuRenderer?: unknown }).useWebGpuRenderer;
      if (typeof value !== "boolean") return false;
      set({ preferredUseWebGpuRenderer: value, useWebGpuRenderer: value, rendererOverride: null });
      return true;
    },
  };
});
