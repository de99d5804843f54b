import { describe, expect, it } from "vitest";
import { frameEpsilon, sampleContains, VideoFrameSeeker, type SampleSink, type SeekerInput, type SeekerSample } from "./frameSeeker";
import { SeekerPool } from "./seekerPool";
import { CREATION_CANCELLED, fromInput } from "./seekerCreation";
import { ResourceShutdown } from "../document/resourceShutdown";
import { deferred } from "../../testing/fakeCore";

interface FakeSample extends SeekerSample {
  index: number;
  closed: boolean;
}

/** A synthetic stream of `count` samples of 1/fps from `first`, with counts of how it was read. */
function fakeSink(options: { fps?: number; count?: number; first?: number; gate?: () => Promise<void>; slowReads?: boolean } = {}) {
  const fps = options.fps ?? 30;
  const count = options.count ?? 3000;
  const first = options.first ?? 0;
  const made: FakeSample[] = [];
  const stats = { random: 0, iterators: 0, reads: 0 };
  const make = (index: number): FakeSample => {
    const sample: FakeSample = {
      index, timestamp: first + index / fps, duration: 1 / fps, closed: false,
      close() { sample.closed = true; },
    };
    made.push(sample);
    return sample;
  };
  const indexAt = (t: number) => Math.floor((t - first) * fps + 1e-9);
  const sink: SampleSink<FakeSample> = {
    async *samplesAt(t) {
      stats.random++;
      await options.gate?.();
      const i = indexAt(t);
      yield i >= 0 && i < count ? make(i) : null;
    },
    samplesFrom(start) {
      stats.iterators++;
      let i = Math.max(0, indexAt(start));
      return {
        async next() {
          stats.reads++;
          if (options.slowReads) await new Promise((r) => setTimeout(r, 0));
          if (i >= count) return { done: true, value: undefined };
          return { done: false, value: make(i++) };
        },
        async return() {
          return { done: true, value: undefined };
        },
      };
    },
  };
  return { sink, made, stats, fps };
}

function input(sink: SampleSink<FakeSample>, opts: Partial<SeekerInput<FakeSample>> = {}): SeekerInput<FakeSample> & { disposed: number } {
  const inp = { sink, firstTimestamp: 0, codedWidth: 640, codedHeight: 360, disposed: 0, dispose() { inp.disposed++; }, ...opts };
  return inp;
}

function clock(start = 1_000_000) {
  const c = { now: start, fn: () => c.now };
  return c;
}

describe("sample rules", () => {
  it.each([
    [{ timestamp: 1, duration: 0.5 }, 1, true],
    [{ timestamp: 1, duration: 0.5 }, 1.4999, true],
    [{ timestamp: 1, duration: 0.5 }, 1.5, false],
    [{ timestamp: 1, duration: 0 }, 1.0000005, true],
    [{ timestamp: 1, duration: 0 }, 1.00001, false],
  ])("%o contains %d: %s", (s, t, expected) => {
    expect(sampleContains({ ...s, close() {} }, t)).toBe(expected);
  });

  it("asks frame 30 at 30 fps with first timestamp 0.5 s for 1.5001 s; 600 fps uses 0.05/600", async () => {
    const asked: number[] = [];
    const sink: SampleSink<FakeSample> = {
      async *samplesAt(t) { asked.push(t); yield null; },
      samplesFrom: () => ({ next: async () => ({ done: true, value: undefined }) }),
    };
    const seeker = new VideoFrameSeeker(input(sink, { firstTimestamp: 0.5 }), { pool: new SeekerPool() });
    await seeker.getSampleAtFrame(30, 30, 0, 1, { forceRandomAccess: true });
    expect(asked[0]).toBeCloseTo(1.5001, 9);
    expect(frameEpsilon(600)).toBeCloseTo(0.05 / 600, 12);
    expect(frameEpsilon(30)).toBe(0.0001);
  });
});

describe("VideoFrameSeeker lookups", () => {
  const make = (fps = 30, extra: Parameters<typeof fakeSink>[0] = {}) => {
    const fake = fakeSink({ fps, ...extra });
    const seeker = new VideoFrameSeeker(input(fake.sink), { pool: new SeekerPool(), onError: () => {} });
    return { ...fake, seeker };
  };

  it("walks one iterator forward for sequential frames and answers each frame", async () => {
    const { seeker, stats } = make();
    for (let f = 0; f < 90; f++) {
      const s = (await seeker.getSampleAtFrame(f, 30)) as FakeSample;
      expect(s.index).toBe(f);
    }
    expect(stats.random).toBe(1);
    expect(stats.iterators).toBe(1);
  });

  it("answers every frame exactly while read-ahead is still reading", async () => {
    const { seeker, stats } = make(60, { slowReads: true });
    for (let f = 0; f < 120; f++) {
      expect(((await seeker.getSampleAtFrame(f, 60)) as FakeSample).index).toBe(f);
      // Let read-ahead start a read that the next request overtakes.
      await Promise.resolve();
    }
    expect(stats.random).toBe(1);
  });

  it("walks 10 s ahead but uses random access 61 s ahead and backwards", async () => {
    const { seeker, stats } = make();
    await seeker.getSampleAt(0.0001);
    await seeker.getSampleAt(1 / 30 + 0.0001);
    expect(stats.random).toBe(1);
    expect(((await seeker.getSampleAt(10.05)) as FakeSample).index).toBe(301);
    expect(stats.random).toBe(1);
    expect(((await seeker.getSampleAt(10.05 + 61)) as FakeSample).index).toBe(2131);
    expect(stats.random).toBe(2);
    expect(((await seeker.getSampleAt(20.01)) as FakeSample).index).toBe(600);
    expect(stats.random).toBe(3);
  });

  it("limits forward walks to maxForwardWalkSeconds", async () => {
    const { seeker, stats } = make();
    await seeker.getSampleAt(0.0001);
    await seeker.getSampleAt(5, { maxForwardWalkSeconds: 2 });
    expect(stats.random).toBe(2);
  });

  it("answers the frame on screen: the last sample that began before t", async () => {
    // Samples every 0.1 s without durations: t = 0.25 shows the one that began at 0.2.
    const made: FakeSample[] = [];
    let random = 0;
    const sink: SampleSink<FakeSample> = {
      async *samplesAt(t) {
        random++;
        const i = Math.floor(t * 10 + 1e-9);
        const s: FakeSample = { index: i, timestamp: i / 10, duration: 0, closed: false, close() { s.closed = true; } };
        made.push(s);
        yield s;
      },
      samplesFrom(start) {
        let i = Math.ceil(start * 10 - 1e-9);
        return {
          async next() {
            const s: FakeSample = { index: i, timestamp: i / 10, duration: 0, closed: false, close() { s.closed = true; } };
            i++;
            made.push(s);
            return { done: false, value: s };
          },
        };
      },
    };
    const seeker = new VideoFrameSeeker(input(sink), { pool: new SeekerPool() });
    expect(((await seeker.getSampleAt(0)) as FakeSample).index).toBe(0);
    const at = (await seeker.getSampleAt(0.25)) as FakeSample;
    expect(at.index).toBe(2);
    expect(random).toBe(1);
    // The sample after t went into the read-ahead buffer and answers the next request.
    expect(((await seeker.getSampleAt(0.3)) as FakeSample).index).toBe(3);
    expect(random).toBe(1);
  });

  it("answers again from the LRU without decoding", async () => {
    const { seeker, stats } = make();
    const a = await seeker.getSampleAtFrame(10, 30);
    const reads = stats.reads + stats.random;
    expect(await seeker.getSampleAtFrame(10, 30)).toBe(a);
    expect(stats.reads + stats.random).toBe(reads);
  });

  it("keeps at most lruSize samples, releasing the oldest", async () => {
    const fake = fakeSink();
    const seeker = new VideoFrameSeeker(input(fake.sink), { pool: new SeekerPool(), lruSize: 5 });
    for (let f = 0; f < 12; f++) await seeker.getSampleAtFrame(f, 30, 0, 1, { forceRandomAccess: true });
    expect(seeker.lruCount).toBe(5);
    expect(fake.made.filter((s) => s.index < 7).every((s) => s.closed)).toBe(true);
  });

  it("serialises requests: each runs after the one before it", async () => {
    let open = deferred<void>();
    const gates: (() => void)[] = [];
    const { seeker } = make(30, { gate: () => { const d = deferred<void>(); gates.push(() => d.resolve()); return d.promise; } });
    const order: number[] = [];
    const a = seeker.getSampleAt(5).then(() => order.push(1));
    const b = seeker.getSampleAt(100).then(() => order.push(2));
    await new Promise((r) => setTimeout(r, 0));
    expect(gates.length).toBe(1);
    gates[0]();
    await a;
    await new Promise((r) => setTimeout(r, 0));
    expect(gates.length).toBe(2);
    gates[1]();
    await b;
    expect(order).toEqual([1, 2]);
    open.resolve();
    open = deferred();
  });

  it("reports a failed lookup, retries once by random access, and answers null when that fails too", async () => {
    const errors: string[] = [];
    let fail = 2;
    const base = fakeSink();
    const sink: SampleSink<FakeSample> = {
      samplesAt(t) {
        if (fail-- > 0) throw new Error("decode failed");
        return base.sink.samplesAt(t);
      },
      samplesFrom: base.sink.samplesFrom,
    };
    const seeker = new VideoFrameSeeker(input(sink), { pool: new SeekerPool(), onError: (_e, where) => errors.push(where) });
    expect(await seeker.getSampleAt(1)).toBeNull();
    expect(errors).toEqual(["getSampleAt", "getSampleAt:retry"]);
    fail = 1;
    expect(((await seeker.getSampleAt(2.01)) as FakeSample).index).toBe(60);
    expect(errors).toEqual(["getSampleAt", "getSampleAt:retry", "getSampleAt"]);
  });

  it("answers null and releases the sample when destroyed during a request", async () => {
    const gate = deferred<void>();
    const { seeker, made } = make(30, { gate: () => gate.promise });
    const pending = seeker.getSampleAt(3);
    await new Promise((r) => setTimeout(r, 0));
    const retired = seeker.retire();
    gate.resolve();
    expect(await pending).toBeNull();
    expect(made.every((s) => s.closed)).toBe(true);
    expect(await retired).toBe("graceful");
    expect(await seeker.getSampleAt(3)).toBeNull();
  });

  it("retires forced when the request in flight does not finish, and disposes the input once", async () => {
    const never = new Promise<void>(() => {});
    const fake = fakeSink({ gate: () => never });
    const inp = input(fake.sink);
    const seeker = new VideoFrameSeeker(inp, { pool: new SeekerPool() });
    void seeker.getSampleAt(1);
    const { vi } = await import("vitest");
    vi.useFakeTimers();
    try {
      const retired = seeker.retire();
      await vi.advanceTimersByTimeAsync(2600);
      expect(await retired).toBe("forced");
    } finally {
      vi.useRealTimers();
    }
    seeker.destroy();
    expect(inp.disposed).toBe(1);
  });

  it("a gapped buffer makes the next lookup a random access", async () => {
    const { seeker, stats } = make();
    await seeker.getSampleAtFrame(0, 30);
    await seeker.getSampleAtFrame(1, 30);
    await seeker.settled();
    expect(seeker.aheadCount).toBe(6);
    seeker.releaseNewestAhead();
    const before = stats.random;
    // Beyond what is still buffered: the walk stops at the gap.
    expect(((await seeker.getSampleAtFrame(10, 30)) as FakeSample).index).toBe(10);
    expect(stats.random).toBe(before + 1);
  });
});

describe("page budget", () => {
  const uhd = (pool: SeekerPool) => {
    const fake = fakeSink();
    return { ...fake, seeker: new VideoFrameSeeker(input(fake.sink, { codedWidth: 3840, codedHeight: 2160 }), { pool }) };
  };

  it.each([
    [3, 3],
    [2, 6],
    [1, 6],
  ])("%d active 4K seekers read ahead %d samples each", async (count, target) => {
    const pool = new SeekerPool();
    const seekers = Array.from({ length: count }, () => uhd(pool).seeker);
    for (const s of seekers) expect(pool.readAheadTarget(s)).toBe(target);
    for (const s of seekers) {
      await s.getSampleAtFrame(0, 30);
      await s.getSampleAtFrame(1, 30);
      await s.settled();
    }
    for (const s of seekers) expect(s.aheadCount).toBe(target);
  });

  it("evicts idle seekers' samples first and keeps two of each for active ones", async () => {
    const c = clock();
    const MIB = 1024 * 1024;
    const pool = new SeekerPool(40 * MIB, 6, c.fn);
    const idle = new VideoFrameSeeker(input(fakeSink().sink), { pool, lruSize: 90 });
    for (let f = 0; f < 8; f++) await idle.getSampleAtFrame(f * 40, 30, 0, 1, { forceRandomAccess: true });
    expect(idle.lruCount).toBe(8);
    c.now += 31_000;
    const active = new VideoFrameSeeker(input(fakeSink().sink), { pool, lruSize: 90 });
    for (let f = 0; f < 12; f++) await active.getSampleAtFrame(f * 40, 30, 0, 1, { forceRandomAccess: true });
    // 640 x 360 samples count 1 MiB each: 40 fit, the idle seeker's go first.
    expect(active.lruCount).toBe(12);
    expect(idle.lruCount).toBe(8);
    for (let f = 12; f < 36; f++) await active.getSampleAtFrame(f * 40, 30, 0, 1, { forceRandomAccess: true });
    expect(idle.lruCount).toBe(4);
    expect(active.lruCount).toBe(36);
    const pool2 = new SeekerPool(1 * MIB, 6, c.fn);
    const a = new VideoFrameSeeker(input(fakeSink().sink), { pool: pool2 });
    for (let f = 0; f < 10; f++) await a.getSampleAtFrame(f * 40, 30, 0, 1, { forceRandomAccess: true });
    expect(a.lruCount).toBe(2);
  });

  it("memory pressure drops every LRU and trims read-ahead to two", async () => {
    const pool = new SeekerPool();
    const fake = fakeSink();
    const s = new VideoFrameSeeker(input(fake.sink), { pool });
    await s.getSampleAtFrame(0, 30);
    await s.getSampleAtFrame(1, 30);
    await s.settled();
    pool.shedForMemoryPressure();
    expect(s.lruCount).toBe(0);
    expect(s.aheadCount).toBe(2);
  });
});

describe("creation", () => {
  it("records outcomes and cancels a creation overtaken by the editor's shutdown", async () => {
    const pool = new SeekerPool();
    const shutdown = new ResourceShutdown();
    const ok = await fromInput(async () => input(fakeSink().sink), { pool, shutdown });
    expect(ok.codedWidth).toBe(640);
    await expect(fromInput(async () => { throw new Error("No video track found"); }, { pool, shutdown })).rejects.toThrow("No video track found");
    const opening = deferred<SeekerInput<FakeSample>>();
    const late = fromInput(() => opening.promise, { pool, shutdown });
    const done = shutdown.shutdown();
    const inp = input(fakeSink().sink);
    opening.resolve(inp);
    await expect(late).rejects.toThrow(CREATION_CANCELLED);
    expect(inp.disposed).toBe(1);
    await done;
    expect(ok.isDestroyed).toBe(true);
    expect(pool.recentCreations().map((r) => r.outcome)).toEqual(["ok", "failed", "cancelled"]);
  });
});
