// Agent requests to the sidebar's panels: window events that open a panel and scroll one of its
// controls into view (at a share of the panel's height), open its advanced section or a select.
// The receiving sidebar checks every detail with the same readers the commands use and ignores a
// malformed one.
import { useEffect, useRef } from "react";
import type { PanelKey } from "./panelKeys";

/** Each request event, the panel it opens and the attribute its controls carry. */
export const PANEL_REQUESTS = {
  "framewell:agent-cursor-sidebar-request": { panel: "cursor", attribute: "data-framewell-cursor-control" },
  "framewell:agent-zoom-sidebar-request": { panel: "zoom", attribute: "data-framewell-zoom-control" },
  "framewell:agent-scene-sidebar-request": { panel: "scene3d", attribute: "data-framewell-scene-control" },
  "framewell:agent-annotation-sidebar-request": { panel: "annotate", attribute: "data-framewell-annotation-control" },
  "framewell:agent-annotation-select-request": { panel: "annotate", attribute: "data-framewell-annotation-control" },
  "framewell:agent-model-3d-sidebar-request": { panel: "object3d", attribute: "data-framewell-model-3d-control" },
  "framewell:agent-settings-sidebar-request": { panel: "settings", attribute: "data-framewell-settings-control" },
} as const satisfies Record<string, { panel: PanelKey; attribute: string }>;

export type PanelRequestEvent = keyof typeof PANEL_REQUESTS;

export const REVEAL_RATIO = { min: 0.2, max: 0.8, default: 0.5 } as const;
const REVEAL_ID = /^[a-z][a-z0-9.-]{0,95}$/;
const ANNOTATE_ID_MAX = 64;

/** Where the Cursor panel's views begin: the control each view scrolls to. */
export const CURSOR_VIEWS: Readonly<Record<string, string>> = {
  style: "toggle.visible", motion: "slider.smoothing", idle: "toggle.idle-hide-enabled", tilt: "toggle.tilt-enabled", click: "toggle.click-animation-enabled",
};

/** The selects of the 3D scene panel an agent may open. */
export const SCENE_SELECTS = ["screen-glow.color-source", "menu-bar.theme"] as const;

export interface PanelRequest {
  revealControlId?: string;
  revealRatio?: number;
  advancedOpen?: boolean;
  selectControlId?: string;
  selectOpen?: boolean;
  view?: string;
}

class RequestError extends Error {}

function revealRatioOf(value: unknown, event: PanelRequestEvent): number | undefined {
  if (value === undefined) return undefined;
  const ok = typeof value === "number" && Number.isFinite(value) && value >= REVEAL_RATIO.min && value <= REVEAL_RATIO.max;
  if (ok) return value;
  if (event === "framewell:agent-settings-sidebar-request") throw new RequestError("Settings reveal ratio must be between 0.2 and 0.8");
  throw new RequestError("revealRatio must be between 0.2 and 0.8");
}

function revealIdOf(value: unknown, event: PanelRequestEvent): string | undefined {
  if (value === undefined) return undefined;
  const annotate = event === "framewell:agent-annotation-sidebar-request" || event === "framewell:agent-annotation-select-request";
  const ok = typeof value === "string" && REVEAL_ID.test(value) && (!annotate || value.length <= ANNOTATE_ID_MAX);
  if (ok) return value;
  throw new RequestError(annotate ? "Annotate reveal target must be a stable semantic control ID" : "revealControlId must be a stable semantic control ID");
}

function booleanOf(value: unknown, name: string): boolean | undefined {
  if (value === undefined || typeof value === "boolean") return value;
  throw new RequestError(`${name} must be a boolean`);
}

/** Checks a request's detail; throws the rule it breaks (the message commands answer with). */
export function checkPanelRequest(event: PanelRequestEvent, detail: unknown): PanelRequest {
  if (detail === null || detail === undefined) detail = {};
  if (typeof detail !== "object" || Array.isArray(detail)) throw new RequestError("a panel request's detail must be an object");
  const d = detail as Record<string, unknown>;
  const request: PanelRequest = { revealControlId: revealIdOf(d.revealControlId, event), revealRatio: revealRatioOf(d.revealRatio, event) };
  if (event === "framewell:agent-annotation-select-request" && request.revealControlId === undefined) {
    throw new RequestError("Annotate reveal target must be a stable semantic control ID");
  }
  if (event === "framewell:agent-zoom-sidebar-request") request.advancedOpen = booleanOf(d.advancedOpen, "advancedOpen");
  if (event === "framewell:agent-cursor-sidebar-request" && d.view !== undefined) {
    if (typeof d.view !== "string" || !Object.hasOwn(CURSOR_VIEWS, d.view)) throw new RequestError(`view must be one of ${Object.keys(CURSOR_VIEWS).join(", ")}`);
    request.view = d.view;
  }
  if (event === "framewell:agent-scene-sidebar-request") {
    if (d.view !== undefined) {
      if (typeof d.view !== "string" || !REVEAL_ID.test(d.view)) throw new RequestError("view must name a section of the 3D scene panel");
      request.view = d.view;
    }
    if (d.selectControlId !== undefined || d.selectOpen !== undefined) {
      if (!SCENE_SELECTS.includes(d.selectControlId as (typeof SCENE_SELECTS)[number])) throw new RequestError(`selectControlId must be one of ${SCENE_SELECTS.join(", ")}`);
      const open = booleanOf(d.selectOpen, "selectOpen");
      if (open === undefined) throw new RequestError("selectOpen must be given with selectControlId");
      request.selectControlId = d.selectControlId as string;
      request.selectOpen = open;
    }
  }
  return request;
}

/** The detail as checked, or null for a malformed one. */
export function readPanelRequest(event: PanelRequestEvent, detail: unknown): PanelRequest | null {
  try {
    return checkPanelRequest(event, detail);
  } catch (error) {
    if (error instanceof RequestError) return null;
    throw error;
  }
}

/** Sends a request after checking it; a malformed one is refused with its rule instead. */
export function sendPanelRequest(event: PanelRequestEvent, detail: PanelRequest): PanelRequest {
  const checked = checkPanelRequest(event, detail);
  window.dispatchEvent(new CustomEvent(event, { detail: checked }));
  return checked;
}

/** The control of an open panel the request names (a cursor view names its first control). */
export function requestedControl(event: PanelRequestEvent, request: PanelRequest, root: ParentNode = document): Element | null {
  const id = request.revealControlId ?? (request.view && event === "framewell:agent-cursor-sidebar-request" ? CURSOR_VIEWS[request.view] : undefined);
  if (!id) return null;
  const { attribute } = PANEL_REQUESTS[event];
  return [...root.querySelectorAll(`[${attribute}]`)].find((e) => e.getAttribute(attribute) === id) ?? null;
}

/** Scrolls `host` so that the control's centre sits at `ratio` of the host's visible height. */
export function revealInHost(host: Element, control: Element, ratio: number = REVEAL_RATIO.default): void {
  const box = host.getBoundingClientRect();
  const target = control.getBoundingClientRect();
  const centre = target.top + target.height / 2 - box.top;
  const want = box.height * ratio;
  const max = Math.max(0, host.scrollHeight - host.clientHeight);
  host.scrollTop = Math.min(max, Math.max(0, host.scrollTop + centre - want));
}

/** Listens to every panel request; `handle` gets the checked ones. */
export function usePanelRequests(handle: (event: PanelRequestEvent, request: PanelRequest) => void): void {
  const latest = useRef(handle);
  latest.current = handle;
  useEffect(() => {
    const listeners = (Object.keys(PANEL_REQUESTS) as PanelRequestEvent[]).map((name) => {
      const listener = (e: Event) => {
        const request = readPanelRequest(name, (e as CustomEvent<unknown>).detail);
        if (request) latest.current(name, request);
      };
      window.addEventListener(name, listener);
      return () => window.removeEventListener(name, listener);
    });
    return () => listeners.forEach((remove) => remove());
  }, []);
}
