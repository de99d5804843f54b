// @vitest-environment jsdom
// The selection overlay's behaviour against a fake core: areas, the full-display band, sources,
// recording once, keys from the page and from agents, the core's pointer events and handles.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeCore, type FakeCore } from "../testing/fakeCore";
import { readOverlayQuery } from "./overlayQuery";
import { dragHandle, SelectionOverlay } from "./selectionModel";

let core: FakeCore;
let clock: number;
let window_: { title: string; app_name: string; owner_pid: number; bounds: { x: number; y: number; width: number; height: number } } | null;

const query = readOverlayQuery("?mode=video&displayIndex=1&displayX=1920&displayY=0&displayWidth=1440&displayHeight=900");
const flush = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
};

function overlay(): SelectionOverlay {
  return new SelectionOverlay(query, () => undefined, () => clock);
}

beforeEach(() => {
  core = installFakeCore("overlay-1");
  clock = 1000;
  window_ = { title: "Notes", app_name: "Editor", owner_pid: 42, bounds: { x: 2000, y: 300, width: 400, height: 300 } };
  core.handle("get_window_under_cursor", () => window_);
  core.handle("get_app_icon", () => "data:image/png;base64,AA==");
  for (const cmd of ["add_video_source", "overlay_record_now", "close_overlay", "focus_selection_overlay"]) core.handle(cmd, () => null);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => {
  core.uninstall();
  vi.restoreAllMocks();
});

describe("drawn areas", () => {
  it.each([
    [10, 50, false],
    [50, 10, false],
    [11, 11, true],
  ])("a drag of %i × %i is an area: %s", (w, h, area) => {
    const o = overlay();
    o.pointerDown({ x: 300, y: 400 });
    o.pointerMove({ x: 300 + w, y: 400 + h });
    o.pointerUp({ x: 300 + w, y: 400 + h });
    expect(o.state.pending !== null).toBe(area);
    if (area) {
      expect(o.state.target).toMatchObject({ kind: "area", title: "Screen Area", bounds: { x: 2220, y: 400, width: w, height: h } });
      expect(o.state.panelVisible).toBe(true);
    }
  });

  it("handles move only the edges they name and never shrink below 2", () => {
    const r = { x: 100, y: 100, width: 200, height: 100 };
    expect(dragHandle(r, "nw", 10, 20)).toEqual({ x: 110, y: 120, width: 190, height: 80 });
    expect(dragHandle(r, "e", 50, 999)).toEqual({ x: 100, y: 100, width: 250, height: 100 });
    expect(dragHandle(r, "s", 0, -500)).toEqual({ x: 100, y: 100, width: 200, height: 2 });
    expect(dragHandle(r, "w", 500, 0)).toEqual({ x: 298, y: 100, width: 2, height: 100 });
  });

  it("adjusting an area follows the handle and rounds into the target on release", () => {
    const o = overlay();
    o.pointerDown({ x: 100, y: 300 });
    o.pointerUp({ x: 300, y: 400 });
    o.adjust();
    expect(o.state.handlesOn).toEqual({ x: 2020, y: 300, width: 200, height: 100 });
    o.pointerDown({ x: 300, y: 400 }, "se");
    o.pointerMove({ x: 320.4, y: 450.6 });
    o.pointerUp({ x: 320.4, y: 450.6 });
    expect(o.state.target?.bounds).toEqual({ x: 2020, y: 300, width: 220, height: 151 });
    expect(o.state.panelVisible).toBe(true);
  });
});

describe("hovering", () => {
  it("offers the whole display in the top 220 points, even over a window", async () => {
    const o = overlay();
    o.pointerMove({ x: 200, y: 219 });
    await flush();
    expect(o.state.target).toMatchObject({ kind: "display", title: "Full Display", bounds: { x: 1920, y: 0, width: 1440, height: 900 } });
    expect(core.callsOf("get_window_under_cursor")).toHaveLength(0);
    o.pointerMove({ x: 200, y: 220 });
    await flush();
    expect(core.callsOf("get_window_under_cursor")[0].args).toEqual({ x: 2120, y: 220 });
    expect(o.state.target).toMatchObject({ kind: "window", app_name: "Editor" });
  });

  it("asks for the window under the pointer at most once per 100 ms and caches icons", async () => {
    const o = overlay();
    o.pointerMove({ x: 200, y: 400 });
    clock += 99;
    o.pointerMove({ x: 210, y: 400 });
    await flush();
    expect(core.callsOf("get_window_under_cursor")).toHaveLength(1);
    expect(o.state.icon).toBe("data:image/png;base64,AA==");
    clock += 1;
    window_ = null;
    o.pointerMove({ x: 220, y: 400 });
    await flush();
    expect(o.state.target).toBeNull();
    window_ = { title: "Notes", app_name: "Editor", owner_pid: 42, bounds: { x: 2000, y: 300, width: 400, height: 300 } };
    clock += 100;
    o.pointerMove({ x: 220, y: 400 });
    await flush();
    expect(core.callsOf("get_app_icon")).toHaveLength(1);
  });
});

describe("sources and recording", () => {
  async function hovered(): Promise<SelectionOverlay> {
    const o = overlay();
    o.pointerMove({ x: 200, y: 400 });
    await flush();
    return o;
  }

  it("Enter on a freshly hovered window adds it once and records it once", async () => {
    const o = await hovered();
    expect(o.key("Enter")).toBe(true);
    o.key("Enter");
    o.record();
    await flush();
    const selection = { selection_type: "window", area: { x: 2000, y: 300, width: 400, height: 300 }, target_id: null };
    expect(core.callsOf("add_video_source").map((c) => c.args)).toEqual([{ selection, name: "Editor" }]);
    expect(core.callsOf("overlay_record_now").map((c) => c.args)).toEqual([{ source: { selection, name: "Editor" } }]);
  });

  it("adding the same window twice sends once and shows Added", async () => {
    const o = await hovered();
    o.add();
    clock += 200;
    o.pointerMove({ x: 205, y: 405 });
    await flush();
    expect(o.isSource()).toBe(true);
    o.add();
    expect(core.callsOf("add_video_source")).toHaveLength(1);
  });

  it("the full display is an area source with full_display", async () => {
    const o = overlay();
    o.pointerMove({ x: 10, y: 10 });
    o.record();
    await flush();
    expect(core.callsOf("overlay_record_now")[0].args).toEqual({
      source: { selection: { selection_type: "area", area: { x: 1920, y: 0, width: 1440, height: 900 }, target_id: null, full_display: true }, name: "Full Display" },
    });
  });

  it("after recording-started it ignores the pointer and outlines sources on this display", async () => {
    const o = await hovered();
    o.add();
    o.recordingStarted();
    expect(o.state.phase).toBe("recording");
    expect(o.state.recordedOutlines).toEqual([{ x: 80, y: 300, width: 400, height: 300 }]);
    o.pointerDown({ x: 10, y: 500 });
    expect(o.state.drawing).toBeNull();
  });
});

describe("keys and core events", () => {
  it.each([
    [{ phase: "down", keyCode: 53 }, 1],
    [{ phase: "up", keyCode: 53 }, 0],
    [{ phase: "down", keyChar: "\u001b" }, 1],
    [{ phase: "down", keyCode: 0, keyChar: "a" }, 0],
  ])("agent key %o closes the overlays %i times", (event, closes) => {
    overlay().agentKey(event);
    expect(core.callsOf("close_overlay")).toHaveLength(closes);
  });

  it("an agent's Enter records and Escape on the page closes", async () => {
    const o = overlay();
    o.pointerMove({ x: 10, y: 10 });
    o.agentKey({ phase: "down", keyCode: 36 });
    o.key("Escape");
    await flush();
    expect(core.callsOf("overlay_record_now")).toHaveLength(1);
    expect(core.callsOf("close_overlay")).toHaveLength(1);
  });

  it("overlay-cursor of this display moves, and pressed changes become down and up", () => {
    const o = overlay();
    o.cursor({ x: 100, y: 300, displayIndex: 0, pressed: true });  // another display's
    expect(o.state.drawing).toBeNull();
    o.cursor({ x: 100, y: 300, displayIndex: 1, pressed: true });
    o.cursor({ x: 200, y: 350, displayIndex: 1, pressed: true });
    expect(o.state.drawing).toEqual({ x: 100, y: 300, width: 100, height: 50 });
    o.cursor({ x: 200, y: 350, displayIndex: 1, pressed: false });
    expect(o.state.pending).toEqual({ x: 100, y: 300, width: 100, height: 50 });
  });

  it.each([
    ["after the page's release", ["down", "up", "core-down", "core-up"]],
    ["between the page's press and release", ["down", "core-down", "up", "core-up"]],
  ])("the core's late report of a press the page handled changes nothing: %s", async (_, steps) => {
    const o = overlay();
    const start = { x: 180, y: 300 };
    const end = { x: 480, y: 500 };
    for (const step of steps) {
      clock += 16;
      if (step === "down") o.pagePointerDown(start);
      if (step === "up") o.pagePointerUp(end);
      // The poll caught the button half-way through the drag.
      if (step === "core-down") o.cursor({ ...{ x: 300, y: 400 }, displayIndex: 1, pressed: true });
      if (step === "core-up") o.cursor({ ...end, displayIndex: 1, pressed: false });
    }
    expect(o.state.pending).toEqual({ x: 180, y: 300, width: 300, height: 200 });
    expect(o.key("Enter")).toBe(true);
    await flush();
    expect(core.callsOf("overlay_record_now")).toHaveLength(1);
  });

  it("the core's press long after the page's last one is a press of its own", () => {
    const o = overlay();
    o.pagePointerDown({ x: 100, y: 300 });
    o.pagePointerUp({ x: 150, y: 350 });
    clock += 2000;
    o.cursor({ x: 500, y: 500, displayIndex: 1, pressed: true });
    o.cursor({ x: 600, y: 560, displayIndex: 1, pressed: true });
    o.cursor({ x: 600, y: 560, displayIndex: 1, pressed: false });
    expect(o.state.pending).toEqual({ x: 500, y: 500, width: 100, height: 60 });
  });
});
