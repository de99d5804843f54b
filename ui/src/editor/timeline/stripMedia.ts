// Media of the timeline strips: video thumbnail sprites kept in the bundle's sprite cache, and
// sound waveform peaks from the core (WAV) or decoded by the page. Failures leave the strip empty
// and are not retried until the source or range changes.
import { planSprite, requestedInterval, spriteKey, spriteMeta, type SpriteMeta } from "./thumbnailSprite";
import { readBrowserSprite, type StoredSprite } from "./thumbnailDb";

export type Invoke = <T = unknown>(command: string, args?: Record<string, unknown>) => Promise<T>;

export const PEAKS_PER_SECOND = 100;
export const WAVEFORM_FALLBACK_LOG = "[waveform] extract_wav_peaks failed, falling back to decodeAudioData:";
export const NO_WAVEFORM = "No waveform";

export interface Sprite {
  url: string;
  meta: SpriteMeta;
}

interface Generation<T> {
  promise: Promise<T>;
  users: number;
  controller: AbortController;
}

/**
 * One generation per key, shared by its requesters; cancelled when the last one lets go or
 * `cancelAll` runs (the page hides).
 */
export class SharedWork<T> {
  private running = new Map<string, Generation<T>>();

  request(key: string, make: (signal: AbortSignal) => Promise<T>): { promise: Promise<T>; release: () => void } {
    let entry = this.running.get(key);
    if (!entry) {
      const controller = new AbortController();
      const created: Generation<T> = { promise: make(controller.signal), users: 0, controller };
      entry = created;
      this.running.set(key, created);
      const forget = () => {
        if (this.running.get(key) === created) this.running.delete(key);
      };
      created.promise.then(forget, forget);
    }
    entry.users++;
    const held = entry;
    let released = false;
    return {
      promise: held.promise,
      release: () => {
        if (released) return;
        released = true;
        if (--held.users <= 0 && this.running.get(key) === held) {
          held.controller.abort();
          this.running.delete(key);
        }
      },
    };
  }

  cancelAll(): void {
    for (const entry of this.running.values()) entry.controller.abort();
    this.running.clear();
  }

  get size(): number {
    return this.running.size;
  }
}

const aborted = () => new DOMException("cancelled", "AbortError");

/** Seeks a media element and waits until the frame is there. */
function seek(video: HTMLVideoElement, time: number, signal: AbortSignal): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal.aborted) return reject(aborted());
    const done = () => {
      video.removeEventListener("seeked", done);
      video.removeEventListener("error", fail);
      resolve();
    };
    const fail = () => {
      video.removeEventListener("seeked", done);
      video.removeEventListener("error", fail);
      reject(new Error("video could not be read"));
    };
    video.addEventListener("seeked", done);
    video.addEventListener("error", fail);
    video.currentTime = time;
  });
}

/** How often a sprite held back by playback looks again. */
export const SPRITE_HOLD_POLL_MS = 250;

/** Resolves once `hold()` is false (at once when it is); rejects when the work is cancelled. */
function whileHeld(hold: () => boolean, signal: AbortSignal): Promise<void> {
  return new Promise((resolve, reject) => {
    const look = () => {
      if (signal.aborted) return reject(aborted());
      if (!hold()) return resolve();
      setTimeout(look, SPRITE_HOLD_POLL_MS);
    };
    look();
  });
}

/**
 * Decodes the tiles of a sprite with a media element and packs them into one PNG. Each seek and
 * tile costs the page thread a decoded frame: while `hold()` is true (the preview plays) no tile is
 * taken.
 */
export async function decodeSprite(src: string, times: number[], meta: SpriteMeta, signal: AbortSignal, hold: () => boolean = () => false): Promise<Uint8Array> {
  const video = document.createElement("video");
  video.muted = true;
  video.preload = "auto";
  video.crossOrigin = "anonymous";
  try {
    await new Promise<void>((resolve, reject) => {
      video.onloadeddata = () => resolve();
      video.onerror = () => reject(new Error("video could not be read"));
      video.src = src;
    });
    const canvas = document.createElement("canvas");
    canvas.width = meta.cols * meta.tileWidth;
    canvas.height = meta.rows * meta.tileHeight;
    const g = canvas.getContext("2d");
    if (!g) throw new Error("no 2D canvas");
    for (let k = 0; k < times.length; k++) {
      await whileHeld(hold, signal);
      await seek(video, times[k], signal);
      g.drawImage(video, (k % meta.cols) * meta.tileWidth, Math.floor(k / meta.cols) * meta.tileHeight, meta.tileWidth, meta.tileHeight);
    }
    const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/png"));
    if (!blob) throw new Error("PNG encoding failed");
    return new Uint8Array(await blob.arrayBuffer());
  } finally {
    video.removeAttribute("src");
    video.load();
  }
}

const toUrl = (bytes: Uint8Array | number[]) => URL.createObjectURL(new Blob([Uint8Array.from(bytes)], { type: "image/png" }));

export interface SpriteRequest {
  bundle: string | null;
  src: string;
  /** Seconds of media the strip covers, from its first timestamp. */
  durationSec: number;
  firstTimestampSec: number;
  aspect: number;
  itemWidthPx: number;
}

export class SpriteSource {
  private intervals = new Map<string, number>();
  private work = new SharedWork<Sprite | null>();

  constructor(
    private readonly invoke: Invoke,
    private readonly decode: typeof decodeSprite = decodeSprite,
    private readonly browserCopy: (key: string) => Promise<StoredSprite | null> = (key) => readBrowserSprite(key),
    /** While true, sprites being decoded wait between tiles (the preview is playing). */
    private readonly hold: () => boolean = () => false,
  ) {}

  /** The interval for a source and length, chosen once. */
  intervalFor(request: SpriteRequest): number {
    const key = `${request.src}|${request.durationSec}`;
    let interval = this.intervals.get(key);
    if (interval === undefined) {
      interval = requestedInterval(request.durationSec, request.itemWidthPx);
      this.intervals.set(key, interval);
    }
    return interval;
  }

  /** The sprite from the bundle's cache, else made and stored there; null on failure. */
  request(request: SpriteRequest): { promise: Promise<Sprite | null>; release: () => void } {
    const plan = planSprite(request.durationSec, this.intervalFor(request), request.firstTimestampSec, request.aspect);
    const key = spriteKey(request.src, plan.intervalSec);
    return this.work.request(key, async (signal) => {
      const { bundle } = request;
      if (bundle) {
        try {
          const cached = await this.invoke<{ image_bytes?: number[]; meta?: SpriteMeta } | null>("thumbnail_sprite_cache_get", { bundle, key });
          if (cached?.image_bytes?.length && cached.meta) return { url: toUrl(cached.image_bytes), meta: cached.meta };
        } catch (error) {
          console.warn("[thumbnails] sprite cache read failed:", error);
        }
      }
      const stored = await this.browserCopy(key).catch((error) => {
        console.warn("[thumbnails] browser sprite cache read failed:", error);
        return null;
      });
      if (stored) {
        if (bundle) await this.store(bundle, key, stored.bytes, stored.meta);
        return { url: toUrl(stored.bytes), meta: stored.meta };
      }
      const meta = spriteMeta(plan, request.firstTimestampSec, request.durationSec);
      let bytes: Uint8Array;
      try {
        bytes = await this.decode(request.src, plan.times, meta, signal, this.hold);
      } catch (error) {
        if (!signal.aborted) console.warn("[thumbnails] sprite not made:", error);
        return null;
      }
      if (bundle) await this.store(bundle, key, bytes, meta);
      return { url: toUrl(bytes), meta };
    });
  }

  private async store(bundle: string, key: string, bytes: Uint8Array, meta: SpriteMeta): Promise<void> {
    await this.invoke("thumbnail_sprite_cache_put", { bundle, key, imageBytes: Array.from(bytes), meta }).catch((error) =>
      console.warn("[thumbnails] sprite cache write failed:", error));
  }

  cancelAll(): void {
    this.work.cancelAll();
  }
}

// ---- waveforms ----

export interface PeaksRequest {
  src: string;
  /** The file's path, when known; WAV files are read by the core. */
  path: string | null;
  startTimeS: number;
  durationS: number;
}

/** Peaks (0..1) per 1/100 s of a decoded buffer's first channel over [start, start + duration). */
export function peaksOf(samples: Float32Array, sampleRate: number, startTimeS: number, durationS: number): number[] {
  const count = Math.max(0, Math.ceil(durationS * PEAKS_PER_SECOND));
  const out: number[] = new Array(count).fill(0);
  const per = sampleRate / PEAKS_PER_SECOND;
  const first = Math.floor(startTimeS * sampleRate);
  for (let k = 0; k < count; k++) {
    const a = Math.max(0, first + Math.floor(k * per));
    const b = Math.min(samples.length, first + Math.floor((k + 1) * per));
    let peak = 0;
    for (let i = a; i < b; i++) peak = Math.max(peak, Math.abs(samples[i]));
    out[k] = Math.min(1, peak);
  }
  return out;
}

async function decodeInPage(src: string, startTimeS: number, durationS: number): Promise<number[]> {
  const answer = await fetch(src);
  if (!answer.ok) throw new Error(`HTTP ${answer.status}`);
  const data = await answer.arrayBuffer();
  const Context = window.OfflineAudioContext;
  const context = new Context(1, 1, 44100);
  const buffer = await context.decodeAudioData(data);
  return peaksOf(buffer.getChannelData(0), buffer.sampleRate, startTimeS, durationS);
}

export class PeaksSource {
  private cache = new Map<string, Promise<number[] | null>>();

  constructor(
    private readonly invoke: Invoke,
    private readonly decode: (src: string, startTimeS: number, durationS: number) => Promise<number[]> = decodeInPage,
  ) {}

  get(request: PeaksRequest): Promise<number[] | null> {
    const key = `${request.src}|${request.startTimeS}|${request.durationS}`;
    let found = this.cache.get(key);
    if (!found) {
      found = this.load(request);
      this.cache.set(key, found);
    }
    return found;
  }

  private async load({ src, path, startTimeS, durationS }: PeaksRequest): Promise<number[] | null> {
    if (path && /\.wav$/i.test(path)) {
      try {
        const peaks = await this.invoke<number[]>("extract_wav_peaks", { filePath: path, startTimeS, durationS, peaksPerSecond: PEAKS_PER_SECOND });
        if (Array.isArray(peaks)) return peaks;
        throw new Error("no peaks");
      } catch (error) {
        console.warn(WAVEFORM_FALLBACK_LOG, error);
      }
    }
    try {
      return await this.decode(src, startTimeS, durationS);
    } catch (error) {
      console.warn("[waveform] decodeAudioData failed:", error);
      return null;
    }
  }
}
