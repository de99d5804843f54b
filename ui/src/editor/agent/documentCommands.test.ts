import { describe, expect, it } from "vitest";
import { newDocument, normaliseSegments, type EditorDocument, type Overlay } from "../document/savedState";
import type { PointerSample } from "../pointer/pointerData";
import { runEditorCommand } from "./editorCommands";
import { PUBLISH_FRAMES, type DocumentCommandContext, type ZoomSamples } from "./documentCommands";
import { useMockupStore } from "../mockup/mockupStore";
import { canvasSize } from "../composition/aspect";
import { fitMedia } from "../firstTimeline";

const VIDEO: Overlay = {
  id: 0, type: "video", from: 0, durationInFrames: 600, row: 0, left: 0, top: 0, width: 1920, height: 1080, rotation: 0,
  src: "/takes/demo.framewell/recording/recording.mp4", content: "recording.mp4", mediaSrcDuration: 10, styles: { importedSourceWidth: 1920, importedSourceHeight: 1080 },
};
const OLD_ZOOM: Overlay = { id: 1, type: "zoom", from: 0, durationInFrames: 200, row: -1, zoomScale: 3, easeInFrames: 5, easeOutFrames: 5, cameraSmoothness: 0.9 };

function startDocument(): EditorDocument {
  return { ...newDocument({ bundlePath: "/takes/demo.framewell" }), overlays: [normaliseSegments(structuredClone(VIDEO)), structuredClone(OLD_ZOOM)], durationInFrames: 600 };
}

/** Pointer moves around a click at 4 s, then rest. */
function samples(): ZoomSamples {
  const positions: PointerSample[] = [];
  for (let t = 0; t <= 10000; t += 100) {
    const busy = t > 3000 && t < 5000;
    positions.push({ x: busy ? 400 + (t % 700) : 100, y: busy ? 300 + (t % 500) : 100, timestamp: t, eventType: "position" });
  }
  const click = { x: 800, y: 600, timestamp: 4000, eventType: "mouseDown" };
  positions.push(click);
  return { positions, clicks: [click], keys: [], width: 1920, height: 1080 };
}

function harness(options: { publishes?: boolean; data?: ZoomSamples | null } = {}) {
  let doc = startDocument();
  const changes: EditorDocument[] = [];
  let frames = 0;
  const opened: string[] = [];
  const ctx: DocumentCommandContext = {
    document: () => doc,
    change: (next) => {
      doc = next;
      changes.push(next);
    },
    history: () => ({ canUndo: changes.length > 0, canRedo: false }),
    undo: () => false,
    redo: () => false,
    currentFrame: () => 42,
    published: (id) => options.publishes !== false && doc.overlays.some((o) => o.id === id),
    frame: async () => {
      frames++;
    },
    samples: () => (options.data === undefined ? samples() : options.data),
    importRows: async () => doc,
    bundle: () => doc._projectBundlePath,
    openPanel: (panel) => void opened.push(panel),
  };
  const run = (command: string, args: Record<string, unknown> = {}) =>
    runEditorCommand(command, args, { store: useMockupStore, project: () => ({ durationInFrames: 600, aspect: 16 / 9 }), settle: async () => {}, document: ctx }) as Promise<Record<string, unknown>>;
  return { run, ctx, doc: () => doc, changes, opened, frames: () => frames };
}

const unsafe = (text: string) => JSON.parse(text) as Record<string, unknown>;

describe("agent commands on the document", () => {
  it.each([
    ["patch-overlay", unsafe('{"id": 0, "patch": {"styles": {"deep": {"__proto__": {"polluted": 1}}}}}'), "__proto__"],
    ["patch-overlay", unsafe('{"id": 0, "patch": {"content": "x", "meta": [{"constructor": {}}]}}'), "constructor"],
    ["set-overlay-animation", unsafe('{"id": 0, "animation": {"enter": {"prototype": {}}}}'), "prototype"],
    ["apply-state", unsafe('{"state": {"overlays": [{"id": 4, "type": "text", "styles": {"__proto__": {}}}]}}'), "__proto__"],
    ["set-cursor-settings", unsafe('{"settings": {"__proto__": {"scale": 3}}}'), "__proto__"],
    ["set-zoom-settings", unsafe('{"settings": {"zoomScale": 2}, "detection": {"constructor": {"x": 1}}}'), "constructor"],
    ["add-overlay", unsafe('{"overlay": {"type": "shape", "styles": {"a": {"b": {"__proto__": {}}}}}}'), "__proto__"],
    ["set-notes", unsafe('{"notes": [{"text": "a", "extra": {"__proto__": {}}}]}'), "__proto__"],
  ])("%s refuses an unsafe key at any depth and changes nothing", async (command, args, key) => {
    const h = harness();
    const before = JSON.stringify(h.doc());
    await expect(h.run(command, args)).rejects.toThrow(`unsafe patch key: ${key}`);
    expect(JSON.stringify(h.doc())).toBe(before);
    expect(h.changes).toHaveLength(0);
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
  });

  it.each([
    ["seek", { frame: 1, speed: 2 }, "speed"],
    ["add-text", { content: "Hi", colour: "red" }, "colour"],
    ["set-aspect-ratio", { aspectRatio: "1:1", width: 3 }, "width"],
    ["get-overlay", { id: 0, full: true }, "full"],
    ["redo-auto-zoom", { motion: "default" }, "motion"],
    ["set-notes", { notes: [], replace: true }, "replace"],
    ["import-timeline-rows", { sourcePath: "/a.framewell", all: true }, "all"],
    ["create-scene-segment", { from: 0, durationInFrames: 10, colour: 1 }, "colour"],
  ])("%s refuses the argument it does not list", async (command, args, key) => {
    const session = { player: () => null } as never;
    const h = harness();
    const run = runEditorCommand(command, args, {
      store: useMockupStore, project: () => ({ durationInFrames: 600, aspect: 16 / 9 }), settle: async () => {}, document: h.ctx, session,
    });
    await expect(run).rejects.toThrow(`unknown argument ${key} for ${command}`);
  });

  it("lets the routing labels through every argument list, and any argument through commands that take none", async () => {
    const h = harness();
    expect(await h.run("get-state", { depth: 2 })).toMatchObject({ version: 1 });
    expect(await h.run("clear-selection", { extra: 1 })).toEqual({ cleared: true });
    const result = await h.run("set-aspect-ratio", { aspectRatio: "1:1", editorWindowLabel: "editor-1", windowLabel: "editor-1" });
    expect(result).toEqual({ aspectRatio: "1:1", width: 1080, height: 1080 });
    // The recording is laid out again on the square canvas.
    expect(h.doc().overlays[0].width).not.toBe(VIDEO.width);
  });

  it("adds an overlay with the next id, refuses a used id and leaves the document as it was", async () => {
    const h = harness();
    expect(await h.run("add-overlay", { overlay: { type: "shape", shapeType: "rectangle", left: 10, top: 10, width: 50, height: 50 } })).toEqual({ id: 2 });
    expect(h.doc().overlays.find((o) => o.id === 2)).toMatchObject({ from: 42, durationInFrames: 180, row: 1 });
    const before = JSON.stringify(h.doc());
    await expect(h.run("add-overlay", { overlay: { id: 2, type: "shape" } })).rejects.toThrow("overlay id 2 is already in use");
    await expect(h.run("add-overlay", { overlay: { type: "model-3d" } })).rejects.toThrow(/^3D objects must use editor_add_3d_object/);
    expect(JSON.stringify(h.doc())).toBe(before);
  });

  it("takes an overlay back that the page does not show within 8 frames", async () => {
    const h = harness({ publishes: false });
    const before = JSON.stringify(h.doc());
    await expect(h.run("add-text", { content: "Hello" })).rejects.toThrow("overlay 2 did not publish after add-text");
    expect(h.frames()).toBe(PUBLISH_FRAMES);
    expect(JSON.stringify(h.doc())).toBe(before);
  });

  it("adds text from the preset at the playhead for three seconds", async () => {
    const h = harness();
    const result = await h.run("add-text", { content: "Launch day", preset: "editorial-card", styles: { color: "#ff0000" } });
    expect(result).toMatchObject({ preset: "editorial-card", customized: true, placement: "viewport", from: 42, durationInFrames: 180, compositionSize: { width: 1280, height: 720 } });
    const text = h.doc().overlays.find((o) => o.id === result.id)!;
    expect(text).toMatchObject({ type: "shape", shapeType: "text", content: "Launch day", row: 0, textPresetId: "editorial-card", mockup3DPlacement: "viewport" });
    expect((text.styles as Record<string, unknown>).color).toBe("#ff0000");
    await expect(h.run("add-text", { content: "x", preset: "comic" })).rejects.toThrow("args.preset must be one of bold-subtitle, editorial-card");
  });

  it.each([
    [{ text: "intro" }, { id: "note-1", from: 0, durationInFrames: 60, text: "intro", color: null, done: false }],
    [{ id: "a", from: -30, durationInFrames: 0, text: "x", color: "#ff0", done: true }, { id: "a", from: 0, durationInFrames: 1, text: "x", color: "#ff0", done: true }],
    [{ from: 12.6, durationInFrames: 45.4, done: "yes", text: 5 }, { id: "note-1", from: 13, durationInFrames: 45, text: "", color: null, done: false }],
    [{ from: Number.NaN, durationInFrames: Number.POSITIVE_INFINITY }, { id: "note-1", from: 0, durationInFrames: 60, text: "", color: null, done: false }],
  ])("normalises the note %j", async (note, expected) => {
    const h = harness();
    expect((await h.run("set-notes", { notes: [note] })).notes).toEqual([expected]);
    expect(h.doc().notes).toEqual([expected]);
  });

  it("keeps notes sorted by start and replaces one note by its id", async () => {
    const h = harness();
    await h.run("set-notes", { notes: [{ id: "b", from: 90 }, { id: "a", from: 10 }] });
    await h.run("set-notes", { note: { id: "b", from: 5, text: "moved" } });
    expect((await h.run("get-notes")).notes).toMatchObject([{ id: "b", from: 5, text: "moved" }, { id: "a", from: 10 }]);
    await expect(h.run("set-notes", {})).rejects.toThrow("set-notes needs args.notes (a list) or args.note");
  });

  it.each([
    ["16:9", 1280, 720], ["4:3", 1440, 1080], ["1:1", 1080, 1080], ["4:5", 1080, 1350], ["9:16", 1080, 1920], ["original", 1920, 1080],
  ])("sets the aspect ratio %s as %ix%i", async (aspectRatio, width, height) => {
    const h = harness();
    expect(await h.run("set-aspect-ratio", { aspectRatio })).toEqual({ aspectRatio, width, height });
    expect(h.doc()).toMatchObject({ aspectRatio, customDimensions: null });
  });

  it("lays the clips out again for the canvas settings a snapshot without overlays changes", async () => {
    const h = harness();
    const canvas = canvasSize("16:9", null, { width: 420, height: 320 });
    const box = fitMedia({ width: 420, height: 320 }, canvas, 80);
    const small: Overlay = { ...structuredClone(VIDEO), ...box, styles: { importedSourceWidth: 420, importedSourceHeight: 320, borderRadius: "18px", boxShadow: "0 0 4px black" } };
    h.ctx.change({ ...h.doc(), overlays: [small], canvasPadding: 80 });
    await h.run("apply-state", { state: { editor: { aspectRatio: "original", canvasPadding: 0, mediaBorderRadius: 0, mediaShadow: "none" } } });
    const [clip] = h.doc().overlays;
    expect([clip.left, clip.top, clip.width, clip.height].map((v) => Math.round(Number(v)))).toEqual([0, 0, 420, 320]);
    expect(clip.styles).toMatchObject({ borderRadius: "0px", boxShadow: "none" });
    // a snapshot with overlays is a restore: its overlays as given
    const given = { ...small, left: 7, top: 9 };
    await h.run("apply-state", { state: { overlays: [given], editor: { aspectRatio: "16:9", canvasPadding: 48 } } });
    expect(h.doc().overlays[0]).toMatchObject({ left: 7, top: 9, width: small.width, height: small.height });
  });

  it("refuses an aspect ratio outside the presets", async () => {
    await expect(harness().run("set-aspect-ratio", { aspectRatio: "custom" })).rejects.toThrow("args.aspectRatio must be one of 16:9, 4:3, 1:1, 4:5, 9:16, original");
  });

  it.each([
    ["set-cursor-settings", { settings: { cursorStyle: "windows" } }, "settings.cursorStyle is not a valid value: \"windows\""],
    ["set-cursor-settings", { settings: { clickAnimationType: "bounce" } }, "settings.clickAnimationType is not a valid value: \"bounce\""],
    ["set-cursor-settings", { settings: { clickColor: "#abc" } }, "settings.clickColor must be a six-digit hex colour such as #3B82F6"],
    ["set-cursor-settings", { settings: { clickDuration: 425 } }, "settings.clickDuration must be a multiple of 50 ms"],
    ["set-cursor-settings", { settings: { scale: 9 } }, "settings.scale is outside its range"],
    ["set-cursor-settings", { settings: { blink: true } }, "unknown cursor setting: blink"],
    ["set-zoom-settings", { settings: { zoomScale: 8 } }, "settings.zoomScale must be <= 5"],
    ["set-zoom-settings", { settings: { zoomTransitionStyle: "bouncy" } }, "settings.zoomTransitionStyle must be one of smooth, instant"],
    ["set-zoom-settings", { settings: { windowFocusMode: "grid" } }, "settings.windowFocusMode must be one of center, move, stack"],
    ["set-zoom-settings", { settings: { focusX: 0.5 } }, "settings.focusX and settings.focusY must be given together"],
    ["set-zoom-settings", { settings: { easingCurve: [0.4, 0, 0.2] } }, "settings.easingCurve must be [x1, y1, x2, y2]"],
    ["set-zoom-settings", { settings: { easeInFrames: 12.5 } }, "settings.easeInFrames must be a safe integer"],
    ["set-zoom-settings", { detection: { minDurationMs: 3000, maxDurationMs: 2000 } }, "detection.maxDurationMs must be >= detection.minDurationMs"],
    ["set-zoom-settings", { settings: { wobble: 1 } }, "unknown zoom setting: wobble"],
  ])("%s refuses %j", async (command, args, error) => {
    const h = harness();
    await expect(h.run(command, args)).rejects.toThrow(error);
    expect(h.changes).toHaveLength(0);
  });

  it("applies valid pointer and zoom settings", async () => {
    const h = harness();
    await h.run("set-cursor-settings", { settings: { cursorStyle: "macos-classic", clickAnimationType: "ripple", clickColor: "#EF4444", clickDuration: 450 }, openPanel: true });
    expect(h.opened).toEqual(["cursor"]);
    expect(h.doc().cursorSettings).toMatchObject({ cursorStyle: "macos-classic", clickAnimationType: "ripple", clickColor: "#EF4444", clickDuration: 450 });
    await h.run("set-zoom-settings", { settings: { zoomScale: 2.5, focusX: 0.25, focusY: 0.75, windowFocusMode: "stack", zoomTransitionStyle: "instant" } });
    expect(h.doc().overlays.find((o) => o.type === "zoom")).toMatchObject({ zoomScale: 2.5, customX: 0.25, customY: 0.75, focusOverride: { cx: 0.25, cy: 0.75 } });
    expect(h.doc()).toMatchObject({ windowFocusMode: "stack", zoomTransitionStyle: "instant" });
    await h.run("set-zoom-settings", { settings: { removeAllZooms: true } });
    expect(h.doc().overlays.some((o) => o.type === "zoom")).toBe(false);
  });

  it("regenerates the zooms with the default motion, replacing the old ones", async () => {
    const h = harness();
    h.doc().zoomTransitionStyle = "instant";
    const result = await h.run("redo-auto-zoom", { useDefaultMotion: true });
    const zooms = h.doc().overlays.filter((o) => o.type === "zoom");
    expect(result).toMatchObject({ regenerated: true, zoomCount: zooms.length, granularity: 1.1 });
    expect(zooms.length).toBeGreaterThan(0);
    expect(zooms.some((z) => z.id === OLD_ZOOM.id)).toBe(false);
    for (const zoom of zooms) {
      expect(zoom).toMatchObject({ easeInFrames: 67, easeOutFrames: 68, easingCurve: [0.4, 0, 0.2, 1], cameraSmoothness: 0.45, cameraResponsiveness: 0.2, followMouse: true });
    }
    // The busy stretch around the click at 4 s lies inside a zoom.
    expect(zooms.some((z) => z.from <= 240 && z.from + z.durationInFrames > 240)).toBe(true);
    expect(h.doc().zoomTransitionStyle).toBe("smooth");
    expect((result.zooms as { id: number }[]).map((z) => z.id)).toEqual(zooms.map((z) => z.id));
  });

  it("refuses to regenerate zooms without pointer data", async () => {
    const h = harness({ data: null });
    await expect(h.run("redo-auto-zoom")).rejects.toThrow("the open project has no loaded cursor or interaction data for Auto Zoom");
    expect(h.doc().overlays.find((o) => o.type === "zoom")).toEqual(OLD_ZOOM);
  });

  it("imports rows only from a Framewell project path", async () => {
    const h = harness();
    for (const sourcePath of ["/takes/other.screenstudio", "", 7, "/takes/other.framewell.bak"]) {
      await expect(h.run("import-timeline-rows", { sourcePath })).rejects.toThrow("A Framewell project path is required");
    }
  });
});
