// The warm-up estimator of a video export: whether the render rate has settled, and while it has
// not, an estimate (seconds) of how long until it does. Times in ms, rates in frames per second.

const WINDOW_MS = 12000;
const SHORT_MS = 1500;
const LONG_MS = 6000;
const SLOPE_MS = 2200;
const STEADY_FOR_MS = 1200;

export interface WarmupFields {
  warmingUp: boolean;
  warmupEtaSeconds?: number;
}

const mean = (values: number[]) => values.reduce((a, b) => a + b, 0) / values.length;

export class WarmupEstimator {
  private samples: { t: number; fps: number }[] = [];
  private steadySince: number | null = null;
  private steady = false;
  private largestGap = 0;
  private lastEstimate: number | undefined;

  constructor(private startMs: number) {}

  reset(startMs: number): void {
    this.startMs = startMs;
    this.samples = [];
    this.steadySince = null;
    this.steady = false;
    this.largestGap = 0;
    this.lastEstimate = undefined;
  }

  /** A reading; null outside the rendering phase or without a positive rate (nothing is added). */
  observe(nowMs: number, phase: string, fps: number | undefined, currentFrame: number, totalFrames: number): WarmupFields | null {
    if (phase !== "rendering" || !(fps !== undefined && fps > 0)) {
      this.steadySince = null;
      this.lastEstimate = undefined;
      return null;
    }
    this.samples.push({ t: nowMs, fps });
    this.samples = this.samples.filter((s) => nowMs - s.t <= WINDOW_MS);
    const recent = (ms: number) => this.samples.filter((s) => nowMs - s.t <= ms);
    const short = recent(SHORT_MS);
    const long = recent(LONG_MS);
    const elapsed = nowMs - this.startMs;
    if (this.steady) return { warmingUp: false };
    if (elapsed < 1200 || currentFrame < Math.min(totalFrames, 24) || short.length === 0 || long.length === 0) {
      return { warmingUp: true, ...(this.lastEstimate !== undefined ? { warmupEtaSeconds: this.lastEstimate } : null) };
    }
    const shortMean = mean(short.map((s) => s.fps));
    const longMean = mean(long.map((s) => s.fps));
    const gap = Math.abs(shortMean - longMean);
    const tolerance = Math.max(0.35, longMean * 0.025);
    this.largestGap = Math.max(this.largestGap, gap);
    const slopeSamples = recent(SLOPE_MS);
    let slope = 0;
    if (slopeSamples.length >= 2) {
      const oldest = slopeSamples[0];
      const newest = slopeSamples[slopeSamples.length - 1];
      slope = (newest.fps - oldest.fps) / Math.max(0.001, (newest.t - oldest.t) / 1000);
    }
    if (gap <= tolerance && Math.abs(slope) <= Math.max(0.08, longMean * 0.006)) {
      this.steadySince ??= nowMs;
      if (nowMs - this.steadySince >= STEADY_FOR_MS) {
        this.steady = true;
        this.lastEstimate = undefined;
        return { warmingUp: false };
      }
    } else {
      this.steadySince = null;
      if (this.largestGap > tolerance) {
        const progress = Math.min(0.97, Math.max(0.05, 1 - Math.max(0, gap - tolerance) / Math.max(0.05, this.largestGap - tolerance)));
        const seconds = elapsed / 1000;
        const estimate = Math.min(90, Math.max(1, seconds / progress - seconds));
        this.lastEstimate = this.lastEstimate === undefined ? estimate : 0.7 * this.lastEstimate + 0.3 * estimate;
      }
    }
    return { warmingUp: true, ...(this.lastEstimate !== undefined ? { warmupEtaSeconds: this.lastEstimate } : null) };
  }
}
