// @vitest-environment jsdom
import { act, useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountTestRoot, type TestRoot } from "../../pages/pageTestRoot";
import { primaryKeyStore, primaryPointerStore } from "../pointer/pointerStore";
import { newDocument, type EditorDocument, type Overlay } from "../document/savedState";
import { Sidebar } from "./SidePanels";
import { installFakeCore, type FakeCore } from "../../testing/fakeCore";

let page: TestRoot;
let current: EditorDocument;

function Harness({ initial, open }: { initial: EditorDocument; open: "zoom" | "cursor" }) {
  const [doc, setDoc] = useState(initial);
  current = doc;
  const edit = (run: (d: EditorDocument) => EditorDocument) => {
    current = run(current);
    setDoc(current);
  };
  return <Sidebar doc={doc} edit={edit} open={open} setOpen={() => {}} />;
}

const video: Overlay = { id: 0, type: "video", from: 0, durationInFrames: 3600, row: 0, speed: 1, mediaSrcDuration: 60, segments: [{ startFrame: 0, endFrame: 3600, speed: 1 }] };
const zoom = (id: number, from: number, zoomScale = 2): Overlay => ({ id, type: "zoom", from, durationInFrames: 200, row: -1, zoomScale });
const button = (label: string) => [...page.container.querySelectorAll("button")].find((b) => b.textContent === label)!;
const click = (el: Element) => act(() => (el as HTMLElement).click());

let core: FakeCore;
beforeEach(() => {
  core = installFakeCore("editor-1");
  page = mountTestRoot();
  primaryPointerStore.loadCursorData([{ x: 10, y: 10, timestamp: 0, eventType: "position" }, { x: 500, y: 300, timestamp: 10000, eventType: "mouseDown" }], 1000, 600);
  primaryKeyStore.loadKeyData([]);
});
afterEach(() => {
  page.unmount();
  core.uninstall();
  primaryPointerStore.clear();
  primaryKeyStore.clear();
  vi.useRealTimers();
});

describe("zoom panel", () => {
  it("switches automatic zooms off and regenerates them with Redo and the global values", () => {
    page.render(<Harness initial={{ ...newDocument(), overlays: [video, zoom(1, 0, 3), zoom(2, 900, 3)] }} open="zoom" />);
    expect(page.container.textContent).toContain("Click a zoom on the timeline to edit individually");
    click(button("Dramatic"));
    click(button("Subtle"));
    expect(current.overlays.filter((o) => o.type === "zoom").map((z) => z.zoomScale)).toEqual([1.5, 1.5]);
    click(page.container.querySelector('input[aria-label="Auto Zoom"]')!);
    expect(current.overlays.map((o) => o.type)).toEqual(["video"]);
    click(button("Redo"));
    const zooms = current.overlays.filter((o) => o.type === "zoom");
    expect(zooms.map((z) => [z.id, z.from, z.durationInFrames])).toEqual([[1, 24, 726]]);
  });

  it("offers the focus positions found inside the selected zoom and shows the one chosen", () => {
    // The pointer rests top left for 2 s, then bottom right for 2 s, inside a 4 s zoom.
    const rest = (x: number, y: number, fromMs: number) => Array.from({ length: 10 }, (_, i) => ({ x, y, timestamp: fromMs + i * 200, eventType: "position" }));
    primaryPointerStore.loadCursorData([...rest(100, 100, 0), ...rest(900, 500, 2000)], 1000, 600);
    const long: Overlay = { ...zoom(1, 0), durationInFrames: 240 };
    page.render(<Harness initial={{ ...newDocument(), overlays: [{ ...video, src: "asset://localhost/v.mp4" }, long], selectedOverlayId: 1, selectedOverlayIds: [1] }} open="zoom" />);
    expect(page.container.querySelector("[data-framewell-focus-surface] video")!.getAttribute("src")).toBe("asset://localhost/v.mp4");
    expect(page.container.querySelectorAll("[data-framewell-focus-candidate]").length).toBe(2);
    click(button("2"));
    expect(page.container.querySelector("[data-framewell-focus-showing]")!.textContent).toBe("Showing focus position 2 of 2");
    expect(current.overlays[1]).toMatchObject({ focusOverride: { cx: 0.9, cy: expect.closeTo(0.833, 3) }, manualFocusOverride: true, manual: true });
    expect(page.container.textContent).toContain("Focus Position (custom)");
  });

  it("says when a zoom has no other focus positions", () => {
    page.render(<Harness initial={{ ...newDocument(), overlays: [video, zoom(1, 0)], selectedOverlayId: 1, selectedOverlayIds: [1] }} open="zoom" />);
    expect(page.container.textContent).toContain("Other Focus Positions");
    expect(page.container.textContent).toContain("No additional focus positions were found for this zoom.");
  });

  it("regenerates 250 ms after the last granularity change", () => {
    vi.useFakeTimers();
    page.render(<Harness initial={{ ...newDocument(), overlays: [video, zoom(1, 0)] }} open="zoom" />);
    const slider = page.container.querySelector('input[aria-label="Focus Positions"]') as HTMLInputElement;
    const set = (v: string) => act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(slider, v);
      slider.dispatchEvent(new Event("input", { bubbles: true }));
    });
    set("1.5");
    act(() => void vi.advanceTimersByTime(200));
    set("1.6");
    act(() => void vi.advanceTimersByTime(200));
    expect(current.overlays.find((o) => o.type === "zoom")!.from).toBe(0);
    act(() => void vi.advanceTimersByTime(60));
    expect(current.autoZoomGranularity).toBe(1.6);
    expect(current.overlays.find((o) => o.type === "zoom")!.from).toBe(24);
  });
});

describe("cursor panel", () => {
  it("previews four shapes of the chosen theme and applies presets", () => {
    page.render(<Harness initial={{ ...newDocument(), cursorSettings: { cursorStyle: "macos-classic", snapToInteractions: 0.9 } }} open="cursor" />);
    expect([...page.container.querySelectorAll("img")].map((i) => i.getAttribute("src"))).toEqual([
      "/cursors/macos-classic/pointer.svg", "/cursors/macos-classic/pointinghand.svg", "/cursors/macos-classic/ibeam.svg", "/cursors/macos-classic/openhand.svg",
    ]);
    const snap = page.container.querySelector('input[aria-label="Snap to Clicks"]') as HTMLInputElement;
    expect(snap.value).toBe("0.9");
    click(button("Large"));
    expect(current.cursorSettings).toMatchObject({ scale: 3.5, cursorStyle: "macos-classic", snapToInteractions: 0 });
    click(page.container.querySelector('button[aria-label="Red"]')!);
    expect(current.cursorSettings.clickColor).toBe("#EF4444");
  });
});
