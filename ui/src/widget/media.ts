// Reading local media through their asset addresses: video metadata, files as data URLs, images.
import { assetUrl } from "../api";

export interface VideoMetadata {
  width: number;
  height: number;
  duration: number;
}

export const VIDEO_DEFAULTS: VideoMetadata = { width: 1280, height: 720, duration: 10 };
const METADATA_TIMEOUT_MS = 5000;

/** Width, height and duration of a video from a muted, metadata-only video element. */
export function readVideoMetadata(url: string, defaults: VideoMetadata = VIDEO_DEFAULTS): Promise<VideoMetadata> {
  return new Promise((resolve, reject) => {
    const video = document.createElement("video");
    video.muted = true;
    video.playsInline = true;
    video.preload = "metadata";
    let timer: ReturnType<typeof setTimeout> | undefined;
    const finish = (settle: () => void) => {
      clearTimeout(timer);
      video.onloadedmetadata = null;
      video.onerror = null;
      video.removeAttribute("src");
      video.load?.();
      settle();
    };
    video.onloadedmetadata = () =>
      finish(() => {
        const duration = Number.isFinite(video.duration) && video.duration > 0 ? video.duration : defaults.duration;
        resolve({
          width: video.videoWidth || defaults.width,
          height: video.videoHeight || defaults.height,
          duration,
        });
      });
    video.onerror = () => finish(() => reject(new Error("Failed to load video metadata")));
    timer = setTimeout(() => finish(() => reject(new Error("Video metadata timeout"))), METADATA_TIMEOUT_MS);
    video.src = url;
  });
}

/** The file's bytes as a data URL, read through its asset address. */
export async function readFileAsDataUrl(path: string): Promise<string> {
  const response = await fetch(assetUrl(path));
  if (!response.ok) throw new Error(`Failed to read file (${response.status})`);
  let blob: Blob;
  try {
    blob = await response.blob();
  } catch {
    throw new Error("Failed to read file");
  }
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(new Error("Failed to read file"));
    reader.readAsDataURL(blob);
  });
}

/** The natural size of an image. */
export function loadImageSize(url: string): Promise<{ width: number; height: number }> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve({ width: image.naturalWidth, height: image.naturalHeight });
    image.onerror = () => reject(new Error("Failed to load image"));
    image.src = url;
  });
}

/** The text of a failure: an Error's message, a text as it stands, else "Unknown error". */
export function errorMessage(error: unknown): string {
  if (error instanceof Error && error.message) return error.message;
  if (typeof error === "string" && error !== "") return error;
  return "Unknown error";
}
