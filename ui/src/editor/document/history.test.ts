// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { commitOnInteraction, DocumentHistory, HISTORY_LIMIT, listenForHistoryRequests } from "./history";
import { newDocument, type EditorDocument, type Overlay } from "./savedState";

const clip = (left: number): Overlay => ({ id: 0, type: "video", from: 0, durationInFrames: 60, row: 0, left });
const docAt = (left: number, extra: Partial<EditorDocument> = {}): EditorDocument => ({ ...newDocument(), overlays: [clip(left)], ...extra });

describe("DocumentHistory", () => {
  it("takes loading changes as the baseline until the user first interacts", () => {
    const h = new DocumentHistory(docAt(0));
    h.observe(docAt(10)); // automatic zooms, loading
    expect(h.canUndo()).toBe(false);
    h.commit();
    expect(h.undo()).toBeNull();
  });

  it("undoes a drag in one step and redoes it", () => {
    const h = new DocumentHistory(docAt(0));
    const detach = commitOnInteraction(window, h);
    window.dispatchEvent(new Event("pointerdown"));
    for (let x = 1; x <= 50; x++) {
      h.observe(docAt(x));
      window.dispatchEvent(new Event("keydown")); // held pointer: keys do not split the drag
    }
    window.dispatchEvent(new Event("pointerup"));
    expect(h.canUndo()).toBe(true);
    expect(h.undo()!.overlays[0].left).toBe(0);
    h.observe(docAt(0));
    expect(h.canUndo()).toBe(false);
    expect(h.canRedo()).toBe(true);
    expect(h.redo()!.overlays[0].left).toBe(50);
    detach();
  });

  it("ignores selection, length and playhead", () => {
    const h = new DocumentHistory(docAt(0));
    h.commit();
    h.observe(docAt(0, { selectedOverlayId: 0, currentFrame: 40, durationInFrames: 99 }));
    expect(h.canUndo()).toBe(false);
  });

  it(`keeps at most ${HISTORY_LIMIT} past states`, () => {
    const h = new DocumentHistory(docAt(0));
    h.commit();
    for (let x = 1; x <= HISTORY_LIMIT + 20; x++) {
      h.observe(docAt(x));
      h.commit();
    }
    expect(h.depth.past).toBe(HISTORY_LIMIT);
    let last = null;
    while (h.canUndo()) last = h.undo();
    expect(last!.overlays[0].left).toBe(20);
  });

  it("drops the future at a new change and commits nested programmatic edits once", () => {
    const h = new DocumentHistory(docAt(0));
    h.commit();
    h.observe(docAt(1));
    h.commit();
    h.undo();
    h.observe(docAt(0));
    h.edit(() => {
      h.observe(docAt(5));
      h.edit(() => h.observe(docAt(6)));
    });
    h.commit();
    expect(h.canRedo()).toBe(false);
    expect(h.depth).toEqual({ past: 1, future: 0 });
    expect(h.undo()!.overlays[0].left).toBe(0);
  });

  it("starts afresh on reset", () => {
    const h = new DocumentHistory(docAt(0));
    h.commit();
    h.observe(docAt(3));
    h.commit();
    h.reset(docAt(9));
    expect(h.canUndo()).toBe(false);
    expect(h.depth).toEqual({ past: 0, future: 0 });
  });
});

describe("listenForHistoryRequests", () => {
  it.each([
    ["the relay's undo", () => window.dispatchEvent(new CustomEvent("framewell:document-history", { detail: "undo" })), ["undo"]],
    ["the relay's redo", () => window.dispatchEvent(new CustomEvent("framewell:document-history", { detail: "redo" })), ["redo"]],
    ["Ctrl+Y", () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "y", ctrlKey: true })), ["redo"]],
    ["a held Ctrl+Y", () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "y", ctrlKey: true, repeat: true })), []],
    ["Ctrl+Z as a key (the menu's accelerator relays it)", () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "z", ctrlKey: true })), []],
  ])("%s", (_name, fire, expected) => {
    const seen: string[] = [];
    const stop = listenForHistoryRequests(window, "framewell:document-history", (a) => seen.push(a));
    fire();
    stop();
    fire();
    expect(seen).toEqual(expected);
  });
});
