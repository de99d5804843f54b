// @vitest-environment jsdom
import { File as NodeFile } from "node:buffer";
import { act, useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountTestRoot, settle, type TestRoot } from "../../pages/pageTestRoot";
import { installFakeCore, type FakeCore } from "../../testing/fakeCore";
import { newDocument, type EditorDocument } from "../document/savedState";
import { CaptionPanel } from "./CaptionPanel";
import { CUE_TEXTS } from "./cueEdits";
import { SRT_FILE_TEXTS } from "./srtFile";
import { SRT_TEXTS } from "./srtParse";
import { TRY_ANOTHER_FILE } from "./SrtErrorView";

const SRT = "1\n00:00:01,000 --> 00:00:02,000\nFirst line\n\n2\n00:00:02,500 --> 00:00:03,000\nSecond\n\nx\nbad\nblock\n";

let page: TestRoot;
let core: FakeCore;
let doc: EditorDocument;
let chosen: { name: string; body: string | Uint8Array } | null;

let playheadFrame = 0;
function Host({ start, frame }: { start: EditorDocument; frame: number }) {
  const [state, setState] = useState(start);
  // The playhead starts at `frame`; tests move it through playheadFrame.
  const [playhead] = useState(() => {
    playheadFrame = frame;
    return () => playheadFrame;
  });
  doc = state;
  return <CaptionPanel doc={state} edit={(run) => setState((d) => run(d))} playhead={playhead} canvas={{ width: 1920, height: 1080 }} />;
}

beforeEach(() => {
  core = installFakeCore("editor-1");
  chosen = null;
  // The file chooser: the chosen file, or a cancel.
  vi.spyOn(HTMLInputElement.prototype, "click").mockImplementation(function (this: HTMLInputElement) {
    if (this.type !== "file") return;
    if (!chosen) return void this.dispatchEvent(new Event("cancel"));
    Object.defineProperty(this, "files", { value: [new NodeFile([chosen.body], chosen.name)] });
    this.dispatchEvent(new Event("change"));
  });
  page = mountTestRoot();
});
afterEach(() => {
  page.unmount();
  core.uninstall();
  vi.restoreAllMocks();
});

const q = <T extends HTMLElement>(selector: string) => page.container.querySelector<T>(selector);
const click = (el: HTMLElement | null) => act(() => el!.click());
const text = () => page.container.textContent ?? "";
function type(el: HTMLInputElement | HTMLTextAreaElement, value: string) {
  act(() => {
    Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el), "value")!.set!.call(el, value);
    el.dispatchEvent(new Event("input", { bubbles: true }));
  });
  act(() => void el.dispatchEvent(new FocusEvent("focusout", { bubbles: true })));
}
const chooseFile = (name: string, body: string | Uint8Array) => void (chosen = { name, body });

describe("Caption panel", () => {
  it("imports an SRT file at the playhead, selects it and lists the skipped block", async () => {
    chooseFile("talk.srt", SRT);
    page.render(<Host start={{ ...newDocument(), compositionFps: 30 }} frame={60} />);
    click(q("[data-framewell-caption-upload]"));
    await settle(() => doc.overlays.length === 1, "the caption item");
    expect(doc.overlays[0]).toMatchObject({ type: "caption", from: 60, durationInFrames: 90, template: "bold-subtitle", row: 0 });
    expect(doc.selectedOverlayId).toBe(doc.overlays[0].id);
    expect(text()).toContain("Imported 2 captions from talk.srt");
    expect(text()).toContain('Block 3: Invalid subtitle number: "x"');
    // The selected item shows its cues on the timeline: item start 2 s plus the cue times.
    expect(q<HTMLInputElement>('[aria-label="Start of caption 1"]')!.value).toBe("00:03.0");
    expect(q<HTMLInputElement>('[aria-label="End of caption 2"]')!.value).toBe("00:05.0");
    // The list follows the playhead: none before the first cue, then the cue under it.
    const active = () => q("[data-framewell-cue-active]")?.getAttribute("data-framewell-cue") ?? null;
    expect(active()).toBeNull();
    playheadFrame = 95;
    await settle(() => active() === "0", "the first cue marked");
    playheadFrame = 135;
    await settle(() => active() === "1", "the second cue marked");
  });

  it.each([
    ["a file without .srt", "talk.txt", SRT, SRT_FILE_TEXTS.extension],
    ["a file over 1 MiB", "big.srt", "x".repeat(1024 * 1024 + 1), SRT_FILE_TEXTS.tooLarge],
    ["a file that is not UTF-8", "latin.srt", new Uint8Array([0x31, 0x0a, 0xe9, 0xff]), SRT_FILE_TEXTS.notUtf8],
    ["a file with no good block", "bad.srt", "1\n00:00:02,000 --> 00:00:01,000\nx\n", SRT_TEXTS.failed],
    ["an empty file", "empty.srt", "", SRT_TEXTS.empty],
  ])("refuses %s, changes nothing and offers another file", async (_name, fileName, body, error) => {
    chooseFile(fileName, body);
    page.render(<Host start={newDocument()} frame={0} />);
    click(q("[data-framewell-caption-upload]"));
    await settle(() => q("[data-framewell-srt-error]") !== null, "the error view");
    expect(text()).toContain(error);
    expect(text()).toContain("00:00:01,000 --> 00:00:04,000");
    expect(doc.overlays).toEqual([]);
    chooseFile("good.srt", SRT);
    click([...page.container.querySelectorAll("button")].find((b) => b.textContent === TRY_ANOTHER_FILE)!);
    await settle(() => doc.overlays.length === 1, "the second try");
  });

  it("leaves everything as it was when the chooser is cancelled", async () => {
    page.render(<Host start={newDocument()} frame={0} />);
    click(q("[data-framewell-caption-upload]"));
    await act(() => new Promise((resolve) => setTimeout(resolve, 20)));
    expect([doc.overlays, q("[data-framewell-srt-error]"), q("[data-framewell-srt-report]")]).toEqual([[], null, null]);
  });

  it("generates captions from text and refuses empty text", () => {
    page.render(<Host start={newDocument()} frame={0} />);
    const area = q<HTMLTextAreaElement>('textarea[aria-label="Generate from Text"]')!;
    click(q("[data-framewell-caption-generate]"));
    expect(text()).toContain("Text cannot be empty");
    type(area, "One two. Three!");
    click(q("[data-framewell-caption-generate]"));
    expect(doc.overlays[0].captions).toMatchObject([{ text: "One two.", startMs: 0, endMs: 750, confidence: 0.99 }, { text: "Three!", startMs: 1250, endMs: 1625 }]);
  });

  it("refuses an overlapping time under its cue, keeps the cue, takes a good one and new text", async () => {
    page.render(<Host start={newDocument()} frame={0} />);
    type(q<HTMLTextAreaElement>('textarea[aria-label="Generate from Text"]')!, "One two. Three!");
    click(q("[data-framewell-caption-generate]"));
    const before = doc.overlays[0].captions;
    const start2 = () => q<HTMLInputElement>('[aria-label="Start of caption 2"]')!;
    type(start2(), "0:00.5");
    expect(q('[data-framewell-cue="1"] [role=alert]')!.textContent).toBe(CUE_TEXTS.overlapsPrevious);
    expect(doc.overlays[0].captions).toEqual(before);
    expect(start2().value).toBe("00:01.2");
    type(start2(), "0:01.0");
    expect(q('[data-framewell-cue="1"] [role=alert]')).toBeNull();
    type(q<HTMLTextAreaElement>('[data-framewell-cue="1"] textarea')!, "Three four");
    expect((doc.overlays[0].captions as unknown[])[1]).toEqual({
      text: "Three four", startMs: 1000, endMs: 1625, timestampMs: 1000, confidence: 1,
      words: [{ word: "Three", startMs: 1000, endMs: 1313 }, { word: "four", startMs: 1313, endMs: 1625 }],
    });
  });
});
