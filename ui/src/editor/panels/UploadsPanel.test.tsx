// @vitest-environment jsdom
import { IDBFactory } from "fake-indexeddb";
import { act } from "react";
import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { mountTestRoot, settle, type TestRoot } from "../../pages/pageTestRoot";
import { installFakeCore, type FakeCore } from "../../testing/fakeCore";
import { newDocument, type EditorDocument, type Overlay } from "../document/savedState";
import type { PanelKey } from "./SidePanels";
import { uploadsDb } from "../uploads/uploadLibrary";
import { UploadsPanel } from "./UploadsPanel";
import { putMedia, uploadsUserId, type MediaRecord } from "../uploads/uploadsDb";

const BUNDLE = "/home/u/Take.framewell";
const FPS = 60;

// The timeline as the page lays it out: a ruler at x 100..1100 (100 px a second) and two tracks
// 48 px high from y 100; the section spans y 40..260.
function fakeTimeline(): HTMLElement {
  const rect = (el: Element, left: number, top: number, width: number, height: number) => {
    el.getBoundingClientRect = () => ({ left, top, width, height, right: left + width, bottom: top + height, x: left, y: top, toJSON() {} }) as DOMRect;
    return el;
  };
  const section = rect(document.createElement("section"), 0, 40, 1200, 220) as HTMLElement;
  section.setAttribute("data-framewell-timeline", "");
  const ruler = rect(document.createElement("div"), 100, 40, 1000, 40) as HTMLElement;
  ruler.setAttribute("data-timeline-ruler", "");
  ruler.dataset.pxPerSecond = "100";
  section.append(ruler);
  for (const [k, top] of [100, 148].entries()) {
    const track = rect(document.createElement("div"), 0, top, 94, 48);
    track.setAttribute("data-track-id", `track-${k}`);
    section.append(track);
  }
  document.body.append(section);
  return section;
}

const clip = (id: number, row: number): Overlay => ({ id, type: "video", from: 0, durationInFrames: 600, row, left: 0, top: 0, width: 10, height: 10 });

let page: TestRoot;
let core: FakeCore;
let timeline: HTMLElement;
let doc: EditorDocument;
let opened: PanelKey[];
const original = globalThis.indexedDB;

beforeAll(async () => {
  globalThis.indexedDB = new IDBFactory();
  const record: MediaRecord = {
    id: "voice-id", userId: uploadsUserId(), name: "voice.mp3", type: "audio", serverPath: "asset://localhost/voice.mp3", filePath: `${BUNDLE}/uploads/voice.mp3`,
    size: 2048, lastModified: 1, thumbnail: "", duration: 2, createdAt: 1, projectScope: BUNDLE,
  };
  await putMedia(await uploadsDb(BUNDLE), record);
  return () => void (globalThis.indexedDB = original);
});
beforeEach(() => {
  core = installFakeCore("editor-6");
  timeline = fakeTimeline();
  doc = { ...newDocument({ bundlePath: BUNDLE }), compositionFps: FPS, overlays: [clip(0, 0), clip(1, 1)], durationInFrames: 600 };
  opened = [];
  page = mountTestRoot();
});
afterEach(() => {
  page.unmount();
  timeline.remove();
  core.uninstall();
});

function show() {
  page.render(<UploadsPanel doc={doc} edit={(run) => void (doc = run(doc))} context={{ openPanel: (key) => void opened.push(key), currentFrame: () => 30 }} />);
}
// jsdom has no PointerEvent; the pointer handlers read what a mouse event carries.
const pointer = (type: string, target: EventTarget, x: number, y: number) =>
  act(() => void target.dispatchEvent(new MouseEvent(type, { bubbles: true, button: 0, clientX: x, clientY: y })));
const ghost = () => document.querySelector("[data-framewell-upload-drag]");

describe("dragging a saved upload onto the timeline", () => {
  const listed = () => page.container.querySelector("[data-framewell-upload='voice-id'] span")!;

  it.each([
    // [where it is released, expected frame, row]
    ["on the second track, 2 s in", 300, 160, 120, 1],
    ["on the first track at the start", 100, 110, 0, 0],
    ["on the ruler above the tracks", 400, 50, 180, 0],
    ["below the last track", 200, 230, 60, 2],
  ])("released %s lands there on a new row, rows below moving down, selected with its panel", async (_, x, y, frame, row) => {
    show();
    await settle(() => page.container.querySelector("[data-framewell-upload='voice-id']") !== null, "the upload listed");
    pointer("pointerdown", listed(), 20, 20);
    pointer("pointermove", window, 22, 21);
    expect(ghost()).toBeNull();
    pointer("pointermove", window, x, y);
    expect(ghost()?.textContent).toBe("voice.mp3");
    pointer("pointerup", window, x, y);
    expect(ghost()).toBeNull();
    const placed = doc.overlays.find((o) => o.id === 2)!;
    expect(placed).toMatchObject({ type: "sound", from: frame, row, durationInFrames: 120, sourcePath: `${BUNDLE}/uploads/voice.mp3` });
    expect(doc.overlays.filter((o) => o.id !== 2).map((o) => o.row)).toEqual([0, 1].map((r) => (r >= row ? r + 1 : r)));
    expect(doc.selectedOverlayId).toBe(2);
    expect(opened).toEqual(["audio"]);
  });

  it("places nothing when released off the timeline or cancelled with Escape", async () => {
    show();
    await settle(() => page.container.querySelector("[data-framewell-upload='voice-id']") !== null, "the upload listed");
    const before = doc;
    pointer("pointerdown", listed(), 20, 20);
    pointer("pointermove", window, 600, 400);
    pointer("pointerup", window, 600, 400);
    pointer("pointerdown", listed(), 20, 20);
    pointer("pointermove", window, 300, 160);
    act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })));
    expect(ghost()).toBeNull();
    pointer("pointerup", window, 300, 160);
    expect(doc).toBe(before);
    expect(opened).toEqual([]);
  });

  it("Add to Timeline places it at the playhead on row 0 and opens its panel", async () => {
    show();
    await settle(() => page.container.querySelector("[data-framewell-upload='voice-id']") !== null, "the upload listed");
    act(() => [...page.container.querySelectorAll("button")].find((b) => b.textContent === "Add to Timeline")!.click());
    expect(doc.overlays.find((o) => o.id === 2)).toMatchObject({ from: 30, row: 0 });
    expect(opened).toEqual(["audio"]);
  });
});
