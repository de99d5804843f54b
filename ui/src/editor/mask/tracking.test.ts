import { describe, expect, it } from "vitest";
import type { MaskDraft } from "./maskEdit";
import { checkTrackingResult, isOrderedQuad, mergeTrackedPoses, reviewText, TRACK_TEXTS, trackingRequest, type TrackingRequest } from "./tracking";

const P = (...xy: number[]) => Array.from({ length: xy.length / 2 }, (_, i) => ({ x: xy[2 * i], y: xy[2 * i + 1] }));
const QUAD = P(0.2, 0.2, 0.8, 0.2, 0.8, 0.8, 0.2, 0.8);
const keyed = (frames: number[], points = QUAD): MaskDraft => ({ enabled: true, interpolation: "linear", keyframes: frames.map((sourceFrame) => ({ sourceFrame, points })) });
const range = (n: number, from = 0) => Array.from({ length: n }, (_, i) => from + i);
const input = (sourceFrame: number, segmentEnd: number | null) => ({ mediaPath: "/media/clip.mp4", fps: 30, sourceFrame, segmentEnd });

describe("the tracking request", () => {
  it.each([
    // keys, current frame, segment end -> maxKeyframes G, sampleEveryFrames
    ["one key at the current frame", [0], 0, 100, 240, 1],
    ["one key elsewhere", [0], 30, 1030, 239, 5],
    ["ten keys, one at the current frame", range(10), 5, 4605, 231, 20],
    ["238 other keys", range(238, 1), 0, 50, 2, 50],
    ["a span of one frame", [0], 0, 1, 240, 1],
  ])("with %s", (_name, frames, current, end, maxKeyframes, sampleEveryFrames) => {
    const made = trackingRequest(keyed(frames), input(current, end));
    if ("error" in made) throw new Error(made.error);
    expect(made.request).toEqual({
      mediaPath: "/media/clip.mp4", sourceFps: 30, startFrame: current, endFrame: end, initialPoints: QUAD,
      sampleEveryFrames, maxKeyframes, minimumConfidence: 0.3, maxConsecutiveMisses: 8, trackingLevel: "accurate",
      allowReacquisition: false, maxDecodeDimension: 960, maxDecodedFrames: 14400,
    });
  });

  it("starts from the polygon at the current frame, between keys", () => {
    const made = trackingRequest({ enabled: true, interpolation: "linear", keyframes: [{ sourceFrame: 0, points: QUAD }, { sourceFrame: 20, points: QUAD.map((p) => ({ x: p.x - 0.2, y: p.y })) }] }, input(10, 90));
    if ("error" in made) throw new Error(made.error);
    expect(made.request.initialPoints[1].x).toBeCloseTo(0.7, 9);
  });

  it.each([
    ["no local file", keyed([0]), { ...input(0, 100), mediaPath: null }, TRACK_TEXTS.needsLocalVideo],
    ["five corners", keyed([0], P(0.2, 0.2, 0.5, 0.1, 0.8, 0.2, 0.8, 0.8, 0.2, 0.8)), input(0, 100), TRACK_TEXTS.needsQuad],
    ["corners counter-clockwise", keyed([0], [...QUAD].reverse()), input(0, 100), TRACK_TEXTS.needsQuad],
    ["corners starting at the top right", keyed([0], [...QUAD.slice(1), QUAD[0]]), input(0, 100), TRACK_TEXTS.needsQuad],
    ["one bad key among good ones", { enabled: true, interpolation: "hold", keyframes: [{ sourceFrame: 0, points: QUAD }, { sourceFrame: 9, points: P(0.1, 0.1, 0.9, 0.1, 0.5, 0.9) }] } as MaskDraft, input(0, 100), TRACK_TEXTS.needsQuad],
    ["the segment's last frame", keyed([0]), input(100, 100), TRACK_TEXTS.noLaterFrame],
    ["an image", keyed([0]), input(0, null), TRACK_TEXTS.noLaterFrame],
    ["239 other keys", keyed(range(239, 1)), input(0, 500), TRACK_TEXTS.noRoom],
  ])("is refused with %s", (_name, draft, given, error) => {
    expect(trackingRequest(draft, given)).toEqual({ error });
  });

  it("takes four corners top left first, clockwise, as ordered", () => {
    expect(isOrderedQuad(QUAD)).toBe(true);
    expect(isOrderedQuad(P(0.3, 0.1, 0.9, 0.3, 0.7, 0.9, 0.1, 0.7))).toBe(true);
    expect(isOrderedQuad(P(0.9, 0.3, 0.7, 0.9, 0.1, 0.7, 0.3, 0.1))).toBe(false);
  });
});

const REQUEST: TrackingRequest = {
  mediaPath: "/m.mp4", sourceFps: 30, startFrame: 10, endFrame: 100, initialPoints: QUAD, sampleEveryFrames: 30, maxKeyframes: 4,
  minimumConfidence: 0.3, maxConsecutiveMisses: 8, trackingLevel: "accurate", allowReacquisition: false, maxDecodeDimension: 960, maxDecodedFrames: 14400,
};
const result = (change: Record<string, unknown> = {}) => ({
  ok: true, cancelled: false, completed: false, endedEarly: true, lastTrackedSourceFrame: 70,
  keyframes: [{ sourceFrame: 10, points: QUAD }, { sourceFrame: 40, points: QUAD }, { sourceFrame: 70, points: QUAD }],
  confidenceByKeyframe: [1, 0.8, 0.6], reacquisitionFrames: [], lostAtSourceFrame: 78, ...change,
});

describe("checking a tracking result", () => {
  it("takes a result in range and words its review", () => {
    const checked = checkTrackingResult(result(), REQUEST);
    if ("error" in checked) throw new Error(checked.error);
    expect(reviewText(checked.result)).toBe("Tracked 3 poses. Tracking stopped at source frame 70. Review before applying.");
    const whole = checkTrackingResult(result({ endedEarly: false }), REQUEST);
    if ("error" in whole) throw new Error(whole.error);
    expect(reviewText(whole.result)).toBe("Tracked 3 poses. Review before applying.");
  });

  it.each([
    ["no result", null],
    ["no keyframes", result({ keyframes: [], confidenceByKeyframe: [] })],
    ["more keyframes than asked", result({ keyframes: [10, 20, 30, 40, 50].map((sourceFrame) => ({ sourceFrame, points: QUAD })), confidenceByKeyframe: [1, 1, 1, 1, 1] })],
    ["a key before the start", result({ keyframes: [{ sourceFrame: 9, points: QUAD }], confidenceByKeyframe: [1] })],
    ["a key after the end", result({ keyframes: [{ sourceFrame: 101, points: QUAD }], confidenceByKeyframe: [1] })],
    ["keys out of order", result({ keyframes: [{ sourceFrame: 40, points: QUAD }, { sourceFrame: 20, points: QUAD }], confidenceByKeyframe: [1, 1] })],
    ["three corners", result({ keyframes: [{ sourceFrame: 10, points: QUAD.slice(0, 3) }], confidenceByKeyframe: [1] })],
    ["a corner outside", result({ keyframes: [{ sourceFrame: 10, points: [{ x: 1.01, y: 0 }, ...QUAD.slice(1)] }], confidenceByKeyframe: [1] })],
    ["too few confidences", result({ confidenceByKeyframe: [1, 1] })],
    ["a confidence that is not a number", result({ confidenceByKeyframe: [1, null, 1] })],
  ])("refuses %s", (_name, value) => {
    expect("error" in checkTrackingResult(value, REQUEST)).toBe(true);
  });
});

describe("merging tracked poses", () => {
  it("replaces the keys inside the tracked span and keeps those outside", () => {
    const moved = QUAD.map((p) => ({ x: p.x + 0.1, y: p.y }));
    const draft = keyed([0, 10, 50, 200]);
    const merged = mergeTrackedPoses(draft, {
      endedEarly: false, lastTrackedSourceFrame: 70, confidenceByKeyframe: [1, 1, 1],
      keyframes: [{ sourceFrame: 10, points: moved }, { sourceFrame: 40, points: moved }, { sourceFrame: 70, points: moved }],
    });
    expect(merged.keyframes.map((k) => k.sourceFrame)).toEqual([0, 10, 40, 70, 200]);
    expect(merged.keyframes[1].points).toEqual(moved);
    expect(merged.keyframes[0].points).toEqual(QUAD);
    expect(draft.keyframes.map((k) => k.sourceFrame)).toEqual([0, 10, 50, 200]);
  });
});
