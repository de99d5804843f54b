// Loading a clip's first picture for the automatic window crop: an image, or a video's first decoded
// frame, drawn at most 1600 pixels on its longer side (only the source area when one is given).
// Media are loaded with crossOrigin "anonymous" so the canvas stays readable.
import type { RgbaFrame } from "./analysis";

export const MAX_ANALYSED_SIDE = 1600;
const METADATA_TIMEOUT_MS = 4000;
const SEEK_TIMEOUT_MS = 3000;
const FRAME_TIMEOUT_MS = 3000;
const BLANK_RETRIES = 5;
const RETRY_STEP_S = 0.033;

/** Normalised sub-rectangle of the source (0..1). */
export interface NormalisedArea {
  nx: number;
  ny: number;
  nw: number;
  nh: number;
}

export interface LoadedFrame {
  frame: RgbaFrame;
  /** Analysed pixels per source pixel. */
  scale: number;
  /** Size of the analysed part in source pixels. */
  sourceWidth: number;
  sourceHeight: number;
}

type Drawable = HTMLImageElement | HTMLVideoElement;

function withTimeout<T>(start: (resolve: (v: T) => void, reject: (e: Error) => void) => () => void, ms: number, message: string): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    let stop = () => {};
    const timer = setTimeout(() => {
      stop();
      reject(new Error(message));
    }, ms);
    stop = start(
      (v) => { clearTimeout(timer); stop(); resolve(v); },
      (e) => { clearTimeout(timer); stop(); reject(e); },
    );
  });
}

function loadImage(src: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.crossOrigin = "anonymous";
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error("Failed to load image for auto-crop"));
    image.src = src;
  });
}

function once(target: EventTarget, event: string, run: () => void): () => void {
  target.addEventListener(event, run);
  return () => target.removeEventListener(event, run);
}

async function openVideo(src: string): Promise<HTMLVideoElement> {
  const video = document.createElement("video");
  video.crossOrigin = "anonymous";
  video.muted = true;
  video.preload = "auto";
  video.playsInline = true;
  await withTimeout<void>((resolve, reject) => {
    const off = [once(video, "loadedmetadata", () => resolve()), once(video, "error", () => reject(new Error(`Failed to load video for auto-crop: ${src}`)))];
    video.src = src;
    return () => off.forEach((f) => f());
  }, METADATA_TIMEOUT_MS, "Video metadata load timed out");
  return video;
}

async function seekVideo(video: HTMLVideoElement, time: number): Promise<void> {
  await withTimeout<void>((resolve) => {
    const off = once(video, "seeked", () => resolve());
    video.currentTime = time;
    return off;
  }, SEEK_TIMEOUT_MS, `Video seek timed out at ${time}s`);
  if (video.readyState >= 2) return;
  await withTimeout<void>((resolve) => {
    const off = [once(video, "loadeddata", () => resolve()), once(video, "canplay", () => resolve())];
    return () => off.forEach((f) => f());
  }, FRAME_TIMEOUT_MS, "Timed out waiting for video frame data");
}

function sizeOf(media: Drawable): { width: number; height: number } {
  return media instanceof HTMLVideoElement ? { width: media.videoWidth, height: media.videoHeight } : { width: media.naturalWidth, height: media.naturalHeight };
}

function draw(media: Drawable, area: NormalisedArea | null): LoadedFrame {
  const full = sizeOf(media);
  const a = area ?? { nx: 0, ny: 0, nw: 1, nh: 1 };
  const sx = a.nx * full.width, sy = a.ny * full.height;
  const sourceWidth = Math.max(1, Math.round(a.nw * full.width));
  const sourceHeight = Math.max(1, Math.round(a.nh * full.height));
  const scale = Math.min(1, MAX_ANALYSED_SIDE / Math.max(sourceWidth, sourceHeight));
  const width = Math.max(1, Math.round(sourceWidth * scale));
  const height = Math.max(1, Math.round(sourceHeight * scale));
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext("2d", { willReadFrequently: true });
  if (!context) throw new Error("Canvas context unavailable for auto-crop");
  context.clearRect(0, 0, width, height);
  context.drawImage(media, sx, sy, sourceWidth, sourceHeight, 0, 0, width, height);
  const data = context.getImageData(0, 0, width, height).data;
  return { frame: { data, width, height }, scale, sourceWidth, sourceHeight };
}

/** True when a 5 x 4 grid of sample points is all transparent black (a frame not yet decoded). */
export function looksBlank(frame: RgbaFrame): boolean {
  for (let gy = 0; gy < 4; gy++) {
    for (let gx = 0; gx < 5; gx++) {
      const x = Math.min(frame.width - 1, Math.floor(((gx + 0.5) / 5) * frame.width));
      const y = Math.min(frame.height - 1, Math.floor(((gy + 0.5) / 4) * frame.height));
      const i = (y * frame.width + x) * 4;
      if (frame.data[i] || frame.data[i + 1] || frame.data[i + 2] || frame.data[i + 3]) return false;
    }
  }
  return true;
}

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** The picture to analyse; rejects with one of the auto-crop failure texts. */
export async function loadCropFrame(src: string, mediaType: "video" | "image", area: NormalisedArea | null): Promise<LoadedFrame> {
  if (mediaType === "image") return draw(await loadImage(src), area);
  const video = await openVideo(src);
  try {
    let time = 0;
    await seekVideo(video, time);
    let loaded = draw(video, area);
    for (let retry = 0; retry < BLANK_RETRIES && looksBlank(loaded.frame); retry++) {
      await pause(1000 + 250 * retry);
      time = Math.round(Math.min(Math.max(0, (video.duration || 0) - 0.001), time + RETRY_STEP_S) * 1000) / 1000;
      await seekVideo(video, time);
      loaded = draw(video, area);
    }
    return loaded;
  } finally {
    video.removeAttribute("src");
    video.load();
  }
}
