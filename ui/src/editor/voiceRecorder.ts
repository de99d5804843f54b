// Voice-over takes recorded in the page: the microphone list, the recorder's format, storing a take
// in the bundle and the sound clip it becomes on the timeline.
import type { Overlay } from "./savedState";

export const SELECT_MICROPHONE = "Select microphone";
export const NO_MIC_PERMISSION = "No microphone permission";
export const SAVE_FAILED = "The recording could not be saved into the project: ";
export const NO_BUNDLE = "the project has no bundle folder";

export interface MicrophoneOption {
  deviceId: string;
  label: string;
}

/** The audio inputs among the page's media devices; unnamed ones by the start of their id. */
export function microphoneOptions(devices: readonly MediaDeviceInfo[]): MicrophoneOption[] {
  return devices
    .filter((d) => d.kind === "audioinput")
    .map((d) => ({ deviceId: d.deviceId, label: d.label || `Microphone ${d.deviceId.slice(0, 8)}` }));
}

/** WebM/Opus where the recorder offers it, else plain WebM, else the recorder's own choice (""). */
export function recorderMimeType(isTypeSupported: (type: string) => boolean): string {
  for (const type of ["audio/webm;codecs=opus", "audio/webm"]) if (isTypeSupported(type)) return type;
  return "";
}

/** The file extension a take is stored with. */
export function takeExtension(mimeType: string): "webm" | "audio" {
  return /webm/i.test(mimeType) ? "webm" : "audio";
}

/** A new row below the lowest used one. */
export function newBottomRow(overlays: readonly Overlay[]): number {
  return overlays.reduce((max, o) => Math.max(max, Number.isFinite(o.row) ? o.row + 1 : 0), 0);
}

/** m:ss. */
export function formatElapsed(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, "0")}`;
}

export interface TakeClip {
  /** ms since the epoch, also the clip's id. */
  now: number;
  startFrame: number;
  row: number;
  elapsedSeconds: number;
  fps: number;
  path: string;
  url: string;
}

/** The sound clip of a stored take. */
export function takeClip(t: TakeClip): Overlay {
  const name = `Recording ${new Date(t.now).toLocaleTimeString()}`;
  return {
    id: t.now, type: "sound", from: Math.max(0, Math.round(t.startFrame)), durationInFrames: Math.max(1, Math.round(t.elapsedSeconds * t.fps)), row: t.row,
    left: 0, top: 0, width: 0, height: 0, rotation: 0, isDragging: false, content: name, src: t.url, sourcePath: t.path, startFromSound: 0,
    mediaSrcDuration: t.elapsedSeconds, speed: 1, styles: { opacity: 1, volume: 1 },
  };
}

/**
 * Stores a take in the bundle's recording folder and answers its path; throws with the cause
 * when there is no bundle or the core refuses. The take itself stays with the caller.
 */
export async function storeTake(invoke: (cmd: string, args: Record<string, unknown>) => Promise<unknown>, bundlePath: string | null, bytes: Uint8Array, mimeType: string): Promise<string> {
  if (!bundlePath) throw new Error(NO_BUNDLE);
  const path = await invoke("save_inline_audio_to_project", {
    recordingDir: `${bundlePath.replace(/\/+$/, "")}/recording`, bytes: Array.from(bytes), extension: takeExtension(mimeType),
  });
  if (typeof path !== "string" || path === "") throw new Error("no file path came back");
  return path;
}
