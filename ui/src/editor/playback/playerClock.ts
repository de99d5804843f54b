// The preview player's clocks as pure steps: the page clock (animation frames or the bench timer,
// capped to the preview rate) and the answers of the native deadline clock.

/** The preview's highest drawing rate (frames per second). */
export const PREVIEW_FPS_CAP: number = readCap(import.meta.env.VITE_FRAMEWELL_PREVIEW_FPS_CAP);
export const MAX_FRAMES_PER_TICK = 4;
export const NATIVE_CLOCK_MODE = "one-shot-native-deadline";

function readCap(value: unknown): number {
  const cap = Number(value);
  return Number.isFinite(cap) && cap > 0 ? cap : 30;
}

function positive(value: number, fallback: number): number {
  return Number.isFinite(value) && value > 0 ? value : fallback;
}

export interface ClockRate {
  fps: number;
  rate: number;
  cap?: number;
}

export function frameIntervalMs({ fps, rate }: ClockRate): number {
  return 1000 / (positive(fps, 30) * positive(rate, 1));
}

export function tickIntervalMs(clock: ClockRate): number {
  return Math.max(frameIntervalMs(clock), 1000 / positive(clock.cap ?? PREVIEW_FPS_CAP, 30));
}

/** The bench timer's period: every max(4, min(tick interval, 1000/60)) ms. */
export function benchTimerPeriodMs(clock: ClockRate): number {
  return Math.max(4, Math.min(tickIntervalMs(clock), 1000 / 60));
}

/** Frames one tick may advance: 4, or with the bench timer max(4, ceil(fps x rate x 2)). */
export function maxFramesPerTick(clock: ClockRate, timer: boolean): number {
  if (!timer) return MAX_FRAMES_PER_TICK;
  return Math.max(MAX_FRAMES_PER_TICK, Math.ceil(positive(clock.fps, 30) * positive(clock.rate, 1) * 2));
}

/**
 * How early a tick may come: the page's clock reads whole milliseconds and animation frames wander
 * by about as much, so two 60 Hz frames can read 33 ms, short of a 33.3 ms tick.
 */
export const TICK_SLACK_MS = 2;

/** Frames one tick moves on: the fewest whole frames that last at least a tick interval. */
export function framesPerTick(clock: ClockRate): number {
  return Math.max(1, Math.ceil(tickIntervalMs(clock) / frameIntervalMs(clock) - 1e-9));
}

/**
 * One page-clock tick at `now`: null until a tick's worth of frames (less the slack) has passed
 * since the reference time, else the frames to advance and the new reference time. Ticks keep to a
 * grid of whole ticks from the reference, however the animation frames fall: when they come every
 * 25 ms, a 60 fps composition under the 30 fps cap still moves two frames a tick and shows every
 * picture of a 30 fps take (moving by elapsed time instead advanced three frames every other
 * animation frame and skipped every third picture). After a stall, the frames beyond the most a
 * tick may advance are dropped.
 */
export function pageClockStep(clock: ClockRate & { now: number; reference: number; timer: boolean }): { advance: number; reference: number } | null {
  const elapsed = clock.now - clock.reference;
  const per = framesPerTick(clock);
  const tickMs = per * frameIntervalMs(clock);
  const ticks = Math.floor((elapsed + TICK_SLACK_MS) / tickMs);
  if (ticks < 1) return null;
  const most = maxFramesPerTick(clock, clock.timer);
  if (ticks * per > most) return { advance: most, reference: clock.now - (elapsed % tickMs) };
  return { advance: ticks * per, reference: clock.reference + ticks * tickMs };
}

/** The last frame playback may reach: the last frame, or a `playUntil` target before it. */
export function stopFrame(durationInFrames: number, until: number | null): number {
  const last = Math.max(0, durationInFrames - 1);
  return until === null ? last : Math.min(until, last);
}

/** A frame as `initialFrame` and `seekTo` take it: rounded and clamped to 0..duration - 1. */
export function clampFrame(frame: number, durationInFrames: number): number {
  const last = Math.max(0, Math.floor(durationInFrames) - 1);
  if (!Number.isFinite(frame)) return 0;
  return Math.min(last, Math.max(0, Math.round(frame)));
}

/** `playUntil`'s target: never behind the current frame. */
export function playUntilTarget(frame: number, current: number, durationInFrames: number): number {
  const last = Math.max(0, durationInFrames - 1);
  const asked = Number.isFinite(frame) ? Math.round(frame) : current;
  return Math.max(current, Math.min(asked, last));
}

export interface NativeClock {
  clockId: number;
  windowLabel: string;
  fps: number;
}

/** A native clock as the bench global holds it, or null when it is not a valid one. */
export function readNativeClock(value: unknown): NativeClock | null {
  if (!value || typeof value !== "object") return null;
  const { clockId, windowLabel, fps } = value as Record<string, unknown>;
  if (typeof clockId !== "number" || !Number.isInteger(clockId) || clockId < 1) return null;
  if (typeof windowLabel !== "string" || windowLabel === "") return null;
  if (typeof fps !== "number" || !Number.isInteger(fps) || fps < 1 || fps > 120) return null;
  return { clockId, windowLabel, fps };
}

/** The first deadline ceil(start + k x 1000/fps) after `now` (those already past are skipped). */
export function nextDeadline(start: number, fps: number, now: number, after = -Infinity): { k: number; deadline: number } {
  const period = 1000 / fps;
  let k = Math.max(0, Math.floor((now - start) / period));
  let deadline = Math.ceil(start + k * period);
  while (deadline <= now || deadline <= after) deadline = Math.ceil(start + ++k * period);
  return { k, deadline };
}

export interface NativeWake {
  wokeAtEpochMs: number;
}

/** The wake time of an answer that echoes the request, or null when the loop must end. */
export function checkNativeAnswer(answer: unknown, clock: NativeClock, deadlineEpochMs: number): NativeWake | null {
  if (!answer || typeof answer !== "object") return null;
  const a = answer as Record<string, unknown>;
  if (a.clockId !== clock.clockId || a.windowLabel !== clock.windowLabel || a.fps !== clock.fps) return null;
  if (a.deadlineEpochMs !== deadlineEpochMs || a.mode !== NATIVE_CLOCK_MODE) return null;
  if (typeof a.wokeAtEpochMs !== "number" || !(a.wokeAtEpochMs >= deadlineEpochMs)) return null;
  return { wokeAtEpochMs: a.wokeAtEpochMs };
}

/** The frame after a native wake: max(current, min(epoch frame + elapsed frames, current + 4)). */
export function nativeClockFrame(p: { current: number; epochFrame: number; epochWake: number; wake: number; fps: number; rate: number }): number {
  const elapsed = Math.floor(((p.wake - p.epochWake) / 1000) * positive(p.fps, 30) * positive(p.rate, 1));
  return Math.max(p.current, Math.min(p.epochFrame + elapsed, p.current + MAX_FRAMES_PER_TICK));
}
