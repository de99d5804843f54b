// The render page's pending-render registry. A handle is "<generation>:<sequence>:<label>"; the
// generation grows on every frame change, which forgets all handles and waiters. Statistics are
// kept per label, keyed by the label's part before its first colon. Page thread only.

export interface LabelStats {
  count: number;
  totalMs: number;
  maxMs: number;
}

export class PendingRegistry {
  private generation = 0;
  private sequence = 0;
  private readonly pending = new Map<string, { label: string; startMs: number }>();
  private waiters: (() => void)[] = [];
  readonly stats = new Map<string, LabelStats>();

  constructor(private readonly now: () => number = () => performance.now()) {}

  /** A frame change: a new generation, no pending handles, no waiters. */
  newFrame(): void {
    this.generation++;
    this.pending.clear();
    this.waiters = [];
  }

  delay(label: unknown = "render"): string {
    const name = typeof label === "string" && label !== "" ? label : "render";
    const handle = `${this.generation}:${++this.sequence}:${name}`;
    this.pending.set(handle, { label: name, startMs: this.now() });
    return handle;
  }

  /** Releases a handle; unknown handles (an older frame's too) do nothing. */
  continue(handle: unknown): void {
    if (typeof handle !== "string") return;
    const entry = this.pending.get(handle);
    if (!entry) return;
    this.pending.delete(handle);
    const ms = this.now() - entry.startMs;
    const key = entry.label.split(":")[0];
    const stats = this.stats.get(key) ?? { count: 0, totalMs: 0, maxMs: 0 };
    stats.count++;
    stats.totalMs += ms;
    stats.maxMs = Math.max(stats.maxMs, ms);
    this.stats.set(key, stats);
    if (this.pending.size === 0) {
      const waiters = this.waiters;
      this.waiters = [];
      for (const run of waiters) run();
    }
  }

  get size(): number {
    return this.pending.size;
  }

  /** Distinct labels of the pending handles, in registration order. */
  pendingLabels(): string[] {
    return [...new Set([...this.pending.values()].map((p) => p.label))];
  }

  /** Runs once the registry empties (dropped by a frame change). */
  onIdle(run: () => void): void {
    if (this.pending.size === 0) run();
    else this.waiters.push(run);
  }

  /** "<label>: <count>x avg <ms>ms max <ms>ms" joined by "; ", sorted by label, or "none". */
  statsText(): string {
    if (this.stats.size === 0) return "none";
    return [...this.stats.entries()]
      .sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))
      .map(([label, s]) => `${label}: ${s.count}x avg ${(s.totalMs / s.count).toFixed(1)}ms max ${s.maxMs.toFixed(1)}ms`)
      .join("; ");
  }
}
