import { describe, expect, it } from "vitest";
import { MASS_ERROR, MultiSpring, STIFFNESS_ERROR, zoomEase } from "./spring";
import { SpringFrameEmulator } from "./springFrameEmulator";

/** x'' = (-k (x - target) - c x') / m, integrated with RK4 in 0.1 ms steps. */
function rk4(k: number, c: number, m: number, x0: number, v0: number, target: number, seconds: number): { x: number; v: number } {
  let x = x0;
  let v = v0;
  const dt = 1e-4;
  const acc = (px: number, pv: number) => (-k * (px - target) - c * pv) / m;
  for (let t = 0; t < seconds - 1e-12; t += dt) {
    const k1x = v;
    const k1v = acc(x, v);
    const k2x = v + (dt / 2) * k1v;
    const k2v = acc(x + (dt / 2) * k1x, v + (dt / 2) * k1v);
    const k3x = v + (dt / 2) * k2v;
    const k3v = acc(x + (dt / 2) * k2x, v + (dt / 2) * k2v);
    const k4x = v + dt * k3v;
    const k4v = acc(x + dt * k3x, v + dt * k3v);
    x += (dt / 6) * (k1x + 2 * k2x + 2 * k3x + k4x);
    v += (dt / 6) * (k1v + 2 * k2v + 2 * k3v + k4v);
  }
  return { x, v };
}

describe("the zoom ease", () => {
  it("is the spring's step response, 0 before and 1 after the unit interval", () => {
    expect(zoomEase(0.25)).toBeCloseTo(0.704, 3);
    expect(zoomEase(0.5)).toBeCloseTo(0.965, 3);
    expect([zoomEase(-1), zoomEase(0), zoomEase(1), zoomEase(2), zoomEase(Number.NaN)]).toEqual([0, 0, 1, 1, 0]);
    for (let t = 0; t < 1; t += 0.01) expect(zoomEase(t + 0.01)).toBeGreaterThanOrEqual(zoomEase(t) - 1e-12);
  });
});

describe("MultiSpring", () => {
  // Under-, critically and over-damped; a retarget mid-flight re-anchors with the velocity it had.
  it.each([
    ["under-damped", 204, 41, 2.3],
    ["critically damped", 100, 20, 1],
    ["over-damped", 50, 40, 1],
  ])("%s matches an RK4 integration through a retarget", (_name, stiffness, damping, mass) => {
    const spring = new MultiSpring({ x: 0 }, { stiffness, damping, mass });
    spring.setTargetValue({ x: 10 });
    spring.advanceTimeTo(150);
    const mid = rk4(stiffness, damping, mass, 0, 0, 10, 0.15);
    expect(spring.value.x).toBeCloseTo(mid.x, 6);
    spring.setTargetValue({ x: -4 });
    spring.advanceTimeTo(550);
    expect(spring.value.x).toBeCloseTo(rk4(stiffness, damping, mass, mid.x, mid.v, -4, 0.4).x, 6);
  });

  it("keeps the anchor before its time, rests on the target without mass, and stops at the target when clamped", () => {
    const spring = new MultiSpring({ a: 1 }, { stiffness: 100, damping: 2 });
    spring.setTargetValue({ a: 5, b: 3 });
    expect(spring.value).toEqual({ a: 1, b: 3 });
    const massless = new MultiSpring({ a: 0 }, { stiffness: 100, damping: 10, mass: 0 });
    massless.setTargetValue({ a: 2 });
    massless.advanceTimeTo(1);
    expect(massless.value.a).toBe(2);
    const clamped = new MultiSpring({ a: 0 }, { stiffness: 400, damping: 2, clamp: true });
    clamped.setTargetValue({ a: 1 });
    const seen: number[] = [];
    for (let t = 0; t <= 1000; t += 5) {
      clamped.advanceTimeTo(t);
      seen.push(clamped.value.a);
    }
    expect(Math.max(...seen)).toBe(1);
    expect(seen[seen.length - 1]).toBe(1);
  });

  it("snaps, re-anchors on a new configuration, and refuses a bad one with the error texts", () => {
    const spring = new MultiSpring({ a: 0 }, { stiffness: 100, damping: 10 });
    spring.setTargetValue({ a: 1 });
    spring.advanceTimeTo(100);
    const before = spring.value.a;
    spring.updateConfig({ stiffness: 300 });
    expect(spring.value.a).toBeCloseTo(before, 12);
    spring.snapToTarget();
    spring.advanceTimeTo(150);
    expect(spring.value.a).toBe(1);
    expect(() => new MultiSpring({}, { stiffness: 1, damping: 1, mass: -1 })).toThrow(MASS_ERROR);
    expect(() => new MultiSpring({}, { stiffness: 0, damping: 1 })).toThrow(STIFFNESS_ERROR);
    expect(() => spring.updateConfig({ stiffness: -2 })).toThrow(STIFFNESS_ERROR);
  });
});

describe("SpringFrameEmulator", () => {
  const steps = (ms: number) => ({ v: ms < 300 ? 0 : ms < 1500 ? 1 : ms < 1600 ? -2 : 0.5 });
  const make = () => new SpringFrameEmulator({
    fps: 30, defaultSpring: { stiffness: 204, damping: 41, mass: 2.3 }, getStyles: steps, eagerEmulationDurationMs: 0, influenceTime: 800, isInputPending: () => false,
  });

  it("gives in playback what a fresh seek gives at every frame", () => {
    const played = make();
    const sequential = Array.from({ length: 120 }, (_, k) => played.getStyleForFrame(k).v);
    for (let k = 0; k < 120; k++) {
      const seek = make().getStyleForFrame(k).v;
      // Within the influence time a seek replays from 0; past it the spring restarts at rest, and
      // what it forgot has decayed below 1e-3 of the largest jump (3).
      if (k * (1000 / 30) <= 800) expect(seek).toBe(sequential[k]);
      else expect(Math.abs(seek - sequential[k])).toBeLessThan(3e-3);
    }
  });

  it("acts on a target from the next frame, snaps when animations are off, and forgets on invalidation", () => {
    const emulator = make();
    expect(emulator.getStyleForFrame(9).v).toBe(0); // 300 ms: the new target was read at this frame
    expect(emulator.getStyleForFrame(10).v).toBeGreaterThan(0);
    const snapping = new SpringFrameEmulator({ fps: 30, defaultSpring: { stiffness: 204, damping: 41, mass: 2.3 }, getStyles: steps, getShouldDisableAnimations: () => true, isInputPending: () => false });
    expect(snapping.getStyleForFrame(12).v).toBe(1);
    let target = 0;
    const live = new SpringFrameEmulator({ fps: 30, defaultSpring: { stiffness: 204, damping: 41, mass: 2.3 }, getStyles: () => ({ v: target }), isInputPending: () => false });
    expect(live.getStyleForFrame(5).v).toBe(0);
    target = 4;
    expect(live.getStyleForFrame(5).v).toBe(0); // cached
    live.invalidateFrom(0);
    expect(live.getStyleForFrame(5).v).toBe(4);
  });
});
