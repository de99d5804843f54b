import { describe, expect, it } from "vitest";
import { boostedResolution, cacheKey, isTransportJump, objectFitRect, readSourceArea, resolutionChanged, sampleKey, sourceAreaTransform } from "./surfaceMath";
import { GpuFrameCache } from "../playback/gpuFrameCache";
import { nativeNeedsSeek, nativePresented, soundSync } from "./nativeVideoRules";
import { clipSourceArea, combinedClipPath, isCropped } from "../composition/mediaClipStyle";
import { previewScale } from "../playback/PreviewFrame";
import { canvasSize } from "../composition/aspect";

describe("surface keys and jumps", () => {
  it("joins sample and cache keys", () => {
    const key = sampleKey(240, 60, 0, 1);
    expect(key).toBe("240|60|0|1");
    expect(cacheKey(key, null)).toBe("240|60|0|1|full");
    expect(cacheKey(key, { nx: 0.25, ny: 0, nw: 0.5, nh: 1 })).toBe("240|60|0|1|0.25000,0.00000,0.50000,1.00000");
  });

  it.each([
    [0, 15, 30, false],
    [0, 16, 30, true],
    [100, 88, 30, false],
    [100, 84, 30, true],
    [0, 30, 60, false],
    [0, 31, 60, true],
  ])("a move from %d to %d at %d fps is a transport jump: %s", (from, to, fps, expected) => {
    expect(isTransportJump(from, to, fps)).toBe(expected);
  });

  it("reads source areas, refusing out-of-range ones and the full frame", () => {
    expect(readSourceArea({ nx: 0.1, ny: 0.2, nw: 0.5, nh: 0.5 })).toEqual({ nx: 0.1, ny: 0.2, nw: 0.5, nh: 0.5 });
    for (const bad of [null, { nx: 0, ny: 0, nw: 1, nh: 1 }, { nx: 0.8, ny: 0, nw: 0.5, nh: 1 }, { nx: 0, ny: 0, nw: 0, nh: 1 }, { nx: "0" }]) {
      expect(readSourceArea(bad)).toBeNull();
    }
    expect(sourceAreaTransform({ nx: 0.5, ny: 0, nw: 0.5, nh: 1 })).toBe("translate(-50%, 0%) scale(2, 1)");
  });
});

describe("Pixi resolution boost", () => {
  it("asks 11.1 for a 3840 x 2160 clip in a 960 x 540 slot in the editor", () => {
    const r = boostedResolution({ base: 1, codedWidth: 3840, codedHeight: 2160, slotWidth: 960, slotHeight: 540, zoomBudget: 4, maxTextureSize: 16384 });
    expect(r).toBeCloseTo(Math.sqrt(64_000_000 / (960 * 540)), 6);
    expect(r).toBeCloseTo(11.11, 2);
  });

  it.each([
    // [coded w, h, slot w, h, zoom budget, texture limit, expected]
    [1920, 1080, 1920, 1080, 1, 16384, 1],
    [1920, 1080, 480, 270, 4, 16384, 16],
    [1920, 1080, 480, 270, 4, 4096, (4096 - 64) / 480],
    [0, 0, 480, 270, 4, 16384, 2],
  ])("%dx%d in %dx%d (budget %d, textures %d) gives %d", (cw, ch, sw, sh, zoom, tex, expected) => {
    expect(boostedResolution({ base: cw ? 1 : 2, codedWidth: cw, codedHeight: ch, slotWidth: sw, slotHeight: sh, zoomBudget: zoom, maxTextureSize: tex })).toBeCloseTo(expected, 6);
  });

  it("ignores changes under 5 %", () => {
    expect(resolutionChanged(10, 10.4)).toBe(false);
    expect(resolutionChanged(10, 10.5)).toBe(true);
    expect(resolutionChanged(10, 9.4)).toBe(true);
  });
});

describe("GPU frame cache", () => {
  it("keeps 12 frames, evicting the least recently used but never the one on screen", () => {
    const destroyed: string[] = [];
    const cache = new GpuFrameCache<string>((t) => destroyed.push(t), 12, 128 * 1024 * 1024);
    const put = (i: number) => cache.put(`k${i}`, { timestamp: i / 30, duration: 1 / 30, texture: `t${i}`, width: 100, height: 100 });
    for (let i = 0; i < 12; i++) put(i);
    cache.markOnScreen("k0");
    expect(cache.lookup("k1")?.frame.texture).toBe("t1");
    put(12);
    expect(destroyed).toEqual(["t2"]);
    expect(cache.has("k0")).toBe(true);
    expect(cache.lookup("missing", 5.5 / 30)?.key).toBe("k5");
  });

  it("bounds the bytes", () => {
    const destroyed: string[] = [];
    const cache = new GpuFrameCache<string>((t) => destroyed.push(t), 12, 3 * 1920 * 1080 * 4);
    for (let i = 0; i < 5; i++) cache.put(`k${i}`, { timestamp: i, duration: 1, texture: `t${i}`, width: 1920, height: 1080 });
    expect(cache.size).toBe(3);
    expect(destroyed).toEqual(["t0", "t1"]);
    cache.clear();
    expect(destroyed).toHaveLength(5);
  });
});

describe("video element rules", () => {
  const base = { playing: false, previousFrame: 10, frame: 10, target: 1, mediaTime: 1, fps: 30, rate: 1, framesSinceReseek: 0 };
  it.each([
    ["paused, same frame and time", {}, false],
    ["paused, new frame", { frame: 11 }, true],
    ["paused, same frame, time off by 2 ms", { mediaTime: 1.002 }, true],
    ["first frame while playing", { playing: true, previousFrame: null }, true],
    ["playing, jump of 9 with 0.4 s drift", { playing: true, frame: 19, mediaTime: 0.6 }, true],
    ["playing, jump of 9 with 0.2 s drift", { playing: true, frame: 19, mediaTime: 0.8 }, false],
    ["playing, 0.4 s behind after 15 frames", { playing: true, frame: 11, mediaTime: 0.6, framesSinceReseek: 15 }, true],
    ["playing, 0.4 s behind after 3 frames", { playing: true, frame: 11, mediaTime: 0.6, framesSinceReseek: 3 }, false],
    ["playing, into another segment further than playback explains", { playing: true, frame: 11, segmentChanged: true, sourceAdvance: 40 }, true],
  ])("%s: seek %s", (_name, change, expected) => {
    expect(nativeNeedsSeek({ ...base, ...change } as never)).toBe(expected);
  });

  it("counts a frame presented within max(0.008, 0.75/fps) s when not seeking", () => {
    expect(nativePresented(false, 1.012, 1, 60)).toBe(true);
    expect(nativePresented(false, 1.02, 1, 60)).toBe(false);
    expect(nativePresented(false, 1.02, 1, 30)).toBe(true);
    expect(nativePresented(false, 1.03, 1, 30)).toBe(false);
    expect(nativePresented(true, 1, 1, 30)).toBe(false);
  });

  it.each([
    [{ playing: false, starting: false, segmentChanged: false, drift: 0.03, fps: 30, volume: 1 }, { seek: false, muted: true }],
    [{ playing: false, starting: false, segmentChanged: false, drift: 0.05, fps: 30, volume: 1 }, { seek: true, muted: true }],
    [{ playing: true, starting: false, segmentChanged: false, drift: 0.5, fps: 30, volume: 1 }, { seek: false, muted: false }],
    [{ playing: true, starting: false, segmentChanged: false, drift: 0.8, fps: 30, volume: 0 }, { seek: true, muted: true }],
    [{ playing: true, starting: true, segmentChanged: false, drift: 0, fps: 30, volume: 1 }, { seek: true, muted: false }],
  ])("sound element %j: %j", (state, expected) => {
    expect(soundSync(state)).toEqual(expected);
  });
});

describe("media clip boxes and the preview frame", () => {
  it.each([
    [undefined, undefined, undefined],
    [undefined, "18px", "inset(0% 0% 0% 0% round 18px)"],
    ["inset(10% 0% 0% 5%)", 12, "inset(10% 0% 0% 5% round 12px)"],
    ["inset(1% 2% 3% 4% round 4px)", "8px", "inset(1% 2% 3% 4% round 4px)"],
    ["circle(50%)", "8px", "circle(50%)"],
  ])("clip path %j with radius %j is %j", (path, radius, expected) => {
    expect(combinedClipPath(path, radius)).toBe(expected);
  });

  it("shows the centred part of a camera clip of another ratio", () => {
    expect(clipSourceArea({ _cameraAspectRatio: 16 / 9 }, true, 100, 100)).toEqual({ nx: (1 - 9 / 16) / 2, ny: 0, nw: 9 / 16, nh: 1 });
    expect(clipSourceArea({ _cameraAspectRatio: 1 }, true, 100, 100)).toBeNull();
    expect(clipSourceArea({ _cameraAspectRatio: 2 }, false, 100, 100)).toBeNull();
    expect(isCropped({ cropEnabled: true, cropX: 0, cropY: 0, cropWidth: 100, cropHeight: 100 })).toBe(false);
    expect(isCropped({ cropEnabled: true, cropX: 10 })).toBe(true);
  });

  it.each([
    ["cover", { x: -40, y: 0, width: 480, height: 270 }],
    ["contain", { x: 0, y: 22.5, width: 400, height: 225 }],
    ["fill", { x: 0, y: 0, width: 400, height: 270 }],
    ["none", { x: -440, y: -405, width: 1280, height: 1080 }],
  ])("object fit %s of 1280x720 into 400x270", (fit, expected) => {
    const r = objectFitRect(fit, fit === "none" ? 1280 : 1280, fit === "none" ? 1080 : 720, 400, 270);
    expect(r).toEqual(expected);
  });

  it("scales the composition by min(w/W, h/H) and sizes canvases by aspect", () => {
    expect(previewScale({ width: 640, height: 540 }, { width: 1280, height: 720 })).toBe(0.5);
    expect(previewScale({ width: 1280, height: 360 }, { width: 1280, height: 720 })).toBe(0.5);
    expect(canvasSize("4:3", null, null)).toEqual({ width: 1440, height: 1080 });
    expect(canvasSize("original", null, { width: 800, height: 600 })).toEqual({ width: 800, height: 600 });
    expect(canvasSize("custom", null, null)).toEqual({ width: 1280, height: 720 });
    expect(canvasSize("bogus", null, null)).toEqual({ width: 1920, height: 1080 });
  });
});

describe("prefetch order", () => {
  it("takes the first uncached of the next 8, then of the previous 4, inside the clip", async () => {
    const { nextPrefetch } = await import("../playback/framePrefetch");
    const neighbour = (o: number) => (100 + o >= 95 ? 100 + o : null);
    const cached = new Set([101, 102]);
    expect(nextPrefetch(neighbour, (f) => cached.has(f), 8, 4)).toBe(103);
    for (let f = 101; f <= 108; f++) cached.add(f);
    expect(nextPrefetch(neighbour, (f) => cached.has(f), 8, 4)).toBe(99);
    for (let f = 95; f <= 99; f++) cached.add(f);
    expect(nextPrefetch(neighbour, (f) => cached.has(f), 8, 4)).toBeNull();
    // A frozen stretch maps many offsets to one source frame: asked once.
    expect(nextPrefetch(() => 7, () => false, 8, 4)).toBe(7);
  });
});
