import { describe, expect, it } from "vitest";
import { completionProgress, formatEta, mapRenderProgress, SteadyEstimate, timeText } from "./exportProgress";
import { shouldRetryRender, startupFrameLimit } from "./exportRetry";
import { WarmupEstimator } from "./warmupEstimator";

describe("render retries", () => {
  it.each([[3000, 30], [100, 1], [50, 1], [1500, 15]])("%i frames retry up to frame %i", (frames, limit) => {
    expect(startupFrameLimit(frames)).toBe(limit);
  });

  it.each([
    [0, false, 2, 3000, true],
    [0, false, 31, 3000, false],
    [1, false, 2, 3000, true],
    [2, false, 2, 3000, false],
    [0, true, 0, 3000, false],
    [0, false, null, 3000, true],
  ])("attempt %i cancelled %s at frame %s of %i: retry %s", (attempt, cancelled, frame, frames, retry) => {
    expect(shouldRetryRender(attempt, cancelled, frame, frames)).toBe(retry);
  });
});

describe("progress mapping", () => {
  it.each([
    [{ active: true, stage: "rendering", current_frame: 30, total_frames: 120, percentage: 25, fps: 12.34 }, false,
      { phase: "rendering", message: "Rendering frame 30 of 120 (12.3 fps)", percentage: 25, etaSeconds: 90 / 12.34 }],
    [{ active: true, stage: "waiting-for-unlock", current_frame: 30, total_frames: 120, percentage: 25, fps: 10 }, false,
      { phase: "rendering", message: "Export paused — unlock your Mac to continue" }],
    [{ active: true, stage: "encoding", current_frame: 120, total_frames: 120, percentage: 99.9 }, false,
      { phase: "encoding", message: "Finalizing video", percentage: 99.5 }],
    [{ active: true, stage: "preparing", current_frame: 0, percentage: 0, fps: 0 }, false,
      { phase: "preparing", message: "Initializing renderer", totalFrames: 90 }],
    [{ active: false, stage: "complete", current_frame: 120, total_frames: 120, percentage: 100 }, false, { phase: "complete", percentage: 100 }],
    [{ active: false, stage: "complete", current_frame: 120, total_frames: 120, percentage: 100 }, true, { phase: "encoding", percentage: 99.5 }],
  ])("%j (audio pending %s)", (answer, audio, expected) => {
    expect(mapRenderProgress(answer, 90, audio).progress).toMatchObject(expected);
  });

  it("gives no remaining time while paused for the unlock", () => {
    const { progress } = mapRenderProgress({ active: true, stage: "waiting-for-unlock", current_frame: 1, fps: 10 }, 90, false);
    expect("etaSeconds" in progress).toBe(false);
    expect(timeText(progress, true)).toBeNull();
  });

  it.each([
    [{ active: false, stage: "error", error: "No space left" }, "No space left"],
    [{ active: false, stage: "error" }, "Browser render failed"],
    [{ active: false, stage: "encoding", current_frame: 100, total_frames: 120 }, "Browser render stopped early at frame 100/120 during 'encoding'"],
  ])("an ended render %j fails with %j", (answer, error) => {
    expect(() => mapRenderProgress(answer, 120, false)).toThrow(error);
  });

  it("finishes with a completion payload or its failure", () => {
    expect(() => completionProgress({ stage: "encoding", currentFrame: 100, totalFrames: 120 }, 120, false)).toThrow("Browser render stopped early at frame 100/120 during 'encoding'");
    expect(completionProgress({ stage: "complete", currentFrame: 120, totalFrames: 120 }, 120, true)).toMatchObject({ phase: "encoding", percentage: 99.5, message: "Finalizing video..." });
    expect(completionProgress({ stage: "complete", currentFrame: 120 }, 120, false)).toMatchObject({ phase: "complete", percentage: 100, message: "Render complete!" });
  });
});

describe("time texts", () => {
  it.each([[5.2, "6s"], [59, "59s"], [60, "1m 0s"], [125.1, "2m 6s"], [3600, "1h 0m"], [3725, "1h 2m"]])("%f s is %s", (s, text) => {
    expect(formatEta(s)).toBe(text);
  });

  const at = (phase: string, etaSeconds?: number, message = "") => ({ currentFrame: 0, totalFrames: 1, percentage: 0, phase, message, etaSeconds }) as never;
  it.each([
    [at("encoding", 3), true, "finalizing"],
    [at("rendering", 30), false, "estimating"],
    [at("rendering", 30), true, "30s remaining"],
    [at("rendering", -1), true, "calculating"],
    [at("rendering", Number.NaN), true, "calculating"],
    [at("rendering", 30, "Export paused — unlock your Mac to continue"), true, null],
  ])("%j steady %s gives %s", (progress, steady, text) => {
    expect(timeText(progress, steady)).toBe(text);
  });

  it("becomes steady once a reading a second later agrees within 10 s", () => {
    const steady = new SteadyEstimate();
    expect(steady.observe(100, 0)).toBe(false);
    expect(steady.observe(80, 500)).toBe(false);
    expect(steady.observe(60, 1000)).toBe(false);
    expect(steady.observe(55, 2100)).toBe(true);
    expect(steady.observe(undefined, 2200)).toBe(true);
    const reset = new SteadyEstimate();
    reset.observe(100, 0);
    reset.observe(-1, 500);
    expect(reset.observe(100, 1200)).toBe(false);
  });
});

describe("warm-up estimator", () => {
  it("adds nothing outside rendering and warms up at first", () => {
    const e = new WarmupEstimator(0);
    expect(e.observe(100, "encoding", 30, 10, 100)).toBeNull();
    expect(e.observe(100, "rendering", undefined, 10, 100)).toBeNull();
    expect(e.observe(500, "rendering", 30, 10, 100)).toEqual({ warmingUp: true });
  });

  it("estimates while the rate climbs and settles once it holds for 1200 ms", () => {
    const e = new WarmupEstimator(0);
    let last: ReturnType<WarmupEstimator["observe"]> = null;
    let estimate: number | undefined;
    for (let t = 0; t <= 6000; t += 100) {
      last = e.observe(t, "rendering", 5 + t / 300, 30 + t / 10, 3000);
      estimate ??= last?.warmupEtaSeconds;
    }
    expect(last?.warmingUp).toBe(true);
    expect(estimate).toBeGreaterThanOrEqual(1);
    expect(estimate).toBeLessThanOrEqual(90);
    for (let t = 6100; t <= 20000 && last?.warmingUp; t += 100) last = e.observe(t, "rendering", 25, 600 + t / 10, 3000);
    expect(last).toEqual({ warmingUp: false });
  });
});
