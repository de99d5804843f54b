import { describe, expect, it } from "vitest";
import { blendAtFrame, segmentRamps, type BlendSegment } from "./blend";

const seg = (from: number, durationInFrames: number, extra: Partial<BlendSegment> = {}): BlendSegment => ({ id: `${from}`, from, durationInFrames, ...extra });

describe("the 3D blend", () => {
  it.each([
    [49, 0], [50, 0], [54, 0.2], [60, 0.5], [70, 1], [100, 1], [130, 1], [140, 0.5], [149, 0.05], [150, 0],
  ])("a 100-frame segment from 50 on 300 frames gives %i -> %f", (frame, blend) => {
    expect(blendAtFrame([seg(50, 100)], frame, 300)).toBeCloseTo(blend, 9);
  });

  it("has no entry ramp when the segment starts within the first ramp of the timeline, nor an exit ramp at its end", () => {
    expect(blendAtFrame([seg(10, 100)], 10, 300)).toBe(1);
    expect(segmentRamps([seg(10, 100)], 0, 300)).toEqual({ entry: 0, exit: 20 });
    expect(segmentRamps([seg(200, 90)], 0, 300)).toEqual({ entry: 20, exit: 0 });
  });

  it("suppresses the ramps next to a neighbour within the ramp length", () => {
    const pair = [seg(50, 100), seg(160, 100)];
    expect(segmentRamps(pair, 0, 400)).toEqual({ entry: 20, exit: 0 });
    expect(segmentRamps(pair, 1, 400)).toEqual({ entry: 0, exit: 20 });
    expect(blendAtFrame(pair, 149, 400)).toBe(1);
    expect(blendAtFrame(pair, 160, 400)).toBe(1);
    // Gaps between segments stay flat.
    expect(blendAtFrame(pair, 155, 400)).toBe(0);
    const apart = [seg(50, 100), seg(200, 100)];
    expect(segmentRamps(apart, 0, 400).exit).toBe(20);
  });

  it("switches instantly, ramps short segments over a quarter of their length and follows a custom curve", () => {
    expect(blendAtFrame([seg(50, 100, { transitionMode: "instant" })], 50, 300)).toBe(1);
    expect(segmentRamps([seg(50, 40)], 0, 300)).toEqual({ entry: 10, exit: 10 });
    const eased = seg(50, 100, { transitionMode: "custom", transitionEasingCurve: [0.9, 0, 1, 0.1] });
    expect(blendAtFrame([eased], 60, 300)).toBeLessThan(0.1);
    expect(blendAtFrame([eased], 140, 300)).toBeGreaterThan(0.9);
    expect(blendAtFrame([], 60, 300)).toBe(0);
  });
});
