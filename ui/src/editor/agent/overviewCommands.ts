// Walkthrough setters of the editor around the panels: "set-editor-settings" changes the Settings
// panel's page settings (player background, alignment guides) and, while the panel is open, waits
// until its controls show them; "set-editor-overview-selection" selects timeline items as a click
// would and waits until the timeline shows them selected; "set-editor-overview-layout-state"
// collapses or expands the timeline with its own toggle; "prepare-editor-overview" closes the open
// sidebar panel and menus with their own buttons and waits until the named overview controls are live.
import type { Json } from "../document/savedState";
import { useEditorSettings } from "../editorSettings";
import type { DocumentCommandContext } from "./documentCommands";
import { AgentError, checkBoolean, checkObject, onlyArgs } from "./patchValidation";
import { roundedBox } from "./inspectCommands";
import { askedIds, shownAndLive } from "./uiControls";
import { CHANGE_FRAMES, within } from "./walkthroughCommands";

const HEX = /^#[0-9a-f]{6}$/i;

export async function setEditorSettings(args: Record<string, unknown>, frame: () => Promise<void>): Promise<Json> {
  onlyArgs(args, "set-editor-settings", ["settings"]);
  const settings = checkObject(args.settings, "args.settings");
  onlyArgs(settings, "set-editor-settings", ["playerBackground", "showAlignmentGuides"]);
  if (Object.keys(settings).length === 0) throw new AgentError("args.settings must name playerBackground or showAlignmentGuides");
  const guides = settings.showAlignmentGuides === undefined ? undefined : checkBoolean(settings.showAlignmentGuides, "settings.showAlignmentGuides");
  const background = settings.playerBackground;
  if (background !== undefined && background !== null && !(typeof background === "string" && HEX.test(background))) {
    throw new AgentError("settings.playerBackground must be a six-digit hex colour such as #1A1A1A, or null for the editor colour");
  }
  const store = useEditorSettings.getState();
  if (background !== undefined) store.setPlayerBackground(background === null ? null : background.toLowerCase());
  if (guides !== undefined) store.setShowAlignmentGuides(guides);
  // With the Settings panel open, the change counts once its toggle shows it.
  const toggle = () => document.querySelector<HTMLInputElement>('[data-framewell-settings-control="toggle.alignment-guides"]');
  if (guides !== undefined && toggle() && !(await within(CHANGE_FRAMES, { frame }, () => toggle()?.checked === guides))) {
    throw new AgentError("settings control toggle.alignment-guides did not follow");
  }
  const state = useEditorSettings.getState();
  return { settings: { playerBackground: state.playerBackground, showAlignmentGuides: state.showAlignmentGuides } };
}

export async function setOverviewSelection(args: Record<string, unknown>, ctx: DocumentCommandContext): Promise<Json> {
  onlyArgs(args, "set-editor-overview-selection", ["overlayIds"]);
  const ids = args.overlayIds;
  if (!Array.isArray(ids) || !ids.every((id) => Number.isSafeInteger(id))) throw new AgentError("args.overlayIds must be a list of overlay ids");
  const doc = ctx.document();
  if (!doc) throw new AgentError("no project is open in this editor");
  const unique = [...new Set(ids as number[])];
  const missing = unique.find((id) => !doc.overlays.some((o) => o.id === id));
  if (missing !== undefined) throw new AgentError(`no overlay with id ${missing}`);
  ctx.change({ ...doc, selectedOverlayId: unique.length ? unique[unique.length - 1] : null, selectedOverlayIds: unique }, { asIs: true });
  // The timeline shows exactly these items selected.
  const shown = () => {
    const items = [...document.querySelectorAll("[data-timeline-item]")];
    if (items.length === 0) return true;
    const selected = items.filter((e) => e.getAttribute("data-selected") === "true").map((e) => Number(e.getAttribute("data-id")));
    return selected.length === unique.length && unique.every((id) => selected.includes(id));
  };
  if (!(await within(CHANGE_FRAMES, ctx, shown))) throw new AgentError(`the timeline did not show overlays ${unique.join(", ") || "none"} selected`);
  return { selectedOverlayIds: unique, selectedOverlayId: unique.length ? unique[unique.length - 1] : null };
}

export async function setOverviewLayout(args: Record<string, unknown>, frame: () => Promise<void>): Promise<Json> {
  onlyArgs(args, "set-editor-overview-layout-state", ["timelineCollapsed"]);
  const collapsed = checkBoolean(args.timelineCollapsed, "args.timelineCollapsed");
  const toggle = () => document.querySelector<HTMLButtonElement>('[data-framewell-overview-control="timeline.collapse"]');
  const button = toggle();
  if (!button || !shownAndLive(button, button.getBoundingClientRect())) throw new AgentError("overview control timeline.collapse is not on screen");
  const shows = () => toggle()?.getAttribute("aria-expanded") === String(!collapsed);
  const changed = !shows();
  if (changed) {
    if (button.disabled) throw new AgentError("overview control timeline.collapse is disabled");
    button.click();
    if (!(await within(CHANGE_FRAMES, { frame }, shows))) throw new AgentError(`overview control timeline.collapse did not ${collapsed ? "collapse" : "expand"} the timeline`);
  }
  return { timelineCollapsed: collapsed, changed };
}

/** The overview's menu buttons (aria-expanded while their menu shows). */
const OVERVIEW_MENUS = ["header.aspect-ratio"];

const overviewControl = (id: string) => [...document.querySelectorAll("[data-framewell-overview-control]")].find((e) => e.getAttribute("data-framewell-overview-control") === id) ?? null;

export async function prepareOverview(args: Record<string, unknown>, frame: () => Promise<void>): Promise<Json> {
  onlyArgs(args, "prepare-editor-overview", ["controlIds"]);
  const ids = askedIds(args.controlIds) ?? [];
  // The open panel closes with its rail button, an open menu with the button that opened it.
  const host = document.querySelector("[data-framewell-panel-host]");
  const closedPanel = host?.getAttribute("data-framewell-panel-host") ?? null;
  if (closedPanel) document.querySelector<HTMLElement>(`[data-framewell-rail="${closedPanel}"]`)?.click();
  const menus = OVERVIEW_MENUS.map(overviewControl).filter((e): e is HTMLElement => e instanceof HTMLElement && e.getAttribute("aria-expanded") === "true");
  for (const menu of menus) menu.click();
  const settled = () => (!closedPanel || !document.querySelector("[data-framewell-panel-host]"))
    && menus.every((m) => m.getAttribute("aria-expanded") !== "true")
    && ids.every((id) => {
      const control = overviewControl(id);
      return control !== null && shownAndLive(control, control.getBoundingClientRect());
    });
  if (!(await within(CHANGE_FRAMES, { frame }, settled))) {
    if (closedPanel && document.querySelector("[data-framewell-panel-host]")) throw new AgentError(`sidebar panel ${closedPanel} did not close`);
    const notLive = ids.filter((id) => {
      const control = overviewControl(id);
      return !control || !shownAndLive(control, control.getBoundingClientRect());
    });
    throw new AgentError(notLive.length ? `overview controls not live: ${notLive.join(", ")}` : "an overview menu did not close");
  }
  const controls = ids.map((id) => ({ controlId: id, rect: roundedBox(overviewControl(id)!.getBoundingClientRect()) }));
  return { closedPanel, closedMenus: menus.map((m) => m.getAttribute("data-framewell-overview-control")), controls, units: "css-px" };
}
