// Frame-exact lookups in one video: which decoded sample is on screen at time t, with as little
// decoding as possible. A small LRU of decoded samples, a forward iterator with a read-ahead
// buffer for sequential access, random access for jumps. Runs on the page's thread; requests are
// serialised per seeker. Samples answered stay owned by the seeker: draw them at once, never close them.
import { pagePool, sampleBytes, type PooledSeeker, type SeekerPool } from "./seekerPool";

/** A decoded frame as the seeker needs it. */
export interface SeekerSample {
  /** Seconds. */
  timestamp: number;
  /** Seconds; 0 when unknown. */
  duration: number;
  close(): void;
}

/** The demuxer/decoder side: random access and forward iteration from a time. */
export interface SampleSink<S extends SeekerSample = SeekerSample> {
  /** The sample on screen at t (may yield further samples; only the first is kept). */
  samplesAt(t: number): AsyncIterable<S | null>;
  /** Every sample from the one containing `start` onwards. */
  samplesFrom(start: number): AsyncIterator<S, void>;
}

/** An opened video: its primary track's sink and facts. */
export interface SeekerInput<S extends SeekerSample = SeekerSample> {
  sink: SampleSink<S>;
  firstTimestamp: number;
  codedWidth: number;
  codedHeight: number;
  /** Whether the file also holds a sound track (unknown when not told). */
  hasAudio?: boolean;
  dispose(): void;
}

export interface SeekerOptions {
  reuseThresholdSeconds?: number;
  lruSize?: number;
  onError?: (error: unknown, where: string) => void;
  pool?: SeekerPool;
}

export interface LookupOptions {
  forceRandomAccess?: boolean;
  /** The longest stretch the forward iterator may be walked, in seconds. */
  maxForwardWalkSeconds?: number;
}

const NO_DURATION_TOLERANCE = 0.000001;
export const RETIRE_GRACE_MS = 2500;
export const RETIRE_FORCE_MS = 50;

/** timestamp <= t < timestamp + duration; without a duration, |t - timestamp| <= 1e-6. */
export function sampleContains(sample: SeekerSample, t: number): boolean {
  if (sample.duration > 0) return sample.timestamp <= t && t < sample.timestamp + sample.duration;
  return Math.abs(t - sample.timestamp) <= NO_DURATION_TOLERANCE;
}

/** The margin added to a frame's time so that it lands inside its sample. */
export function frameEpsilon(fps: number): number {
  return Math.min(0.0001, 0.05 / Math.max(1, fps));
}

function timeout(ms: number): Promise<"timeout"> {
  return new Promise((resolve) => setTimeout(() => resolve("timeout"), ms));
}

let nextSeekerId = 1;

export class VideoFrameSeeker<S extends SeekerSample = SeekerSample> implements PooledSeeker {
  readonly id = nextSeekerId++;
  readonly codedWidth: number;
  readonly codedHeight: number;
  /** False when the file is known to hold no sound. */
  readonly hasAudio: boolean;
  lastAccessMs: number;
  private readonly pool: SeekerPool;
  private readonly reuseThreshold: number;
  private readonly lruSize: number;
  private readonly onError: (error: unknown, where: string) => void;
  private readonly lru: S[] = [];
  private ahead: S[] = [];
  private iterator: AsyncIterator<S, void> | null = null;
  private iteratorUsed = false;
  private anchor: number | null = null;
  private head = -Infinity;
  private gapped = false;
  private epoch = 0;
  private iteratorLock: Promise<unknown> = Promise.resolve();
  private chain: Promise<unknown> = Promise.resolve();
  private inFlight: Promise<unknown> | null = null;
  private prefilling = false;
  /** A walk owns the iterator: read-ahead takes no further sample until it ends. */
  private walking = false;
  private destroyed = false;
  private disposed = false;
  private retiring: Promise<"graceful" | "forced"> | null = null;
  private markRetired!: () => void;
  /** Resolves once retirement has begun. */
  readonly retired = new Promise<void>((resolve) => (this.markRetired = resolve));

  constructor(private readonly input: SeekerInput<S>, options: SeekerOptions = {}) {
    this.pool = options.pool ?? pagePool;
    this.reuseThreshold = options.reuseThresholdSeconds ?? 60;
    this.lruSize = options.lruSize ?? 90;
    this.onError = options.onError ?? ((error, where) => console.warn(`[VideoFrameSeeker:${where}]`, error));
    this.codedWidth = input.codedWidth;
    this.codedHeight = input.codedHeight;
    this.hasAudio = input.hasAudio !== false;
    this.lastAccessMs = this.pool.now();
    this.pool.add(this);
  }

  get lruCount(): number {
    return this.lru.length;
  }

  get aheadCount(): number {
    return this.ahead.length;
  }

  get isDestroyed(): boolean {
    return this.destroyed;
  }

  getFirstTimestamp(): number {
    return this.input.firstTimestamp;
  }

  /** Estimated bytes of one of this video's decoded samples. */
  get sampleBytes(): number {
    return sampleBytes(this.codedWidth, this.codedHeight);
  }

  /** The sample of source frame `frame`: first timestamp + frame / fps x speed + trim + epsilon. */
  getSampleAtFrame(frame: number, fps: number, trimOffsetSeconds = 0, speed = 1, options: LookupOptions = {}): Promise<S | null> {
    const t = this.input.firstTimestamp + (frame / fps) * speed + trimOffsetSeconds + frameEpsilon(fps);
    return this.getSampleAt(t, options);
  }

  /** The sample on screen at t, or null; runs after every earlier request has finished. */
  getSampleAt(t: number, options: LookupOptions = {}): Promise<S | null> {
    const run = this.chain.then(() => this.request(t, options));
    this.chain = run.catch(() => null);
    this.inFlight = this.chain;
    return run;
  }

  private async request(t: number, options: LookupOptions): Promise<S | null> {
    if (this.destroyed) return null;
    this.lastAccessMs = this.pool.now();
    let answer: S | null;
    try {
      answer = await this.lookup(t, options);
    } catch (error) {
      this.onError(error, "getSampleAt");
      this.discardIterator();
      try {
        answer = await this.randomAccess(t);
      } catch (retryError) {
        this.onError(retryError, "getSampleAt:retry");
        answer = null;
      }
    }
    if (this.destroyed) {
      const late = [...this.lru.splice(0), ...this.ahead.splice(0)];
      for (const s of late) s.close();
      if (answer && !late.includes(answer)) answer.close();
      return null;
    }
    return answer;
  }

  private lruHit(t: number): S | null {
    for (let i = this.lru.length - 1; i >= 0; i--) if (sampleContains(this.lru[i], t)) return this.lru[i];
    return null;
  }

  private async lookup(t: number, options: LookupOptions): Promise<S | null> {
    const hit = this.lruHit(t);
    if (options.forceRandomAccess) return hit ?? this.randomAccess(t);
    if (hit) return hit;
    const d = t - this.head;
    const last = this.ahead[this.ahead.length - 1];
    const reach = last ? last.timestamp + last.duration : this.head;
    const maxWalk = options.maxForwardWalkSeconds;
    if (d < 0 || d > this.reuseThreshold || (maxWalk !== undefined && t - reach > maxWalk)) return this.randomAccess(t);
    if (!this.iterator) {
      if (this.anchor === null) return this.randomAccess(t);
      this.openIterator(this.anchor);
    }
    const walked = await this.walkTo(t);
    return walked ?? this.randomAccess(t);
  }

  private openIterator(at: number): void {
    this.discardIterator();
    this.iterator = this.input.sink.samplesFrom(at);
    this.iteratorUsed = false;
    this.gapped = false;
  }

  /** Closes the forward iterator and its buffer; reads of the old epoch are dropped. */
  private discardIterator(): void {
    this.epoch++;
    const iterator = this.iterator;
    this.iterator = null;
    for (const s of this.ahead) s.close();
    this.ahead = [];
    this.gapped = false;
    if (iterator) void this.locked(() => iterator.return?.()).catch(() => {});
  }

  /** Runs `step` with the iterator lock held. */
  private locked<T>(step: () => Promise<T> | T): Promise<T> {
    const run = this.iteratorLock.then(step);
    this.iteratorLock = run.catch(() => undefined);
    return run;
  }

  private newestLruAtOrBefore(t: number): S | null {
    let best: S | null = null;
    for (const s of this.lru) if (s.timestamp <= t && (!best || s.timestamp > best.timestamp)) best = s;
    return best;
  }

  private async walkTo(t: number): Promise<S | null> {
    this.walking = true;
    try {
      // Read-ahead may have a read under way: its sample lands in the buffer before the walk looks.
      await this.iteratorLock;
      return await this.walkOwned(t);
    } finally {
      this.walking = false;
      this.schedulePrefill();
    }
  }

  private async walkOwned(t: number): Promise<S | null> {
    const firstUse = !this.iteratorUsed;
    this.iteratorUsed = true;
    let skipped: S | null = null;
    const skip = (s: S) => {
      if (skipped) skipped.close();
      skipped = s;
      this.head = s.timestamp;
    };
    while (this.ahead.length > 0) {
      const s = this.ahead[0];
      if (sampleContains(s, t)) {
        this.ahead.shift();
        this.head = s.timestamp;
        if (skipped) this.adopt(skipped);
        return this.answer(s);
      }
      if (s.timestamp > t) {
        if (skipped) return this.answer(skipped);
        const earlier = this.newestLruAtOrBefore(t);
        if (earlier) return earlier;
        if (firstUse) {
          this.ahead.shift();
          return this.answer(s);
        }
        return null;
      }
      this.ahead.shift();
      skip(s);
    }
    if (this.gapped) {
      if (skipped) (skipped as S).close();
      this.discardIterator();
      return null;
    }
    const epoch = this.epoch;
    const iterator = this.iterator;
    if (!iterator) return skipped ? this.answer(skipped) : null;
    for (;;) {
      const step = await this.locked(() => iterator.next());
      if (epoch !== this.epoch) {
        if (!step.done && step.value) step.value.close();
        if (skipped) (skipped as S).close();
        return null;
      }
      if (step.done) {
        if (skipped) return this.answer(skipped);
        this.discardIterator();
        return null;
      }
      const s = step.value;
      if (sampleContains(s, t)) {
        this.head = s.timestamp;
        if (skipped) this.adopt(skipped);
        return this.answer(s);
      }
      if (s.timestamp > t) {
        if (skipped) {
          this.ahead.push(s);
          return this.answer(skipped);
        }
        if (firstUse) return this.answer(s);
        this.ahead.push(s);
        return this.newestLruAtOrBefore(t);
      }
      skip(s);
    }
  }

  /** Adopts an answer into the LRU and schedules read-ahead. */
  private answer(s: S): S {
    const kept = this.adopt(s);
    this.schedulePrefill();
    return kept;
  }

  /** Puts a sample into the LRU; an equal one already there is kept and the duplicate released. */
  private adopt(s: S): S {
    const same = this.lru.find((x) => x === s || (x.timestamp === s.timestamp && x.duration === s.duration));
    if (same) {
      if (same !== s) s.close();
      return same;
    }
    this.lru.push(s);
    while (this.lru.length > this.lruSize) this.lru.shift()!.close();
    this.pool.enforce();
    return s;
  }

  private async randomAccess(t: number): Promise<S | null> {
    this.discardIterator();
    let found: S | null = null;
    for await (const s of this.input.sink.samplesAt(t)) {
      if (found === null && s) found = s;
      else s?.close();
    }
    if (!found) return null;
    this.anchor = found.timestamp + Math.max(found.duration, NO_DURATION_TOLERANCE);
    this.head = found.timestamp;
    return this.adopt(found);
  }

  private schedulePrefill(): void {
    if (this.prefilling || !this.iterator || this.gapped || this.destroyed) return;
    this.prefilling = true;
    const epoch = this.epoch;
    const iterator = this.iterator;
    void (async () => {
      try {
        while (!this.destroyed && !this.walking && epoch === this.epoch && !this.gapped && this.ahead.length < this.pool.readAheadTarget(this)) {
          const step = await this.locked(() => iterator.next());
          if (epoch !== this.epoch || this.destroyed || this.gapped) {
            if (!step.done && step.value) step.value.close();
            break;
          }
          if (step.done) break;
          this.ahead.push(step.value);
          this.pool.enforce();
        }
      } catch (error) {
        if (epoch === this.epoch) {
          this.discardIterator();
          this.onError(error, "schedulePrefill");
        }
      } finally {
        this.prefilling = false;
      }
    })();
  }

  /** Resolves once read-ahead has stopped (for tests and benches). */
  async settled(): Promise<void> {
    while (this.prefilling) await new Promise((r) => setTimeout(r, 0));
    await this.iteratorLock;
  }

  releaseOldestLru(): boolean {
    const s = this.lru.shift();
    s?.close();
    return s !== undefined;
  }

  releaseNewestAhead(): boolean {
    const s = this.ahead.pop();
    if (!s) return false;
    s.close();
    this.gapped = true;
    return true;
  }

  shed(keep: number): void {
    for (const s of this.lru.splice(0)) s.close();
    while (this.ahead.length > keep) this.releaseNewestAhead();
  }

  /** Stops the seeker: graceful when the request in flight and the iterator close within 2.5 s. */
  retire(): Promise<"graceful" | "forced"> {
    if (this.retiring) return this.retiring;
    this.destroyed = true;
    this.markRetired();
    this.pool.remove(this);
    const iterator = this.iterator;
    this.iterator = null;
    this.epoch++;
    for (const s of this.lru.splice(0)) s.close();
    for (const s of this.ahead.splice(0)) s.close();
    const graceful = (async () => {
      await this.inFlight;
      await this.iteratorLock;
      await iterator?.return?.();
    })().catch(() => {});
    this.retiring = (async () => {
      const outcome = await Promise.race([graceful.then(() => "graceful" as const), timeout(RETIRE_GRACE_MS)]);
      if (outcome === "timeout") {
        await Promise.race([Promise.resolve(iterator?.return?.()).catch(() => {}), timeout(RETIRE_FORCE_MS)]);
      }
      this.dispose();
      return outcome === "timeout" ? "forced" : "graceful";
    })();
    return this.retiring;
  }

  /** Retire without waiting. */
  destroy(): void {
    void this.retire();
  }

  private dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    try {
      this.input.dispose();
    } catch (error) {
      this.onError(error, "dispose");
    }
  }
}
