// Walkthrough controls, pressed as a person would for a recorded demonstration: "prepare-sidebar-panel"
// opens a panel and waits until it shows; "prepare-annotation-sidebar" and "prepare-editor-settings"
// also scroll a control into view; "set-annotation-select-menu" chooses a select's option and waits
// until it shows selected; the "activate-…" commands press the control that lies under the recorded
// pointer position, only when it is enabled and visibly operable, and answer only once the press
// changed what is on screen.
import type { Json } from "../document/savedState";
import { AGENT_OPEN_PANEL_EVENT, isPanelKey } from "../panels/panelKeys";
import { checkPanelRequest, PANEL_REQUESTS, requestedControl, sendPanelRequest, type PanelRequest, type PanelRequestEvent } from "../panels/panelRequests";
import { AgentError, checkNumber, checkObject, onlyArgs } from "./patchValidation";
import { roundedBox } from "./inspectCommands";
import { CONTROL_ID, disabledOf, shownAndLive } from "./uiControls";
import { waitOnClock, type ClockTiming, type TimingSource } from "./valueAnimations";

/** Animation frames a panel or a press has to show its change. */
export const CHANGE_FRAMES = 30;

export interface WalkthroughContext {
  /** Resolves after one drawn frame (bounded for hidden windows). */
  frame(): Promise<void>;
  now?(): number;
  /** The preview clock and the running choreography's start, for timed pointer presses. */
  timing?: { clock: ClockTiming; choreographyStartEpochMs(): number | null };
}

const MAX_HOLD_MS = 10000;
/** A pointer down time further behind the clock than this when the press begins is past. */
const POINTER_PAST_MS = 100;

interface PointerPlan {
  downMs: number;
  upMs: number;
  startEpochMs: number;
  clock: ClockTiming;
}

/** Pointer down and up times relative to the choreography's start, checked before anything is pressed. */
function pointerPlan(args: Record<string, unknown>, noun: string, id: string, ctx: WalkthroughContext): PointerPlan | null {
  if (args.pointerDownAtMs === undefined && args.pointerUpAtMs === undefined) return null;
  const downMs = checkNumber(args.pointerDownAtMs, "args.pointerDownAtMs", { min: 0 });
  const upMs = checkNumber(args.pointerUpAtMs, "args.pointerUpAtMs", { min: downMs, max: downMs + MAX_HOLD_MS });
  const startEpochMs = ctx.timing?.choreographyStartEpochMs() ?? null;
  if (!ctx.timing || startEpochMs === null) throw new AgentError("pointer times need a running choreography");
  const at = ctx.timing.clock.now() - startEpochMs;
  if (at > downMs + POINTER_PAST_MS) throw new AgentError(`pointer down of ${noun} ${id} at ${Math.round(downMs)}ms is already past (choreography time ${Math.round(at)}ms)`);
  return { downMs, upMs, startEpochMs, clock: ctx.timing.clock };
}

/** Whether `done` holds within `frames` drawn frames. */
export async function within(frames: number, ctx: Pick<WalkthroughContext, "frame">, done: () => boolean): Promise<boolean> {
  for (let i = 0; i <= frames; i++) {
    if (done()) return true;
    await ctx.frame();
  }
  return done();
}

/** A panel counts as shown when the sidebar's host of it is (a long panel scrolls inside the host). */
const panelShown = (panel: string) => {
  const element = document.querySelector(`[data-framewell-panel="${panel}"]`);
  const shown = element?.closest("[data-framewell-panel-host]") ?? element;
  return shown !== null && shown !== undefined && shownAndLive(shown, shown.getBoundingClientRect());
};

export async function prepareSidebarPanel(args: Record<string, unknown>, ctx: WalkthroughContext): Promise<Json> {
  onlyArgs(args, "prepare-sidebar-panel", ["panel"]);
  const panel = args.panel;
  if (!isPanelKey(panel)) throw new AgentError("args.panel must be a sidebar panel key");
  window.dispatchEvent(new CustomEvent(AGENT_OPEN_PANEL_EVENT, { detail: { panel } }));
  if (!(await within(CHANGE_FRAMES, ctx, () => panelShown(panel)))) throw new AgentError(`sidebar panel ${panel} did not open`);
  return { panel, open: true };
}

/** A panel request's detail as checked; the rule it breaks is the command's refusal. */
export function checkedPanelRequest(event: PanelRequestEvent, detail: PanelRequest): PanelRequest {
  try {
    return checkPanelRequest(event, detail);
  } catch (error) {
    throw new AgentError(error instanceof Error ? error.message : String(error));
  }
}

/** Checks and sends a panel request. */
export function panelRequest(event: PanelRequestEvent, detail: PanelRequest): PanelRequest {
  return sendPanelRequest(event, checkedPanelRequest(event, detail));
}

/** Opens the request's panel and, when it names one, waits until its control is shown and live. */
export async function preparePanel(command: string, event: PanelRequestEvent, noun: string, args: Record<string, unknown>, ctx: WalkthroughContext): Promise<Json> {
  onlyArgs(args, command, ["revealControlId", "revealRatio"]);
  const request = panelRequest(event, { revealControlId: args.revealControlId as string | undefined, revealRatio: args.revealRatio as number | undefined });
  const { panel } = PANEL_REQUESTS[event];
  if (!(await within(CHANGE_FRAMES, ctx, () => panelShown(panel)))) throw new AgentError(`sidebar panel ${panel} did not open`);
  const id = request.revealControlId;
  if (id === undefined) return { panel, open: true };
  let box = null as DOMRect | null;
  const revealed = await within(CHANGE_FRAMES, ctx, () => {
    const control = requestedControl(event, request);
    box = control?.getBoundingClientRect() ?? null;
    return control !== null && box !== null && shownAndLive(control, box);
  });
  if (!revealed || !box) throw new AgentError(`${noun} ${id} is not on screen after opening the ${panel} panel`);
  return { panel, open: true, revealControlId: id, rect: roundedBox(box), units: "css-px" };
}

/** Chooses an option of an Annotate select as a person would, and waits until it shows selected. */
export async function setAnnotationSelect(args: Record<string, unknown>, ctx: WalkthroughContext): Promise<Json> {
  onlyArgs(args, "set-annotation-select-menu", ["controlId", "value"]);
  const event = "framewell:agent-annotation-select-request";
  if (typeof args.value !== "string") throw new AgentError("args.value must be a string");
  const value = args.value;
  const request = panelRequest(event, { revealControlId: args.controlId as string | undefined });
  const id = request.revealControlId as string;
  let select = null as Element | null;
  await within(CHANGE_FRAMES, ctx, () => {
    select = requestedControl(event, request);
    return select !== null && shownAndLive(select, select.getBoundingClientRect());
  });
  if (!(select instanceof HTMLSelectElement)) throw new AgentError(select ? `annotation control ${id} is not a select menu` : `annotation control ${id} is not on screen`);
  const menu: HTMLSelectElement = select;
  if (!shownAndLive(menu, menu.getBoundingClientRect())) throw new AgentError(`annotation control ${id} is not visibly operable`);
  if (menu.disabled) throw new AgentError(`annotation control ${id} is disabled`);
  const options = [...menu.options].map((o) => o.value);
  if (!options.includes(value)) throw new AgentError(`annotation control ${id} has no option ${JSON.stringify(value)}; options: ${options.map((o) => JSON.stringify(o)).join(", ")}`);
  const from = menu.value;
  menu.focus();
  const setter = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value")?.set;
  if (setter) setter.call(menu, value);
  else menu.value = value;
  menu.dispatchEvent(new Event("input", { bubbles: true }));
  menu.dispatchEvent(new Event("change", { bubbles: true }));
  // The option counts as selected once the re-rendered control still shows it.
  const shows = () => {
    const live = requestedControl(event, request);
    return live instanceof HTMLSelectElement && live.value === value;
  };
  await ctx.frame();
  if (!(await within(CHANGE_FRAMES, ctx, shows))) throw new AgentError(`annotation control ${id} did not select ${JSON.stringify(value)}`);
  return { controlId: id, from, value, selected: true };
}

/** The pointer position in CSS pixels: targetPoint in 0..1 of a capture size that is the window's. */
export function pointerPosition(args: Record<string, unknown>): { x: number; y: number } {
  const width = checkNumber(args.captureLogicalWidth, "args.captureLogicalWidth", { min: 1 });
  const height = checkNumber(args.captureLogicalHeight, "args.captureLogicalHeight", { min: 1 });
  if (width !== window.innerWidth || height !== window.innerHeight) {
    throw new AgentError(`capture size ${width}x${height} must equal the editor window's size ${window.innerWidth}x${window.innerHeight}`);
  }
  const point = checkObject(args.targetPoint, "args.targetPoint");
  const x = checkNumber(point.x, "args.targetPoint.x", { min: 0, max: 1 });
  const y = checkNumber(point.y, "args.targetPoint.y", { min: 0, max: 1 });
  return { x: x * width, y: y * height };
}

const describe = (element: Element | null) => {
  if (!element) return "nothing";
  const id = element.getAttributeNames().filter((n) => n.startsWith("data-framewell-") && n.endsWith("-control")).map((n) => element.getAttribute(n))[0];
  return id ? `control ${id}` : element.tagName.toLowerCase();
};

/** Presses the panel control `attribute`=controlId under the recorded pointer; fails naming the control. */
export async function activateUnderPointer(command: string, attribute: string, noun: string, args: Record<string, unknown>, ctx: WalkthroughContext): Promise<Json> {
  onlyArgs(args, command, ["controlId", "targetPoint", "captureLogicalWidth", "captureLogicalHeight", "pointerDownAtMs", "pointerUpAtMs"]);
  const id = args.controlId;
  if (typeof id !== "string" || !CONTROL_ID.test(id) || id.length > 64) throw new AgentError("args.controlId must be a stable semantic control ID");
  const point = pointerPosition(args);
  const plan = pointerPlan(args, noun, id, ctx);
  const element = [...document.querySelectorAll(`[${attribute}]`)].find((e) => e.getAttribute(attribute) === id);
  if (!element) throw new AgentError(`${noun} ${id} is not on screen`);
  const rect = element.getBoundingClientRect();
  if (!shownAndLive(element, rect)) throw new AgentError(`${noun} ${id} is not visibly operable`);
  if (disabledOf(element) || element.getAttribute("aria-disabled") === "true") throw new AgentError(`${noun} ${id} is disabled`);
  const hit = document.elementFromPoint(point.x, point.y);
  if (!hit || (hit !== element && !element.contains(hit))) {
    throw new AgentError(`${noun} ${id} is not under the pointer at ${Math.round(point.x)},${Math.round(point.y)} (${describe(hit)} is)`);
  }
  let changed = false;
  const observer = new MutationObserver(() => void (changed = true));
  observer.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
  let pressedAtEpochMs = (ctx.now ?? Date.now)();
  let timing: Json | null = null;
  try {
    const common = { bubbles: true, cancelable: true, composed: true, clientX: point.x, clientY: point.y, button: 0 };
    const pointer = typeof PointerEvent === "function" ? PointerEvent : MouseEvent;
    let source: TimingSource = plan?.clock.clock.clockId === null ? "javascript-fallback" : "native-preview-clock";
    // A timed press lands its down and up on the clock; how late each landed is reported, as the
    // choreography reports its actions' lateness, and never refuses a press a busy page ran late.
    const landed = async (ms: number) => {
      if (!plan) return null;
      const due = plan.startEpochMs + ms;
      source = await waitOnClock(due, source, plan.clock);
      const at = plan.clock.now();
      return { at, evidence: { scheduledMs: ms, atMs: Math.round(at - plan.startEpochMs), latenessMs: Math.max(0, Math.round(at - due)) } };
    };
    const down = await landed(plan?.downMs ?? 0);
    if (down) pressedAtEpochMs = down.at;
    element.dispatchEvent(new pointer("pointerdown", { ...common, buttons: 1, pointerId: 1, pointerType: "mouse", isPrimary: true } as PointerEventInit));
    element.dispatchEvent(new MouseEvent("mousedown", { ...common, buttons: 1 }));
    const up = await landed(plan?.upMs ?? 0);
    if (down && up) timing = { clock: source, pointerDown: down.evidence, pointerUp: up.evidence };
    element.dispatchEvent(new pointer("pointerup", { ...common, buttons: 0, pointerId: 1, pointerType: "mouse", isPrimary: true } as PointerEventInit));
    element.dispatchEvent(new MouseEvent("mouseup", { ...common, buttons: 0 }));
    element.dispatchEvent(new MouseEvent("click", { ...common, buttons: 0 }));
    const seen = await within(CHANGE_FRAMES, ctx, () => {
      if (observer.takeRecords().length > 0) changed = true;
      return changed;
    });
    if (!seen) throw new AgentError(`${noun} ${id} showed no change after the press`);
  } finally {
    observer.disconnect();
  }
  return { controlId: id, point: { x: Math.round(point.x), y: Math.round(point.y) }, pressedAtEpochMs, changed: true, units: "css-px", ...(timing ? { timing } : null) };
}
