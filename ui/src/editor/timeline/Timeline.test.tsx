// @vitest-environment jsdom
import { act, useState } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { mountTestRoot, type TestRoot } from "../../pages/pageTestRoot";
import { DocumentHistory } from "../document/history";
import { newDocument, type EditorDocument, type Overlay } from "../document/savedState";
import { Timeline, type TimelineTransferSource } from "./Timeline";
import { documentPlayback, type FrameScheduler } from "../playback/timelinePlayback";
import { timelineKeyAction } from "./timelineKeys";
import type { PageMenuEntry } from "../../api/menu";
import { useMockupStore } from "../mockup/mockupStore";

const item = (id: number, row: number, from: number, frames: number, type = "text"): Overlay => ({ id, type, from, durationInFrames: frames, row });

let page: TestRoot;
let current: EditorDocument;
let history: DocumentHistory;

// The context menu's answers, in order; the entries shown are kept.
let menuAnswers: (string | null)[] = [];
let menusShown: string[][] = [];
const popupMenu = async (entries: PageMenuEntry[]) => {
  menusShown.push(entries.flatMap((e) => ("text" in e ? [e.text] : [])));
  return menuAnswers.shift() ?? null;
};

// Extra props of the timeline for the next open().
let extraProps: { transfer?: TimelineTransferSource; laneMenu?: { entries: PageMenuEntry[]; run: (id: string) => void } } = {};

function Harness({ initial }: { initial: EditorDocument }) {
  const [doc, setDoc] = useState(initial);
  current = doc;
  const [playback] = useState(() => documentPlayback(() => current, (frame) => apply({ ...current, currentFrame: frame })));
  const apply = (next: EditorDocument) => {
    current = next;
    history.observe(next);
    setDoc(next);
  };
  return <Timeline doc={doc} change={apply} playback={playback} popupMenu={popupMenu} {...extraProps} />;
}

const press = (key: string, init: KeyboardEventInit = {}, target: EventTarget = window) =>
  act(() => {
    history.commit();
    target.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, ...init }));
  });

beforeEach(() => {
  page = mountTestRoot();
  menuAnswers = [];
  menusShown = [];
  extraProps = {};
});
afterEach(() => page.unmount());

function open(overlays: Overlay[], extra: Partial<EditorDocument> = {}) {
  const doc = { ...newDocument(), overlays, ...extra };
  history = new DocumentHistory(doc);
  page.render(<Harness initial={doc} />);
}

describe("timeline", () => {
  it("lays out the toolbar in order", () => {
    open([item(0, 0, 0, 60)]);
    const labels = [...page.container.querySelectorAll('[role="toolbar"] button')].map((b) => b.getAttribute("aria-label"));
    expect(labels).toEqual([
      "Split all at playhead (S)", "Drag selected items to another editor", "Delete selected (⌫)", "Linked clips off: edit clips independently",
      "Hover preview on", "Jump to Start", "Play", "Jump to End", "Aspect Ratio", "Zoom out", "Zoom in", "Collapse Timeline",
    ]);
    expect(page.container.querySelector("[data-timeline-time]")!.textContent).toBe("00:00.00 / 00:01.00");
  });

  it("splits at the playhead with S as one undo step and ignores S while typing", () => {
    open([item(0, 0, 0, 120), item(1, 1, 100, 60)], { currentFrame: 60 });
    const input = document.createElement("input");
    document.body.append(input);
    press("s", {}, input);
    expect(current.overlays.length).toBe(2);
    press("s");
    expect(current.overlays.map((o) => [o.id, o.from, o.durationInFrames])).toEqual([[0, 0, 60], [1, 100, 60], [2, 60, 60]]);
    const undone = history.undo()!;
    expect(undone.overlays.length).toBe(2);
    input.remove();
  });

  it("deletes the selection with Delete and Backspace", () => {
    open([item(0, 0, 0, 120), item(1, 1, 0, 60)], { selectedOverlayId: 1, selectedOverlayIds: [1] });
    press("Delete");
    expect(current.overlays.map((o) => o.id)).toEqual([0]);
    expect(current.selectedOverlayIds).toEqual([]);
  });

  it("maps keys to actions", () => {
    const key = (k: string, mods: Partial<KeyboardEvent> = {}) =>
      timelineKeyAction({ key: k, ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, target: null, ...mods });
    expect([key(" "), key("S"), key("Backspace"), key("=", { ctrlKey: true }), key("+", { ctrlKey: true }), key("-", { ctrlKey: true }), key("s", { ctrlKey: true }), key("z")]).toEqual([
      "toggle-playback", "split", "delete", "zoom-in", "zoom-in", "zoom-out", null, null,
    ]);
    expect(key(" ", { target: { tagName: "TEXTAREA" } as never })).toBeNull();
    expect(key(" ", { target: { tagName: "INPUT", type: "checkbox" } as never })).toBe("toggle-playback");
  });
});

describe("taking items to another editor", () => {
  const calls: [string, Record<string, unknown> | undefined][] = [];
  const grab = () => page.container.querySelector<HTMLButtonElement>('[aria-label="Drag selected items to another editor"]')!;
  beforeEach(() => {
    calls.length = 0;
    extraProps = {
      transfer: {
        invoke: async (cmd, args) => {
          calls.push([cmd, args]);
          return true;
        },
        label: "editor-1", sourcePath: "/p/A.framewell", dimensions: () => ({ width: 1920, height: 1080 }), status: () => {},
      },
    };
  });

  it("shows the grab button with the selection's count and drops the selection where the pointer leaves it", async () => {
    open([item(0, 0, 0, 60), item(1, 1, 30, 60)]);
    expect(grab().hidden).toBe(true);
    act(() => page.container.querySelector('[data-timeline-item][data-id="0"]')!.dispatchEvent(new MouseEvent("pointerdown", { bubbles: true, button: 0, shiftKey: true })));
    act(() => page.container.querySelector('[data-timeline-item][data-id="1"]')!.dispatchEvent(new MouseEvent("pointerdown", { bubbles: true, button: 0, shiftKey: true })));
    expect([grab().hidden, grab().textContent]).toEqual([false, "Grab 2"]);
    act(() => grab().dispatchEvent(new MouseEvent("pointerdown", { bubbles: true, button: 0, clientX: 100, clientY: 10 })));
    act(() => window.dispatchEvent(new MouseEvent("pointermove", { clientX: 100, clientY: -40 })));
    await act(async () => window.dispatchEvent(new MouseEvent("pointerup", { button: 0, clientX: 100, clientY: -50 })));
    expect(calls.map(([cmd]) => cmd)).toEqual(["preview_timeline_transfer", "preview_timeline_transfer", "drop_timeline_selection"]);
    const drop = calls[2][1] as { clientX: number; clientY: number; transfer: { sourceWindow: string; sourcePath: string; itemCount: number; overlays: Overlay[] } };
    expect([drop.clientX, drop.clientY, drop.transfer.sourceWindow, drop.transfer.sourcePath, drop.transfer.itemCount]).toEqual([100, -50, "editor-1", "/p/A.framewell", 2]);
    expect(current.overlays).toHaveLength(2);
  });

  it("offers Import Timeline Rows in the menu of the timeline's empty space", async () => {
    const run: string[] = [];
    extraProps.laneMenu = { entries: [{ id: "import-timeline-rows", text: "Import Timeline Rows..." }], run: (id) => run.push(id) };
    open([item(0, 0, 0, 60)]);
    menuAnswers = ["import-timeline-rows"];
    await act(async () => {
      page.container.querySelector("[data-timeline-ruler]")!.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, button: 2 }));
    });
    expect(menusShown).toEqual([["Import Timeline Rows..."]]);
    expect(run).toEqual(["import-timeline-rows"]);
  });
});

describe("timeline context menus", () => {
  // A right click: the press commits the history (as the window's listener does), then the menu.
  const rightClick = async (el: Element) => {
    await act(async () => {
      history.commit();
      el.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, button: 2 }));
    });
  };
  const el = (selector: string) => page.container.querySelector(selector)!;
  const rows = () => current.overlays.map((o) => [o.id, o.row]);

  it("duplicates the selection from an item's menu as one undo step", async () => {
    open([item(0, 0, 0, 60), item(1, 1, 0, 60), item(2, 2, 0, 60)], { selectedOverlayId: 2, selectedOverlayIds: [0, 2] });
    menuAnswers = ["duplicate"];
    await rightClick(el('[data-timeline-item][data-id="2"]'));
    expect(menusShown[0].slice(0, 2)).toEqual(["Delete 2 items", "Duplicate 2 items"]);
    expect(rows()).toEqual([[0, 2], [1, 3], [2, 4], [3, 1], [4, 0]]);
    history.commit();
    expect(history.undo()!.overlays.map((o) => [o.id, o.row])).toEqual([[0, 0], [1, 1], [2, 2]]);
  });

  it("reorders a track: the menu entry, then a press on the header of its new place", async () => {
    open([item(0, 0, 0, 60), item(1, 1, 0, 60), item(2, 2, 0, 60)]);
    menuAnswers = ["reorder"];
    await rightClick(el('[data-track-id="track-0"]'));
    expect(menusShown[0]).toEqual(["Reorder track", "Enable magnetic timeline", "Delete track"]);
    expect(el('[data-track-id="track-0"]').getAttribute("data-track-reordering")).toBe("true");
    act(() => {
      el('[data-track-id="track-2"]').dispatchEvent(new MouseEvent("pointerdown", { bubbles: true, button: 0 }));
    });
    expect(rows()).toEqual([[0, 2], [1, 0], [2, 1]]);
    expect(page.container.querySelector("[data-track-reordering]")).toBeNull();
  });

  it("deletes the selected zooms from the zoom lane's menu", async () => {
    open([item(0, 0, 0, 600), { ...item(1, -1, 0, 100, "zoom") }, { ...item(2, -1, 300, 100, "zoom") }], { selectedOverlayId: 2, selectedOverlayIds: [1, 2] });
    menuAnswers = ["delete-zooms"];
    await rightClick(el('[data-zoom-lane] [data-id="1"]'));
    expect(menusShown[0]).toEqual(["Duplicate 2 zooms", "Delete 2 zooms"]);
    expect(rows()).toEqual([[0, 0]]);
  });
});

describe("document playback", () => {
  const clock = () => {
    let queued: ((now: number) => void) | null = null;
    const frames: FrameScheduler = { request: (run) => ((queued = run), 1), cancel: () => (queued = null) };
    return { frames, step: (now: number) => { const run = queued; queued = null; run?.(now); } };
  };

  it("advances at the rate, stops at the last frame and restarts from it at 0", () => {
    let doc = { currentFrame: 0, durationInFrames: 120, compositionFps: 60, playbackRate: 2 };
    const { frames, step } = clock();
    const p = documentPlayback(() => doc, (f) => (doc = { ...doc, currentFrame: f }), frames);
    p.play();
    step(1000);
    step(1500);
    expect(doc.currentFrame).toBe(60);
    step(2000);
    expect([doc.currentFrame, p.playing()]).toEqual([119, false]);
    p.play();
    expect(doc.currentFrame).toBe(0);
    p.seek(500);
    expect(doc.currentFrame).toBe(119);
  });
});

describe("storyboard", () => {
  it("places notes, seeks on click, toggles done on double click and shows the note under the playhead", () => {
    open([item(0, 0, 0, 600)], { currentFrame: 150, notes: [{ id: 1, from: 0, durationInFrames: 120, text: "Intro" }, { id: 2, from: 120, durationInFrames: 300, text: "Demo", color: "#ff0000" }] });
    const blocks = [...page.container.querySelectorAll<HTMLElement>("[data-note]")];
    expect(blocks.map((b) => [b.style.left, b.style.width, b.style.background])).toEqual([
      ["0%", "20%", "rgb(74, 85, 104)"], ["20%", "50%", "rgb(255, 0, 0)"],
    ]);
    expect(page.container.querySelector("[data-storyboard] > span")!.textContent).toBe("Demo");
    act(() => blocks[0].click());
    expect(current.currentFrame).toBe(0);
    act(() => void blocks[1].dispatchEvent(new MouseEvent("dblclick", { bubbles: true })));
    expect(current.notes[1].done).toBe(true);
  });
});

describe("the 3D scene lane", () => {
  const store = () => useMockupStore.getState();
  const lane = () => page.container.querySelector<HTMLElement>("[data-scene-lane]")!;
  const pps = () => Number(page.container.querySelector("[data-timeline-ruler]")!.getAttribute("data-px-per-second"));
  const clickAt = (el: Element, seconds: number, init: MouseEventInit = {}) =>
    act(() => {
      history.commit();
      el.dispatchEvent(new MouseEvent("pointerdown", { bubbles: true, button: 0, clientX: 94 + seconds * pps(), ...init }));
    });
  beforeEach(() => store().loadState({}));

  it("adds a segment where the lane is clicked, selects it and turns the mock-up on", () => {
    open([{ ...item(0, 0, 0, 1200, "video"), src: "/v.mp4" }], { compositionFps: 60 });
    expect(lane().title).toBe("Click to add 3D mockup");
    clickAt(lane(), 5);
    expect(store().enabled).toBe(true);
    expect(store().viewSegments.map((s) => [s.id, s.from, s.durationInFrames])).toEqual([[1, 210, 180]]);
    expect(store().selectedSegmentIds).toEqual([1]);
    const shown = page.container.querySelector('[data-scene-segment="1"]')!;
    expect([shown.getAttribute("data-from"), shown.getAttribute("data-selected")]).toEqual(["210", "true"]);
    clickAt(shown, 5);
    act(() => window.dispatchEvent(new MouseEvent("pointerup", { button: 0, clientX: 94 + 5 * pps() })));
    expect(store().viewSegments).toHaveLength(1);
  });

  it("deletes selected segments and items together with Delete", () => {
    open([{ ...item(0, 0, 0, 1200, "video"), src: "/v.mp4" }, item(1, 1, 0, 60)], { compositionFps: 60 });
    clickAt(lane(), 2);
    clickAt(lane(), 10);
    const [a, b] = store().viewSegments.map((s) => s.id);
    act(() => page.container.querySelector(`[data-scene-segment="${a}"]`)!.dispatchEvent(new MouseEvent("pointerdown", { bubbles: true, button: 0 })));
    act(() => window.dispatchEvent(new MouseEvent("pointerup", { button: 0 })));
    act(() => page.container.querySelector('[data-timeline-item][data-id="1"]')!.dispatchEvent(new MouseEvent("pointerdown", { bubbles: true, button: 0, shiftKey: true })));
    expect(store().selectedSegmentIds).toEqual([a]);
    press("Delete");
    expect(store().viewSegments.map((s) => s.id)).toEqual([b]);
    expect(current.overlays.map((o) => o.id)).toEqual([0]);
  });

  it("clips the segments when the recording video gets shorter", () => {
    open([{ ...item(0, 0, 0, 1200, "video"), src: "/v.mp4" }], { compositionFps: 60 });
    clickAt(lane(), 2);
    clickAt(lane(), 18);
    // Trim the video's end to 10 s (jsdom boxes are empty, so the press counts as on the end edge):
    // the first segment stays, the second lies beyond and goes.
    const box = page.container.querySelector('[data-timeline-item][data-id="0"]')!;
    act(() => box.dispatchEvent(new MouseEvent("pointerdown", { bubbles: true, button: 0, clientX: 94 + 20 * pps() })));
    act(() => window.dispatchEvent(new MouseEvent("pointermove", { clientX: 94 + 10 * pps() })));
    act(() => window.dispatchEvent(new MouseEvent("pointerup", { button: 0, clientX: 94 + 10 * pps() })));
    expect(current.overlays[0].durationInFrames).toBe(600);
    expect(store().viewSegments.map((s) => [s.from, s.durationInFrames])).toEqual([[30, 180]]);
  });
});
