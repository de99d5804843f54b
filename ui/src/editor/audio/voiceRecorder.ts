// Voice-over takes recorded in the page: the microphone list, the recorder's format, storing a take
// in the bundle and the sound clip it becomes on the timeline.
import type { Overlay } from "../document/savedState";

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

/** 16-bit PCM WAV of float channels (-1..1). */
export function encodeWav(channels: readonly Float32Array[], sampleRate: number): Uint8Array<ArrayBuffer> {
  const count = Math.max(1, channels.length);
  const frames = channels[0]?.length ?? 0;
  const bytes = new Uint8Array(44 + frames * count * 2);
  const view = new DataView(bytes.buffer);
  const text = (at: number, s: string) => [...s].forEach((c, i) => view.setUint8(at + i, c.charCodeAt(0)));
  text(0, "RIFF");
  view.setUint32(4, 36 + frames * count * 2, true);
  text(8, "WAVEfmt ");
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, count, true);
  view.setUint32(24, sampleRate, true);
  view.setUint32(28, sampleRate * count * 2, true);
  view.setUint16(32, count * 2, true);
  view.setUint16(34, 16, true);
  text(36, "data");
  view.setUint32(40, frames * count * 2, true);
  for (let i = 0; i < frames; i++) {
    for (let c = 0; c < count; c++) {
      const v = Math.max(-1, Math.min(1, channels[c]?.[i] ?? 0));
      view.setInt16(44 + (i * count + c) * 2, v < 0 ? v * 0x8000 : v * 0x7fff, true);
    }
  }
  return bytes;
}

/** A take being recorded: stop answers the take's bytes as a blob. */
export interface TakeRecorder {
  start(): void;
  stop(): Promise<Blob>;
}

/** The page's recorder (WebM/Opus where offered); throws where the platform has none. */
export function mediaRecorderTake(stream: MediaStream): TakeRecorder {
  const mimeType = recorderMimeType((t) => typeof MediaRecorder?.isTypeSupported === "function" && MediaRecorder.isTypeSupported(t));
  const recorder = new MediaRecorder(stream, mimeType ? { mimeType } : undefined);
  const chunks: Blob[] = [];
  recorder.ondataavailable = (e) => e.data.size > 0 && chunks.push(e.data);
  return {
    start: () => recorder.start(250),
    stop: () => new Promise((resolve) => {
      recorder.onstop = () => resolve(new Blob(chunks, { type: recorder.mimeType || mimeType }));
      if (recorder.state === "inactive") resolve(new Blob(chunks, { type: recorder.mimeType || mimeType }));
      else recorder.stop();
    }),
  };
}

/** Where the platform has no page recorder: the samples through the audio graph, kept as WAV. */
export function pcmTake(context: AudioContext, source: AudioNode): TakeRecorder {
  const processor = context.createScriptProcessor(4096, 1, 1);
  const blocks: Float32Array[] = [];
  let on = false;
  processor.onaudioprocess = (e) => on && blocks.push(new Float32Array(e.inputBuffer.getChannelData(0)));
  source.connect(processor);
  processor.connect(context.destination);
  return {
    start: () => void (on = true),
    stop: async () => {
      on = false;
      processor.disconnect();
      const samples = new Float32Array(blocks.reduce((n, b) => n + b.length, 0));
      let at = 0;
      for (const b of blocks) samples.set(b, (at += b.length) - b.length);
      return new Blob([encodeWav([samples], context.sampleRate)], { type: "audio/wav" });
    },
  };
}
