// Decoded frames kept on the GPU between draws, per surface: keyed by sample key, bounded by count
// and bytes, least recently used first out, never the entry just added or the one on screen.

const MIB = 1024 * 1024;

function envNumber(value: unknown, fallback: number): number {
  const n = typeof value === "string" && value.trim() !== "" ? Number(value) : NaN;
  return Number.isFinite(n) && n >= 0 ? n : fallback;
}

const env = (import.meta as { env?: Record<string, unknown> }).env ?? {};
export const GPU_CACHE_MAX_FRAMES = envNumber(env.VITE_FRAMEWELL_GPU_FRAME_CACHE_MAX_FRAMES, 12);
export const GPU_CACHE_MAX_BYTES = envNumber(env.VITE_FRAMEWELL_GPU_FRAME_CACHE_MB, 128) * MIB;
/**
 * The editor's preview: the frame on screen and the prefetch window around the resting playhead
 * (each frame is a canvas and a texture of the source's size).
 */
export const EDITOR_GPU_CACHE = {
  maxFrames: envNumber(env.VITE_FRAMEWELL_EDITOR_GPU_FRAME_CACHE_MAX_FRAMES, 6),
  maxBytes: envNumber(env.VITE_FRAMEWELL_EDITOR_GPU_FRAME_CACHE_MB, 64) * MIB,
  ahead: envNumber(env.VITE_FRAMEWELL_GPU_FRAME_CACHE_AHEAD, 3),
  behind: envNumber(env.VITE_FRAMEWELL_GPU_FRAME_CACHE_BEHIND, 2),
};
export const PREFETCH_STABLE_MS = envNumber(env.VITE_FRAMEWELL_GPU_FRAME_CACHE_STABLE_MS, 80);

export interface GpuFrame<T> {
  timestamp: number;
  duration: number;
  texture: T;
  width: number;
  height: number;
  bytes: number;
  lastUse: number;
}

export class GpuFrameCache<T> {
  private readonly entries = new Map<string, GpuFrame<T>>();
  private clock = 0;
  private onScreen: string | null = null;

  constructor(
    private readonly destroyTexture: (texture: T) => void,
    readonly maxFrames = GPU_CACHE_MAX_FRAMES,
    readonly maxBytes = GPU_CACHE_MAX_BYTES,
  ) {}

  get size(): number {
    return this.entries.size;
  }

  get bytes(): number {
    let total = 0;
    for (const e of this.entries.values()) total += e.bytes;
    return total;
  }

  has(key: string): boolean {
    return this.entries.has(key);
  }

  /** A direct hit, else an entry whose timestamp range contains `time`. */
  lookup(key: string, time?: number): { key: string; frame: GpuFrame<T> } | null {
    let frame = this.entries.get(key);
    let found = key;
    if (!frame && time !== undefined) {
      for (const [k, e] of this.entries) {
        if (e.timestamp <= time && time < e.timestamp + Math.max(e.duration, 0.000001)) {
          frame = e;
          found = k;
          break;
        }
      }
    }
    if (!frame) return null;
    frame.lastUse = ++this.clock;
    return { key: found, frame };
  }

  markOnScreen(key: string | null): void {
    this.onScreen = key;
  }

  put(key: string, entry: Omit<GpuFrame<T>, "lastUse" | "bytes">): GpuFrame<T> {
    const old = this.entries.get(key);
    if (old && old.texture !== entry.texture) this.destroyTexture(old.texture);
    const frame: GpuFrame<T> = { ...entry, bytes: entry.width * entry.height * 4, lastUse: ++this.clock };
    this.entries.set(key, frame);
    this.evict(key);
    return frame;
  }

  private evict(justAdded: string): void {
    while (this.entries.size > this.maxFrames || this.bytes > this.maxBytes) {
      let victim: string | null = null;
      let oldest = Infinity;
      for (const [k, e] of this.entries) {
        if (k === justAdded || k === this.onScreen) continue;
        if (e.lastUse < oldest) {
          oldest = e.lastUse;
          victim = k;
        }
      }
      if (victim === null) return;
      this.destroyTexture(this.entries.get(victim)!.texture);
      this.entries.delete(victim);
    }
  }

  clear(): void {
    for (const e of this.entries.values()) this.destroyTexture(e.texture);
    this.entries.clear();
    this.onScreen = null;
  }
}
