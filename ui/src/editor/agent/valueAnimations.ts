// Timed value animations of a panel slider ("animate-cursor-setting", "animate-zoom-setting"): the
// agent gives every value of a held drag, checked against the live control (start, step, range) and
// the ease-in-out curve between its live value and the last; sample k is applied at
// start + durationMs x k/(n-1), on the native preview clock when one runs, else on page timers;
// the control must show the last value afterwards.
import type { Invoke } from "../../agentBridge/agentAnswer";
import { AgentError, checkNumber, onlyArgs } from "./patchValidation";
import type { PreviewClock } from "./sessionCommands";
import { CONTROL_ID } from "./uiControls";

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

/** The live slider a control id names in one panel, or a refusal naming it. */
export function liveSlider(attribute: string, controlId: string): { element: HTMLInputElement; slider: LiveSlider } {
  const element = [...document.querySelectorAll(`[${attribute}]`)].find((e) => e.getAttribute(attribute) === controlId);
  if (!element) throw new AgentError(`control ${controlId} is not on screen`);
  if (!(element instanceof HTMLInputElement) || (element.type !== "range" && element.type !== "number")) throw new AgentError(`control ${controlId} is not a slider`);
  if (element.disabled) throw new AgentError(`control ${controlId} is disabled`);
  const step = element.step === "" ? 1 : element.step === "any" ? 0 : Number(element.step);
  return {
    element,
    slider: { value: Number(element.value), min: element.min === "" ? 0 : Number(element.min), max: element.max === "" ? 100 : Number(element.max), step },
  };
}

export interface AnimationContext {
  label: string;
  invoke: Invoke;
  clock: PreviewClock;
  /** Applies one value of the setting (as the matching settings command would). */
  apply(setting: string, value: number): Promise<void>;
  /** The live slider of the control. */
  control(controlId: string): LiveSlider;
  /** Resolves once the page has drawn the last change. */
  settle(): Promise<void>;
  now?(): number;
  sleep?(ms: number): Promise<void>;
}

export async function animateSetting(command: string, args: Record<string, unknown>, ctx: AnimationContext): Promise<Record<string, unknown>> {
  onlyArgs(args, command, ["setting", "controlId", "values", "durationMs"]);
  if (typeof args.setting !== "string" || args.setting === "") throw new AgentError("args.setting must name a setting");
  if (typeof args.controlId !== "string" || !CONTROL_ID.test(args.controlId)) throw new AgentError("args.controlId must be a stable semantic control ID");
  const durationMs = checkNumber(args.durationMs, "args.durationMs", { min: 1, integer: true });
  const values = checkAnimationValues(args.values, durationMs, ctx.control(args.controlId), args.controlId);
  const now = ctx.now ?? Date.now;
  const sleep = ctx.sleep ?? ((ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms)));
  let clock: "native-preview-clock" | "javascript-fallback" = ctx.clock.clockId === null ? "javascript-fallback" : "native-preview-clock";
  const startedAt = now();
  for (let k = 0; k < values.length; k++) {
    const due = Math.ceil(startedAt + (durationMs * k) / (values.length - 1));
    while (now() < due) {
      const clockId = ctx.clock.clockId;
      if (clock === "native-preview-clock" && clockId !== null) {
        try {
          await ctx.invoke("wait_editor_preview_clock_until", { windowLabel: ctx.label, clockId, deadlineEpochMs: due });
          if (now() >= due - 2) continue;
        } catch {
          // The page timers take over below.
        }
      }
      clock = "javascript-fallback";
      await sleep(Math.max(1, due - now()));
    }
    await ctx.apply(args.setting, values[k]);
  }
  const finishedAt = now();
  // The drag counts only when the control shows where it ended.
  await ctx.settle();
  const final = values[values.length - 1];
  const shown = ctx.control(args.controlId).value;
  if (Math.abs(shown - final) > 1e-9) throw new AgentError(`control ${args.controlId} did not follow the animation: it shows ${shown}, not ${final}`);
  return {
    setting: args.setting, controlId: args.controlId, sampleCount: values.length, requestedDurationMs: durationMs, elapsedMs: finishedAt - startedAt,
    finalValue: values[values.length - 1], startedAtEpochMs: startedAt, finishedAtEpochMs: finishedAt, clock,
  };
}
