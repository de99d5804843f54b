// The editor's generic control inventory and activation ("ui-snapshot", "ui-activate") over the
// stable control ids its panels carry, on the shared control module with the editor's own scope.
import type { Json } from "../document/savedState";
import { activateControl, askedIds as askedIn, snapshotControls, type ControlScope } from "../../agentBridge/controls";
import { checkBoolean, onlyArgs } from "./patchValidation";

export { disabledOf, shownAndLive, sliderTrack, transparent } from "../../agentBridge/controls";

export const EDITOR_SURFACE = "framewell.editor";
export const CONTROL_ID = /^[a-z][a-z0-9.-]{0,95}$/;

/** The attributes that mark addressable controls, in the order an element's id is read from. */
export const CONTROL_ATTRIBUTES = [
  "data-framewell-control", "data-framewell-overview-control", "data-framewell-settings-control", "data-framewell-cursor-control",
  "data-framewell-zoom-control", "data-framewell-annotation-control", "data-framewell-scene-control", "data-framewell-model-3d-control",
  "data-framewell-sidebar-panel",
] as const;

const EDITOR_SCOPE: ControlScope = { surface: EDITOR_SURFACE, noun: "editor control", attributes: CONTROL_ATTRIBUTES, idPattern: CONTROL_ID };

export const askedIds = (value: unknown): string[] | null => askedIn(EDITOR_SCOPE, value);

export function uiSnapshot(args: Record<string, unknown>, windowLabel: string): Json {
  onlyArgs(args, "ui-snapshot", ["controlIds", "includeDiagnostics"]);
  askedIds(args.controlIds);
  const diagnose = args.includeDiagnostics === undefined ? false : checkBoolean(args.includeDiagnostics, "args.includeDiagnostics");
  return snapshotControls(EDITOR_SCOPE, args, windowLabel, diagnose) as Json;
}

export async function uiActivate(args: Record<string, unknown>, windowLabel: string): Promise<Json> {
  onlyArgs(args, "ui-activate", ["controlId", "atEpochMs"]);
  return (await activateControl(EDITOR_SCOPE, args, windowLabel)) as Json;
}
