// The page-wide side of the frame seekers: the byte budget shared by every live seeker, the
// read-ahead target it allows each one, eviction under pressure and the record of creations.
// Runs on the page's thread only.
import { isRenderWindow } from "../pendingRender";

const MIB = 1024 * 1024;
export const ACTIVE_WINDOW_MS = 30_000;
/** Samples an active seeker keeps, in its LRU and its read-ahead buffer each, under pressure. */
export const ACTIVE_KEEP = 2;

function envNumber(value: unknown, fallback: number): number {
  const n = typeof value === "string" && value.trim() !== "" ? Number(value) : NaN;
  return Number.isFinite(n) && n > 0 ? n : fallback;
}

const env = (import.meta as { env?: Record<string, unknown> }).env ?? {};
export const DEFAULT_BUDGET_BYTES = envNumber(env.VITE_FRAMEWELL_SEEKER_GLOBAL_CACHE_MB, 512) * MIB;
/**
 * The editor's preview needs the read-ahead and a short way back, not the render windows' room:
 * 128 MiB is about fifteen 1080p frames.
 */
export const EDITOR_BUDGET_BYTES = envNumber(env.VITE_FRAMEWELL_EDITOR_SEEKER_CACHE_MB, 128) * MIB;
export const DEFAULT_FORWARD_TARGET = Math.floor(envNumber(env.VITE_FRAMEWELL_SEEKER_FORWARD_BUFFER, 6));

/** What the pool needs of a seeker. */
export interface PooledSeeker {
  readonly codedWidth: number;
  readonly codedHeight: number;
  readonly lastAccessMs: number;
  readonly lruCount: number;
  readonly aheadCount: number;
  /** Releases the oldest LRU sample; false when there is none. */
  releaseOldestLru(): boolean;
  /** Releases the newest read-ahead sample and marks the iterator gapped; false when there is none. */
  releaseNewestAhead(): boolean;
  /** Releases the whole LRU and trims read-ahead to `keep` samples. */
  shed(keep: number): void;
  destroy(): void;
}

export interface CreationRecord {
  startedAt: number;
  ms: number;
  outcome: "ok" | "failed" | "cancelled";
}

/** Estimated bytes of one decoded sample: max(1 MiB, w x h x 4); 1920 x 1080 when unknown. */
export function sampleBytes(width: number, height: number): number {
  const w = width > 0 ? width : 1920;
  const h = height > 0 ? height : 1080;
  return Math.max(MIB, w * h * 4);
}

export class SeekerPool {
  readonly seekers = new Set<PooledSeeker>();
  private readonly creations: CreationRecord[] = [];

  constructor(
    readonly budgetBytes = DEFAULT_BUDGET_BYTES,
    readonly forwardTarget = DEFAULT_FORWARD_TARGET,
    readonly now: () => number = () => Date.now(),
  ) {}

  add(seeker: PooledSeeker): void {
    this.seekers.add(seeker);
  }

  remove(seeker: PooledSeeker): void {
    this.seekers.delete(seeker);
  }

  isActive(seeker: PooledSeeker): boolean {
    return this.now() - seeker.lastAccessMs <= ACTIVE_WINDOW_MS;
  }

  /** Budget / number of active seekers (the whole budget when none is active). */
  share(): number {
    let active = 0;
    for (const s of this.seekers) if (this.isActive(s)) active++;
    return this.budgetBytes / Math.max(1, active);
  }

  /** Read-ahead samples allowed: min(target, floor(share / size) - 2), never below 0. */
  readAheadTarget(seeker: PooledSeeker): number {
    const size = sampleBytes(seeker.codedWidth, seeker.codedHeight);
    return Math.max(0, Math.min(this.forwardTarget, Math.floor(this.share() / size) - 2));
  }

  private cached(seeker: PooledSeeker): number {
    return (seeker.lruCount + seeker.aheadCount) * sampleBytes(seeker.codedWidth, seeker.codedHeight);
  }

  private evictable(seeker: PooledSeeker, active: boolean): number {
    if (!active) return seeker.lruCount + seeker.aheadCount;
    return Math.max(0, seeker.lruCount - ACTIVE_KEEP) + Math.max(0, seeker.aheadCount - ACTIVE_KEEP);
  }

  /** Releases samples until every seeker's cached bytes together fit the budget. */
  enforce(): void {
    let total = 0;
    for (const s of this.seekers) total += this.cached(s);
    while (total > this.budgetBytes) {
      const share = this.share();
      let victim: PooledSeeker | null = null;
      let victimActive = true;
      let bestExcess = 0;
      let oldest: PooledSeeker | null = null;
      for (const s of this.seekers) {
        const active = this.isActive(s);
        if (this.evictable(s, active) === 0) continue;
        const bytes = active ? this.cached(s) : Number.MAX_VALUE;
        const excess = bytes - share;
        if (excess > bestExcess) {
          bestExcess = excess;
          victim = s;
          victimActive = active;
        }
        if (!oldest || s.lastAccessMs < oldest.lastAccessMs) oldest = s;
      }
      if (!victim && oldest) {
        victim = oldest;
        victimActive = this.isActive(oldest);
      }
      if (!victim) return;
      const keep = victimActive ? ACTIVE_KEEP : 0;
      const released = victim.lruCount > keep ? victim.releaseOldestLru() : victim.releaseNewestAhead();
      if (!released) return;
      total -= sampleBytes(victim.codedWidth, victim.codedHeight);
    }
  }

  /** Memory pressure: every seeker drops its LRU and keeps two read-ahead samples. */
  shedForMemoryPressure(): void {
    for (const s of this.seekers) s.shed(ACTIVE_KEEP);
  }

  destroyAll(): void {
    for (const s of [...this.seekers]) s.destroy();
  }

  record(entry: CreationRecord): void {
    this.creations.push(entry);
    if (this.creations.length > 40) this.creations.splice(0, this.creations.length - 40);
  }

  /** The last 20 creations, oldest first, for diagnostics. */
  recentCreations(): CreationRecord[] {
    return this.creations.slice(-20);
  }
}

export const pagePool = new SeekerPool(isRenderWindow() ? DEFAULT_BUDGET_BYTES : EDITOR_BUDGET_BYTES);
