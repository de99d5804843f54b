import { afterEach, describe, expect, it, vi } from "vitest";
import { PendingRegistry } from "./pendingRegistry";
import { PICTURE_OWED_LIMIT_MS, PICTURE_UPDATE_LIMIT_MS, runReadiness, type RunContext } from "./readinessRun";

const quiet = { log: () => {}, warn: () => {}, error: () => {} };
const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("probe band of a readiness run", () => {
  it("names the frame only after an animation frame passed since its last pending render was released, then signals", async () => {
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal("requestAnimationFrame", (cb: FrameRequestCallback) => frames.push(cb));
    const events: string[] = [];
    const registry = new PendingRegistry();
    registry.newFrame();
    const handle = registry.delay("pixi-frame:7");
    const ctx: RunContext = {
      frame: 7, settleMode: "fast", mode: "video", firstFrame: false, backgroundImage: "white", registry,
      target: { session: 1, workerId: 0 }, log: quiet,
      probe: { enabled: true, preFrames: 0, postFrames: 0, show: (n) => events.push(`band ${n}`) },
      invoke: async (_cmd, args) => void events.push(`signal ${String(args?.frame)}`),
    };
    const run = runReadiness(ctx);
    await sleep(60);
    expect(events).toEqual([]);
    registry.continue(handle);
    events.push("released");
    await sleep(60);
    // The picture drawn before the release has not yet been through a rendering update.
    expect(events).toEqual(["released"]);
    events.push("animation frame");
    for (const cb of frames.splice(0)) cb(0);
    expect(events).toEqual(["released", "animation frame"]);
    await run;
    expect(events).toEqual(["released", "animation frame", "band 7", "signal 7"]);
  });

  it("still names the frame and signals when no animation frame comes", async () => {
    vi.stubGlobal("requestAnimationFrame", () => 0);
    const events: string[] = [];
    const registry = new PendingRegistry();
    const started = performance.now();
    await runReadiness({
      frame: 3, settleMode: "fast", mode: "video", firstFrame: false, backgroundImage: "white", registry,
      target: { session: 1, workerId: 0 }, log: quiet,
      probe: { enabled: true, preFrames: 0, postFrames: 1, show: (n) => events.push(`band ${n}`) },
      invoke: async (_cmd, args) => void events.push(`signal ${String(args?.frame)}`),
    });
    expect(events).toEqual(["band 3", "signal 3"]);
    expect(performance.now() - started).toBeGreaterThanOrEqual(PICTURE_UPDATE_LIMIT_MS - 5);
  });
});

describe("one paint per frame without GL compositing", () => {
  it("writes the band as the last picture is released and signals after that one rendering update", async () => {
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal("requestAnimationFrame", (cb: FrameRequestCallback) => frames.push(cb));
    vi.stubGlobal("document", { querySelectorAll: () => [] });
    const events: string[] = [];
    const registry = new PendingRegistry();
    registry.newFrame();
    const handle = registry.delay("pixi-frame:9");
    const run = runReadiness({
      frame: 9, settleMode: "fast", mode: "video", firstFrame: false, backgroundImage: "white", registry, onePaint: true,
      target: { session: 1, workerId: 2 }, log: quiet,
      probe: { enabled: true, preFrames: 0, postFrames: 0, show: (n) => events.push(`band ${n}`) },
      invoke: async (_cmd, args) => void events.push(`signal ${String(args?.frame)} worker ${String(args?.workerId)}`),
    });
    await sleep(20);
    // Inputs ready: no settle frame was asked for before the picture.
    expect(frames).toHaveLength(0);
    registry.continue(handle);
    await sleep(0);
    // The band goes out with the picture, in the same update.
    expect(events).toEqual(["band 9"]);
    for (const cb of frames.splice(0)) cb(0);
    await run;
    expect(events).toEqual(["band 9", "signal 9 worker 2"]);
  });
});

describe("probe band of a frame whose picture is still owed", () => {
  // Fake timers drive the waits; animation frames never come, so each frame wait ends by its limit.
  // The page holds no video element (the sequence's time-out path looks for them).
  function setup(frame: number) {
    vi.useFakeTimers();
    vi.stubGlobal("requestAnimationFrame", () => 0);
    vi.stubGlobal("document", { querySelectorAll: () => [] });
    const events: string[] = [];
    const warnings: string[] = [];
    const registry = new PendingRegistry(() => Date.now());
    registry.newFrame();
    const ctx: RunContext = {
      frame, settleMode: "fast", mode: "video", firstFrame: false, backgroundImage: "white", registry,
      target: { session: 1, workerId: 0 }, now: () => Date.now(),
      log: { ...quiet, warn: (line: string) => void warnings.push(line) },
      probe: { enabled: true, preFrames: 0, postFrames: 0, show: (n) => events.push(`band ${n}`) },
      invoke: async (_cmd, args) => void events.push(`signal ${String(args?.frame)}`),
    };
    return { ctx, events, warnings, registry, run: () => runReadiness(ctx) };
  }
  afterEach(() => {
    vi.useRealTimers();
  });

  it("waits past the sequence's limit for a slow decode, then names the frame", async () => {
    const { events, warnings, registry, run } = setup(37);
    const handle = registry.delay("pixi-frame:37|60|0|1|full");
    const done = run();
    await vi.advanceTimersByTimeAsync(4000);
    // The sequence timed out and warned, but the band still names the frame before.
    expect(warnings.some((line) => line.includes("Frame 37 pending renders timed out; signaling anyway"))).toBe(true);
    expect(events).toEqual([]);
    registry.continue(handle);
    await vi.advanceTimersByTimeAsync(PICTURE_UPDATE_LIMIT_MS + 50);
    await done;
    expect(events).toEqual(["band 37", "signal 37"]);
  });

  it("waits for a picture owed again after the sequence passed (a surface taking over)", async () => {
    const { events, registry, run } = setup(12);
    const first = registry.delay("pixi-frame:12|60|0|1|full");
    const done = run();
    await vi.advanceTimersByTimeAsync(100);
    // The failing surface gives the frame up and its fallback owes it in the same task.
    registry.continue(first);
    const fallback = registry.delay("video-seek:native-3");
    await vi.advanceTimersByTimeAsync(3 * PICTURE_UPDATE_LIMIT_MS);
    expect(events).toEqual([]);
    registry.continue(fallback);
    await vi.advanceTimersByTimeAsync(PICTURE_UPDATE_LIMIT_MS + 50);
    await done;
    expect(events).toEqual(["band 12", "signal 12"]);
  });

  it("names the frame at the owed limit when a picture never comes, and says what it waited on", async () => {
    const { events, warnings, registry, run } = setup(5);
    registry.delay("webgpu-frame:5");
    const started = Date.now();
    const done = run();
    await vi.advanceTimersByTimeAsync(PICTURE_OWED_LIMIT_MS + PICTURE_UPDATE_LIMIT_MS);
    await done;
    expect(events).toEqual(["band 5", "signal 5"]);
    expect(Date.now() - started).toBeLessThanOrEqual(PICTURE_OWED_LIMIT_MS + PICTURE_UPDATE_LIMIT_MS);
    expect(warnings.at(-1)).toBe("[RenderView] Frame 5 probe band written while still waiting on: webgpu-frame:5");
  });
});
