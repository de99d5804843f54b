// The mock-up's camera at each frame: cameras from the nine angle presets framed on the screen,
// the straight-on camera outside view segments, boundary keyframes inside them, eased transitions
// between close neighbours, the screen overlay's default zoom and the timeline zoom followed by
// dolly and shift. Distances in metres, angles in degrees, frames on the composition timeline.
import { cubicBezierAt } from "../pointer/pointerLayerMath";
import { easingCurve, segmentEnd } from "./blend";
import { DEFAULT_SCREEN_GEOMETRY, screenFrame, type ScreenCorners, type ScreenFrame } from "./screenGeometry";
import { surfaceFor } from "./surface";
import { add, cross, distance, dot, isVec3, lerp, normalize, scale, sub, type Vec3 } from "./vec3";

/** A camera of the mock-up; keyframes add `frame` and may add `easing` [x1, y1, x2, y2]. */
export interface CameraRecord {
  frame?: number;
  position: Vec3;
  lookAt: Vec3;
  /** Millimetres on 35 mm film. */
  focalLength: number;
  zoom: number;
  focusDistance: number;
  aperture: number;
  rollDegrees?: number;
  easing?: number[];
}

/** The screen overlay members the camera reads. */
export interface CameraScreenOverlay {
  padTop?: number;
  padRight?: number;
  padBottom?: number;
  padLeft?: number;
  contentScale?: number;
  defaultZoom?: number;
  followTimelineZoom?: boolean;
  transitionZoomEasingCurve?: number[];
}

export interface CameraSegment {
  id: string | number;
  from: number;
  durationInFrames: number;
  presetKey?: string;
  azimuthDeg?: number | null;
  elevationDeg?: number | null;
  scalePreset?: string;
  scale?: number;
  customCamera?: Omit<CameraRecord, "frame"> | null;
  transitionMode?: string;
  transitionEasingCurve?: number[];
  visualSettings?: { screenOverlay?: CameraScreenOverlay | null } | null;
}

/** The state members the camera reads. */
export interface CameraState {
  cameraKeyframes?: CameraRecord[];
  viewSegments?: CameraSegment[];
  liveCamera?: CameraRecord | null;
  screenOverlay?: CameraScreenOverlay;
  zoomTransform?: { scale: number; focusX: number; focusY: number } | null;
}

export interface CameraContext {
  /** World-space screen centre and corners; null until the device reports them (default geometry). */
  screenCenter: Vec3 | null;
  screenCorners: ScreenCorners | null;
  /** Project width / height. */
  aspect: number;
  durationInFrames: number;
  /** Composition size in pixels (for the surface when following the timeline zoom); 1080 high at the aspect when absent. */
  compositionWidth?: number;
  compositionHeight?: number;
}

export const ANGLE_PRESET_KEYS = [
  "leftHigh", "centerHigh", "rightHigh", "leftMid", "centerMid", "rightMid", "leftLow", "centerLow", "rightLow",
] as const;
export type AnglePresetKey = (typeof ANGLE_PRESET_KEYS)[number];

export const SCALE_PRESET_KEYS = ["wide", "fit", "close", "custom"] as const;
export type ScalePreset = (typeof SCALE_PRESET_KEYS)[number];

export const ANGLE_PRESETS: Readonly<Record<AnglePresetKey, { azimuthDeg: number; elevationDeg: number }>> = {
  leftHigh: { azimuthDeg: -20, elevationDeg: 15 },
  centerHigh: { azimuthDeg: 0, elevationDeg: 15 },
  rightHigh: { azimuthDeg: 20, elevationDeg: 15 },
  leftMid: { azimuthDeg: -20, elevationDeg: 0 },
  centerMid: { azimuthDeg: 0, elevationDeg: 0 },
  rightMid: { azimuthDeg: 20, elevationDeg: 0 },
  leftLow: { azimuthDeg: -20, elevationDeg: -15 },
  centerLow: { azimuthDeg: 0, elevationDeg: -15 },
  rightLow: { azimuthDeg: 20, elevationDeg: -15 },
};

/** Radius (m), focal length (mm) and aperture shared by every angle preset. */
export const PRESET_LENS = { radius: 1, focalLength: 85, aperture: 4 } as const;

/** Zoom factors of the framing presets ("custom" takes the segment's own scale). */
export const SCALE_PRESETS: Readonly<Record<ScalePreset, number | null>> = { wide: 0.82, fit: 1, close: 1.22, custom: null };

export const FRAMING_FILL = 0.95;
export const STRAIGHT_ON = { distance: 5, focalLength: 500, fill: 1, aperture: 4 } as const;
export const TRANSITION_LIMIT_FRAMES = 20;
const DEFAULT_TRANSITION_CURVE = [0.4, 0, 0.2, 1];
const FILM_GAUGE_MM = 35;

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const rad = (deg: number) => (deg * Math.PI) / 180;

/** Vertical field of view (degrees) of a focal length on 35 mm film at the aspect. */
export function verticalFovDeg(focalLength: number, aspect = 16 / 9): number {
  const filmHeight = FILM_GAUGE_MM / Math.max(finite(aspect) ? aspect : 16 / 9, 1);
  return (2 * Math.atan((0.5 * filmHeight) / Math.max(finite(focalLength) ? focalLength : 50, 0.001)) * 180) / Math.PI;
}

/** The focal length (mm) that gives a vertical field of view at the aspect. */
export function focalLengthForFov(fovDeg: number, aspect = 16 / 9): number {
  const filmHeight = FILM_GAUGE_MM / Math.max(aspect, 1);
  return (0.5 * filmHeight) / Math.tan(rad(fovDeg) / 2);
}

/** The zoom that frames the screen's corners with the fill (1 when nothing lies in front). */
export function framingZoom(position: Vec3, lookAt: Vec3, corners: ScreenCorners, fovDeg: number, aspect: number, fill = FRAMING_FILL): number {
  const u = normalize(sub(lookAt, position));
  const h = normalize([-u[2], 0, u[0]]);
  const v = cross(h, u);
  let H = 0;
  let V = 0;
  for (const c of corners) {
    const d = sub(c, position);
    const depth = dot(d, u);
    if (!(depth > 0)) continue;
    H = Math.max(H, Math.abs(dot(d, h) / depth));
    V = Math.max(V, Math.abs(dot(d, v) / depth));
  }
  if (H === 0 || V === 0) return 1;
  const t = Math.tan(rad(fovDeg) / 2);
  return Math.min((fill * t) / V, (fill * t * aspect) / H);
}

export interface AngleCameraInput {
  center: Vec3;
  corners: ScreenCorners;
  frame?: ScreenFrame;
  azimuthDeg: number;
  elevationDeg: number;
  radius?: number;
  focalLength?: number;
  aperture?: number;
  /** Project aspect; 16/9 unless given. */
  aspect?: number;
  fill?: number;
}

export function cameraFromAngles(input: AngleCameraInput): CameraRecord {
  const frame = input.frame ?? screenFrame(input.corners);
  const r = input.radius ?? PRESET_LENS.radius;
  const f = input.focalLength ?? PRESET_LENS.focalLength;
  const aspect = input.aspect ?? 16 / 9;
  const a = rad(input.azimuthDeg);
  const e = rad(input.elevationDeg);
  const direction = add(scale(add(scale(frame.normal, Math.cos(a)), scale(frame.right, Math.sin(a))), Math.cos(e)), scale(frame.up, Math.sin(e)));
  const position = add(input.center, scale(direction, r));
  const lookAt: Vec3 = [...input.center];
  return {
    position, lookAt, focalLength: f,
    zoom: framingZoom(position, lookAt, input.corners, verticalFovDeg(f, aspect), aspect, input.fill ?? FRAMING_FILL),
    focusDistance: r, aperture: input.aperture ?? PRESET_LENS.aperture, rollDegrees: 0,
  };
}

function geometry(ctx: CameraContext): { center: Vec3; corners: ScreenCorners } {
  const corners = ctx.screenCorners && ctx.screenCorners.length === 4 && ctx.screenCorners.every(isVec3) ? ctx.screenCorners : DEFAULT_SCREEN_GEOMETRY.corners;
  const center = ctx.screenCenter && isVec3(ctx.screenCenter) ? ctx.screenCenter : DEFAULT_SCREEN_GEOMETRY.center;
  return { center, corners };
}

/** The camera 5 m in front of the screen along its normal (used outside every segment). */
export function straightOnCamera(ctx: CameraContext, overlay: CameraScreenOverlay = {}): CameraRecord {
  const { center, corners } = geometry(ctx);
  const frame = screenFrame(corners, overlay);
  const position = add(center, scale(frame.normal, STRAIGHT_ON.distance));
  const lookAt: Vec3 = [...center];
  return {
    position, lookAt, focalLength: STRAIGHT_ON.focalLength,
    zoom: framingZoom(position, lookAt, corners, verticalFovDeg(STRAIGHT_ON.focalLength, ctx.aspect), ctx.aspect, STRAIGHT_ON.fill),
    focusDistance: STRAIGHT_ON.distance, aperture: STRAIGHT_ON.aperture, rollDegrees: 0,
  };
}

/** The scale preset's factor (custom: the segment's scale, 1 when unusable). */
export function scaleFactor(segment: Pick<CameraSegment, "scalePreset" | "scale">): number {
  const preset = segment.scalePreset ?? "fit";
  if (preset === "custom") return finite(segment.scale) && segment.scale > 0 ? segment.scale : 1;
  const factor = SCALE_PRESETS[preset as ScalePreset];
  return typeof factor === "number" ? factor : 1;
}

/** The screen overlay in force for a segment: its own visual settings over the global ones. */
export function segmentOverlay(state: CameraState, segment: CameraSegment | null | undefined): CameraScreenOverlay {
  return { ...(state.screenOverlay ?? {}), ...(segment?.visualSettings?.screenOverlay ?? {}) };
}

/** The segment camera: its custom camera, else the preset's angles (with overrides), zoom times the scale preset. */
export function segmentCamera(state: CameraState, segment: CameraSegment, ctx: CameraContext): CameraRecord {
  const custom = segment.customCamera;
  let camera: CameraRecord;
  if (custom && isVec3(custom.position) && isVec3(custom.lookAt)) {
    camera = { ...custom, rollDegrees: finite(custom.rollDegrees) ? custom.rollDegrees : 0, frame: segment.from };
  } else {
    const preset = ANGLE_PRESETS[(segment.presetKey ?? "centerMid") as AnglePresetKey] ?? ANGLE_PRESETS.centerMid;
    const { center, corners } = geometry(ctx);
    camera = cameraFromAngles({
      center, corners, frame: screenFrame(corners, segmentOverlay(state, segment)), aspect: ctx.aspect,
      azimuthDeg: finite(segment.azimuthDeg) ? segment.azimuthDeg : preset.azimuthDeg,
      elevationDeg: finite(segment.elevationDeg) ? segment.elevationDeg : preset.elevationDeg,
    });
  }
  const zoom = finite(camera.zoom) && camera.zoom > 0 ? camera.zoom : 1;
  return { ...camera, zoom: zoom * scaleFactor(segment) };
}

export interface BoundaryKeyframe extends CameraRecord {
  frame: number;
  segmentId: string | number;
  /** True for a segment's own start or end keyframe; false for a user keyframe that replaced it. */
  automatic: boolean;
}

const sortedSegments = (state: CameraState): CameraSegment[] =>
  [...(state.viewSegments ?? [])].filter((s) => finite(s.from) && finite(s.durationInFrames)).sort((a, b) => a.from - b.from || String(a.id).localeCompare(String(b.id)));

/** The keyframes of one segment: its start and end (a user keyframe at the same frame replaces them) and the user keyframes inside. */
function keyframesOf(state: CameraState, segment: CameraSegment, ctx: CameraContext): BoundaryKeyframe[] {
  const end = segmentEnd(segment);
  const user = (state.cameraKeyframes ?? []).filter((k) => finite(k.frame) && k.frame >= segment.from && k.frame <= end && isVec3(k.position) && isVec3(k.lookAt));
  const auto = segmentCamera(state, segment, ctx);
  const frames = new Map<number, BoundaryKeyframe>();
  for (const frame of [segment.from, end]) frames.set(frame, { ...auto, frame, segmentId: segment.id, automatic: true });
  for (const k of user) frames.set(k.frame as number, { ...k, frame: k.frame as number, segmentId: segment.id, automatic: false });
  return [...frames.values()].sort((a, b) => a.frame - b.frame);
}

/** Every segment's boundary keyframes (rebuilt from the segments and the screen geometry), by frame. */
export function boundaryKeyframes(state: CameraState, ctx: CameraContext): BoundaryKeyframe[] {
  return sortedSegments(state).flatMap((s) => keyframesOf(state, s, ctx)).sort((a, b) => a.frame - b.frame);
}

/** The roll difference normalised to -180..180. */
const shortRoll = (from: number, to: number) => {
  let d = (to - from) % 360;
  if (d > 180) d -= 360;
  if (d < -180) d += 360;
  return d;
};

/** Linear interpolation of two cameras by k; the roll goes the shorter way round. */
export function interpolateCamera(a: CameraRecord, b: CameraRecord, k: number): CameraRecord {
  const mix = (x: number, y: number) => x + (y - x) * k;
  const rollA = finite(a.rollDegrees) ? a.rollDegrees : 0;
  const rollB = finite(b.rollDegrees) ? b.rollDegrees : 0;
  let roll = rollA + shortRoll(rollA, rollB) * k;
  if (roll > 180) roll -= 360;
  if (roll < -180) roll += 360;
  return {
    position: lerp(a.position, b.position, k), lookAt: lerp(a.lookAt, b.lookAt, k),
    focalLength: mix(a.focalLength, b.focalLength), zoom: mix(a.zoom, b.zoom), focusDistance: mix(a.focusDistance, b.focusDistance),
    aperture: mix(a.aperture, b.aperture), rollDegrees: roll,
  };
}

/** The curve a segment's transitions follow: its custom curve in "custom" mode, else the screen overlay's transition easing. */
function transitionCurve(state: CameraState, segment: CameraSegment): number[] {
  if (segment.transitionMode === "custom") {
    const own = easingCurve(segment.transitionEasingCurve);
    if (own) return own;
  }
  return easingCurve(segmentOverlay(state, segment).transitionZoomEasingCurve) ?? DEFAULT_TRANSITION_CURVE;
}

/** The keyframed camera of a segment at frame n. */
function keyframedCamera(state: CameraState, segment: CameraSegment, frame: number, ctx: CameraContext): CameraRecord {
  const keys = keyframesOf(state, segment, ctx);
  let i = 0;
  while (i < keys.length - 1 && keys[i + 1].frame <= frame) i++;
  const a = keys[i];
  const b = keys[Math.min(i + 1, keys.length - 1)];
  if (a === b || b.frame <= a.frame || frame <= a.frame) return strip(a);
  const t = Math.min(1, (frame - a.frame) / (b.frame - a.frame));
  const curve = easingCurve(a.easing) ?? transitionCurve(state, segment);
  return interpolateCamera(a, b, cubicBezierAt(curve, t));
}

const strip = (k: CameraRecord): CameraRecord => {
  const { frame: _f, easing: _e, ...rest } = k as BoundaryKeyframe;
  const { segmentId: _s, automatic: _a, ...camera } = rest as BoundaryKeyframe;
  return { ...camera, rollDegrees: finite(camera.rollDegrees) ? camera.rollDegrees : 0 };
};

/** The default zoom of a screen overlay, clamped to 0.1..3 (1 when unusable). */
export function defaultZoomOf(overlay: CameraScreenOverlay): number {
  return finite(overlay.defaultZoom) ? Math.min(3, Math.max(0.1, overlay.defaultZoom)) : 1;
}

const withDefaultZoom = (camera: CameraRecord, overlay: CameraScreenOverlay): CameraRecord => ({ ...camera, zoom: camera.zoom * defaultZoomOf(overlay) });

/** The transition window (frames, inclusive) between two neighbours, or null when none applies. */
export function transitionWindow(prev: CameraSegment, next: CameraSegment): { start: number; end: number } | null {
  const gap = next.from - segmentEnd(prev);
  if (gap < 0 || gap > TRANSITION_LIMIT_FRAMES || next.transitionMode === "instant") return null;
  const mid = (segmentEnd(prev) + next.from) / 2;
  const half = Math.min(TRANSITION_LIMIT_FRAMES, Math.max(1, Math.floor(next.durationInFrames / 4)));
  return { start: mid - half, end: mid + half };
}

/** Steps 1-5 of the camera at a frame: live, straight-on, keyframed or in transition, with the default zoom. */
function baseCamera(state: CameraState, frame: number, ctx: CameraContext): { camera: CameraRecord; segment: CameraSegment | null } {
  const segments = sortedSegments(state);
  if (segments.length === 0) return { camera: state.liveCamera ? strip(state.liveCamera) : straightOnCamera(ctx, state.screenOverlay), segment: null };
  for (let i = 1; i < segments.length; i++) {
    const prev = segments[i - 1];
    const next = segments[i];
    const window = transitionWindow(prev, next);
    if (!window || frame < window.start || frame > window.end) continue;
    const from = withDefaultZoom(keyframedCamera(state, prev, segmentEnd(prev), ctx), segmentOverlay(state, prev));
    const to = withDefaultZoom(keyframedCamera(state, next, next.from, ctx), segmentOverlay(state, next));
    const t = (frame - window.start) / (window.end - window.start);
    const inside = segments.find((s) => frame >= s.from && frame < segmentEnd(s)) ?? next;
    return { camera: interpolateCamera(from, to, cubicBezierAt(transitionCurve(state, next), t)), segment: inside };
  }
  const inside = segments.find((s) => frame >= s.from && frame < segmentEnd(s));
  if (!inside) return { camera: straightOnCamera(ctx, state.screenOverlay), segment: null };
  return { camera: withDefaultZoom(keyframedCamera(state, inside, frame, ctx), segmentOverlay(state, inside)), segment: inside };
}

/** Step 6: the timeline's zoom followed by a dolly along the view and a shift in the screen plane. */
export function followTimelineZoom(camera: CameraRecord, state: CameraState, overlay: CameraScreenOverlay, ctx: CameraContext): CameraRecord {
  const z = state.zoomTransform;
  if (!z || overlay.followTimelineZoom === false) return camera;
  const s = finite(z.scale) ? z.scale : 1;
  const focusX = finite(z.focusX) ? z.focusX : 0.5;
  const focusY = finite(z.focusY) ? z.focusY : 0.5;
  if (!(s > 1) && Math.abs(focusX - 0.5) <= 0.001 && Math.abs(focusY - 0.5) <= 0.001) return camera;
  const { corners } = geometry(ctx);
  const frame = screenFrame(corners, overlay);
  const d = distance(camera.lookAt, camera.position);
  const u = normalize(sub(camera.lookAt, camera.position));
  const dollied = add(camera.position, scale(u, d * (1 - 1 / Math.max(1, s))));
  const surface = surfaceFor(frame.aspect, ctx.compositionWidth ?? 1080 * (ctx.aspect > 0 ? ctx.aspect : 16 / 9), ctx.compositionHeight ?? 1080);
  const W = Math.max(1, surface.width);
  const H = Math.max(1, surface.height);
  const c = Math.max(0, finite(overlay.contentScale) ? overlay.contentScale : 1);
  const vis = surface.visible;
  const fx = vis.x + (vis.width * (1 - c)) / 2 + focusX * vis.width * c;
  const fy = vis.y + (vis.height * (1 - c)) / 2 + focusY * vis.height * c;
  const shift = add(scale(frame.right, ((fx - W / 2) / W) * frame.width), scale(frame.up, ((H / 2 - fy) / H) * frame.height));
  return { ...camera, position: add(dollied, shift), lookAt: add(camera.lookAt, shift) };
}

/** The camera at a frame (steps 1-6). */
export function cameraAtFrame(state: CameraState, frame: number, ctx: CameraContext): CameraRecord {
  const { camera, segment } = baseCamera(state, frame, ctx);
  return followTimelineZoom(camera, state, segmentOverlay(state, segment), ctx);
}

/** The segment covering the frame (ordered by from, then id), else null. */
export function segmentAtFrame(state: CameraState, frame: number): CameraSegment | null {
  return sortedSegments(state).find((s) => frame >= s.from && frame < segmentEnd(s)) ?? null;
}

export interface Perspective {
  fovDeg: number;
  aspect: number;
  near: number;
  far: number;
  zoom: number;
}

export const CAMERA_NEAR = 0.01;
export const CAMERA_FAR = 100;

/** The perspective a camera gives at the project aspect (what the three.js camera takes). */
export function perspectiveOf(camera: CameraRecord, aspect: number): Perspective {
  return { fovDeg: verticalFovDeg(camera.focalLength, aspect), aspect, near: CAMERA_NEAR, far: CAMERA_FAR, zoom: finite(camera.zoom) && camera.zoom > 0 ? camera.zoom : 1 };
}
