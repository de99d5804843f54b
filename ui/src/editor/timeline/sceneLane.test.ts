import { describe, expect, it } from "vitest";
import type { Overlay } from "../document/savedState";
import { clipSegmentsToSpan, dragSegment, laneSegmentAt, nextSegmentId, sceneSpan } from "./sceneLane";
import type { ViewSegment } from "../mockup/mockupState";

const seg = (id: ViewSegment["id"], from: number, frames: number): ViewSegment => ({
  id, from, durationInFrames: frames, presetKey: "centerMid", scalePreset: "fit", transitionMode: "smooth",
  visualSettingsManuallyAdjusted: false, layoutSettingsManuallyAdjusted: false,
});
const video = (id: number, from: number, frames: number): Overlay => ({ id, type: "video", from, durationInFrames: frames, row: 0, src: "/v.mp4" });

describe("3D scene lane", () => {
  it("adds a 3 s segment centred on the click, kept inside the free space and the span", () => {
    const span = { start: 0, end: 600 };
    const cases: Array<[string, ViewSegment[], number, [number, number] | null]> = [
      ["empty lane", [], 300, [255, 90]],
      ["near the start", [], 10, [0, 90]],
      ["near the end", [], 590, [510, 90]],
      ["between two segments, shorter gap", [seg(1, 0, 100), seg(2, 160, 100)], 130, [100, 60]],
      ["on a segment", [seg(1, 100, 100)], 150, null],
      ["gap under half a second", [seg(1, 0, 100), seg(2, 110, 100)], 105, null],
      ["outside the span", [], 600, null],
    ];
    for (const [name, segments, frame, want] of cases) {
      const added = laneSegmentAt(segments, frame, 30, span);
      expect(added && [added.from, added.durationInFrames], name).toEqual(want);
    }
    expect(laneSegmentAt([seg(4, 0, 30), seg("x", 40, 30)], 300, 30, span)).toMatchObject({ id: 5, presetKey: "centerMid", scalePreset: "fit", transitionMode: "smooth" });
    expect(nextSegmentId([])).toBe(1);
  });

  it("keeps segments inside the recording videos' span", () => {
    const segments = [seg(1, 0, 100), seg(2, 150, 100), seg(3, 400, 50)];
    const clipped = clipSegmentsToSpan(segments, { start: 50, end: 200 });
    expect(clipped.map((s) => [s.id, s.from, s.durationInFrames])).toEqual([[1, 50, 50], [2, 150, 50]]);
    expect(clipSegmentsToSpan(segments, { start: 0, end: 450 })).toBe(segments);
    expect(clipSegmentsToSpan(segments, null)).toBe(segments);
  });

  it("takes the span from the recording videos, else the composition", () => {
    expect(sceneSpan([video(0, 30, 100), video(1, 200, 50), { id: 2, type: "text", from: 0, durationInFrames: 900, row: 1 }], 900)).toEqual({ start: 30, end: 250 });
    expect(sceneSpan([{ id: 2, type: "text", from: 0, durationInFrames: 90, row: 1 }], 90)).toEqual({ start: 0, end: 90 });
    expect(sceneSpan([], 0)).toBeNull();
  });

  it("moves and trims a dragged segment on the grid, inside the span and clear of the others", () => {
    const segments = [seg(1, 30, 60), seg(2, 200, 60)];
    const span = { start: 0, end: 300 };
    const cases: Array<[string, "move" | "start" | "end", number, object]> = [
      ["moved on the 0.1 s grid", "move", 16, { ok: true, from: 45, durationInFrames: 60 }],
      ["moved before the timeline start", "move", -40, { ok: false, error: "Cannot place item before timeline start" }],
      ["moved onto the next segment", "move", 130, { ok: false, error: "Overlaps with existing item" }],
      ["start trimmed", "start", 10, { ok: true, from: 39, durationInFrames: 51 }],
      ["start trimmed past the end keeps a frame", "start", 200, { ok: true, from: 89, durationInFrames: 1 }],
      ["end trimmed into the next segment", "end", 120, { ok: false, error: "Overlaps with existing item" }],
      ["end trimmed", "end", 25, { ok: true, from: 30, durationInFrames: 85 }],
    ];
    for (const [name, kind, delta, want] of cases) expect(dragSegment(segments, 1, kind, delta, 30, span), name).toEqual(want);
    expect(dragSegment(segments, 2, "move", 60, 30, span), "moved past the span's end stops at it").toEqual({ ok: true, from: 240, durationInFrames: 60 });
  });
});
