// The recording settings shared by the capture widget and the settings window, stored in local
// storage as one JSON object.
import { normalizeShortcuts, type StoredShortcuts } from "../app/chords";
import type { AudioSource } from "./types";

export const RECORDING_SETTINGS_KEY = "framewell-recording-settings";

export interface RecordingSettings {
  fps: number;
  diskWarningEnabled: boolean;
  diskWarningThresholdGb: number;
  systemAudioEnabled: boolean;
  micEnabled: boolean;
  micDeviceId: string | null;
  recordOtherFramewellInstances: boolean;
  cameraResolution: number;
  cameraFramerate: number;
  shortcuts: StoredShortcuts;
}

/**
 * The one defaults table of the widget, the settings window and its reset, so that the window
 * always shows what the next recording captures (system audio on).
 */
export const DEFAULT_RECORDING_SETTINGS: RecordingSettings = {
  fps: 60,
  diskWarningEnabled: true,
  diskWarningThresholdGb: 5,
  systemAudioEnabled: true,
  micEnabled: false,
  micDeviceId: null,
  recordOtherFramewellInstances: false,
  cameraResolution: 1920,
  cameraFramerate: 30,
  shortcuts: { recording: "Control+Shift+R", screenshot: "Control+Shift+S" },
};

function storage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

/** The stored object merged over the defaults, shortcuts normalised; defaults when unreadable. */
export function loadRecordingSettings(): RecordingSettings {
  let stored: unknown = null;
  try {
    const text = storage()?.getItem(RECORDING_SETTINGS_KEY);
    stored = text ? JSON.parse(text) : null;
  } catch {
    stored = null;
  }
  const object = typeof stored === "object" && stored !== null && !Array.isArray(stored) ? stored : {};
  const merged = { ...DEFAULT_RECORDING_SETTINGS, ...object } as RecordingSettings;
  return { ...merged, shortcuts: normalizeShortcuts((object as { shortcuts?: unknown }).shortcuts) };
}

export function saveRecordingSettings(settings: RecordingSettings): void {
  try {
    storage()?.setItem(RECORDING_SETTINGS_KEY, JSON.stringify(settings));
  } catch (error) {
    console.error("[settings] Failed to store recording settings:", error);
  }
}

export function audioSourceOf(settings: Pick<RecordingSettings, "systemAudioEnabled" | "micEnabled">): AudioSource {
  const system = settings.systemAudioEnabled === true;
  const mic = settings.micEnabled === true;
  if (system && mic) return "Both";
  if (system) return "SystemAudio";
  if (mic) return "Microphone";
  return "None";
}
