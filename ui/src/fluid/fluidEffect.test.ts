// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { startFluidEffect, type FluidEffectHandle } from "./FluidGlass";
import { FLUID, SETTLE_FRAMES, type FluidStep } from "./fluidMotion";

interface FluidWindow {
  applyFluidForce?: (vx: number, vy: number) => void;
  wakeFluidEffect?: () => void;
  setFluidWindowFocused?: (focused: boolean) => void;
}
const page = window as Window & FluidWindow;

let frames: FluidStep[];
let effect: FluidEffectHandle | null;
const FILL_FRAMES = Math.ceil(FLUID.particles / FLUID.fillRate);

function start(options: { noLiquid?: boolean; windowFocused?: boolean } = {}) {
  effect = startFluidEffect(window, (step) => frames.push({ ...step, gravity: [...step.gravity] }), {
    noLiquid: options.noLiquid ?? false,
    windowFocused: options.windowFocused ?? true,
  });
  return effect;
}

/** Runs animation frames (16 ms each) until the loop stops, at most `limit`; answers how many ran. */
function runUntilIdle(limit = 2000): number {
  const before = frames.length;
  for (let i = 0; i < limit && effect!.motion.running; i++) vi.advanceTimersToNextFrame();
  return frames.length - before;
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["requestAnimationFrame", "cancelAnimationFrame", "performance", "setTimeout"] });
  vi.spyOn(document, "hasFocus").mockReturnValue(true);
  frames = [];
  effect = null;
});

afterEach(() => {
  effect?.dispose();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("fluid effect", () => {
  it("fills 500 particles a frame, then stops 342 quiet frames after the last one", () => {
    expect(SETTLE_FRAMES).toBe(342);
    start();
    expect(runUntilIdle()).toBe(FILL_FRAMES + SETTLE_FRAMES);
    expect(frames[0].activeParticles).toBe(500);
    expect(frames.at(-1)!.activeParticles).toBe(FLUID.particles);
    expect(frames.every((f) => f.dt >= 0.00001 && f.dt <= 1 / 60)).toBe(true);
    expect(effect!.motion.settled).toBe(true);
  });

  it("turns a window moved 100 px right in 50 ms into a clamped force of -50, decaying per frame", () => {
    start();
    runUntilIdle();
    // The widget's velocity from two move samples: 100 px / 50 ms = 2000 px/s.
    page.applyFluidForce!((100 * 1000) / 50, 0);
    expect(effect!.motion.force).toEqual([-50, -0]);
    expect(effect!.motion.running).toBe(true);
    expect(runUntilIdle()).toBe(SETTLE_FRAMES);
    const first = frames[frames.length - SETTLE_FRAMES];
    expect(first.gravity[0]).toBeCloseTo(-50 * 0.88, 6);
    expect(first.gravity[1]).toBeCloseTo(-96.2361, 4);
    const second = frames[frames.length - SETTLE_FRAMES + 1];
    expect(second.gravity[0]).toBeCloseTo(-50 * 0.88 * 0.88, 6);
  });

  it("only wakes for move samples 600 ms apart: one frame, no force", () => {
    start();
    runUntilIdle();
    page.wakeFluidEffect!();
    expect(runUntilIdle()).toBe(1);
    expect(frames.at(-1)!.gravity[0]).toBeCloseTo(0, 9);
  });

  it.each([
    ["the window is not focused", () => page.setFluidWindowFocused!(false)],
    ["the document is hidden", () => vi.spyOn(document, "hidden", "get").mockReturnValue(true)],
    ["the document has no focus", () => vi.mocked(document.hasFocus).mockReturnValue(false)],
  ])("ignores the force while %s", (_, deactivate) => {
    start();
    runUntilIdle();
    deactivate();
    page.applyFluidForce!(2000, 2000);
    expect(effect!.motion.force).toEqual([0, 0]);
    expect(effect!.motion.running).toBe(false);
  });

  it("with noLiquid adds no particles and stops after its first frame", () => {
    start({ noLiquid: true });
    expect(runUntilIdle()).toBe(1);
    expect(frames[0].activeParticles).toBe(0);
    page.applyFluidForce!(2000, 0);
    expect(runUntilIdle()).toBe(1);
  });

  it("asks for one frame on focus, resize, visibility, pointer press and refocus", () => {
    start();
    runUntilIdle();
    const triggers: [string, () => void][] = [
      ["focus", () => window.dispatchEvent(new Event("focus"))],
      ["resize", () => window.dispatchEvent(new Event("resize"))],
      ["visible", () => document.dispatchEvent(new Event("visibilitychange"))],
      ["pointer", () => document.body.dispatchEvent(new Event("pointerdown", { bubbles: true }))],
      ["setFluidWindowFocused", () => page.setFluidWindowFocused!(true)],
    ];
    for (const [name, trigger] of triggers) {
      trigger();
      expect(runUntilIdle(), name).toBe(1);
    }
  });

  it("removes its own window functions on dispose and leaves another's", () => {
    const first = start();
    first.dispose();
    expect(page.applyFluidForce).toBeUndefined();
    expect(page.wakeFluidEffect).toBeUndefined();
    expect(page.setFluidWindowFocused).toBeUndefined();
    const second = start();
    const theirs = () => undefined;
    page.wakeFluidEffect = theirs;
    second.dispose();
    expect(page.wakeFluidEffect).toBe(theirs);
    delete page.wakeFluidEffect;
    effect = null;
  });
});
