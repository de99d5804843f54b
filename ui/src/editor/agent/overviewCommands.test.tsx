// @vitest-environment jsdom
import { act, useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountTestRoot, type TestRoot } from "../../pages/pageTestRoot";
import { newDocument, type EditorDocument, type Overlay } from "../document/savedState";
import { useEditorSettings } from "../editorSettings";
import type { DocumentCommandContext } from "./documentCommands";
import { prepareOverview, setEditorSettings, setOverviewLayout, setOverviewSelection } from "./overviewCommands";

let page: TestRoot;
const frame = () => act(() => new Promise<void>((resolve) => setTimeout(resolve, 0)));

function Guides() {
  const on = useEditorSettings((s) => s.showAlignmentGuides);
  return <input type="checkbox" data-framewell-settings-control="toggle.alignment-guides" checked={on} readOnly />;
}

beforeEach(() => {
  page = mountTestRoot();
  useEditorSettings.setState({ playerBackground: null, showAlignmentGuides: true });
});
afterEach(() => {
  page.unmount();
  vi.restoreAllMocks();
});

describe("editor settings as the Settings panel shows them", () => {
  it("changes the page settings and waits for the open panel's toggle", async () => {
    page.render(<Guides />);
    const answer = await setEditorSettings({ settings: { showAlignmentGuides: false, playerBackground: "#2A2A2A" } }, frame);
    expect(answer).toEqual({ settings: { playerBackground: "#2a2a2a", showAlignmentGuides: false } });
    expect(page.container.querySelector("input")!.checked).toBe(false);
    expect((await setEditorSettings({ settings: { playerBackground: null } }, frame)).settings).toMatchObject({ playerBackground: null });
  });

  it.each<[unknown, string]>([
    [{}, "args.settings must be an object"],
    [{ settings: {} }, "args.settings must name playerBackground or showAlignmentGuides"],
    [{ settings: { showAlignmentGuides: "no" } }, "settings.showAlignmentGuides must be a boolean"],
    [{ settings: { playerBackground: "red" } }, "settings.playerBackground must be a six-digit hex colour"],
    [{ settings: { theme: "dark" } }, "unknown argument theme for set-editor-settings"],
  ])("refuses %j and changes nothing", async (args, message) => {
    await expect(setEditorSettings(args as Record<string, unknown>, frame)).rejects.toThrow(message);
    expect(useEditorSettings.getState()).toMatchObject({ playerBackground: null, showAlignmentGuides: true });
  });
});

describe("the overview's selection", () => {
  const items: Overlay[] = [0, 1, 2].map((id) => ({ id, type: "shape", from: 0, durationInFrames: 30, row: id }) as Overlay);
  let doc: EditorDocument;
  /** A timeline that marks the selected items, or one that never draws the change. */
  const ctx = (draws = true): DocumentCommandContext => ({
    document: () => doc, frame,
    change: (next: EditorDocument) => {
      doc = next;
      if (!draws) return;
      for (const e of document.querySelectorAll("[data-timeline-item]")) {
        if (next.selectedOverlayIds.includes(Number(e.getAttribute("data-id")))) e.setAttribute("data-selected", "true");
        else e.removeAttribute("data-selected");
      }
    },
  }) as unknown as DocumentCommandContext;
  beforeEach(() => {
    doc = { ...newDocument(), overlays: items };
    page.container.innerHTML = items.map((o) => `<div data-timeline-item="" data-id="${o.id}"></div>`).join("");
  });

  it("selects the items and waits until the timeline shows them", async () => {
    expect(await setOverviewSelection({ overlayIds: [2, 0, 2] }, ctx())).toEqual({ selectedOverlayIds: [2, 0], selectedOverlayId: 0 });
    expect([doc.selectedOverlayId, doc.selectedOverlayIds]).toEqual([0, [2, 0]]);
    expect(await setOverviewSelection({ overlayIds: [] }, ctx())).toEqual({ selectedOverlayIds: [], selectedOverlayId: null });
  });

  it.each<[Record<string, unknown>, boolean, string]>([
    [{ overlayIds: [7] }, true, "no overlay with id 7"],
    [{ overlayIds: "1" }, true, "args.overlayIds must be a list of overlay ids"],
    [{ overlayIds: [1] }, false, "the timeline did not show overlays 1 selected"],
  ])("refuses %j", async (args, draws, message) => {
    await expect(setOverviewSelection(args, ctx(draws))).rejects.toThrow(message);
  });
});

describe("the overview's layout", () => {
  /** The timeline's toggle, or one whose press changes nothing. */
  function Toggle({ works = true }: { works?: boolean }) {
    const [collapsed, setCollapsed] = useState(false);
    return <button type="button" aria-expanded={!collapsed} data-framewell-overview-control="timeline.collapse" onClick={() => works && setCollapsed(!collapsed)}>t</button>;
  }
  beforeEach(() => {
    document.elementFromPoint = () => page.container.querySelector("button");
    Object.defineProperty(window, "innerWidth", { value: 1400, configurable: true });
    Object.defineProperty(window, "innerHeight", { value: 900, configurable: true });
  });
  const box = () => vi.spyOn(Element.prototype, "getBoundingClientRect").mockReturnValue(new DOMRect(10, 10, 40, 20));

  it("collapses and expands the timeline with its toggle, and leaves it when it already shows the state", async () => {
    page.render(<Toggle />);
    box();
    expect(await setOverviewLayout({ timelineCollapsed: true }, frame)).toEqual({ timelineCollapsed: true, changed: true });
    expect(page.container.querySelector("button")!.getAttribute("aria-expanded")).toBe("false");
    expect(await setOverviewLayout({ timelineCollapsed: true }, frame)).toEqual({ timelineCollapsed: true, changed: false });
    expect(await setOverviewLayout({ timelineCollapsed: false }, frame)).toEqual({ timelineCollapsed: false, changed: true });
  });

  it.each<[Record<string, unknown>, boolean, string]>([
    [{ timelineCollapsed: true }, false, "overview control timeline.collapse did not collapse the timeline"],
    [{ timelineCollapsed: "yes" }, true, "args.timelineCollapsed must be a boolean"],
    [{ timelineCollapsed: true, height: 200 }, true, "unknown argument height for set-editor-overview-layout-state"],
  ])("refuses %j", async (args, works, message) => {
    page.render(<Toggle works={works} />);
    box();
    await expect(setOverviewLayout(args, frame)).rejects.toThrow(message);
  });
});

describe("preparing the overview", () => {
  /** An open panel with its rail button, the aspect menu open, and two overview controls. */
  function Editor({ railCloses = true }: { railCloses?: boolean }) {
    const [panel, setPanel] = useState<string | null>("zoom");
    const [menu, setMenu] = useState(true);
    return (
      <div>
        <button type="button" data-framewell-overview-control="header.aspect-ratio" aria-expanded={menu} onClick={() => setMenu(!menu)}>Aspect</button>
        {menu && <div role="menu">16:9</div>}
        <button type="button" data-framewell-overview-control="timeline.playback">Play</button>
        {panel && <div data-framewell-panel-host={panel}>panel</div>}
        <button type="button" data-framewell-rail="zoom" onClick={() => railCloses && setPanel(panel ? null : "zoom")}>Zoom</button>
      </div>
    );
  }
  beforeEach(() => {
    vi.spyOn(Element.prototype, "getBoundingClientRect").mockReturnValue(new DOMRect(10, 10, 40, 20));
    document.elementFromPoint = () => page.container.querySelector('[data-framewell-overview-control="timeline.playback"]');
    Object.defineProperty(window, "innerWidth", { value: 1400, configurable: true });
    Object.defineProperty(window, "innerHeight", { value: 900, configurable: true });
  });

  it("closes the open panel and menu with their own buttons and answers the live controls", async () => {
    page.render(<Editor />);
    const answer = await prepareOverview({ controlIds: ["timeline.playback"] }, frame);
    expect(answer).toEqual({
      closedPanel: "zoom", closedMenus: ["header.aspect-ratio"], controls: [{ controlId: "timeline.playback", rect: { x: 10, y: 10, width: 40, height: 20 } }], units: "css-px",
    });
    expect(page.container.querySelector("[data-framewell-panel-host]")).toBeNull();
    expect(page.container.querySelector('[role="menu"]')).toBeNull();
  });

  it.each<[Record<string, unknown>, boolean, string]>([
    [{}, false, "sidebar panel zoom did not close"],
    [{ controlIds: ["header.aspect-ratio"] }, true, "overview controls not live: header.aspect-ratio"],
    [{ controlIds: ["Play"] }, true, "args.controlIds must be stable editor control IDs"],
  ])("refuses %j", async (args, railCloses, message) => {
    page.render(<Editor railCloses={railCloses} />);
    await expect(prepareOverview(args, frame)).rejects.toThrow(message);
  });
});
