// Turning a chosen or dropped file into a stored upload: probing its tracks, the audio-only copy,
// the core's upload store, and the media record.
import { ALL_FORMATS, BlobSource, BufferTarget, Conversion, FlacOutputFormat, Input, Mp3OutputFormat, Mp4OutputFormat, Output, WebMOutputFormat } from "mediabunny";
import { assetUrl, invoke } from "../../api";
import { probeMedia, PROBE_TIMEOUT_MS } from "../document/probe";
import { audioOnlyContainer, audioOnlyName, mediaTypeOf, mimeForName } from "./uploadNaming";
import type { MediaRecord, MediaType } from "./uploadsDb";

export type ImportMode = "full" | "audio";

export const IMPORT_ERRORS = {
  unsupportedMedia: "Unsupported media file",
  unsupportedType: "Unsupported file type",
  noAudioTrack: "This video does not contain an audio track",
  imageAudio: "Images do not contain an audio track",
  extractFailed: "Could not extract the audio track",
  extractEmpty: "Audio extraction produced no data",
} as const;

export interface VideoTracks {
  hasVideo: boolean;
  hasAudio: boolean;
  audioCodec: string | null;
  /** Seconds: the longer of the primary video and audio tracks. */
  duration: number;
  width: number;
  height: number;
}

/** The primary tracks of a video file. */
export async function probeVideoTracks(file: Blob): Promise<VideoTracks> {
  const input = new Input({ source: new BlobSource(file), formats: ALL_FORMATS });
  try {
    const [video, audio] = await Promise.all([input.getPrimaryVideoTrack(), input.getPrimaryAudioTrack()]);
    const [vd, ad] = await Promise.all([video?.computeDuration() ?? 0, audio?.computeDuration() ?? 0]);
    return {
      hasVideo: video !== null, hasAudio: audio !== null, audioCodec: audio?.codec ?? null, duration: Math.max(vd, ad),
      width: video?.displayWidth ?? 0, height: video?.displayHeight ?? 0,
    };
  } finally {
    input.dispose();
  }
}

function outputFormat(extension: string) {
  if (extension === "m4a") return new Mp4OutputFormat();
  if (extension === "mp3") return new Mp3OutputFormat();
  if (extension === "flac") return new FlacOutputFormat();
  return new WebMOutputFormat();
}

/** The video's audio track copied into a file of its own ("<name>-audio.<ext>"). */
export async function extractAudioTrack(file: File, codec: string): Promise<File> {
  const { extension, mime } = audioOnlyContainer(codec);
  const input = new Input({ source: new BlobSource(file), formats: ALL_FORMATS });
  let buffer: ArrayBuffer | null = null;
  try {
    // The packets are copied as they are (a shift of the start is fine: the copy begins at 0);
    // only a codec the container cannot hold falls back to what the browser can encode.
    for (const copy of [{ mode: "forced", shiftTolerance: Infinity }, { mode: "preferred" }] as const) {
      const target = new BufferTarget();
      const output = new Output({ format: outputFormat(extension), target });
      const conversion = await Conversion.init({ input, output, video: { discard: true }, copy });
      if (!conversion.isValid) continue;
      await conversion.execute();
      buffer = target.buffer;
      break;
    }
    if (!buffer) throw new Error(IMPORT_ERRORS.extractFailed);
  } catch (error) {
    throw new Error(IMPORT_ERRORS.extractFailed, { cause: error });
  } finally {
    input.dispose();
  }
  if (!buffer || buffer.byteLength === 0) throw new Error(IMPORT_ERRORS.extractEmpty);
  return new File([buffer], audioOnlyName(file.name, codec), { type: mime });
}

/** The file's media type from its MIME type, else from its extension. */
export function typeOfFile(file: { name: string; type: string }): MediaType | null {
  return mediaTypeOf(file.type || mimeForName(file.name) || "");
}

function imageSize(url: string): Promise<{ width: number; height: number }> {
  return new Promise((resolve) => {
    const image = new Image();
    const timer = setTimeout(() => resolve({ width: 0, height: 0 }), PROBE_TIMEOUT_MS);
    image.onload = () => {
      clearTimeout(timer);
      resolve({ width: image.naturalWidth, height: image.naturalHeight });
    };
    image.onerror = () => {
      clearTimeout(timer);
      resolve({ width: 0, height: 0 });
    };
    image.src = url;
  });
}

function dataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}

/** Writes the file into the bundle's uploads (or the application's) and answers its path. */
export async function storeUploadFile(file: Blob, name: string, bundle: string | null): Promise<string> {
  const bytes = Array.from(new Uint8Array(await file.arrayBuffer()));
  const answer = (await invoke("save_upload_media_to_disk", { fileName: name, bytes, ...(bundle ? { bundlePath: bundle } : {}) })) as { filePath: string };
  return answer.filePath;
}

export interface ImportContext {
  bundle: string | null;
  userId: string;
  now?: () => number;
}

/** Stores one file as an upload and answers its record; the errors carry the texts users see. */
export async function importUpload(file: File, mode: ImportMode, context: ImportContext): Promise<MediaRecord> {
  const type = typeOfFile(file);
  if (!type) throw new Error(IMPORT_ERRORS.unsupportedType);
  if (type === "image" && mode === "audio") throw new Error(IMPORT_ERRORS.imageAudio);
  let stored: File = file;
  let storedType: MediaType = type;
  let duration = 0, width = 0, height = 0;
  if (type === "video") {
    const tracks = await probeVideoTracks(file);
    if (!tracks.hasVideo && !tracks.hasAudio) throw new Error(IMPORT_ERRORS.unsupportedMedia);
    duration = tracks.duration;
    if (mode === "audio") {
      if (!tracks.hasAudio || !tracks.audioCodec) throw new Error(IMPORT_ERRORS.noAudioTrack);
      stored = await extractAudioTrack(file, tracks.audioCodec);
      storedType = "audio";
    } else {
      width = tracks.width;
      height = tracks.height;
    }
  }
  const filePath = await storeUploadFile(stored, stored.name, context.bundle);
  const serverPath = assetUrl(filePath);
  let thumbnail = "";
  if (storedType === "image") {
    ({ width, height } = await imageSize(serverPath));
    thumbnail = await dataUrl(stored).catch(() => "");
  }
  if (storedType === "audio" && !(duration > 0)) {
    const create = () => document.createElement("audio") as unknown as HTMLVideoElement;
    duration = (await probeMedia(serverPath, { width: 0, height: 0, duration: 0 }, { create: create as never })).duration;
  }
  const now = context.now?.() ?? Date.now();
  return {
    id: crypto.randomUUID(), userId: context.userId, name: stored.name, type: storedType, serverPath, filePath, size: stored.size,
    lastModified: file.lastModified || now, thumbnail, duration: duration > 0 ? duration : 0, width, height, createdAt: now,
    projectScope: context.bundle,
  };
}
