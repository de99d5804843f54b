import { describe, expect, it } from "vitest";
import { effectiveRate, fileStartFrame, mapClipFrame, mapThroughSegments, readSpeed, usableSegments } from "./segmentMapping";

describe("segment mapping", () => {
  it.each([
    // [offset, segments, clip speed, source frame]
    [0, [{ startFrame: 240, endFrame: 600, speed: 1 }], 1, 240],
    [10, [{ startFrame: 240, endFrame: 600, speed: 1 }], 1, 250],
    [10, [{ startFrame: 240, endFrame: 600, speed: 1 }], 2, 260],
    [10, [{ startFrame: 0, endFrame: 100, speed: 2 }], 1.5, 30],
    // Second segment: the first lasts 50 frames.
    [50, [{ startFrame: 0, endFrame: 50, speed: 1 }, { startFrame: 500, endFrame: 600, speed: 1 }], 1, 500],
    [60, [{ startFrame: 0, endFrame: 50, speed: 1 }, { startFrame: 500, endFrame: 600, speed: 1 }], 1, 510],
    // Past the end: the last frame of the last segment.
    [999, [{ startFrame: 0, endFrame: 50, speed: 1 }], 1, 49],
    [-5, [{ startFrame: 30, endFrame: 50, speed: 1 }], 1, 30],
  ])("offset %d through %j at speed %d is source frame %d", (offset, segments, speed, expected) => {
    expect(mapThroughSegments(offset, usableSegments(segments), speed)?.sourceFrame).toBe(expected);
  });

  it("drops segments with non-finite or reversed bounds before mapping, and reads speeds as stored", () => {
    const segments = usableSegments([
      { startFrame: NaN, endFrame: 10, speed: 1 },
      { startFrame: 50, endFrame: 20, speed: 1 },
      { startFrame: 0, endFrame: Infinity, speed: 1 },
      "junk",
      { startFrame: 100, endFrame: 200, speed: -3 },
      { startFrame: 300, endFrame: 400, speed: 0.0000001 },
    ]);
    expect(segments).toEqual([
      { startFrame: 100, endFrame: 200, speed: 1 },
      { startFrame: 300, endFrame: 400, speed: 0.001 },
    ]);
    expect(mapClipFrame({ frame: 0, fps: 60, segments: [{ startFrame: 9, endFrame: 3, speed: 1 }], trimBefore: 12 }).sourceFrame).toBe(12);
    expect([readSpeed("2"), readSpeed(Infinity), readSpeed(0), readSpeed(0.0001), readSpeed(1.5)]).toEqual([1, 1, 1, 0.001, 1.5]);
  });

  it("maps without segments through trimBefore and the rate, and with them at source frame / fps", () => {
    expect(mapClipFrame({ frame: 30, fps: 30, rate: 2, trimBefore: 15 })).toMatchObject({ sourceFrame: 75, sourceTime: 2.5 });
    expect(mapClipFrame({ frame: 0, fps: 60, segments: [{ startFrame: 240, endFrame: 600, speed: 1 }] })).toMatchObject({ sourceFrame: 240, sourceTime: 4 });
  });

  it("gives the effective rate and the file's start frame", () => {
    expect(effectiveRate(0.25, 0.25, 1)).toBe(0.1);
    expect(effectiveRate(2, 1, 1.5)).toBe(3);
    expect(fileStartFrame([{ startFrame: 5, endFrame: 5, speed: 1 }, { startFrame: 90, endFrame: 120, speed: 1 }], 3, 30)).toBe(90);
    expect(fileStartFrame([], 1.5, 30)).toBe(45);
  });
});
