// The control inventory ("ui-snapshot") and activation ("ui-activate") over the stable control ids
// a page's elements carry: what is on screen and live, and pressing one control as a pointer would.
// A scope says which attributes mark controls, which ids are valid and how messages name them.
type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

export interface ControlScope {
  surface: string;
  /** How messages name one control ("widget control"). */
  noun: string;
  /** Attributes that mark controls, in the order an element's id is read from. */
  attributes: readonly string[];
  idPattern: RegExp;
}

/** The attributes of the application's small windows. */
export const PAGE_CONTROL_ATTRIBUTES = ["data-framewell-control", "data-framewell-overview-control", "data-framewell-settings-control"] as const;
export const PAGE_CONTROL_ID = /^[a-z][a-z0-9.-]{0,63}$/;

export const pageScope = (surface: string, noun: string): ControlScope => ({
  surface, noun, attributes: PAGE_CONTROL_ATTRIBUTES, idPattern: PAGE_CONTROL_ID,
});

/** Opacity 0 (an empty value, as a document without layout gives, counts as opaque). */
export const transparent = (style: CSSStyleDeclaration) => style.opacity !== "" && Number(style.opacity) === 0;

const selectorOf = (scope: ControlScope) => scope.attributes.map((a) => `[${a}]`).join(", ");
const round3 = (v: number) => Math.round(v * 1000) / 1000;
const rectOf = (r: DOMRect) => ({ x: round3(r.left), y: round3(r.top), width: round3(r.width), height: round3(r.height) });

function controlId(scope: ControlScope, element: Element): string {
  for (const attribute of scope.attributes) {
    const value = element.getAttribute(attribute);
    if (value) return value;
  }
  return "";
}

export const disabledOf = (element: Element) =>
  (element instanceof HTMLButtonElement || element instanceof HTMLInputElement || element instanceof HTMLSelectElement || element instanceof HTMLTextAreaElement) && element.disabled;

function ancestorHides(element: Element): boolean {
  for (let at = element.parentElement; at; at = at.parentElement) {
    const style = getComputedStyle(at);
    if (style.display === "none" || style.visibility === "hidden" || transparent(style) || at.getAttribute("aria-hidden") === "true") return true;
  }
  return false;
}

function isLive(element: Element, r: DOMRect): boolean {
  const x = r.left + r.width / 2;
  const y = r.top + r.height / 2;
  if (x < -0.5 || y < -0.5 || x > window.innerWidth + 0.5 || y > window.innerHeight + 0.5) return false;
  if (typeof document.elementFromPoint !== "function") return true;
  const hit = document.elementFromPoint(x, y);
  return hit !== null && (hit === element || element.contains(hit));
}

/** Shown (it and its ancestors), not empty, and hit by a pointer at its centre. */
export function shownAndLive(element: Element, r: DOMRect): boolean {
  const style = getComputedStyle(element);
  const visible = r.width > 0 && r.height > 0 && style.display !== "none" && style.visibility !== "hidden" && !transparent(style) && element.getAttribute("aria-hidden") !== "true";
  return visible && !ancestorHides(element) && isLive(element, r);
}

/** The stretch a range input's thumb centre travels: inset by the thumb's radius, a 6 px band. */
export function sliderTrack(r: DOMRect): { x: number; y: number; width: number; height: number } {
  const radius = Math.min(r.width / 2, r.height / 2);
  const h = Math.min(6, r.height);
  return { x: r.left + radius, y: r.top + (r.height - h) / 2, width: Math.max(1, r.width - 2 * radius), height: h };
}

function sliderOf(element: Element, r: DOMRect): Json | null {
  if (!(element instanceof HTMLInputElement) || element.type !== "range") return null;
  const track = sliderTrack(r);
  return {
    min: Number(element.min || 0), max: Number(element.max || 100), step: element.step === "any" ? "any" : Number(element.step || 1), value: Number(element.value),
    trackRect: { x: round3(track.x), y: round3(track.y), width: round3(track.width), height: round3(track.height) },
  };
}

/** The asked ids, or null for all; anything but a list of valid ids is refused. */
export function askedIds(scope: ControlScope, value: unknown): string[] | null {
  if (value === undefined || value === null) return null;
  if (!Array.isArray(value) || !value.every((v) => typeof v === "string" && scope.idPattern.test(v))) throw new Error(`args.controlIds must be stable ${scope.noun} IDs`);
  return value as string[];
}

export function snapshotControls(scope: ControlScope, args: Record<string, unknown>, windowLabel: string, diagnose: boolean): Json {
  const asked = askedIds(scope, args.controlIds);
  const controls: Record<string, Json> = {};
  const diagnostics: Record<string, Json> = {};
  for (const element of document.querySelectorAll(selectorOf(scope))) {
    const id = controlId(scope, element);
    if (!id || (asked && !asked.includes(id))) continue;
    const r = element.getBoundingClientRect();
    if (diagnose) {
      const style = getComputedStyle(element);
      diagnostics[id] = {
        rect: { x: r.left, y: r.top, width: r.width, height: r.height }, display: style.display, visibility: style.visibility,
        opacity: Number(style.opacity), ancestorHidden: ancestorHides(element), live: isLive(element, r),
      };
    }
    if (!shownAndLive(element, r)) continue;
    controls[id] = {
      id, rect: rectOf(r), tagName: element.tagName.toLowerCase(), role: element.getAttribute("role"), ariaLabel: element.getAttribute("aria-label"),
      disabled: disabledOf(element), slider: sliderOf(element, r),
    };
  }
  return {
    readOnly: true, units: "css-px", viewport: { width: window.innerWidth, height: window.innerHeight }, controls,
    missing: asked ? asked.filter((id) => !controls[id]) : [], ...(diagnose ? { diagnostics } : null), surface: scope.surface, windowLabel,
  };
}

const epochNow = () => performance.timeOrigin + performance.now();
const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

export async function activateControl(scope: ControlScope, args: Record<string, unknown>, windowLabel: string): Promise<Json> {
  const id = typeof args.controlId === "string" ? args.controlId.trim() : "";
  if (!id) throw new Error("args.controlId must name a control");
  const elements = [...document.querySelectorAll(selectorOf(scope))];
  const element = elements.find((e) => scope.attributes.some((a) => e.getAttribute(a) === id));
  if (!element) {
    const available = [...new Set(elements.map((e) => controlId(scope, e)).filter(Boolean))].sort();
    throw new Error(`no control '${id}' is on screen; available: ${available.length ? available.join(", ") : "none"}`);
  }
  if (disabledOf(element)) throw new Error(`control '${id}' is disabled`);
  const r = element.getBoundingClientRect();
  const at = typeof args.atEpochMs === "number" && Number.isFinite(args.atEpochMs) ? args.atEpochMs : null;
  if (at !== null) {
    const early = at - 24 - epochNow();
    if (early > 0) await new Promise((resolve) => setTimeout(resolve, early));
    while (epochNow() < at) await nextFrame();
  }
  const activatedAtEpochMs = epochNow();
  const x = r.left + r.width / 2;
  const y = r.top + r.height / 2;
  const common = { bubbles: true, cancelable: true, composed: true, clientX: x, clientY: y, button: 0 };
  const pointer = typeof PointerEvent === "function" ? PointerEvent : MouseEvent;
  element.dispatchEvent(new pointer("pointerdown", { ...common, buttons: 1, pointerId: 1, pointerType: "mouse", isPrimary: true } as PointerEventInit));
  element.dispatchEvent(new MouseEvent("mousedown", { ...common, buttons: 1 }));
  element.dispatchEvent(new pointer("pointerup", { ...common, buttons: 0, pointerId: 1, pointerType: "mouse", isPrimary: true } as PointerEventInit));
  element.dispatchEvent(new MouseEvent("mouseup", { ...common, buttons: 0 }));
  (element as HTMLElement).click();
  return { surface: scope.surface, windowLabel, controlId: id, activatedAtEpochMs, point: { x: round3(x), y: round3(y) }, units: "css-px" };
}
