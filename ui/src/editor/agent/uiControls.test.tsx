// @vitest-environment jsdom
import { act, useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountTestRoot, type TestRoot } from "../../pages/pageTestRoot";
import { installFakeCore, type FakeCore } from "../../testing/fakeCore";
import { newDocument, type EditorDocument, type Overlay } from "../document/savedState";
import { Sidebar } from "../panels/SidePanels";
import type { PanelKey } from "../panels/panelKeys";
import { CONTROL_ATTRIBUTES, CONTROL_ID, uiActivate, uiSnapshot } from "./uiControls";

let page: TestRoot;
let core: FakeCore;
let current: EditorDocument;

const video: Overlay = { id: 0, type: "video", from: 0, durationInFrames: 600, row: 0, speed: 1, mediaSrcDuration: 10, segments: [{ startFrame: 0, endFrame: 600, speed: 1 }] };
const zoom: Overlay = { id: 1, type: "zoom", from: 0, durationInFrames: 200, row: -1, zoomScale: 2 };

function Harness({ open }: { open: PanelKey }) {
  const [doc, setDoc] = useState<EditorDocument>({ ...newDocument(), overlays: [video, zoom] });
  current = doc;
  const edit = (run: (d: EditorDocument) => EditorDocument) => {
    current = run(current);
    setDoc(current);
  };
  return <Sidebar doc={doc} edit={edit} open={open} setOpen={() => {}} />;
}

// jsdom lays nothing out: every control gets a 40 x 20 box in a column, and the point test finds it.
function layOut() {
  const boxes = new Map<Element, DOMRect>();
  vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
    if (!boxes.has(this)) boxes.set(this, new DOMRect(10, 10 + boxes.size * 24, 40, 20));
    return boxes.get(this)!;
  });
  document.elementFromPoint = (x: number, y: number) => [...boxes].find(([, r]) => x >= r.left && x <= r.right && y >= r.top && y <= r.bottom)?.[0] ?? null;
}

beforeEach(() => {
  core = installFakeCore("editor-5");
  page = mountTestRoot();
  Object.defineProperty(window, "innerHeight", { value: 100000, configurable: true });
});
afterEach(() => {
  page.unmount();
  core.uninstall();
  vi.restoreAllMocks();
});

const ids = () => [...page.container.querySelectorAll(CONTROL_ATTRIBUTES.map((a) => `[${a}]`).join(", "))]
  .flatMap((e) => CONTROL_ATTRIBUTES.map((a) => e.getAttribute(a)).filter((v): v is string => v !== null));

describe("the editor's control inventory", () => {
  it.each(["zoom", "cursor"] as const)("gives every control of the %s panel a stable, unique id", (panel) => {
    page.render(<Harness open={panel} />);
    const found = ids();
    expect(found.length).toBeGreaterThan(10);
    for (const id of found) {
      expect(id).toMatch(CONTROL_ID);
      expect(id.length).toBeLessThanOrEqual(64);
    }
    expect(new Set(found).size).toBe(found.length);
    expect(found).toEqual(expect.arrayContaining(["nav.cursor", "nav.zoom"]));
  });

  it("lists live controls, reports missing ones, and refuses ids that are not stable", () => {
    page.render(<Harness open="zoom" />);
    layOut();
    const snapshot = uiSnapshot({ controlIds: ["slider.zoom-scale", "actions.redo", "slider.nowhere"] }, "editor-5");
    expect(snapshot).toMatchObject({ readOnly: true, units: "css-px", surface: "framewell.editor", windowLabel: "editor-5", missing: ["slider.nowhere"] });
    const controls = snapshot.controls as Record<string, { tagName: string; slider: { min: number; max: number } | null }>;
    expect(Object.keys(controls).sort()).toEqual(["actions.redo", "slider.zoom-scale"]);
    expect(controls["slider.zoom-scale"]).toMatchObject({ tagName: "input", slider: { min: 1.1, max: 5 } });
    expect(controls["actions.redo"].slider).toBeNull();
    expect(() => uiSnapshot({ controlIds: ["Slider.Zoom"] }, "editor-5")).toThrow("args.controlIds must be stable editor control IDs");
  });

  it("presses a control as a pointer would, and names the ones on screen when it is missing", async () => {
    page.render(<Harness open="zoom" />);
    layOut();
    const events: string[] = [];
    const redo = page.container.querySelector('[data-framewell-zoom-control="transition.instant"]')!;
    for (const type of ["pointerdown", "mousedown", "pointerup", "mouseup", "click"]) redo.addEventListener(type, () => events.push(type));
    const answer = await act(() => uiActivate({ controlId: "transition.instant" }, "editor-5"));
    expect(answer).toMatchObject({ surface: "framewell.editor", controlId: "transition.instant", units: "css-px" });
    expect(events).toEqual(["pointerdown", "mousedown", "pointerup", "mouseup", "click"]);
    expect(current.zoomTransitionStyle).toBe("instant");
    await expect(uiActivate({ controlId: "nothing.here" }, "editor-5")).rejects.toThrow(/^no control 'nothing.here' is on screen; available: actions\.redo, .*nav\.zoom/);
    await expect(uiActivate({ controlId: " " }, "editor-5")).rejects.toThrow("args.controlId must name a control");
  });
});
