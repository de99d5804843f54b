// @vitest-environment jsdom
import { act, useState } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { runEditorCommand } from "../agent/editorCommands";
import { DocumentHistory } from "../document/history";
import { newDocument, type EditorDocument } from "../document/savedState";
import { useMockupStore } from "./mockupStore";
import { useMockupDocument } from "./useMockupDocument";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("the mock-up store linked to the editor document", () => {
  let container: HTMLElement;
  let root: Root;
  let doc: EditorDocument;
  let setDoc: (next: EditorDocument) => void;
  let history: DocumentHistory;

  function Harness({ initial }: { initial: EditorDocument }) {
    const [current, set] = useState(initial);
    doc = current;
    setDoc = (next) => {
      doc = next;
      history.observe(next);
      set(next);
    };
    useMockupDocument({ doc: current, canvas: { width: 1920, height: 1080 }, current: () => doc, change: (next) => setDoc(next) });
    return null;
  }

  const ctx = { store: useMockupStore, project: () => ({ durationInFrames: 600, aspect: 16 / 9 }), settle: async () => {} };
  const command = (name: string, args: Record<string, unknown>) => act(() => history.edit(() => runEditorCommand(name, args, ctx)) as Promise<unknown>);
  const segmentIds = () => (doc.mockup3d.viewSegments as { id: number }[] | undefined)?.map((s) => s.id) ?? [];

  beforeEach(() => {
    container = document.createElement("div");
    document.body.append(container);
    root = createRoot(container);
    const stored = { enabled: true, viewSegments: [{ id: 4, from: 0, durationInFrames: 30 }], selectedModel: 42 };
    const initial = { ...newDocument(), durationInFrames: 600, mockup3d: stored };
    history = new DocumentHistory(initial);
    act(() => root.render(<Harness initial={initial} />));
  });
  afterEach(() => {
    act(() => root.unmount());
    container.remove();
  });

  it("loads the stored state without writing it back, and writes each command's change", async () => {
    expect(useMockupStore.getState().viewSegments.map((s) => s.id)).toEqual([4]);
    expect(useMockupStore.getState().selectedModel).toBe("macbook-pro");
    expect(doc.mockup3d).toEqual({ enabled: true, viewSegments: [{ id: 4, from: 0, durationInFrames: 30 }], selectedModel: 42 });
    await command("create-scene-segment", { from: 100, durationInFrames: 50 });
    expect(segmentIds()).toEqual([4, 5]);
    expect(doc.mockup3d.selectedModel).toBe("macbook-pro");
  });

  it("undoes one command at a time, the store following the document", async () => {
    await command("create-scene-segment", { from: 100, durationInFrames: 50 });
    await command("create-scene-segment", { from: 200, durationInFrames: 50 });
    expect(segmentIds()).toEqual([4, 5, 6]);
    const undo = () => act(() => {
      const state = history.undo();
      if (state) setDoc({ ...doc, ...state });
    });
    undo();
    expect(useMockupStore.getState().viewSegments.map((s) => s.id)).toEqual([4, 5]);
    undo();
    expect(useMockupStore.getState().viewSegments.map((s) => s.id)).toEqual([4]);
  });
});
