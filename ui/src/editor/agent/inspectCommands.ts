// Read-only geometry of one panel's controls ("inspect-…-layout"): rounded CSS-pixel boxes of the
// controls that are live, shown and hit by a pointer at their centre, read from the panel's stable
// control attribute; the selected zoom's focus clusters, and the recording's clicks and key events
// placed on the preview for tutorials and demonstrations.
import type { Json } from "../document/savedState";
import type { ZoomSamples } from "./documentCommands";
import { AgentError, checkBoolean, checkNumber, onlyArgs } from "./patchValidation";
import { askedIds, disabledOf, shownAndLive } from "./uiControls";

/** Each layout command and the attribute its panel's controls carry. */
export const LAYOUT_INSPECTORS: Readonly<Record<string, string>> = {
  "inspect-cursor-sidebar-layout": "data-framewell-cursor-control",
  "inspect-annotation-sidebar-layout": "data-framewell-annotation-control",
  "inspect-editor-overview-layout": "data-framewell-overview-control",
  "inspect-settings-sidebar-layout": "data-framewell-settings-control",
  "inspect-scene-sidebar-layout": "data-framewell-scene-control",
  "inspect-model-3d-sidebar-layout": "data-framewell-model-3d-control",
  "inspect-zoom-sidebar-layout": "data-framewell-zoom-control",
};

export const isLayoutInspector = (command: string): boolean => Object.hasOwn(LAYOUT_INSPECTORS, command);

export const roundedBox = (r: DOMRect) => ({ x: Math.round(r.left), y: Math.round(r.top), width: Math.round(r.width), height: Math.round(r.height) });

export function inspectLayout(command: string, args: Record<string, unknown>): Json {
  onlyArgs(args, command, ["controlIds", "includeDiagnostics"]);
  const attribute = LAYOUT_INSPECTORS[command];
  const asked = askedIds(args.controlIds);
  const diagnose = args.includeDiagnostics === undefined ? false : checkBoolean(args.includeDiagnostics, "args.includeDiagnostics");
  const controls: Json[] = [];
  const hidden: string[] = [];
  for (const element of document.querySelectorAll(`[${attribute}]`)) {
    const id = element.getAttribute(attribute) ?? "";
    if (!id || (asked && !asked.includes(id))) continue;
    const r = element.getBoundingClientRect();
    if (!shownAndLive(element, r)) {
      hidden.push(id);
      continue;
    }
    const value = element instanceof HTMLInputElement || element instanceof HTMLSelectElement ? element.value : null;
    controls.push({
      controlId: id, rect: roundedBox(r), enabled: !disabledOf(element) && element.getAttribute("aria-disabled") !== "true",
      tagName: element.tagName.toLowerCase(), role: element.getAttribute("role"), value,
    });
  }
  const found = new Set(controls.map((c) => (c as { controlId: string }).controlId));
  return {
    readOnly: true, units: "css-px", viewport: { width: window.innerWidth, height: window.innerHeight }, controls,
    missing: asked ? asked.filter((id) => !found.has(id)) : [], ...(diagnose ? { notLive: hidden } : null),
  };
}

const centre = (r: DOMRect) => ({ x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) });

/** The selected zoom's focus clusters: each candidate's point on the focus surface and its live position button. */
export function inspectFocusClusters(args: Record<string, unknown>): Json {
  onlyArgs(args, "inspect-zoom-focus-clusters", ["includeDiagnostics"]);
  if (args.includeDiagnostics !== undefined) checkBoolean(args.includeDiagnostics, "args.includeDiagnostics");
  const selected = document.querySelector("[data-framewell-zoom-selected]");
  const surface = selected?.querySelector("[data-framewell-focus-surface]");
  if (!selected || !surface) throw new AgentError("no zoom is selected in the Zoom panel");
  const area = surface.getBoundingClientRect();
  const clusters: Json[] = [];
  for (const candidate of surface.querySelectorAll("[data-framewell-focus-candidate]")) {
    const index = Number(candidate.getAttribute("data-framewell-focus-candidate"));
    const point = centre(candidate.getBoundingClientRect());
    const button = selected.querySelector(`[data-framewell-zoom-control="focus.position-${index + 1}"]`);
    const box = button?.getBoundingClientRect();
    const live = !!button && !!box && shownAndLive(button, box);
    clusters.push({
      index, point, normalized: area.width > 0 ? { x: Math.round(((point.x - area.left) / area.width) * 1000) / 1000, y: Math.round(((point.y - area.top) / area.height) * 1000) / 1000 } : null,
      controlId: button ? `focus.position-${index + 1}` : null, rect: live && box ? roundedBox(box) : null, live,
      selected: button?.getAttribute("aria-pressed") === "true",
    });
  }
  return {
    readOnly: true, units: "css-px", viewport: { width: window.innerWidth, height: window.innerHeight }, zoomId: Number(selected.getAttribute("data-framewell-zoom-selected")),
    surface: shownAndLive(surface, area) ? roundedBox(area) : null, clusters,
  };
}

export interface DemoSources {
  samples(): ZoomSamples | null;
  fps: number;
  zooms: readonly { id: number; from: number; durationInFrames: number }[];
}

const MAX_EVENTS = 2000;

function eventWindow(command: string, args: Record<string, unknown>, extra: string[]) {
  onlyArgs(args, command, ["fromMs", "toMs", "limit", ...extra]);
  const fromMs = args.fromMs === undefined ? 0 : checkNumber(args.fromMs, "args.fromMs", { min: 0 });
  const toMs = args.toMs === undefined ? Infinity : checkNumber(args.toMs, "args.toMs", { min: fromMs });
  const limit = args.limit === undefined ? 500 : checkNumber(args.limit, "args.limit", { min: 1, max: MAX_EVENTS, integer: true });
  return { fromMs, toMs, limit };
}

/** A recording point on the preview's video container, in CSS pixels (null when it is not shown). */
function onPreview(x: number, y: number, width: number | null, height: number | null): { x: number; y: number } | null {
  const container = document.querySelector("[data-framewell-player-container]");
  if (!container || !width || !height) return null;
  const r = container.getBoundingClientRect();
  if (r.width <= 0 || r.height <= 0) return null;
  return { x: Math.round(r.left + (x / width) * r.width), y: Math.round(r.top + (y / height) * r.height) };
}

function loaded(sources: DemoSources): ZoomSamples {
  const samples = sources.samples();
  if (!samples || (samples.positions.length === 0 && samples.keys.length === 0)) throw new AgentError("the open project has no loaded cursor or interaction data");
  return samples;
}

/** The recording's clicks as demonstration markers: time, frame, recording point and where the preview shows it. */
export function inspectCursorDemoMarkers(args: Record<string, unknown>, sources: DemoSources): Json {
  const { fromMs, toMs, limit } = eventWindow("inspect-cursor-demo-markers", args, []);
  const samples = loaded(sources);
  const downs = samples.clicks.filter((c) => c.eventType === "mouseDown" && c.timestamp >= fromMs && c.timestamp <= toMs);
  const markers = downs.slice(0, limit).map((c, index) => {
    const up = samples.clicks.find((u) => u.eventType === "mouseUp" && u.timestamp >= c.timestamp);
    return {
      index, timeMs: c.timestamp, frame: Math.round((c.timestamp / 1000) * sources.fps), x: c.x, y: c.y,
      heldMs: up ? up.timestamp - c.timestamp : null, preview: onPreview(c.x, c.y, samples.width, samples.height),
    };
  });
  return {
    readOnly: true, units: "css-px", recording: { width: samples.width, height: samples.height }, fps: sources.fps,
    markerCount: downs.length, truncated: downs.length > markers.length, markers,
  };
}

/** What a zoom tutorial is made from: the recording's key events and clicks, and the zooms they produced. */
export function inspectZoomTutorialFixture(args: Record<string, unknown>, sources: DemoSources): Json {
  const { fromMs, toMs, limit } = eventWindow("inspect-zoom-tutorial-fixture", args, []);
  const samples = loaded(sources);
  const keys = samples.keys.filter((k) => k.timestamp >= fromMs && k.timestamp <= toMs);
  const clicks = samples.clicks.filter((c) => c.eventType === "mouseDown" && c.timestamp >= fromMs && c.timestamp <= toMs);
  const frame = (ms: number) => Math.round((ms / 1000) * sources.fps);
  return {
    readOnly: true, recording: { width: samples.width, height: samples.height, pointerSamples: samples.positions.length }, fps: sources.fps,
    keyEventCount: keys.length, clickCount: clicks.length,
    keyEvents: keys.slice(0, limit).map((k) => ({ timeMs: k.timestamp, frame: frame(k.timestamp), eventType: k.eventType ?? null, keyCode: k.keyCode ?? null, keyChar: k.keyChar ?? null })),
    clicks: clicks.slice(0, limit).map((c) => ({ timeMs: c.timestamp, frame: frame(c.timestamp), x: c.x, y: c.y })),
    zooms: sources.zooms.map((z) => ({ id: z.id, from: z.from, durationInFrames: z.durationInFrames })),
    truncated: keys.length > limit || clicks.length > limit,
  };
}
