// The scene panel's controls of a view segment's camera, as tables: the angle overrides, roll,
// exact framing and transition curve ("Camera"), and the exact camera (position, look-at, focal
// length or field of view). Each reads the segment as it looks now and answers the edit to make.
import { ANGLE_PRESETS, focalLengthForFov, scaleFactor, verticalFovDeg } from "../mockup/cameraTimeline";
import type { CameraPose, EasingCurve, ViewSegment } from "../mockup/mockupState";
import { CAMERA_LIMITS } from "../agent/sceneRules";
import type { FieldRange } from "./fieldRanges";

/** A segment as the camera controls see it: the record and the camera it shows (scale preset included). */
export interface SegmentView {
  segment: ViewSegment;
  camera: CameraPose;
  /** Project width / height. */
  aspect: number;
}

/** A change of one segment, applied through the store's segment operations. */
export type SegmentEdit =
  | { kind: "angles"; angles: { azimuthDeg?: number; elevationDeg?: number } }
  | { kind: "camera"; camera: CameraPose }
  | { kind: "segment"; patch: Partial<ViewSegment> };

export interface CameraField {
  control: string;
  label: string;
  range: FieldRange;
  step: number;
  unit?: string;
  read(view: SegmentView): number;
  write(value: number, view: SegmentView): SegmentEdit;
}

export const DEFAULT_TRANSITION_CURVE: EasingCurve = [0.4, 0, 0.2, 1];

const presetAngles = (s: ViewSegment) => ANGLE_PRESETS[s.presetKey] ?? ANGLE_PRESETS.centerMid;
const withCamera = (view: SegmentView, change: Partial<CameraPose>): SegmentEdit => ({ kind: "camera", camera: { ...view.camera, ...change } });

/** The curve a segment's custom transition uses (its own, else the default). */
export const transitionCurveOf = (s: ViewSegment): EasingCurve => s.transitionEasingCurve ?? DEFAULT_TRANSITION_CURVE;

export const CAMERA_GROUP: readonly CameraField[] = [
  {
    control: "camera.azimuthDeg", label: "Horizontal Angle", range: CAMERA_LIMITS.azimuthDeg, step: 1, unit: "°",
    read: (v) => v.segment.azimuthDeg ?? presetAngles(v.segment).azimuthDeg,
    write: (value) => ({ kind: "angles", angles: { azimuthDeg: value } }),
  },
  {
    control: "camera.elevationDeg", label: "Vertical Angle", range: CAMERA_LIMITS.elevationDeg, step: 1, unit: "°",
    read: (v) => v.segment.elevationDeg ?? presetAngles(v.segment).elevationDeg,
    write: (value) => ({ kind: "angles", angles: { elevationDeg: value } }),
  },
  // Roll belongs to an exact camera: the segment's current camera is kept with the new roll.
  {
    control: "camera.rollDegrees", label: "Camera Roll", range: CAMERA_LIMITS.rollDegrees, step: 0.5, unit: "°",
    read: (v) => v.camera.rollDegrees,
    write: (value, v) => withCamera(v, { rollDegrees: value }),
  },
  {
    control: "camera.scale", label: "Exact Framing", range: { min: 0.2, max: 3 }, step: 0.01, unit: "×",
    read: (v) => scaleFactor(v.segment),
    write: (value) => ({ kind: "segment", patch: { scalePreset: "custom", scale: value } }),
  },
];

/** The four control values of the custom transition curve. */
export const TRANSITION_CURVE: readonly CameraField[] = (["X1", "Y1", "X2", "Y2"] as const).map((name, index) => ({
  control: `camera.transitionEasingCurve.${index}`, label: `Curve ${name}`, range: { min: 0, max: 1 }, step: 0.01,
  read: (v: SegmentView) => transitionCurveOf(v.segment)[index],
  write: (value: number, v: SegmentView): SegmentEdit => {
    const curve = [...transitionCurveOf(v.segment)] as EasingCurve;
    curve[index] = value;
    return { kind: "segment", patch: { transitionMode: "custom", transitionEasingCurve: curve } };
  },
}));

const POSITION_RANGE = { min: -3, max: 3 };

function axes(control: string, label: string, key: "position" | "lookAt"): CameraField[] {
  return (["X", "Y", "Z"] as const).map((axis, index) => ({
    control: `${control}.${axis.toLowerCase()}`, label: `${label} ${axis}`, range: POSITION_RANGE, step: 0.005, unit: "m",
    read: (v: SegmentView) => v.camera[key][index],
    write: (value: number, v: SegmentView) => {
      const point = [...v.camera[key]] as CameraPose["position"];
      point[index] = value;
      return withCamera(v, { [key]: point });
    },
  }));
}

export const CAMERA_POSITION = axes("camera.position", "Position", "position");
export const LOOK_AT = axes("camera.lookAt", "Look At", "lookAt");

// Slider spans inside the agents' limits (1..500 mm, 1..170°).
export const CAMERA_LENS: readonly CameraField[] = [
  {
    control: "camera.focalLength", label: "Camera Focal Length", range: { min: 10, max: 300 }, step: 1, unit: "mm",
    read: (v) => v.camera.focalLength,
    write: (value, v) => withCamera(v, { focalLength: value }),
  },
  {
    control: "camera.verticalFov", label: "Vertical FOV", range: { min: 2, max: 120 }, step: 0.1, unit: "°",
    read: (v) => Number(verticalFovDeg(v.camera.focalLength, v.aspect).toFixed(2)),
    write: (value, v) => withCamera(v, { focalLength: focalLengthForFov(value, v.aspect) }),
  },
];
