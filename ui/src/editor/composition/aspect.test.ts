import { describe, expect, it } from "vitest";
import { ASPECT_MENU, canvasSize, captureSize, customDimensions, snapAspect } from "./aspect";

describe("snapAspect", () => {
  it.each([
    [1920, 1080, "16:9"],
    [1280, 720, "16:9"],
    [2560, 1600, "16:9"], // 1.6 sits nearer 16:9 than 4:3 in log distance
    [1024, 768, "4:3"],
    [800, 800, "1:1"],
    [1080, 1350, "4:5"],
    [1080, 1920, "9:16"],
    [400, 2000, "9:16"],
    [5000, 100, "16:9"],
    [0, 720, "16:9"],
    [-5, 720, "16:9"],
    [1280, Number.NaN, "16:9"],
    [undefined, undefined, "16:9"],
  ])("%s x %s snaps to %s", (w, h, key) => {
    expect(snapAspect(w as number, h as number)).toBe(key);
  });

  it("takes the first preset on an equal distance", () => {
    // Geometric mean of 4:3 and 1:1 lies exactly between them.
    const r = Math.sqrt(4 / 3);
    expect(snapAspect(r * 1000, 1000)).toBe("4:3");
  });
});

describe("captureSize", () => {
  const video = { width: 1920, height: 1080 };
  it.each([
    [{ selectionArea: { width: 800, height: 800 } }, { width: 800, height: 800 }],
    [{ selection: { area: { width: 600, height: 900 } } }, { width: 600, height: 900 }],
    [{ selectionArea: { width: 0, height: 0 }, selection: { area: { width: 10, height: 20 } } }, { width: 10, height: 20 }],
    [{}, video],
  ])("%j gives %j", (payload, size) => {
    expect(captureSize(payload, video)).toEqual(size);
  });
});

describe("canvasSize and the custom entry", () => {
  const media = { width: 1000, height: 500 };
  it.each([
    ["16:9", null, media, [1280, 720]],
    ["4:3", null, media, [1440, 1080]],
    ["1:1", null, media, [1080, 1080]],
    ["4:5", null, media, [1080, 1350]],
    ["9:16", null, media, [1080, 1920]],
    ["original", null, media, [1000, 500]],
    ["original", null, null, [1280, 720]],
    ["custom", { width: 800, height: 600 }, media, [800, 600]],
    ["custom", null, media, [1280, 720]],
    ["21:9", null, media, [1920, 1080]],
    [undefined, null, media, [1920, 1080]],
  ])("%s gives its canvas", (aspect, custom, m, [width, height]) => {
    expect(canvasSize(aspect, custom as never, m)).toEqual({ width, height });
  });

  it.each([
    ["1920", "1080", 1920, 1080],
    ["", "", 1280, 720],
    ["abc", "-5", 1280, 720],
    [" 640 ", "0", 640, 720],
  ])("custom %j x %j is %i x %i", (w, h, width, height) => {
    expect(customDimensions(w, h)).toEqual({ width, height });
  });

  it("lists the menu in its order", () => {
    expect(ASPECT_MENU.map((e) => `${e.label} ${e.description}`)).toEqual([
      "16:9 Widescreen", "4:3 Classic", "9:16 Vertical", "1:1 Square", "4:5 Portrait", "Original Source size", "Custom Custom size",
    ]);
  });
});
