import { describe, expect, it } from "vitest";
import {
  ANGLE_PRESET_KEYS, boundaryKeyframes, cameraAtFrame, cameraFromAngles, defaultZoomOf, interpolateCamera, perspectiveOf, segmentCamera,
  straightOnCamera, verticalFovDeg, type CameraContext, type CameraRecord, type CameraSegment, type CameraState,
} from "./cameraTimeline";
import { DEFAULT_SCREEN_GEOMETRY, screenFrame } from "./screenGeometry";
import { projectPoint } from "./viewProjection";
import { distance, dot, normalize, sub } from "./vec3";
import { cubicBezierAt } from "../pointer/pointerLayerMath";

const ctx: CameraContext = { screenCenter: null, screenCorners: null, aspect: 16 / 9, durationInFrames: 600 };
const seg = (id: number, from: number, durationInFrames: number, extra: Partial<CameraSegment> = {}): CameraSegment => ({
  id, from, durationInFrames, presetKey: "centerMid", scalePreset: "fit", transitionMode: "smooth", ...extra,
});
const state = (viewSegments: CameraSegment[], extra: Partial<CameraState> = {}): CameraState => ({
  viewSegments, cameraKeyframes: [], screenOverlay: { defaultZoom: 1, followTimelineZoom: true }, zoomTransform: { scale: 1, focusX: 0.5, focusY: 0.5 }, ...extra,
});
const close = (a: number[], b: number[]) => a.forEach((v, i) => expect(v).toBeCloseTo(b[i], 9));

describe("cameras from angles", () => {
  const { center, corners } = DEFAULT_SCREEN_GEOMETRY;
  const frame = screenFrame(corners);

  it("stands 1 m along the screen normal for centerMid and turns by azimuth and elevation", () => {
    const mid = cameraFromAngles({ center, corners, azimuthDeg: 0, elevationDeg: 0 });
    close(normalize(sub(mid.position, center)), frame.normal);
    expect(distance(mid.position, center)).toBeCloseTo(1, 9);
    expect(mid.focusDistance).toBe(1);
    const right = cameraFromAngles({ center, corners, azimuthDeg: 20, elevationDeg: 15 });
    const dir = normalize(sub(right.position, center));
    expect(dot(dir, frame.right)).toBeCloseTo(Math.cos((15 * Math.PI) / 180) * Math.sin((20 * Math.PI) / 180), 9);
    expect(dot(dir, frame.up)).toBeCloseTo(Math.sin((15 * Math.PI) / 180), 9);
    expect(ANGLE_PRESET_KEYS).toHaveLength(9);
  });

  it("frames the screen with fill 0.95: the widest corner lands at 95 % of the view", () => {
    const camera = cameraFromAngles({ center, corners, azimuthDeg: 0, elevationDeg: 0 });
    const viewport = { width: 1600, height: 900 };
    const projected = corners.map((c) => projectPoint(camera, viewport, c));
    const spanX = Math.max(...projected.map((p) => Math.abs(p.x - 800) / 800));
    const spanY = Math.max(...projected.map((p) => Math.abs(p.y - 450) / 450));
    expect(Math.max(spanX, spanY)).toBeCloseTo(0.95, 2);
    expect(verticalFovDeg(85, 16 / 9)).toBeCloseTo((2 * Math.atan((0.5 * 35 / (16 / 9)) / 85) * 180) / Math.PI, 12);
    expect(perspectiveOf(camera, 16 / 9)).toMatchObject({ aspect: 16 / 9, zoom: camera.zoom });
  });
});

describe("the camera at a frame", () => {
  it("is the live camera without segments and straight-on outside them, without the default zoom", () => {
    const live: CameraRecord = { position: [1, 2, 3], lookAt: [0, 0, 0], focalLength: 40, zoom: 1.5, focusDistance: 2, aperture: 4, rollDegrees: 0 };
    expect(cameraAtFrame(state([], { liveCamera: live }), 10, ctx)).toMatchObject({ position: [1, 2, 3], zoom: 1.5 });
    const s = state([seg(1, 100, 100)], { screenOverlay: { defaultZoom: 5 } });
    const outside = cameraAtFrame(s, 20, ctx);
    const straight = straightOnCamera(ctx);
    expect(outside).toEqual(straight);
    expect(straight.focalLength).toBe(500);
    expect(distance(straight.position, DEFAULT_SCREEN_GEOMETRY.center)).toBeCloseTo(5, 9);
  });

  it("uses a default zoom of 5 as 3 inside a segment and scales by the framing preset", () => {
    const segment = seg(1, 100, 100, { scalePreset: "close" });
    const base = segmentCamera(state([segment]), segment, ctx);
    const fit = segmentCamera(state([seg(1, 100, 100)]), seg(1, 100, 100), ctx);
    expect(base.zoom).toBeCloseTo(fit.zoom * 1.22, 9);
    const zoomed = cameraAtFrame(state([segment], { screenOverlay: { defaultZoom: 5 } }), 150, ctx);
    expect(zoomed.zoom).toBeCloseTo(base.zoom * 3, 9);
    expect(defaultZoomOf({ defaultZoom: 0.01 })).toBe(0.1);
  });

  it("blends two segments 10 frames apart across the gap's midpoint; an instant second segment jumps", () => {
    const a = seg(1, 0, 100, { presetKey: "leftMid" });
    const b = seg(2, 110, 100, { presetKey: "rightMid" });
    const s = state([a, b]);
    const from = segmentCamera(s, a, ctx);
    const to = segmentCamera(s, b, ctx);
    // Window: 105 +- min(20, max(1, floor(100/4))) = 85..125.
    close(cameraAtFrame(s, 84, ctx).position, from.position);
    close(cameraAtFrame(s, 85, ctx).position, from.position);
    const mid = cameraAtFrame(s, 105, ctx).position;
    const k = cubicBezierAt([0.4, 0, 0.2, 1], 0.5);
    expect(mid[0]).toBeCloseTo(from.position[0] + (to.position[0] - from.position[0]) * k, 9);
    close(cameraAtFrame(s, 125, ctx).position, to.position);
    const x = [90, 95, 100, 105, 110, 115, 120].map((f) => cameraAtFrame(s, f, ctx).position[0]);
    x.slice(1).forEach((v, i) => expect(v).toBeGreaterThan(x[i]));

    const jump = state([a, { ...b, transitionMode: "instant" }]);
    close(cameraAtFrame(jump, 99, ctx).position, from.position);
    close(cameraAtFrame(jump, 105, ctx).position, straightOnCamera(ctx).position);
    close(cameraAtFrame(jump, 110, ctx).position, to.position);
  });

  it("follows keyframes inside a segment, a user keyframe replacing the automatic one, roll the short way", () => {
    const segment = seg(1, 100, 100);
    const auto = segmentCamera(state([segment]), segment, ctx);
    const user: CameraRecord = { ...auto, frame: 200, rollDegrees: -170, position: [0.5, 0.2, 1], easing: [0, 0, 1, 1] };
    const first = { ...auto, frame: 100, rollDegrees: 170, easing: [0, 0, 1, 1] };
    const s = state([segment], { cameraKeyframes: [first, user] });
    const keys = boundaryKeyframes(s, ctx);
    expect(keys.map((k) => [k.frame, k.automatic])).toEqual([[100, false], [200, false]]);
    const half = cameraAtFrame(s, 150, ctx);
    expect(Math.abs(half.rollDegrees ?? 0)).toBeCloseTo(180, 9);
    expect(interpolateCamera({ ...auto, rollDegrees: 170 }, { ...auto, rollDegrees: -170 }, 0.25).rollDegrees).toBeCloseTo(175, 9);
    expect(boundaryKeyframes(state([segment]), ctx).map((k) => k.automatic)).toEqual([true, true]);
  });

  it("follows the timeline zoom: dollies by d(1 - 1/s) and shifts along the screen with the focus", () => {
    const segment = seg(1, 100, 100);
    const plain = cameraAtFrame(state([segment]), 150, ctx);
    const zoomed = cameraAtFrame(state([segment], { zoomTransform: { scale: 2, focusX: 0.5, focusY: 0.5 } }), 150, ctx);
    const d = distance(plain.position, plain.lookAt);
    expect(distance(zoomed.position, zoomed.lookAt)).toBeCloseTo(d / 2, 9);
    close(zoomed.lookAt, plain.lookAt);
    const right = cameraAtFrame(state([segment], { zoomTransform: { scale: 1, focusX: 1, focusY: 0.5 } }), 150, ctx);
    const frame = screenFrame(DEFAULT_SCREEN_GEOMETRY.corners);
    const moved = dot(sub(right.lookAt, plain.lookAt), frame.right);
    // The screen is narrower than 16:9, so the composition spans the surface's width: the right edge is half a screen away.
    expect(moved).toBeCloseTo(frame.width / 2, 9);
    const off = cameraAtFrame(state([segment], { zoomTransform: { scale: 2, focusX: 0.5, focusY: 0.5 }, screenOverlay: { followTimelineZoom: false } }), 150, ctx);
    close(off.position, plain.position);
  });
});
