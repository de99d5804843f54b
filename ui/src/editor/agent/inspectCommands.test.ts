// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { inspectCursorDemoMarkers, inspectFocusClusters, inspectLayout, inspectZoomTutorialFixture, type DemoSources } from "./inspectCommands";

// jsdom lays nothing out: each element has the box given in its data-box attribute.
beforeEach(() => {
  document.body.innerHTML = `
    <div>
      <input type="range" data-framewell-zoom-control="slider.zoom-scale" data-box="10.4,20.6,200.2,16.5" value="40">
      <button data-framewell-zoom-control="actions.delete" data-box="10,50,80,24" disabled>Delete</button>
      <button data-framewell-zoom-control="actions.covered" data-box="10,80,80,24">Covered</button>
      <button data-framewell-cursor-control="slider.velocity" data-box="10,110,80,24">Other panel</button>
    </div>
    <div style="display: none"><button data-framewell-zoom-control="actions.hidden" data-box="10,140,80,24">Hidden</button></div>
    <div data-box="0,78,300,40">cover</div>`;
  vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
    const [x, y, w, h] = (this.getAttribute("data-box") ?? "0,0,0,0").split(",").map(Number);
    return new DOMRect(x, y, w, h);
  });
  const boxed = () => [...document.querySelectorAll("[data-box]")].reverse();
  document.elementFromPoint = (x: number, y: number) =>
    boxed().find((e) => {
      const r = e.getBoundingClientRect();
      return getComputedStyle(e.parentElement!).display !== "none" && x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
    }) ?? null;
});
afterEach(() => {
  vi.restoreAllMocks();
  document.body.innerHTML = "";
});

describe("panel layout inspection", () => {
  it("answers rounded boxes of the panel's live controls only", () => {
    const answer = inspectLayout("inspect-zoom-sidebar-layout", {}) as { controls: unknown[]; units: string; viewport: unknown };
    expect(answer.units).toBe("css-px");
    expect(answer.controls).toEqual([
      { controlId: "slider.zoom-scale", rect: { x: 10, y: 21, width: 200, height: 17 }, enabled: true, tagName: "input", role: null, value: "40" },
      { controlId: "actions.delete", rect: { x: 10, y: 50, width: 80, height: 24 }, enabled: false, tagName: "button", role: null, value: null },
    ]);
  });

  it("names the asked controls it could not find live", () => {
    const answer = inspectLayout("inspect-zoom-sidebar-layout", { controlIds: ["actions.covered", "actions.hidden", "slider.zoom-scale"] });
    expect(answer).toMatchObject({ missing: ["actions.covered", "actions.hidden"] });
  });

  it.each([
    [{ controlIds: ["Bad Id"] }, "args.controlIds must be stable editor control IDs"],
    [{ includeDiagnostics: 1 }, "args.includeDiagnostics must be a boolean"],
    [{ frame: 1 }, "unknown argument frame for inspect-zoom-sidebar-layout"],
  ])("refuses %j", (args, message) => {
    expect(() => inspectLayout("inspect-zoom-sidebar-layout", args)).toThrow(message);
  });
});

describe("focus clusters of the selected zoom", () => {
  it("gives each candidate's point on the surface and its live position button", () => {
    document.body.innerHTML = `
      <div data-framewell-zoom-selected="7">
        <div data-framewell-focus-surface="" data-box="100,100,160,90">
          <div data-framewell-focus-candidate="0" data-box="113,127,6,6"></div>
          <div data-framewell-focus-candidate="1" data-box="237,163,6,6"></div>
        </div>
        <button data-framewell-zoom-control="focus.position-1" aria-pressed="true" data-box="100,200,20,16">1</button>
        <button data-framewell-zoom-control="focus.position-2" aria-pressed="false" data-box="124,200,20,16">2</button>
      </div>
      <div data-box="122,198,40,30">cover</div>`;
    const answer = inspectFocusClusters({}) as { zoomId: number; surface: unknown; clusters: Record<string, unknown>[] };
    expect(answer.zoomId).toBe(7);
    expect(answer.surface).toEqual({ x: 100, y: 100, width: 160, height: 90 });
    expect(answer.clusters).toEqual([
      { index: 0, point: { x: 116, y: 130 }, normalized: { x: 0.1, y: 0.333 }, controlId: "focus.position-1", rect: { x: 100, y: 200, width: 20, height: 16 }, live: true, selected: true },
      { index: 1, point: { x: 240, y: 166 }, normalized: { x: 0.875, y: 0.733 }, controlId: "focus.position-2", rect: null, live: false, selected: false },
    ]);
    document.body.innerHTML = "";
    expect(() => inspectFocusClusters({})).toThrow("no zoom is selected in the Zoom panel");
  });
});

describe("the recording's demonstration markers and tutorial fixture", () => {
  const click = (timestamp: number, eventType: string, x = 960, y = 540) => ({ timestamp, eventType, x, y });
  const sources = (loaded = true): DemoSources => ({
    fps: 30, zooms: [{ id: 3, from: 30, durationInFrames: 90 }],
    samples: () => (loaded ? {
      positions: [click(0, "move"), click(1000, "move")], width: 1920, height: 1080,
      clicks: [click(1000, "mouseDown", 480, 270), click(1120, "mouseUp", 480, 270), click(2500, "mouseDown"), click(2600, "mouseUp"), click(4000, "mouseDown")],
      keys: [{ timestamp: 1500, eventType: "keyDown", keyCode: 65, keyChar: "a" }, { timestamp: 3000, eventType: "keyDown", keyCode: 13 }],
    } : null),
  });
  beforeEach(() => {
    document.body.innerHTML = `<div data-framewell-player-container="" data-box="200,100,960,540"></div>`;
  });

  it("places each press on the preview with its frame and how long it was held", () => {
    const answer = inspectCursorDemoMarkers({ toMs: 3000 }, sources());
    expect(answer).toMatchObject({ markerCount: 2, truncated: false, recording: { width: 1920, height: 1080 } });
    expect((answer as { markers: unknown[] }).markers).toEqual([
      { index: 0, timeMs: 1000, frame: 30, x: 480, y: 270, heldMs: 120, preview: { x: 440, y: 235 } },
      { index: 1, timeMs: 2500, frame: 75, x: 960, y: 540, heldMs: 100, preview: { x: 680, y: 370 } },
    ]);
    expect(inspectCursorDemoMarkers({ limit: 1 }, sources())).toMatchObject({ markerCount: 3, truncated: true });
  });

  it("lists the key events, clicks and zooms a tutorial is made from", () => {
    expect(inspectZoomTutorialFixture({ fromMs: 1200 }, sources())).toMatchObject({
      keyEventCount: 2, clickCount: 2, fps: 30,
      keyEvents: [{ timeMs: 1500, frame: 45, keyCode: 65, keyChar: "a" }, { timeMs: 3000, frame: 90, keyCode: 13, keyChar: null }],
      clicks: [{ timeMs: 2500, frame: 75 }, { timeMs: 4000, frame: 120 }], zooms: [{ id: 3, from: 30, durationInFrames: 90 }],
    });
  });

  it.each<[string, Record<string, unknown>, boolean, string]>([
    ["no loaded data", {}, false, "the open project has no loaded cursor or interaction data"],
    ["a window that ends before it starts", { fromMs: 500, toMs: 100 }, true, "args.toMs must be >= 500"],
    ["a limit past 2000", { limit: 2001 }, true, "args.limit must be <= 2000"],
    ["an unknown argument", { frame: 2 }, true, "unknown argument frame for inspect-cursor-demo-markers"],
  ])("refuses %s", (_name, args, loaded, message) => {
    expect(() => inspectCursorDemoMarkers(args, sources(loaded))).toThrow(message);
  });
});
