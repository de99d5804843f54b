import { describe, expect, it } from "vitest";
import { draftOf, draftPolygonAt, insertVertex, keyFrames, moveVertex, nudgeVertex, removeVertex, type MaskDraft } from "./maskEdit";

const P = (...xy: number[]) => Array.from({ length: xy.length / 2 }, (_, i) => ({ x: xy[2 * i], y: xy[2 * i + 1] }));
const QUAD = P(0.2, 0.2, 0.8, 0.2, 0.8, 0.8, 0.2, 0.8);
const draft = (keyframes: MaskDraft["keyframes"], interpolation: MaskDraft["interpolation"] = "linear"): MaskDraft => ({ enabled: true, interpolation, keyframes });
const SOURCE = { width: 1000, height: 500 };

describe("nudging the selected vertex", () => {
  it.each([
    ["ArrowRight", false, 0.801, 0.2],
    ["ArrowLeft", false, 0.799, 0.2],
    ["ArrowDown", false, 0.8, 0.202],
    ["ArrowUp", true, 0.8, 0.18],
    ["ArrowRight", true, 0.81, 0.2],
  ])("%s (Shift %s) moves one source pixel, ten with Shift", (key, shift, x, y) => {
    const next = nudgeVertex(draft([{ sourceFrame: 0, points: QUAD }]), 0, 1, key, shift, SOURCE)!;
    expect(next.keyframes).toHaveLength(1);
    expect(next.keyframes[0].points[1].x).toBeCloseTo(x, 9);
    expect(next.keyframes[0].points[1].y).toBeCloseTo(y, 9);
  });

  it("stops at the frame's edge, ignores other keys and adds a motion key off the keys", () => {
    const edge = nudgeVertex(draft([{ sourceFrame: 0, points: P(0, 0, 1, 0, 1, 1, 0, 1) }]), 0, 0, "ArrowLeft", true, SOURCE)!;
    expect(edge.keyframes[0].points[0]).toEqual({ x: 0, y: 0 });
    expect(nudgeVertex(draft([{ sourceFrame: 0, points: QUAD }]), 0, 1, "Enter", false, SOURCE)).toBeNull();
    const keyed = nudgeVertex(draft([{ sourceFrame: 0, points: QUAD }, { sourceFrame: 20, points: QUAD }]), 10, 0, "ArrowUp", false, SOURCE)!;
    expect(keyFrames(keyed)).toEqual([0, 10, 20]);
    expect(keyed.keyframes[1].points[0].y).toBeCloseTo(0.198, 9);
  });
});

describe("inserting and removing vertices", () => {
  it("inserts the midpoint of the edge in every keyframe", () => {
    const moved = P(0.1, 0.3, 0.9, 0.3, 0.9, 0.9, 0.1, 0.9);
    const next = insertVertex(draft([{ sourceFrame: 0, points: QUAD }, { sourceFrame: 30, points: moved }]), 0, 1)!;
    expect(next.keyframes[0].points[2]).toEqual({ x: 0.8, y: 0.5 });
    expect(next.keyframes[1].points[2].x).toBeCloseTo(0.9, 12);
    expect(next.keyframes[1].points[2].y).toBeCloseTo(0.6, 12);
    expect(next.keyframes.map((k) => k.points.length)).toEqual([5, 5]);
  });

  it("closes the polygon with the last edge, and stops at 64 vertices", () => {
    const last = insertVertex(draft([{ sourceFrame: 0, points: QUAD }]), 0, 3)!;
    expect(last.keyframes[0].points[4]).toEqual({ x: 0.2, y: 0.5 });
    const many = Array.from({ length: 64 }, (_, i) => ({ x: 0.5 + 0.4 * Math.cos((i / 64) * 2 * Math.PI), y: 0.5 + 0.4 * Math.sin((i / 64) * 2 * Math.PI) }));
    expect(insertVertex(draft([{ sourceFrame: 0, points: many }]), 0, 0)).toBeNull();
  });

  it("removes a vertex from every keyframe, never below three", () => {
    const next = removeVertex(draft([{ sourceFrame: 0, points: QUAD }, { sourceFrame: 9, points: QUAD }]), 0, 2)!;
    expect(next.keyframes.map((k) => k.points.length)).toEqual([3, 3]);
    expect(next.keyframes[1].points).toEqual(P(0.2, 0.2, 0.8, 0.2, 0.2, 0.8));
    expect(removeVertex(next, 0, 0)).toBeNull();
  });
});

describe("the draft of a stored mask", () => {
  it("keeps unsorted keys as stored and evaluates them in frame order", () => {
    const stored = { version: 1, interpolation: "linear", enabled: false, keyframes: [{ sourceFrame: 20, points: P(0.4, 0, 1, 0, 1, 1) }, { sourceFrame: 0, points: P(0, 0, 0.6, 0, 0.6, 1) }] };
    const d = draftOf(stored, 5);
    expect(d.enabled).toBe(false);
    expect(d.keyframes.map((k) => k.sourceFrame)).toEqual([20, 0]);
    expect(draftPolygonAt(d, 10)[0].x).toBeCloseTo(0.2, 9);
  });

  it("holds the earlier key between keys of different vertex counts", () => {
    const d = draft([{ sourceFrame: 0, points: QUAD }, { sourceFrame: 10, points: P(0.1, 0.1, 0.9, 0.1, 0.5, 0.9) }]);
    expect(draftPolygonAt(d, 5)).toEqual(QUAD);
    expect(draftPolygonAt(d, 10)).toHaveLength(3);
  });

  it("starts from the whole frame without a usable mask", () => {
    expect(draftOf(undefined, 7).keyframes).toEqual([{ sourceFrame: 7, points: P(0, 0, 1, 0, 1, 1, 0, 1) }]);
    expect(draftOf({ keyframes: [] }, 0).keyframes).toHaveLength(1);
  });

  it("drags a vertex into a new key at the current frame, leaving the others", () => {
    const d = moveVertex(draft([{ sourceFrame: 0, points: QUAD }]), 12, 2, 1.4, 0.5);
    expect(d.keyframes).toEqual([{ sourceFrame: 0, points: QUAD }, { sourceFrame: 12, points: P(0.2, 0.2, 0.8, 0.2, 1, 0.5, 0.2, 0.8) }]);
  });
});
