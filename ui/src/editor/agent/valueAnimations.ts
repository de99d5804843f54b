// Timed value animations of a panel slider ("animate-cursor-setting", "animate-zoom-setting",
// "animate-annotation-setting", "animate-annotation-edit", "animate-documentation-control"): the
// agent gives every value of a held drag, checked against the live control (start, step, range) and
// the ease-in-out curve between its live value and the last; sample k is applied at
// start + durationMs x k/(n-1), on the native preview clock when one runs, else on page timers;
// the control must show the last value afterwards. A Zoom drag may arm the compositor overlay.
import type { Invoke } from "../../agentBridge/agentAnswer";
import { AgentError, checkBoolean, checkNumber, onlyArgs } from "./patchValidation";
import type { PreviewClock } from "./sessionCommands";
import { CONTROL_ID } from "./uiControls";
import { armZoomCompositor, type ArmedCompositor } from "./zoomCompositor";

export const MIN_SAMPLES = 2;
export const MAX_SAMPLES = 120;
export const SAMPLE_SPACING_MS = 1000 / 60;
/** Allowed distance from the curve, as a share of the control's range (besides one step). */
const CURVE_TOLERANCE = 0.05;

/** The cubic Bézier ease-in-out (0.42, 0, 0.58, 1) at progress x in 0..1. */
export function easeInOut(x: number): number {
  const bezier = (t: number, p1: number, p2: number) => 3 * (1 - t) * (1 - t) * t * p1 + 3 * (1 - t) * t * t * p2 + t * t * t;
  let lo = 0;
  let hi = 1;
  for (let i = 0; i < 40; i++) {
    const mid = (lo + hi) / 2;
    if (bezier(mid, 0.42, 0.58) < x) lo = mid;
    else hi = mid;
  }
  return bezier((lo + hi) / 2, 0, 1);
}

export interface LiveSlider {
  value: number;
  min: number;
  max: number;
  step: number;
}

/** Checks an animation's values against the live control; throws the first rule broken. */
export function checkAnimationValues(values: unknown, durationMs: number, control: LiveSlider, name: string): number[] {
  if (!Array.isArray(values) || !values.every((v) => typeof v === "number" && Number.isFinite(v))) throw new AgentError("args.values must be finite numbers");
  const n = values.length;
  if (n < MIN_SAMPLES || n > MAX_SAMPLES) throw new AgentError(`args.values must hold ${MIN_SAMPLES} to ${MAX_SAMPLES} values`);
  const dense = Math.floor((durationMs * 60) / 1000 + 1e-9) + 1;
  if (Math.abs(n - dense) > 1) {
    throw new AgentError(`args.values must hold one value per ${SAMPLE_SPACING_MS.toFixed(3)} ms of durationMs: ${dense} for ${durationMs} ms, got ${n}`);
  }
  const { min, max, step } = control;
  const range = max - min;
  const near = (a: number, b: number) => Math.abs(a - b) <= step / 2 + 1e-9;
  if (!near(values[0], control.value)) throw new AgentError(`args.values[0] must start at the live value ${control.value} of ${name}`);
  const last = values[n - 1];
  const rising = last >= values[0];
  for (let k = 0; k < n; k++) {
    const v = values[k];
    if (v < min - 1e-9 || v > max + 1e-9) throw new AgentError(`args.values[${k}] is outside ${min}..${max} of ${name}`);
    if (step > 0 && Math.abs((v - min) / step - Math.round((v - min) / step)) > 1e-6) throw new AgentError(`args.values[${k}] is not on the step ${step} of ${name}`);
    if (k > 0 && (rising ? v < values[k - 1] : v > values[k - 1])) throw new AgentError(`args.values must be monotonic (values[${k}])`);
    const expected = values[0] + (last - values[0]) * easeInOut(k / (n - 1));
    if (Math.abs(v - expected) > step + CURVE_TOLERANCE * range + 1e-9) {
      throw new AgentError(`args.values[${k}] is off the ease-in-out curve: expected about ${Math.round(expected * 1000) / 1000}`);
    }
  }
  return values as number[];
}

/** The live slider a control id names in one panel (inside `scope` when given), or a refusal naming it. */
export function liveSlider(attribute: string | readonly string[], controlId: string, scope?: string): { element: HTMLInputElement; slider: LiveSlider } {
  const attributes = typeof attribute === "string" ? [attribute] : attribute;
  const root = scope ? document.querySelector(scope) : document;
  const element = root && attributes.flatMap((a) => [...root.querySelectorAll(`[${a}]`)].filter((e) => e.getAttribute(a) === controlId))[0];
  if (!element) throw new AgentError(`control ${controlId} is not on screen`);
  if (!(element instanceof HTMLInputElement) || (element.type !== "range" && element.type !== "number")) throw new AgentError(`control ${controlId} is not a slider`);
  if (element.disabled) throw new AgentError(`control ${controlId} is disabled`);
  const step = element.step === "" ? 1 : element.step === "any" ? 0 : Number(element.step);
  return {
    element,
    slider: { value: Number(element.value), min: element.min === "" ? 0 : Number(element.min), max: element.max === "" ? 100 : Number(element.max), step },
  };
}

/** Moves a live slider to `value` as a drag does: the input's own value, then input and change events. */
export function driveSlider(element: HTMLInputElement, value: number): void {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set;
  if (setter) setter.call(element, String(value));
  else element.value = String(value);
  element.dispatchEvent(new Event("input", { bubbles: true }));
  element.dispatchEvent(new Event("change", { bubbles: true }));
}

/** Each animation command's arguments; "setting" names a document setting where it is listed. */
export const ANIMATION_ARGS: Readonly<Record<string, readonly string[]>> = {
  "animate-cursor-setting": ["setting", "controlId", "values", "durationMs", "startAtEpochMs"],
  "animate-zoom-setting": ["setting", "controlId", "values", "durationMs", "startAtEpochMs", "compositor"],
  "animate-annotation-setting": ["controlId", "values", "durationMs", "startAtEpochMs"],
  "animate-annotation-edit": ["controlId", "values", "durationMs", "startAtEpochMs"],
  "animate-documentation-control": ["controlId", "values", "durationMs", "startAtEpochMs"],
};

export const isAnimationCommand = (command: string): boolean => Object.hasOwn(ANIMATION_ARGS, command);

/** How far ahead a drag may be timed: with the longest drag it stays inside the 30 s command limit. */
export const MAX_START_LEAD_MS = 20000;

export interface AnimationContext {
  label: string;
  invoke: Invoke;
  clock: PreviewClock;
  /** Applies one value (of the named setting, or of the control itself). */
  apply(setting: string, value: number): Promise<void>;
  /** The live slider of the control. */
  control(controlId: string): LiveSlider;
  /** The live slider's box, for the compositor overlay. */
  rect?(controlId: string): DOMRect;
  /** Resolves once the page has drawn the last change. */
  settle(): Promise<void>;
  now?(): number;
  sleep?(ms: number): Promise<void>;
}

export type TimingSource = "native-preview-clock" | "javascript-fallback";

export interface ClockTiming {
  label: string;
  invoke: Invoke;
  clock: PreviewClock;
  now(): number;
  sleep(ms: number): Promise<void>;
}

/**
 * Waits until the epoch time on the native preview clock while it runs and answers on time, else on
 * page timers; answers the source that paced the wait (a fallback is kept for the rest of a run).
 */
export async function waitOnClock(due: number, source: TimingSource, t: ClockTiming): Promise<TimingSource> {
  while (t.now() < due) {
    const clockId = t.clock.clockId;
    if (source === "native-preview-clock" && clockId !== null) {
      try {
        await t.invoke("wait_editor_preview_clock_until", { windowLabel: t.label, clockId, deadlineEpochMs: due });
        if (t.now() >= due - 2) continue;
      } catch {
        // The page timers take over below.
      }
    }
    source = "javascript-fallback";
    await t.sleep(Math.max(1, due - t.now()));
  }
  return source;
}

export async function animateSetting(command: string, args: Record<string, unknown>, ctx: AnimationContext): Promise<Record<string, unknown>> {
  const allowed = ANIMATION_ARGS[command] ?? ANIMATION_ARGS["animate-cursor-setting"];
  onlyArgs(args, command, [...allowed]);
  const named = allowed.includes("setting");
  if (named && (typeof args.setting !== "string" || args.setting === "")) throw new AgentError("args.setting must name a setting");
  if (typeof args.controlId !== "string" || !CONTROL_ID.test(args.controlId)) throw new AgentError("args.controlId must be a stable semantic control ID");
  const controlId = args.controlId;
  const setting = named ? (args.setting as string) : controlId;
  const durationMs = checkNumber(args.durationMs, "args.durationMs", { min: 1, integer: true });
  const control = ctx.control(controlId);
  const values = checkAnimationValues(args.values, durationMs, control, controlId);
  const now = ctx.now ?? Date.now;
  const sleep = ctx.sleep ?? ((ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms)));
  const asked = args.startAtEpochMs === undefined ? null : checkNumber(args.startAtEpochMs, "args.startAtEpochMs");
  if (asked !== null && asked - now() > MAX_START_LEAD_MS) throw new AgentError(`args.startAtEpochMs must be at most ${MAX_START_LEAD_MS} ms in the future`);
  const withCompositor = args.compositor === undefined ? false : checkBoolean(args.compositor, "args.compositor");
  let compositor: ArmedCompositor | null = null;
  if (withCompositor) {
    if (asked === null) throw new AgentError("args.startAtEpochMs is required with args.compositor");
    if (!ctx.rect) throw new AgentError("the zoom compositor is not available for this control");
    compositor = armZoomCompositor({ startAtEpochMs: asked, durationMs, values, min: control.min, max: control.max, rect: ctx.rect(controlId) }, now());
  }
  let clock: TimingSource = ctx.clock.clockId === null ? "javascript-fallback" : "native-preview-clock";
  const plannedStart = asked === null ? now() : Math.max(asked, now());
  let startedAt = plannedStart;
  let overlay: { removed: boolean } | null = null;
  try {
    for (let k = 0; k < values.length; k++) {
      const due = Math.ceil(plannedStart + (durationMs * k) / (values.length - 1));
      clock = await waitOnClock(due, clock, { ...ctx, now, sleep });
      if (k === 0) startedAt = now();
      await ctx.apply(setting, values[k]);
    }
  } finally {
    overlay = compositor?.finish() ?? null;
  }
  const finishedAt = now();
  // The drag counts only when the control shows where it ended.
  await ctx.settle();
  const final = values[values.length - 1];
  const shown = ctx.control(controlId).value;
  if (Math.abs(shown - final) > 1e-9) throw new AgentError(`control ${controlId} did not follow the animation: it shows ${shown}, not ${final}`);
  return {
    ...(named ? { setting } : null), controlId, sampleCount: values.length, requestedDurationMs: durationMs, elapsedMs: finishedAt - startedAt,
    finalValue: final, startedAtEpochMs: startedAt, finishedAtEpochMs: finishedAt, clock,
    ...(compositor ? {
      compositor: {
        viewport: { width: window.innerWidth, height: window.innerHeight }, prearmLeadMs: Math.round(compositor.prearmLeadMs),
        keyframeCount: compositor.keyframeCount, spacingMs: Math.round(compositor.spacingMs * 1000) / 1000, removed: overlay?.removed ?? false,
      },
    } : null),
  };
}
