import { afterEach, describe, expect, it, vi } from "vitest";
import { PendingRegistry } from "./pendingRegistry";
import { PICTURE_UPDATE_LIMIT_MS, runReadiness, type RunContext } from "./readinessRun";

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
