// Read-only geometry of one panel's controls ("inspect-…-layout"): rounded CSS-pixel boxes of the
// controls that are live, shown and hit by a pointer at their centre, read from the panel's stable
// control attribute.
import type { Json } from "../document/savedState";
import { checkBoolean, onlyArgs } from "./patchValidation";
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

const roundedBox = (r: DOMRect) => ({ x: Math.round(r.left), y: Math.round(r.top), width: Math.round(r.width), height: Math.round(r.height) });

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
