// @vitest-environment jsdom
// "Auto Captions" in its demo form: the message first, progress 0..100 % in 200 ms steps of 10,
// then a caption item with the two fixed cues at the playhead on a new top row.
import { act, useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeCore, type FakeCore } from "../../testing/fakeCore";
import { mountTestRoot, type TestRoot } from "../../pages/pageTestRoot";
import { newDocument, type EditorDocument, type Overlay } from "../document/savedState";
import { Sidebar } from "../panels/SidePanels";
import { NO_SERVICE_TEXT } from "./autoCaptions";

let page: TestRoot;
let core: FakeCore;
let current: EditorDocument;

const clip: Overlay = {
  id: 3, type: "video", from: 0, durationInFrames: 600, row: 0, left: 0, top: 0, width: 640, height: 360, isImportedMedia: true, src: "asset://localhost/c.mp4", styles: {},
};

function Harness() {
  const [doc, setDoc] = useState<EditorDocument>({ ...newDocument(), overlays: [clip], selectedOverlayId: 3, durationInFrames: 600 });
  current = doc;
  const edit = (run: (d: EditorDocument) => EditorDocument) => {
    current = run(current);
    setDoc(current);
  };
  return <Sidebar doc={doc} edit={edit} open="video" setOpen={() => {}} context={{ canvas: { width: 1280, height: 720 }, currentFrame: () => 120 }} />;
}

beforeEach(() => {
  vi.useFakeTimers();
  core = installFakeCore("editor-1");
  page = mountTestRoot();
});
afterEach(() => {
  page.unmount();
  core.uninstall();
  vi.useRealTimers();
});

const control = (id: string) => page.container.querySelector<HTMLElement>(`[data-framewell-media-control="${id}"]`)!;
const progress = () => page.container.querySelector('[role="progressbar"]')?.getAttribute("aria-valuenow");

describe("Auto Captions", () => {
  it("runs the simulated progress, then adds the demo caption item at the playhead", async () => {
    page.render(<Harness />);
    act(() => control("tab.ai").click());
    expect(page.container.textContent).toContain(NO_SERVICE_TEXT);
    act(() => control("auto-captions.generate").click());
    expect(progress()).toBe("0");
    await act(async () => void vi.advanceTimersByTime(1000));
    expect(progress()).toBe("50");
    expect(current.overlays).toHaveLength(1);
    await act(async () => void vi.advanceTimersByTime(1000));
    const caption = current.overlays.find((o) => o.type === "caption")!;
    expect(caption).toMatchObject({ from: 120, row: 0, template: "bold-subtitle", durationInFrames: 300 });
    expect((caption.captions as { text: string; startMs: number; endMs: number }[]).map((c) => [c.text, c.startMs, c.endMs])).toEqual([
      ["This is a demo caption.", 0, 2000], ["AI service not configured.", 2500, 4500],
    ]);
    expect(current.overlays.find((o) => o.id === 3)!.row).toBe(1);
  });

  it("adds nothing when the panel closes before the progress ends", async () => {
    page.render(<Harness />);
    act(() => control("tab.ai").click());
    act(() => control("auto-captions.generate").click());
    await act(async () => void vi.advanceTimersByTime(600));
    page.unmount();
    await act(async () => void vi.advanceTimersByTime(3000));
    expect(current.overlays).toHaveLength(1);
    page = mountTestRoot();
  });
});
