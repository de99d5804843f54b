import { describe, expect, it, vi } from "vitest";
import { checkNativeAnswer, clampFrame, nextDeadline, pageClockStep, playUntilTarget, readNativeClock, tickIntervalMs } from "./playerClock";
import { MAX_TELEMETRY_SAMPLES, PlayerController, type PlayerEnv } from "./previewPlayer";

/** Fake animation frames and clocks: `frame(ms)` advances time and runs the pending callbacks. */
function fakeEnv(options: { bench?: boolean; nativeClock?: unknown; waitNative?: PlayerEnv["waitNative"] } = {}) {
  let now = 1000;
  let epoch = 1_700_000_000_000;
  let nextId = 1;
  const frames = new Map<number, () => void>();
  const timers = new Map<number, () => void>();
  const env: PlayerEnv = {
    now: () => now,
    epochNow: () => epoch,
    requestFrame: (callback) => {
      const id = nextId++;
      frames.set(id, callback);
      return id;
    },
    cancelFrame: (id) => void frames.delete(id),
    setTimer: (callback) => {
      const id = nextId++;
      timers.set(id, callback);
      return id;
    },
    clearTimer: (id) => void timers.delete(id as number),
    benchOwnsPreview: () => options.bench === true,
    nativeClock: () => options.nativeClock,
    waitNative: options.waitNative ?? (() => Promise.reject(new Error("command wait_editor_preview_clock_until is not available yet"))),
  };
  return {
    env,
    pendingFrames: () => frames.size,
    pendingTimers: () => timers.size,
    /** One animation frame `ms` after the previous one. */
    frame(ms: number) {
      now += ms;
      epoch += ms;
      const due = [...frames.values()];
      frames.clear();
      for (const callback of due) callback();
    },
    tick(ms: number) {
      now += ms;
      epoch += ms;
      for (const callback of [...timers.values()]) callback();
    },
    advanceEpoch(ms: number) {
      epoch += ms;
      now += ms;
    },
  };
}

describe("page clock steps", () => {
  it.each([
    // fps, rate, cap, elapsed ms, advance (null: no tick yet)
    [60, 1, 30, 20, null],
    [60, 1, 30, 34, 2],
    [30, 1, 30, 34, 1],
    [60, 1, 30, 33, 2], // two 60 Hz animation frames on a clock of whole milliseconds
    [30, 1, 30, 32, 1],
    [30, 1, 30, 31, null],
    [24, 1, 30, 39, null], // the frame interval (41.7 ms) is longer than the cap's
    [24, 1, 30, 42, 1],
    [60, 2, 30, 34, 4],
    [60, 1, 30, 200, 4], // a stall advances at most 4 frames
  ])("%i fps at rate %d, cap %i: %d ms -> %s", (fps, rate, cap, elapsed, advance) => {
    const step = pageClockStep({ fps, rate, cap, now: 1000 + elapsed, reference: 1000, timer: false });
    expect(step?.advance ?? null).toBe(advance);
  });

  // A 60 fps composition of a 30 fps take under the 30 fps cap: every tick moves two frames (one
  // picture of the take) and the ticks keep up with the time played.
  it.each([
    ["60 Hz read in whole milliseconds", Array(120).fill(1000 / 60)],
    ["40 Hz (a page busy painting)", Array(160).fill(25)],
    ["wandering between 12 and 28 ms", Array(20).fill([12, 28, 22, 18, 14, 26, 20, 20]).flat()],
  ])("keeps every picture when animation frames come at %s", (_, intervals: number[]) => {
    let reference = 0;
    let at = 0;
    let frame = 0;
    const advances: number[] = [];
    for (const interval of intervals) {
      at += interval;
      const step = pageClockStep({ fps: 60, rate: 1, cap: 30, now: Math.floor(at), reference, timer: false });
      if (!step) continue;
      reference = step.reference;
      frame += step.advance;
      advances.push(step.advance);
    }
    expect(new Set(advances)).toEqual(new Set([2]));
    expect(advances.length).toBeGreaterThanOrEqual(Math.floor(at / (1000 / 30)) - 1);
    expect(Math.abs(frame - (at * 60) / 1000)).toBeLessThanOrEqual(2);
  });

  it("keeps the remainder of a frame interval in the reference time", () => {
    const step = pageClockStep({ fps: 60, rate: 1, cap: 30, now: 1040, reference: 1000, timer: false })!;
    expect(step.reference).toBeCloseTo(1040 - (40 % (1000 / 60)), 6);
    expect(tickIntervalMs({ fps: 60, rate: 1, cap: 30 })).toBeCloseTo(1000 / 30, 6);
  });

  it("lets the bench timer advance up to 2 seconds' worth of frames", () => {
    expect(pageClockStep({ fps: 60, rate: 1, cap: 30, now: 1200, reference: 1000, timer: true })?.advance).toBe(12);
    expect(pageClockStep({ fps: 60, rate: 1, cap: 30, now: 4000, reference: 1000, timer: true })?.advance).toBe(120);
  });

  it.each([
    [-5, 100, 0], [3.6, 100, 4], [250, 100, 99], [Number.NaN, 100, 0], [7, 1, 0],
  ])("clamps %d into a %i-frame composition: %i", (frame, duration, expected) => {
    expect(clampFrame(frame, duration)).toBe(expected);
  });

  it("never lets playUntil go back", () => {
    expect(playUntilTarget(10, 40, 100)).toBe(40);
    expect(playUntilTarget(60.4, 40, 100)).toBe(60);
    expect(playUntilTarget(500, 40, 100)).toBe(99);
  });
});

describe("PlayerController on the page clock", () => {
  const timing = { durationInFrames: 100, fps: 60, playbackRate: 1 };

  it("plays on animation frames at the capped rate, pauses and seeks", () => {
    const clock = fakeEnv();
    // 50 fps under the 30 fps cap: a tick every 40 ms at the earliest; animation frames every 20 ms.
    const player = new PlayerController(clock.env, { ...timing, fps: 50 });
    const seen: number[] = [];
    player.subscribe((s) => seen.push(s.frame));
    player.play();
    expect(player.isPlaying()).toBe(true);
    for (let i = 0; i < 10; i++) clock.frame(20);
    expect(player.getCurrentFrame()).toBe(10);
    expect(new Set(seen.slice(1).map((f, i) => f - seen[i]))).toEqual(new Set([2]));
    player.pause();
    expect(clock.pendingFrames()).toBe(0);
    clock.frame(100);
    expect(player.getCurrentFrame()).toBe(10);
    player.seekTo(42.6);
    expect(player.getCurrentFrame()).toBe(43);
    player.seekTo(1e9);
    expect(player.getCurrentFrame()).toBe(99);
  });

  it("stops at the last frame and at a playUntil target", () => {
    const clock = fakeEnv();
    const player = new PlayerController(clock.env, timing, 90);
    player.play();
    for (let i = 0; i < 20; i++) clock.frame(34);
    expect(player.getCurrentFrame()).toBe(99);
    expect(player.isPlaying()).toBe(false);
    player.seekTo(10);
    player.playUntil(15);
    for (let i = 0; i < 20; i++) clock.frame(34);
    expect([player.getCurrentFrame(), player.isPlaying()]).toEqual([15, false]);
  });

  it("starts from a stale saved playhead at the last frame, never outside the composition", () => {
    const player = new PlayerController(fakeEnv().env, timing, 4000);
    expect(player.getCurrentFrame()).toBe(99);
    player.configure({ ...timing, durationInFrames: 50 });
    expect(player.getCurrentFrame()).toBe(49);
  });

  it("records telemetry from the current frame on each start", () => {
    const clock = fakeEnv();
    const player = new PlayerController(clock.env, timing, 5);
    player.play();
    clock.frame(34);
    player.pause();
    player.play();
    const { samples, nativeClockSeen } = player.getPlaybackTelemetry();
    expect(nativeClockSeen).toBe(false);
    expect(samples.map((s) => [s.frame, s.clockSource])).toEqual([[7, "javascript"]]);
  });

  it("ticks from the bench timer while a bench owns the preview", () => {
    const clock = fakeEnv({ bench: true });
    const player = new PlayerController(clock.env, timing);
    player.play();
    expect([clock.pendingFrames(), clock.pendingTimers()]).toEqual([0, 1]);
    clock.tick(100);
    expect(player.getCurrentFrame()).toBe(6);
    player.pause();
    expect(clock.pendingTimers()).toBe(0);
  });
});

describe("native preview clock", () => {
  const clockRecord = { clockId: 3, windowLabel: "editor-1", fps: 60 };
  const timing = { durationInFrames: 1000, fps: 60, playbackRate: 1 };
  const answerFor = (args: { windowLabel: string; clockId: number; deadlineEpochMs: number }, change: Record<string, unknown> = {}) => ({
    clockId: args.clockId, windowLabel: args.windowLabel, fps: 60, deadlineEpochMs: args.deadlineEpochMs,
    wokeAtEpochMs: args.deadlineEpochMs + 1, latenessMs: 1, mode: "one-shot-native-deadline", ...change,
  });

  it.each([
    [{ clockId: 0, windowLabel: "w", fps: 60 }, false],
    [{ clockId: 1.5, windowLabel: "w", fps: 60 }, false],
    [{ clockId: 1, windowLabel: "", fps: 60 }, false],
    [{ clockId: 1, windowLabel: "w", fps: 121 }, false],
    [{ clockId: 1, windowLabel: "w", fps: 120 }, true],
  ])("reads the bench clock %j: %s", (value, valid) => {
    expect(readNativeClock(value) !== null).toBe(valid);
  });

  it.each<[string, Record<string, unknown>]>([
    ["another clock id", { clockId: 4 }],
    ["another window", { windowLabel: "editor-2" }],
    ["another fps", { fps: 30 }],
    ["another deadline", { deadlineEpochMs: 5 }],
    ["an early wake", { wokeAtEpochMs: 99 }],
    ["another mode", { mode: "periodic" }],
  ])("ends on an answer with %s", (_name, change) => {
    const args = { windowLabel: "editor-1", clockId: 3, deadlineEpochMs: 100 };
    expect(checkNativeAnswer(answerFor(args), clockRecord, 100)).not.toBeNull();
    expect(checkNativeAnswer(answerFor(args, change), clockRecord, 100)).toBeNull();
  });

  it("skips deadlines already past", () => {
    expect(nextDeadline(1000, 60, 1000).deadline).toBe(1017);
    expect(nextDeadline(1000, 60, 1100)).toEqual({ k: 7, deadline: 1117 });
  });

  it("moves the frame on native wakes, at most 4 a wake, and records native samples", async () => {
    const asked: number[] = [];
    const clock = fakeEnv({ bench: true, nativeClock: clockRecord });
    const pending: ((late: number) => void)[] = [];
    clock.env.waitNative = (args) => {
      asked.push(args.deadlineEpochMs);
      return new Promise((resolve) => pending.push((late) => {
        const woke = args.deadlineEpochMs + late;
        clock.advanceEpoch(Math.max(0, woke - clock.env.epochNow()));
        resolve(answerFor(args, { wokeAtEpochMs: woke }));
      }));
    };
    const wake = async (late: number) => {
      const count = asked.length;
      await vi.waitFor(() => expect(pending.length).toBe(1));
      pending.shift()!(late);
      await vi.waitFor(() => expect(asked.length).toBe(count + 1));
    };
    const player = new PlayerController(clock.env, timing);
    player.play();
    for (let i = 0; i < 4; i++) await wake(0);
    expect(player.getCurrentFrame()).toBe(3); // the first wake fixes the epoch
    await wake(200); // a stalled wake still advances at most 4 frames
    expect(player.getCurrentFrame()).toBe(7);
    expect(asked[5] - asked[4]).toBeGreaterThan(200); // deadlines already past are skipped
    const before = player.getCurrentFrame();
    await wake(0);
    player.pause();
    const telemetry = player.getPlaybackTelemetry();
    expect(telemetry.nativeClockSeen).toBe(true);
    expect(telemetry.samples.some((s) => s.clockSource === "native-event")).toBe(true);
    const steps = telemetry.samples.slice(1).map((s, i) => s.frame - telemetry.samples[i].frame);
    expect(Math.max(...steps)).toBeLessThanOrEqual(4);
    expect(player.getCurrentFrame()).toBeGreaterThan(before);
    expect(clock.pendingTimers()).toBe(0);
  });

  it.each<[string, PlayerEnv["waitNative"]]>([
    ["the command is not available", () => Promise.reject(new Error("command wait_editor_preview_clock_until is not available yet"))],
    ["an answer that does not echo", async (args) => ({ ...args, fps: 60, wokeAtEpochMs: args.deadlineEpochMs, mode: "other" })],
  ])("hands over to the page clock when %s", async (_name, waitNative) => {
    const clock = fakeEnv({ bench: true, nativeClock: clockRecord, waitNative });
    const player = new PlayerController(clock.env, timing);
    player.play();
    await vi.waitFor(() => expect(clock.pendingTimers()).toBe(1));
    clock.tick(100);
    expect(player.getCurrentFrame()).toBe(6);
    expect(player.isPlaying()).toBe(true);
  });

  it("keeps at most 10,000 samples", async () => {
    const clock = fakeEnv({ bench: true, nativeClock: clockRecord });
    const player = new PlayerController(clock.env, { durationInFrames: 100000, fps: 60, playbackRate: 1 });
    let answers = 0;
    clock.env.waitNative = async (args) => {
      if (++answers > MAX_TELEMETRY_SAMPLES + 50) throw new Error("editor preview clock is not active for this window");
      clock.advanceEpoch(Math.max(0, args.deadlineEpochMs - clock.env.epochNow()));
      return answerFor(args, { wokeAtEpochMs: args.deadlineEpochMs });
    };
    player.play();
    await vi.waitFor(() => expect(clock.pendingTimers()).toBe(1), { timeout: 10000 });
    player.pause();
    const { samples } = player.getPlaybackTelemetry();
    expect(samples.length).toBe(MAX_TELEMETRY_SAMPLES);
    expect(samples[0].clockSource).toBe("native-event");
  });
});
