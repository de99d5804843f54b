import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { PreviewClock } from "./sessionCommands";
import { animateSetting, checkAnimationValues, easeInOut, type LiveSlider } from "./valueAnimations";

const slider: LiveSlider = { value: 1, min: 1, max: 5, step: 0.1 };
const round = (v: number) => Math.round(v * 10) / 10;
/** An eased run from 1 to 3 over durationMs, each value on the slider's step. */
const eased = (durationMs: number, from = 1, to = 3) => {
  const n = Math.floor((durationMs * 60) / 1000 + 1e-9) + 1;
  return Array.from({ length: n }, (_, k) => round(from + (to - from) * easeInOut(k / (n - 1))));
};

describe("timed value animation checks", () => {
  it("follows the CSS ease-in-out curve", () => {
    expect([easeInOut(0), easeInOut(0.5), easeInOut(1)].map((v) => Math.round(v * 1e6) / 1e6)).toEqual([0, 0.5, 1]);
    expect(easeInOut(0.25)).toBeCloseTo(0.1291, 3);
  });

  it("accepts an eased, frame-dense run from the live value", () => {
    expect(checkAnimationValues(eased(500), 500, slider, "slider.scale")).toHaveLength(31);
  });

  it.each<[string, unknown, number, string]>([
    ["too few", [1], 10, "args.values must hold 2 to 120 values"],
    ["too many", Array.from({ length: 121 }, () => 1), 2000, "args.values must hold 2 to 120 values"],
    ["not frame-dense", [1, 2, 3], 500, "args.values must hold one value per 16.667 ms of durationMs: 31 for 500 ms, got 3"],
    ["not numbers", [1, "2"], 16, "args.values must be finite numbers"],
    ["a wrong start", eased(500, 1.5), 500, "args.values[0] must start at the live value 1 of slider.scale"],
    ["not monotonic", eased(500).map((v, k) => (k === 20 ? round(v - 0.3) : v)), 500, "args.values must be monotonic (values[20])"],
    ["off the step", eased(500).map((v, k) => (k === 5 ? v + 0.05 : v)), 500, "args.values[5] is not on the step 0.1 of slider.scale"],
    ["off the curve", Array.from({ length: 31 }, (_, k) => round(1 + (4 * k) / 30)), 500, "is off the ease-in-out curve"],
    ["out of range", eased(500, 1, 6), 500, "is outside 1..5 of slider.scale"],
  ])("refuses %s", (_name, values, durationMs, message) => {
    expect(() => checkAnimationValues(values, durationMs, slider, "slider.scale")).toThrow(message);
  });
});

describe("a timed value animation", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(1_800_000_000_000);
  });
  afterEach(() => vi.useRealTimers());

  it.each([
    ["native-preview-clock", true],
    ["javascript-fallback", false],
  ])("applies sample k at start + durationMs x k/(n-1) on the %s", async (source, native) => {
    const applied: [number, number][] = [];
    const waits: unknown[] = [];
    const invoke = async (cmd: string, args: Record<string, unknown> = {}) => {
      if (cmd === "start_editor_preview_clock") return { clockId: 3, fps: 60 };
      waits.push(args);
      await new Promise((resolve) => setTimeout(resolve, Math.max(0, Number(args.deadlineEpochMs) - Date.now())));
      return {};
    };
    const clock = new PreviewClock(invoke, "editor-1");
    if (native) await clock.start();
    const values = eased(100);
    const start = Date.now();
    let live = slider.value;
    const running = animateSetting("animate-zoom-setting", { setting: "zoomScale", controlId: "slider.scale", values, durationMs: 100 }, {
      label: "editor-1", invoke, clock, control: () => ({ ...slider, value: live }), settle: async () => {},
      apply: async (_setting, value) => {
        applied.push([Date.now() - start, value]);
        live = value;
      },
    });
    await vi.runAllTimersAsync();
    const result = await running;
    expect(applied.map(([at]) => at)).toEqual(values.map((_, k) => Math.ceil((100 * k) / (values.length - 1))));
    expect(applied.map(([, v]) => v)).toEqual(values);
    expect(result).toMatchObject({ sampleCount: 7, requestedDurationMs: 100, elapsedMs: 100, finalValue: 3, clock: source, startedAtEpochMs: start });
    expect(waits.length > 0).toBe(native);
  });

  it("fails when the control does not follow", async () => {
    const invoke = async () => ({});
    const running = animateSetting("animate-cursor-setting", { setting: "scale", controlId: "slider.scale", values: eased(50), durationMs: 50 }, {
      label: "editor-1", invoke, clock: new PreviewClock(invoke, "editor-1"), control: () => slider, settle: async () => {}, apply: async () => {},
    });
    const failed = expect(running).rejects.toThrow("control slider.scale did not follow the animation: it shows 1, not 3");
    await vi.runAllTimersAsync();
    await failed;
  });
});
