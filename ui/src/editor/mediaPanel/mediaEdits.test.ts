import { describe, expect, it } from "vitest";
import { setRadius } from "../composition/backgroundEdits";
import { newDocument, type EditorDocument, type Overlay } from "../document/savedState";
import {
  aspectCrop, clearCrop, readKeying, readPadding, readPaddingColor, readSpeed, setClipPadding, setClipRadius, setCrop, setKeying, setPaddingColor,
  setPlacement, setSpeed, setVolume, snapBox, snapClip, SNAP_POSITIONS, type SnapName,
} from "./mediaEdits";

const clip = (more: Partial<Overlay> = {}): Overlay => ({
  id: 4, type: "video", from: 0, durationInFrames: 120, row: 0, left: 100, top: 50, width: 400, height: 300, isImportedMedia: true,
  src: "asset://localhost/clip.mp4", segments: [{ startFrame: 0, endFrame: 120, speed: 1 }], styles: { objectFit: "contain" }, ...more,
});
const doc = (o: Overlay = clip()): EditorDocument => ({ ...newDocument(), overlays: [o] });
const styles = (d: EditorDocument) => d.overlays[0].styles as Record<string, unknown>;

describe("padding", () => {
  it.each([[12, "10px"], [13, "15px"], [-7, "-5px"], [250, "100px"], [-250, "-100px"]])("%d px is stored as %s", (value, stored) => {
    expect(styles(setClipPadding(doc(), 4, value)).padding).toBe(stored);
  });

  it("writes the colour it shows, white by default, and keeps a chosen one", () => {
    const padded = setClipPadding(doc(), 4, 20);
    expect(styles(padded).paddingBackgroundColor).toBe("white");
    const coloured = setClipPadding(setPaddingColor(padded, 4, "#ff0000"), 4, 40);
    expect(styles(coloured)).toMatchObject({ padding: "40px", paddingBackgroundColor: "#ff0000" });
    expect([readPadding(coloured.overlays[0]), readPaddingColor(coloured.overlays[0])]).toEqual([40, "#ff0000"]);
    expect(setPaddingColor(padded, 4, " ")).toBe(padded);
    expect(setClipPadding(padded, 4, Number.NaN)).toBe(padded);
  });
});

describe("speed and volume", () => {
  it.each([[0.3, 0.25, 480], [0.4, 0.5, 240], [1.1, 1, 120], [1.2, 1.25, 96], [3, 1.75, 69], [0.01, 0.25, 480]])("speed %d becomes %d, %d frames long", (value, speed, frames) => {
    const next = setSpeed(doc(), 4, value).overlays[0];
    expect([next.speed, next.durationInFrames]).toEqual([speed, frames]);
  });

  it("reads stored speeds outside the quarter steps as the nearest step", () => {
    expect(readSpeed(clip({ speed: 2 }))).toBe(1.75);
    expect(readSpeed(clip({ speed: -1 }))).toBe(1);
    expect(readSpeed(clip({ speed: 0.6 }))).toBe(0.5);
  });

  it.each([[0.42, 0.4], [1.5, 1], [-1, 0]])("volume %d is stored as %d", (value, stored) => {
    expect(styles(setVolume(doc(), 4, value)).volume).toBe(stored);
  });
});

describe("snap positions on a 1280 x 720 canvas", () => {
  const canvas = { width: 1280, height: 720 };
  it.each([
    ["Top Left", 0, 0], ["Top Center", 440, 0], ["Top Right", 880, 0],
    ["Center Left", 0, 210], ["Center", 440, 210], ["Center Right", 880, 210],
    ["Bottom Left", 0, 420], ["Bottom Center", 440, 420], ["Bottom Right", 880, 420],
  ] as const)("%s puts the 400 x 300 box at %d, %d, keeping its size", (name, left, top) => {
    const o = snapClip(doc(), 4, canvas, name).overlays[0];
    expect([o.left, o.top, o.width, o.height]).toEqual([left, top, 400, 300]);
  });

  it("offers nine positions; Fill Canvas makes the box the canvas", () => {
    expect(SNAP_POSITIONS).toHaveLength(9);
    expect(snapBox(clip(), canvas, "Fill Canvas")).toEqual({ left: 0, top: 0, width: 1280, height: 720 });
    expect(snapBox(clip(), canvas, "Elsewhere" as SnapName)).toBeNull();
  });
});

describe("crop", () => {
  it.each([
    ["16:9 in a 400 x 300 box", { width: 400, height: 300 }, 16 / 9, { cropX: 0, cropY: 12.5, cropWidth: 100, cropHeight: 75 }],
    ["9:16 in a 400 x 300 box", { width: 400, height: 300 }, 9 / 16, { cropX: 28.91, cropY: 0, cropWidth: 42.19, cropHeight: 100 }],
    ["1:1 in a square", { width: 300, height: 300 }, 1, { cropX: 0, cropY: 0, cropWidth: 100, cropHeight: 100 }],
  ])("an aspect preset crops %s centred", (_name, box, ratio, crop) => {
    expect(aspectCrop(box, ratio)).toEqual(crop);
  });

  it("stores the crop with its clip path, kept inside the box, and clears it", () => {
    const cropped = setCrop(doc(), 4, { cropX: 80, cropY: -5, cropWidth: 50, cropHeight: 200 });
    expect(styles(cropped)).toMatchObject({ cropEnabled: true, cropX: 80, cropY: 0, cropWidth: 20, cropHeight: 100, clipPath: "inset(0% 0% 0% 80%)" });
    expect(Object.keys(styles(clearCrop(cropped, 4)))).toEqual(["objectFit"]);
  });
});

describe("radius, placement and keying", () => {
  it("keeps the clip's own radius when the project radius changes later", () => {
    const own = setClipRadius(doc(), 4, 77);
    expect(styles(own).borderRadius).toBe("50px");
    expect(styles(setRadius(own, { kind: "project" }, 10)).borderRadius).toBe("50px");
  });

  it("stores only the two placements", () => {
    expect(setPlacement(doc(), 4, "viewport").overlays[0].mockup3DPlacement).toBe("viewport");
    const d = doc();
    expect(setPlacement(d, 4, "global" as "screen")).toBe(d);
  });

  it("writes the whole keying record with its steps, spill as a share", () => {
    const keyed = setKeying(doc(), 4, { enabled: true, sensitivity: 132, spill: 35, smoothing: 12 });
    expect(keyed.overlays[0].greenscreen).toEqual({ enabled: true, sensitivity: 130, threshold: { red: 100, green: 100, blue: 100 }, smoothing: 10, spill: 0.35 });
    expect(readKeying(keyed.overlays[0])).toMatchObject({ enabled: true, sensitivity: 130, spill: 35 });
  });
});
