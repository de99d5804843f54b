// Walkthrough controls, pressed as a person would for a recorded demonstration: "prepare-sidebar-panel"
// opens a panel and waits until it shows; "activate-annotation-control" presses the control that lies
// under the recorded pointer position, only when it is enabled and visibly operable, and answers only
// once the press changed what is on screen.
import type { Json } from "../document/savedState";
import { AGENT_OPEN_PANEL_EVENT, isPanelKey } from "../panels/panelKeys";
import { AgentError, checkNumber, checkObject, onlyArgs } from "./patchValidation";
import { CONTROL_ID, disabledOf, shownAndLive } from "./uiControls";

/** Animation frames a panel or a press has to show its change. */
export const CHANGE_FRAMES = 30;

export interface WalkthroughContext {
  /** Resolves after one drawn frame (bounded for hidden windows). */
  frame(): Promise<void>;
  now?(): number;
}

async function within(frames: number, ctx: WalkthroughContext, done: () => boolean): Promise<boolean> {
  for (let i = 0; i <= frames; i++) {
    if (done()) return true;
    await ctx.frame();
  }
  return done();
}

export async function prepareSidebarPanel(args: Record<string, unknown>, ctx: WalkthroughContext): Promise<Json> {
  onlyArgs(args, "prepare-sidebar-panel", ["panel"]);
  const panel = args.panel;
  if (!isPanelKey(panel)) throw new AgentError("args.panel must be a sidebar panel key");
  window.dispatchEvent(new CustomEvent(AGENT_OPEN_PANEL_EVENT, { detail: { panel } }));
  const shown = () => {
    const element = document.querySelector(`[data-framewell-panel="${panel}"]`);
    return element !== null && shownAndLive(element, element.getBoundingClientRect());
  };
  if (!(await within(CHANGE_FRAMES, ctx, shown))) throw new AgentError(`sidebar panel ${panel} did not open`);
  return { panel, open: true };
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
  onlyArgs(args, command, ["controlId", "targetPoint", "captureLogicalWidth", "captureLogicalHeight"]);
  const id = args.controlId;
  if (typeof id !== "string" || !CONTROL_ID.test(id) || id.length > 64) throw new AgentError("args.controlId must be a stable semantic control ID");
  const point = pointerPosition(args);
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
  const pressedAtEpochMs = (ctx.now ?? Date.now)();
  try {
    const common = { bubbles: true, cancelable: true, composed: true, clientX: point.x, clientY: point.y, button: 0 };
    const pointer = typeof PointerEvent === "function" ? PointerEvent : MouseEvent;
    element.dispatchEvent(new pointer("pointerdown", { ...common, buttons: 1, pointerId: 1, pointerType: "mouse", isPrimary: true } as PointerEventInit));
    element.dispatchEvent(new MouseEvent("mousedown", { ...common, buttons: 1 }));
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
  return { controlId: id, point: { x: Math.round(point.x), y: Math.round(point.y) }, pressedAtEpochMs, changed: true, units: "css-px" };
}
