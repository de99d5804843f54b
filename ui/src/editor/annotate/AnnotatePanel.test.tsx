// @vitest-environment jsdom
import { act, useState } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { mountTestRoot, type TestRoot } from "../../pages/pageTestRoot";
import { installFakeCore, type FakeCore } from "../../testing/fakeCore";
import { commitOnInteraction, DocumentHistory } from "../document/history";
import { newDocument, type EditorDocument, type Overlay } from "../document/savedState";
import { panelForSelection, Sidebar, type PanelKey } from "../panels/SidePanels";
import { useAnnotateStore } from "./annotateStore";
import { DEFAULT_LOOK } from "./annotationLook";
import { DrawLayer } from "./DrawLayer";

const canvas = { width: 1280, height: 720 };
// The preview shows the composition at half size, 50 px from the left and 20 px from the top.
const SCREEN = { left: 50, top: 20, scale: 0.5 };

let page: TestRoot;
let core: FakeCore;
let current: EditorDocument;
let history: DocumentHistory;
let stopCommits: () => void;

function Harness({ initial }: { initial: EditorDocument }) {
  const [doc, setDoc] = useState(initial);
  const [open, setOpen] = useState<PanelKey | null>("annotate");
  current = doc;
  const edit = (run: (d: EditorDocument) => EditorDocument) => {
    current = run(current);
    history.observe(current);
    setDoc(current);
    const panel = panelForSelection(current);
    if (panel) setOpen(panel);
  };
  return (
    <>
      <div data-test-preview="">
        <DrawLayer canvas={canvas} edit={edit} playhead={() => 42} />
      </div>
      <Sidebar doc={doc} edit={edit} open={open} setOpen={setOpen} context={{ canvas }} />
    </>
  );
}

const screen = (x: number, y: number) => ({ clientX: SCREEN.left + x * SCREEN.scale, clientY: SCREEN.top + y * SCREEN.scale });
const layer = () => page.container.querySelector<HTMLElement>("[data-framewell-draw-layer]");
const control = (name: string) => page.container.querySelector<HTMLElement>(`[data-framewell-annotation-control="${name}"]`)!;
const button = (label: string) => [...page.container.querySelectorAll("button")].find((b) => b.textContent === label)!;
const shapes = () => current.overlays.filter((o) => o.type === "shape");

/** A press, a move and a release between two composition points, as the screen sees them. */
function drag(from: [number, number], to: [number, number]) {
  const el = layer()!;
  el.getBoundingClientRect = () => ({ left: SCREEN.left, top: SCREEN.top, width: canvas.width * SCREEN.scale, height: canvas.height * SCREEN.scale, right: 0, bottom: 0, x: 0, y: 0, toJSON: () => ({}) });
  act(() => el.dispatchEvent(new MouseEvent("pointerdown", { bubbles: true, button: 0, ...screen(...from) })));
  act(() => el.dispatchEvent(new MouseEvent("pointermove", { bubbles: true, button: 0, ...screen((from[0] + to[0]) / 2, (from[1] + to[1]) / 2) })));
  act(() => el.dispatchEvent(new MouseEvent("pointermove", { bubbles: true, button: 0, ...screen(...to) })));
  act(() => el.dispatchEvent(new MouseEvent("pointerup", { bubbles: true, button: 0, ...screen(...to) })));
}

const video: Overlay = { id: 0, type: "video", from: 0, durationInFrames: 300, row: 0 };
const zoom: Overlay = { id: 1, type: "zoom", from: 0, durationInFrames: 60, row: -1 };

beforeEach(() => {
  core = installFakeCore("editor-1");
  page = mountTestRoot();
  useAnnotateStore.setState({ tool: null, next: DEFAULT_LOOK });
  const initial = { ...newDocument(), overlays: [video, zoom] };
  history = new DocumentHistory(initial);
  stopCommits = commitOnInteraction(window, history);
  page.render(<Harness initial={initial} />);
});
afterEach(() => {
  stopCommits();
  page.unmount();
  core.uninstall();
});

describe("drawing an annotation on the preview", () => {
  it("stores the drag's ends in percent of the box, at the playhead on a new top row, as one undo step", () => {
    expect(page.container.textContent).toContain("Select a tool to add to the canvas");
    expect(layer()).toBeNull();
    act(() => control("tool-arrow").click());
    expect(page.container.textContent).toContain("Click and drag on the canvas to draw");
    expect(page.container.textContent).toContain("These settings apply to the next shape you draw.");

    // Up and to the left: the arrow starts bottom right of its box.
    drag([700, 500], [300, 300]);
    expect(shapes()).toHaveLength(1);
    expect(shapes()[0]).toMatchObject({
      shapeType: "arrow", from: 42, durationInFrames: 90, row: 0, left: 300, top: 300, width: 400, height: 200,
      x1: 100, y1: 100, x2: 0, y2: 0, arrowHeadStyle: "stealth", arrowHeadScale: 0.42,
    });
    expect(current.overlays.map((o) => [o.type, o.row])).toEqual([["video", 1], ["zoom", -1], ["shape", 0]]);
    // The tool is put down and the new annotation is selected for editing.
    expect(layer()).toBeNull();
    expect(page.container.querySelector(`[data-framewell-annotate-selected="${shapes()[0].id}"]`)).not.toBeNull();

    const undone = history.undo()!;
    expect(undone.overlays.map((o) => [o.type, o.row])).toEqual([["video", 0], ["zoom", -1]]);
    expect(history.undo()).toBeNull();
  });

  it("draws with the next-shape look and edits the selected annotation in place", () => {
    act(() => control("tool-line").click());
    // Stroke width of the next shape: typed into its value control.
    const value = page.container.querySelector<HTMLElement>('[aria-label="Stroke Width value"]')!;
    act(() => value.dispatchEvent(new MouseEvent("dblclick", { bubbles: true })));
    const input = page.container.querySelector<HTMLInputElement>('input[aria-label="Stroke Width value"]')!;
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, "75");
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    act(() => input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    drag([100, 100], [101, 400]);
    const line = shapes()[0];
    // Clamped to 60; a near-vertical line gets a box 2 px wide.
    expect(line).toMatchObject({ shapeType: "line", left: 99.5, width: 2, height: 300, x1: 25, y1: 0, x2: 75, y2: 100, styles: { strokeWidth: 60 } });

    act(() => button("Fade").click());
    expect(shapes()[0].styles).toMatchObject({ animation: { enter: "fade", exit: "fade" } });
    act(() => button("Move to bottom").click());
    expect(shapes()[0].row).toBe(1);
    act(() => button("Delete annotation").click());
    expect(shapes()).toEqual([]);
  });

  it("gives a text annotation a preset's box and size, and its content", () => {
    act(() => control("tool-text").click());
    drag([100, 100], [400, 200]);
    // A new document runs at 60 fps: three seconds.
    expect(shapes()[0]).toMatchObject({ durationInFrames: 180, content: "Text", styles: { color: "#ffffff" } });
    const preset = control("text-preset") as HTMLSelectElement;
    act(() => {
      preset.value = "bold-subtitle";
      preset.dispatchEvent(new Event("change", { bubbles: true }));
    });
    expect(shapes()[0]).toMatchObject({ textPresetId: "bold-subtitle", left: 128, top: 482, width: 1024, height: 166, styles: { fontSize: "52px", textOutlineWidth: 3 } });
    const content = control("content") as HTMLTextAreaElement;
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!.call(content, "Hello there");
      content.dispatchEvent(new Event("input", { bubbles: true }));
    });
    expect(shapes()[0].content).toBe("Hello there");
  });

  it("drops the tool on Escape without drawing", () => {
    act(() => control("tool-filled_rect").click());
    expect(layer()).not.toBeNull();
    act(() => window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })));
    expect(layer()).toBeNull();
    expect(shapes()).toEqual([]);
  });
});
