// @vitest-environment jsdom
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

describe("a Zoom slider drag with its compositor overlay", () => {
  const rect = { left: 100, top: 200, width: 116, height: 16, right: 216, bottom: 216, x: 100, y: 200 } as DOMRect;
  let animations: { keyframes: Keyframe[]; options: KeyframeAnimationOptions; finished: boolean; cancelled: boolean }[];
  const original = { animate: HTMLElement.prototype.animate, width: window.innerWidth, height: window.innerHeight };
  const viewport = (width: number, height: number) => {
    Object.defineProperty(window, "innerWidth", { configurable: true, value: width });
    Object.defineProperty(window, "innerHeight", { configurable: true, value: height });
  };
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(1_800_000_000_000);
    viewport(1400, 900);
    animations = [];
    HTMLElement.prototype.animate = function (keyframes, options) {
      const record = { keyframes: keyframes as Keyframe[], options: options as KeyframeAnimationOptions, finished: false, cancelled: false };
      animations.push(record);
      return { finish: () => void (record.finished = true), cancel: () => void (record.cancelled = true) } as unknown as Animation;
    };
  });
  afterEach(() => {
    vi.useRealTimers();
    viewport(original.width, original.height);
    HTMLElement.prototype.animate = original.animate;
  });

  const run = (startInMs: number, seen: (overlays: number) => void = () => {}) => {
    const invoke = async () => ({});
    let live = slider.value;
    const values = eased(100);
    return animateSetting("animate-zoom-setting", {
      setting: "zoomScale", controlId: "slider.zoom-scale", values, durationMs: 100, startAtEpochMs: Date.now() + startInMs, compositor: true,
    }, {
      label: "editor-1", invoke, clock: new PreviewClock(invoke, "editor-1"), control: () => ({ ...slider, value: live }), rect: () => rect, settle: async () => {},
      apply: async (_s, v) => {
        seen(document.querySelectorAll("[data-framewell-zoom-compositor]").length);
        live = v;
      },
    });
  };

  it("arms the thumb copy ahead of the drag on the track, one keyframe per frame, and removes it at the end", async () => {
    const overlays: number[] = [];
    const running = run(300, (n) => overlays.push(n));
    await vi.runAllTimersAsync();
    const result = await running;
    expect(overlays.every((n) => n === 1)).toBe(true);
    expect(document.querySelectorAll("[data-framewell-zoom-compositor]")).toHaveLength(0);
    const [armed] = animations;
    expect(armed.options).toMatchObject({ duration: 100, delay: 300, easing: "linear" });
    expect(armed.finished && armed.cancelled).toBe(true);
    // The thumb's centre travels from the live value 1 (track start) to 3 (half of 1..5) on the track's middle line.
    const xs = armed.keyframes.map((k) => Number(/translate\(([-\d.]+)px, ([-\d.]+)px\)/.exec(String(k.transform))![1]));
    expect(xs[0]).toBeCloseTo(108, 6);
    expect(xs[xs.length - 1]).toBeCloseTo(108 + 50, 6);
    expect(String(armed.keyframes[0].transform)).toContain("208px");
    expect(100 / (armed.keyframes.length - 1)).toBeLessThanOrEqual(1000 / 60 + 1e-9);
    expect(result).toMatchObject({ startedAtEpochMs: 1_800_000_000_300, compositor: { prearmLeadMs: 300, removed: true, viewport: { width: 1400, height: 900 } } });
  });

  it.each<[string, () => void, number, string]>([
    ["a short lead", () => {}, 200, "Zoom compositor requires at least 250ms prearm lead; observed 200ms"],
    ["another viewport", () => viewport(1280, 800), 400, "Zoom compositor needs the 1400x900 capture viewport; the editor's is 1280x800"],
    ["a start past the command limit", () => {}, 25000, "args.startAtEpochMs must be at most 20000 ms in the future"],
  ])("refuses %s before anything is armed", async (_name, arrange, lead, message) => {
    arrange();
    await expect(run(lead)).rejects.toThrow(message);
    expect(animations).toHaveLength(0);
    expect(document.querySelectorAll("[data-framewell-zoom-compositor]")).toHaveLength(0);
  });

  it("removes the overlay when a sample fails mid-drag", async () => {
    const invoke = async () => ({});
    let calls = 0;
    const running = animateSetting("animate-zoom-setting", {
      setting: "zoomScale", controlId: "slider.zoom-scale", values: eased(100), durationMs: 100, startAtEpochMs: Date.now() + 300, compositor: true,
    }, {
      label: "editor-1", invoke, clock: new PreviewClock(invoke, "editor-1"), control: () => slider, rect: () => rect, settle: async () => {},
      apply: async () => {
        if (++calls === 3) throw new Error("zoom settings refused");
      },
    });
    const failed = expect(running).rejects.toThrow("zoom settings refused");
    await vi.runAllTimersAsync();
    await failed;
    expect(document.querySelectorAll("[data-framewell-zoom-compositor]")).toHaveLength(0);
  });
});
