import { describe, expect, it } from "vitest";
import {
  editTarget, lengthAtSpeed, paddingLimit, propagateMediaStyle, setClipSpeed, setPadding, setRadius, setWindowGap, shownSettings, TARGET_LABELS, windowGap,
} from "./backgroundEdits";
import { frameSettingsAt } from "./frameSettings";
import { CAMERA_CONTENT } from "../firstTimeline";
import { newDocument, type EditorDocument, type Overlay } from "../document/savedState";

const item = (o: Partial<Overlay>): Overlay => ({ id: 0, type: "video", from: 0, durationInFrames: 60, row: 0, left: 0, top: 0, width: 100, height: 100, styles: {}, ...o });
const doc = (overlays: Overlay[], extra: Partial<EditorDocument> = {}): EditorDocument => ({ ...newDocument(), overlays, ...extra });

describe("padding", () => {
  it.each([
    [1280, 720, 310],
    [1080, 1920, 490],
    [100, 100, 0],
    [120, 60, 0],
  ])("%i x %i runs from -P to P with P = %i", (width, height, p) => {
    expect(paddingLimit({ width, height })).toBe(p);
  });

  it("re-lays the screen clip into the canvas less the padding, clamped to the range", () => {
    const d = doc([item({ left: 80, top: 80, width: 1120, height: 560 })]);
    const out = setPadding(d, { kind: "project" }, { width: 1280, height: 720 }, 200);
    expect(out.canvasPadding).toBe(200);
    expect(out.overlays[0]).toMatchObject({ left: 320, top: 200, width: 640, height: 320 });
    expect(setPadding(d, { kind: "project" }, { width: 1280, height: 720 }, 500).canvasPadding).toBe(310);
  });

  it("negative padding enlarges the media beyond the canvas; a clip's own padding goes into its settings", () => {
    const d = doc([item({ left: 0, top: 0, width: 1280, height: 720 })], { selectedOverlayId: 0 });
    const out = setPadding(d, editTarget(d), { width: 1280, height: 720 }, -40);
    expect(out.canvasPadding).toBe(d.canvasPadding);
    expect(out.overlays[0]).toMatchObject({ backgroundSettings: { canvasPadding: -40 }, left: -40, width: 1360 });
  });
});

describe("panel target and frame settings", () => {
  const overlays = [
    item({ id: 0, row: 1, backgroundSettings: { backgroundImage: "url(/a.jpg)", canvasPadding: 12 } }),
    item({ id: 1, row: 0, from: 30, durationInFrames: 30, backgroundSettings: { canvasPadding: 40 } }),
    item({ id: 2, row: -5, content: CAMERA_CONTENT, backgroundSettings: { canvasPadding: 99 } }),
  ];
  const project = { backgroundImage: "url(/p.jpg)", backgroundColor: "#000", canvasPadding: 80, mediaBorderRadius: 18, mediaShadow: "none" };

  it.each([
    [10, { backgroundImage: "url(/a.jpg)", canvasPadding: 12 }],
    [40, { backgroundImage: "url(/p.jpg)", canvasPadding: 40 }],
    [70, { backgroundImage: "url(/p.jpg)", canvasPadding: 80 }],
  ])("at frame %i the lowest-row screen video's settings merge over the project's", (frame, expected) => {
    expect(frameSettingsAt(overlays, frame, project)).toMatchObject(expected);
  });

  it("names what it edits", () => {
    const d = doc(overlays, { selectedOverlayId: 0 });
    expect(TARGET_LABELS[editTarget(d).kind]).toBe("Selected clip");
    expect(TARGET_LABELS[editTarget({ ...d, selectedOverlayId: 2 }).kind]).toBe("Project defaults");
    expect(TARGET_LABELS[editTarget({ ...d, selectedOverlayId: null }, true).kind]).toBe("Selected 3D section");
    expect(shownSettings(d, editTarget(d)).canvasPadding).toBe(12);
  });
});

describe("radius and shadow propagation", () => {
  it("gives media clips the project radius and shadow, except a radius from the automatic crop or their own", () => {
    const out = propagateMediaStyle([
      item({ id: 0 }),
      item({ id: 1, type: "image", styles: { borderRadius: "30px", _autoDetectedBorderRadius: true } }),
      item({ id: 2, backgroundSettings: { mediaBorderRadius: 4, mediaShadow: "none" } }),
      item({ id: 3, content: CAMERA_CONTENT, styles: { borderRadius: "32px" } }),
    ], 24, "0 1px 2px red");
    expect(out.map((o) => (o.styles as { borderRadius: string }).borderRadius)).toEqual(["24px", "30px", "4px", "32px"]);
    expect((out[2].styles as { boxShadow: string }).boxShadow).toBe("none");
  });

  it("a clip's radius clears the automatic crop's radius marks", () => {
    const d = doc([item({ styles: { borderRadius: "31px", _autoDetectedBorderRadius: true, _detectedSourceBorderRadius: 22 } })], { selectedOverlayId: 0 });
    const styles = setRadius(d, editTarget(d), 90).overlays[0].styles as Record<string, unknown>;
    expect(styles).toEqual({ borderRadius: "60px" });
  });
});

describe("window gap", () => {
  // Two windows side by side, a pointer-style item on the first window's row.
  const windows = [
    item({ id: 0, row: 0, left: 100, top: 100, width: 200, height: 100, styles: { _sourceArea: { nx: 0, ny: 0, nw: 0.5, nh: 1 } } }),
    item({ id: 1, row: 1, left: 400, top: 100, width: 200, height: 100, styles: { _sourceArea: { nx: 0.5, ny: 0, nw: 0.5, nh: 1 } } }),
    item({ id: 5, type: "shape", row: 0, left: 150, top: 120, width: 10, height: 10 }),
  ];

  it("moves every window and its row away from the common centre by half the change", () => {
    const once = setWindowGap(doc(windows), 40);
    expect(once.overlays.map((o) => o.left)).toEqual([80, 420, 130]);
    expect(once.overlays.map((o) => o.top)).toEqual([100, 100, 120]);
    expect(windowGap(once.overlays)).toBe(40);
    const back = setWindowGap(once, 10);
    expect(back.overlays.map((o) => o.left)).toEqual([95, 405, 145]);
  });

  it("does nothing without several windows", () => {
    const d = doc([windows[0]]);
    expect(setWindowGap(d, 50)).toBe(d);
  });
});

describe("speed and length", () => {
  it.each([
    [{ type: "video", segments: [{ startFrame: 0, endFrame: 120, speed: 1 }], speed: 1, durationInFrames: 120 }, 2, 60],
    [{ type: "video", segments: [{ startFrame: 0, endFrame: 60, speed: 1 }, { startFrame: 100, endFrame: 160, speed: 2 }], speed: 1, durationInFrames: 90 }, 0.5, 180],
    [{ type: "sound", speed: 1, durationInFrames: 100 }, 3, 33],
    [{ type: "image", speed: 2, durationInFrames: 50 }, 0.5, 200],
  ])("%j at %s lasts %i frames", (o, speed, frames) => {
    expect(lengthAtSpeed(item(o as Partial<Overlay>), speed)).toBe(frames);
  });

  it("clamps to 0.1..8, and with linking moves linked clips in step", () => {
    const overlays = [
      item({ id: 0, type: "video", durationInFrames: 120, segments: [{ startFrame: 0, endFrame: 120, speed: 1 }], _linkGroup: "g" }),
      item({ id: 1, type: "sound", row: 1, durationInFrames: 120, _linkGroup: "g" }),
      item({ id: 2, type: "video", row: 0, from: 120, durationInFrames: 60, segments: [{ startFrame: 120, endFrame: 180, speed: 1 }], _linkGroup: "g" }),
      item({ id: 3, type: "image", row: 3, from: 200, _linkGroup: "other" }),
    ];
    const fast = setClipSpeed(doc(overlays, { linkingEnabled: true }), 0, 20);
    expect(fast.overlays.map((o) => [o.speed, o.from, o.durationInFrames])).toEqual([[8, 0, 15], [8, 0, 15], [undefined, 15, 60], [undefined, 200, 60]]);
    const alone = setClipSpeed(doc(overlays, { linkingEnabled: false }), 0, 0.01);
    expect(alone.overlays.map((o) => [o.speed, o.from, o.durationInFrames])).toEqual([[0.1, 0, 1200], [undefined, 0, 120], [undefined, 120, 60], [undefined, 200, 60]]);
  });
});
