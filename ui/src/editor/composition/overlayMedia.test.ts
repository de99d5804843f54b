import { describe, expect, it } from "vitest";
import { frozenSourceFrame, innerBoxSize, pixelLength } from "./mediaClipStyle";
import { imageTransform, layoutName, mediaLayout3D } from "./mediaLayout3D";
import { resolveSourceAddress } from "../sourceAddress";
import { objectFitRect, sourceAreaTransform } from "../surfaces/surfaceMath";
import { mapClipFrame } from "../timeline/segmentMapping";
import { stickerTemplate, STICKER_TEMPLATES } from "../stickers/stickerTemplates";

describe("overlay sources", () => {
  it.each([
    ["/api/fonts/Inter", "http://x", "http://page.test/editor/", "http://page.test/api/fonts/Inter"],
    ["/wallpapers/a.jpg", "http://base.test/", "http://page.test/", "http://base.test/wallpapers/a.jpg"],
    ["/wallpapers/a.jpg", undefined, "http://page.test/", "/wallpapers/a.jpg"],
    ["asset://localhost/%2Ftmp%2Fa.png", "http://base.test", "http://page.test/", "asset://localhost/%2Ftmp%2Fa.png"],
  ])("%s with base %s is %s", (address, base, page, expected) => {
    expect(resolveSourceAddress(address, base, page)).toBe(expected);
  });
});

describe("media boxes", () => {
  it.each([
    ["a large picture", 800, 400, { x: 0, y: 25, width: 100, height: 50 }],
    ["a small picture", 40, 20, { x: 30, y: 40, width: 40, height: 20 }],
    ["a picture larger in one direction", 200, 20, { x: 0, y: 45, width: 100, height: 10 }],
  ])("scale-down of %s into 100 x 100", (_name, sw, sh, expected) => {
    expect(objectFitRect("scale-down", sw, sh, 100, 100)).toEqual(expected);
  });

  it("crops a source area by translating and scaling the filled picture", () => {
    expect(sourceAreaTransform({ nx: 0.25, ny: 0.5, nw: 0.5, nh: 0.5 })).toBe("translate(0%, -50%) scale(2, 2)");
  });

  it("sizes the picture slot as the box less its padding, at least 1 x 1", () => {
    expect(innerBoxSize(400, 300, "20px")).toEqual({ width: 360, height: 260 });
    expect(innerBoxSize(10, 10, 40)).toEqual({ width: 1, height: 1 });
    expect(pixelLength("2em")).toBe(0);
  });

  it("holds a frozen clip at round(freezeAtTime x fps) whatever the frame", () => {
    const frozen = frozenSourceFrame(1.51, 60)!;
    expect(frozen).toBe(91);
    const segments = [{ startFrame: frozen, endFrame: frozen + 1, speed: 1 }];
    for (const frame of [0, 30, 5000]) expect(mapClipFrame({ frame, fps: 60, rate: 0.000001, segments }).sourceFrame).toBe(91);
    expect(frozenSourceFrame(undefined, 60)).toBeNull();
  });

  it.each([
    ["floating", " scale(1.02)", "transform 0.9s cubic-bezier(0.68, -0.55, 0.265, 1.55)"],
    ["cardLeft", " scale(1.01)", "transform 0.8s cubic-bezier(0.175, 0.885, 0.32, 1.275)"],
    ["tilt-up", "", "transform 0.5s cubic-bezier(0.34, 1.56, 0.64, 1)"],
    ["skewed", "", "transform 1.0s cubic-bezier(0.23, 1, 0.32, 1)"],
  ])("layout %s lifts by %j and eases with %s", (layout, lift, transition) => {
    const l = mediaLayout3D({ layout })!;
    expect(l.lift).toBe(lift);
    expect(l.transition).toBe(transition);
  });

  it("orders an image's transforms: source area, own, layout with lift, animation", () => {
    expect(layoutName({ layout: "none" })).toBeNull();
    const layout = mediaLayout3D({ layout: "billboard" });
    expect(imageTransform({ sourceArea: "scale(2, 2)", own: "rotate(3deg)", layout, animation: "translateY(4px)" }))
      .toBe("scale(2, 2) rotate(3deg) perspective(1500px) rotateX(-30deg) translateZ(40px) scale(1.02) translateY(4px)");
    expect(imageTransform({})).toBeUndefined();
  });
});

describe("stickers", () => {
  it("has every built-in template id and emoji entries, and nothing for unknown ids", () => {
    const ids = ["discount-circle", "pulsing-circle", "spinning-square", "bouncing-triangle", "expanding-hexagon", "morphing-star", "rotating-octagon",
      "zigzag-diamond", "flashing-pentagon", "circular-progress", "card-flip", "audio-visualiser", "matrix-rain", "boom-effect", "bar-chart"];
    for (const id of ids) expect(stickerTemplate(id)?.id).toBe(id);
    expect([...STICKER_TEMPLATES.keys()].filter((id) => id.startsWith("emoji-")).length).toBeGreaterThan(5);
    expect(stickerTemplate("bogus")).toBeNull();
  });
});
