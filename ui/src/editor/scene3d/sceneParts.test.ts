// The scene's pure rules: the glow colour's running blend, the studio floor and shadows, the bokeh
// layout, the lens blur, and where the custom background picture is read from.
import { describe, expect, it } from "vitest";
import { BOKEH_PALETTES, BOKEH_PRESET_KEYS, defaultSceneSettings } from "../mockup/sceneDefaults";
import { backgroundImageUrl } from "./backgroundImage";
import { bokehSpheres } from "./bokehSpheres";
import { blendGlow, glowSettled, meanColor } from "./glowColor";
import { lensBlur } from "./lensBlur";
import { contactShadowOpacities, floorBlur, studioFloorColor } from "./studioRig";

describe("the screen glow colour", () => {
  it("moves 35 % toward each sample and keeps every channel at 0.03 or more", () => {
    expect(blendGlow([1, 1, 1], [0, 0.5, 1])).toEqual([0.65, 0.825, 1]);
    const dark = blendGlow([0.04, 0.5, 0.1], [0, 0, 0]);
    expect(dark[0]).toBe(0.03);
    expect(dark[1]).toBeCloseTo(0.325, 10);
    expect(dark[2]).toBeCloseTo(0.065, 10);
    // Black frames settle on the floor, never on zero.
    let c: [number, number, number] = [1, 1, 1];
    for (let i = 0; i < 40; i++) c = blendGlow(c, [0, 0, 0]);
    expect(c).toEqual([0.03, 0.03, 0.03]);
  });

  it("asks for no more frames once a still picture's colour has caught up", () => {
    let c: [number, number, number] = [1, 1, 1];
    let frames = 0;
    while (!glowSettled(c, [0.2, 0.4, 0.6]) && frames < 100) {
      c = blendGlow(c, [0.2, 0.4, 0.6]);
      frames += 1;
    }
    expect(frames).toBeGreaterThan(5);
    expect(frames).toBeLessThan(20);
    expect(glowSettled(c, [0.2, 0.4, 0.6])).toBe(true);
    // A changed picture moves the colour again.
    expect(glowSettled(c, [0.9, 0.4, 0.6])).toBe(false);
    // Black settles on the floor.
    expect(glowSettled([0.03, 0.03, 0.03], [0, 0, 0])).toBe(true);
  });

  it("means the pixels of a sample", () => {
    const data = new Uint8ClampedArray([255, 0, 0, 255, 0, 0, 255, 255, 255, 255, 255, 0, 0, 255, 0, 255]);
    expect(meanColor(data)).toEqual([0.5, 0.5, 0.5]);
    expect(meanColor(new Uint8ClampedArray(0))).toBeNull();
  });
});

describe("the studio", () => {
  it.each([
    ["#1a1a1c", "#1a1a1c"], // dark: unchanged
    ["#1f2024", "#1f2024"],
    ["#f6f6f6", "#ebebeb"], // light: a quarter of the way to #c8c8c8
    ["#ffffff", "#f1f1f1"],
    ["#f0d8d2", "#e6d4d0"],
  ])("floor colour of %s is %s", (studio, floor) => {
    expect(studioFloorColor(studio)).toBe(floor);
  });

  it("blurs the floor more as it gets rougher and scales both contact shadows", () => {
    expect(floorBlur(0)).toEqual([300, 100]);
    expect(floorBlur(0.25)).toEqual([475, 200]);
    expect(floorBlur(1)).toEqual([1000, 500]);
    expect(floorBlur(7)).toEqual([1000, 500]);
    expect(contactShadowOpacities(0.5)).toEqual([0.7, 0.4]);
    const [sharp, soft] = contactShadowOpacities(0.9);
    expect(sharp).toBe(1);
    expect(soft).toBeCloseTo(0.72, 10);
  });
});

describe("the bokeh spheres", () => {
  const bokeh = defaultSceneSettings().bokeh;

  it("are the same for a seed and change with it, within the settings' bounds", () => {
    const a = bokehSpheres(bokeh);
    expect(a).toHaveLength(100);
    expect(bokehSpheres(bokeh)).toEqual(a);
    expect(bokehSpheres({ ...bokeh, seed: 524 })).not.toEqual(a);
    for (const s of a) {
      expect(Math.abs(s.position[0])).toBeLessThanOrEqual(bokeh.spread);
      expect(s.position[2]).toBeLessThanOrEqual(bokeh.depthMin);
      expect(s.position[2]).toBeGreaterThanOrEqual(bokeh.depthMax);
      expect(s.radius).toBeGreaterThanOrEqual(bokeh.sizeMin);
      expect(s.radius).toBeLessThanOrEqual(bokeh.sizeMax);
      expect(BOKEH_PALETTES.office).toContain(s.color);
    }
  });

  it("take the preset's palette, and the size bias moves their sizes", () => {
    for (const key of BOKEH_PRESET_KEYS) {
      expect(new Set(BOKEH_PALETTES[key]).size).toBe(10);
      for (const c of bokehSpheres({ ...bokeh, preset: key })) expect(BOKEH_PALETTES[key]).toContain(c.color);
    }
    const mean = (bias: number) => bokehSpheres({ ...bokeh, sizeBias: bias }).reduce((s, x) => s + x.radius, 0) / 100;
    expect(mean(2)).toBeGreaterThan(mean(0));
    expect(mean(0)).toBeGreaterThan(mean(-2));
  });
});

describe("the lens blur", () => {
  const lens = defaultSceneSettings().lens;
  it("focuses on the laptop with autofocus, else at the focal depth, sharper ranges at lower f-stops", () => {
    expect(lensBlur(lens, 0.8)?.worldFocusDistance).toBe(0.8);
    expect(lensBlur({ ...lens, autofocus: false, focalDepth: 2 }, 0.8)?.worldFocusDistance).toBe(2);
    expect(lensBlur({ ...lens, fstop: 2 }, 1)!.worldFocusRange).toBeLessThan(lensBlur(lens, 1)!.worldFocusRange);
    expect(lensBlur({ ...lens, maxBlur: 0 }, 1)).toBeNull();
  });
});

describe("the custom background picture", () => {
  const toAsset = (p: string) => `asset://localhost/${encodeURIComponent(p)}`;
  it.each([
    ["/home/me/Pictures/desk.jpg", "asset://localhost/%2Fhome%2Fme%2FPictures%2Fdesk.jpg"],
    ["/wallpapers/sonoma.webp", "/wallpapers/sonoma.webp"],
    ["asset://localhost/%2Fx.png", "asset://localhost/%2Fx.png"],
    ["relative/x.png", null],
    [null, null],
  ])("%s is read from %s", (path, url) => {
    expect(backgroundImageUrl(path, toAsset)).toBe(url);
  });
});
