// The interface's performance recorder (global `__perf`): counters, timers with the last 512
// durations, and the gaps between animation frames. Disabled until started. Page thread only.

const RING = 512;
const JANK_MS = 20;

interface Timer {
  count: number;
  total: number;
  max: number;
  ring: number[];
  next: number;
}

const round2 = (v: number) => Math.round(v * 100) / 100;

/** The element at floor(n q) (at most n - 1) of the sorted values; 0 for none. */
export function percentile(sorted: readonly number[], q: number): number {
  if (sorted.length === 0) return 0;
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * q))];
}

function keep(timer: Timer, ms: number): void {
  if (timer.ring.length < RING) timer.ring.push(ms);
  else timer.ring[timer.next] = ms;
  timer.next = (timer.next + 1) % RING;
}

const newTimer = (): Timer => ({ count: 0, total: 0, max: 0, ring: [], next: 0 });

function spread(timer: Timer) {
  const sorted = [...timer.ring].sort((a, b) => a - b);
  return { p50_ms: round2(percentile(sorted, 0.5)), p95_ms: round2(percentile(sorted, 0.95)), p99_ms: round2(percentile(sorted, 0.99)), max_ms: round2(timer.max) };
}

export interface FrameClock {
  request(callback: (timeMs: number) => void): number;
  cancel(id: number): void;
}

export class PerfRecorder {
  private enabled = false;
  private counters = new Map<string, number>();
  private timers = new Map<string, Timer>();
  private pacing = newTimer();
  private jank = 0;
  private lastFrameMs: number | null = null;
  private frameId: number | null = null;

  constructor(private readonly clock: FrameClock | null = typeof requestAnimationFrame === "function"
    ? { request: (cb) => requestAnimationFrame(cb), cancel: (id) => cancelAnimationFrame(id) } : null) {}

  get isEnabled(): boolean {
    return this.enabled;
  }

  reset(): void {
    this.counters = new Map();
    this.timers = new Map();
    this.pacing = newTimer();
    this.jank = 0;
    this.lastFrameMs = null;
  }

  start(): void {
    if (this.enabled) return;
    this.enabled = true;
    const tick = (timeMs: number) => {
      if (!this.enabled) return;
      this.recordFrameTime(timeMs);
      this.frameId = this.clock?.request(tick) ?? null;
    };
    this.frameId = this.clock?.request(tick) ?? null;
  }

  stop(): void {
    this.enabled = false;
    if (this.frameId !== null) this.clock?.cancel(this.frameId);
    this.frameId = null;
    this.lastFrameMs = null;
  }

  incrementCounter(name: string, by = 1): void {
    if (this.enabled) this.counters.set(name, (this.counters.get(name) ?? 0) + by);
  }

  recordTimer(name: string, ms: number): void {
    if (!this.enabled || !Number.isFinite(ms)) return;
    const timer = this.timers.get(name) ?? newTimer();
    timer.count++;
    timer.total += ms;
    timer.max = Math.max(timer.max, ms);
    keep(timer, ms);
    this.timers.set(name, timer);
  }

  /** An animation frame at timeMs; the gap to the previous one is a pacing sample. */
  recordFrameTime(timeMs: number): void {
    if (!this.enabled) return;
    if (this.lastFrameMs !== null) {
      const gap = timeMs - this.lastFrameMs;
      this.pacing.count++;
      this.pacing.total += gap;
      this.pacing.max = Math.max(this.pacing.max, gap);
      keep(this.pacing, gap);
      if (gap > JANK_MS) this.jank++;
    }
    this.lastFrameMs = timeMs;
  }

  /** Null when nothing was recorded. */
  report(): Record<string, unknown> | null {
    if (this.counters.size === 0 && this.timers.size === 0 && this.pacing.count === 0) return null;
    const timers: Record<string, unknown> = {};
    for (const [name, t] of this.timers) {
      timers[name] = { count: t.count, total_ms: round2(t.total), mean_ms: round2(t.total / t.count), ...spread(t) };
    }
    const p = this.pacing;
    const mean = p.count ? p.total / p.count : 0;
    return {
      counters: Object.fromEntries(this.counters),
      timers,
      framePacing: {
        samples: p.count, mean_ms: round2(mean), mean_fps: mean > 0 ? Math.round(10000 / mean) / 10 : 0,
        ...spread(p), jank_count: this.jank,
      },
    };
  }
}

/** The page's recorder, installed as `window.__perf` on first use. */
export function pagePerf(): PerfRecorder {
  const current = window.__perf;
  if (current instanceof PerfRecorder) return current;
  const recorder = new PerfRecorder();
  window.__perf = recorder;
  return recorder;
}
