import { describe, expect, it } from "vitest";
import { applyRecord, newDocument, RECORD_KEYS, readBackgroundColor, serialiseDocument, toRecord } from "./savedState";

const golden = {
  _projectBundlePath: "/home/u/Demo.framewell",
  overlays: [
    {
      id: 0, type: "video", from: 0, durationInFrames: 240, row: 0, left: 80, top: 80, width: 1120, height: 560,
      rotation: 0, isDragging: false, content: "asset://localhost/%2Fv.mp4", src: "asset://localhost/%2Fv.mp4",
      styles: { objectFit: "contain", volume: 1 }, segments: [{ startFrame: 0, endFrame: 240, speed: 1 }],
      _linkGroup: "recording-1700000000000",
    },
  ],
  notes: [{ id: "n1", from: 10, durationInFrames: 60, text: "cut", color: "#f00", done: false }],
  timelineMode: "video",
  preservedVideoTimings: {},
  autoRemoveEmptyTracks: true,
  timelineRows: [{ id: 0, name: "Screen", magnetic: false, visible: true, muted: false }],
  compositionFps: 60,
  selectedOverlayId: null,
  selectedOverlayIds: [],
  aspectRatio: "4:3",
  customDimensions: null,
  playbackRate: 1,
  durationInFrames: 240,
  currentFrame: 0,
  backgroundColor: "#202020",
  canvasPadding: 80,
  windowFocusEnabled: true,
  linkingEnabled: true,
  windowFocusIntensity: 0.5,
  windowFocusMode: "stack",
  windowFocusTransitionMs: 500,
  keystrokeDisplayEnabled: true,
  keystrokeScale: 1.5,
  windowCrossBlendMs: 500,
  zoomTransitionStyle: "instant",
  autoZoomGranularity: 1.1,
  backgroundImage: "url(/wallpapers/a.jpg)",
  mediaBorderRadius: 12,
  mediaShadow: "none",
  topFitPadding: 0,
  autoWindowCropConfig: { enabled: false, maxTrimPixels: 2, colorTolerance: 54 },
  mockup3d: { enabled: true, selectedModel: "laptop", cameraKeyframes: [{ frame: 3 }] },
  cursorSettings: { visible: true, scale: 2 },
};

describe("saved-state record", () => {
  it("writes the keys in file order, starting with the defaults of a new editor", () => {
    const record = toRecord(newDocument({ bundlePath: "/b.framewell" }));
    expect(Object.keys(record)).toEqual(RECORD_KEYS);
    expect(record).toMatchObject({
      notes: [], preservedVideoTimings: {}, autoRemoveEmptyTracks: true, timelineRows: [], compositionFps: 60,
      playbackRate: 1, backgroundColor: "#1a1a1a", canvasPadding: 80, windowFocusEnabled: true, linkingEnabled: false,
      windowFocusMode: "center", windowFocusTransitionMs: 500, windowCrossBlendMs: 500, zoomTransitionStyle: "smooth",
      autoZoomGranularity: 1.1, mediaBorderRadius: 18, topFitPadding: 0,
      autoWindowCropConfig: { enabled: true, maxTrimPixels: 2, colorTolerance: 54 },
    });
    expect(newDocument({ fullDisplay: true }).canvasPadding).toBe(0);
  });

  it("holds a new project's ten pointer settings at their defaults, and gives them to older saves without any", () => {
    const defaults = {
      visible: true, cursorStyle: "macos-tahoe", scale: 2, opacity: 1, smoothing: 0.3, clickAnimationEnabled: true,
      clickAnimationType: "press", clickColor: "#3B82F6", clickScale: 2.5, clickDuration: 400,
    };
    const first = JSON.parse(serialiseDocument(newDocument({ bundlePath: "/b.framewell" })));
    expect(first.cursorSettings).toEqual(defaults);
    expect(Object.keys(first.cursorSettings)).toEqual(Object.keys(defaults));
    const { cursorSettings: _dropped, ...older } = golden;
    expect(applyRecord(newDocument(), JSON.parse(JSON.stringify(older))).cursorSettings).toEqual(defaults);
    // A document's settings are its own: editing one project's does not reach the next new one.
    (newDocument().cursorSettings as Record<string, unknown>).scale = 5;
    expect(newDocument().cursorSettings).toEqual(defaults);
  });

  it("round-trips a golden save unchanged", () => {
    const doc = applyRecord(newDocument(), JSON.parse(JSON.stringify(golden)), { log: () => {} });
    expect(JSON.parse(serialiseDocument(doc))).toEqual(golden);
    expect(serialiseDocument(applyRecord(newDocument(), JSON.parse(serialiseDocument(doc))))).toBe(serialiseDocument(doc));
  });

  it.each([
    ["an unknown windowFocusMode", { windowFocusMode: "spin" }, "windowFocusMode", "center"],
    ["an unknown zoomTransitionStyle", { zoomTransitionStyle: "bouncy" }, "zoomTransitionStyle", "smooth"],
    ["a padding of the wrong type", { canvasPadding: "80" }, "canvasPadding", 80],
    ["an unknown aspect", { aspectRatio: "2:1" }, "aspectRatio", "16:9"],
    ["a partial crop config", { autoWindowCropConfig: { maxTrimPixels: 5 } }, "autoWindowCropConfig", { enabled: true, maxTrimPixels: 5, colorTolerance: 54 }],
    ["a missing mockup", { mockup3d: 3 }, "mockup3d", {}],
  ])("%s keeps the default", (_name, record, key, value) => {
    expect(applyRecord(newDocument(), record)[key as keyof ReturnType<typeof newDocument>]).toEqual(value);
  });

  it.each([
    [undefined, "#1a1a1a"], ["white", "#1a1a1a"], ["var(--muted)", "#1a1a1a"], ["var(--background)", "#1a1a1a"], ["#336699", "#336699"],
  ])("background colour %s reads as %s", (stored, shown) => {
    expect(readBackgroundColor(stored)).toBe(shown);
  });

  it.each([
    [false, 0],
    [true, 239],
  ])("the playhead with resuming=%s is %s", (resuming, frame) => {
    expect(applyRecord(newDocument(), { ...golden, currentFrame: 900 }, { resuming }).currentFrame).toBe(frame);
  });

  it("drops a non-list of overlays and overlays without a numeric id, with a log line", () => {
    const lines: string[] = [];
    const log = (l: string) => lines.push(l);
    expect(applyRecord(newDocument(), { overlays: { 0: {} } }, { log }).overlays).toEqual([]);
    const doc = applyRecord(newDocument(), { overlays: [{ id: "x" }, null, { id: 4, type: "sound", from: 2, durationInFrames: 9, row: 1 }] }, { log });
    expect(doc.overlays.map((o) => o.id)).toEqual([4]);
    expect(lines).toHaveLength(3);
  });

  it("gives a video without segments one from its legacy start and speed", () => {
    const doc = applyRecord(newDocument(), { overlays: [{ id: 1, type: "video", from: 0, durationInFrames: 100, row: 0, videoStartTime: 2, speed: 2 }] });
    expect(doc.overlays[0].segments).toEqual([{ startFrame: 120, endFrame: 320, speed: 1 }]);
  });

  it("sorts notes by their start and gives them a default length", () => {
    const doc = applyRecord(newDocument(), { notes: [{ id: "b", from: 50 }, { id: "a", from: 5, durationInFrames: 10 }] });
    expect(doc.notes).toEqual([{ id: "a", from: 5, durationInFrames: 10 }, { id: "b", from: 50, durationInFrames: 60 }]);
  });
});
