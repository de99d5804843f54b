// The saved state of the 3D mock-up (stored in the document as `mockup3d`, handed to render
// windows as `mockup3d_json`): its records, their defaults, and reading a stored state back.
// Frames are timeline frames; positions in metres; angles in degrees; focal lengths in mm.
import type { DeviceId } from "../../catalogue/scene";
import { defaultSceneSettings, type SceneSettings, type Vec3 } from "./sceneDefaults";

export type { Vec3 } from "./sceneDefaults";
export type { DeviceId } from "../../catalogue/scene";

/** Cubic Bézier control values [x1, y1, x2, y2]. */
export type EasingCurve = [number, number, number, number];

/** A camera without its frame: a segment's custom camera, the live camera's pose. */
export interface CameraPose {
  position: Vec3;
  lookAt: Vec3;
  /** mm, 35 mm film. */
  focalLength: number;
  /** Framing multiplier (1 = the lens alone). */
  zoom: number;
  /** Metres. */
  focusDistance: number;
  aperture: number;
  rollDegrees: number;
}

export interface CameraRecord extends CameraPose {
  frame: number;
  easing?: EasingCurve;
}

export const ANGLE_PRESET_KEYS = [
  "leftHigh", "centerHigh", "rightHigh", "leftMid", "centerMid", "rightMid", "leftLow", "centerLow", "rightLow",
] as const;
export type AnglePresetKey = (typeof ANGLE_PRESET_KEYS)[number];

export const SCALE_PRESET_KEYS = ["wide", "fit", "close", "custom"] as const;
export type ScalePreset = (typeof SCALE_PRESET_KEYS)[number];

export const TRANSITION_MODES = ["smooth", "instant", "custom"] as const;
export type TransitionMode = (typeof TRANSITION_MODES)[number];

export const LID_CAMERA_MODES = ["follow", "fixed"] as const;
export type LidCameraMode = (typeof LID_CAMERA_MODES)[number];

export const MENU_BAR_THEMES = ["auto", "light", "dark"] as const;
export type MenuBarTheme = (typeof MENU_BAR_THEMES)[number];

/** How the composition sits on the device's screen. Pads are fractions of the screen's edges;
 * radii are composition pixels; notch sizes are percentages of the screen's width and height. */
export interface ScreenOverlay {
  tilt: number;
  lidAngleDeg: number;
  lidCameraMode: LidCameraMode;
  offsetX: number;
  offsetY: number;
  offsetZ: number;
  padTop: number;
  padRight: number;
  padBottom: number;
  padLeft: number;
  contentScale: number;
  /** Used clamped to 0.1..3. */
  defaultZoom: number;
  followTimelineZoom: boolean;
  transitionZoomMultiplier: number;
  transitionZoomEasingCurve: EasingCurve;
  cornerRadius: number;
  cornerRadiusTL: number;
  cornerRadiusTR: number;
  cornerRadiusBL: number;
  cornerRadiusBR: number;
  notchEnabled: boolean;
  notchWidthPercent: number;
  notchHeightPercent: number;
  notchTopRadius: number;
  notchBottomRadius: number;
  menuBar: { enabled: boolean; appNameOverride: string; theme: MenuBarTheme };
}

/** A segment's own look: used instead of the global settings while the segment is active. */
export interface SegmentVisualSettings {
  selectedModel: DeviceId;
  sceneSettings: SceneSettings;
  screenOverlay: ScreenOverlay;
}

export interface ViewSegment {
  id: number;
  from: number;
  durationInFrames: number;
  presetKey: AnglePresetKey;
  /** Override the preset's angles when present. */
  azimuthDeg?: number;
  elevationDeg?: number;
  scalePreset: ScalePreset;
  /** The factor of the "custom" scale preset. */
  scale?: number;
  customCamera?: CameraPose;
  transitionMode: TransitionMode;
  transitionEasingCurve?: EasingCurve;
  /** Free layout values an agent stores on the segment (merged by update-scene-segment). */
  layoutSettings?: Record<string, unknown>;
  visualSettings?: SegmentVisualSettings;
  visualSettingsManuallyAdjusted: boolean;
  layoutSettingsManuallyAdjusted: boolean;
}

/** Pushed every frame by the zoom camera: scale 1 and focus 0.5/0.5 mean no zoom. */
export interface ZoomTransform {
  scale: number;
  focusX: number;
  focusY: number;
}

/** The saved form: exactly these members. */
export interface MockupState {
  enabled: boolean;
  cameraKeyframes: CameraRecord[];
  viewSegments: ViewSegment[];
  selectedKeyframeFrame: number | null;
  liveCamera: CameraRecord;
  isInteracting3D: boolean;
  screenOverlay: ScreenOverlay;
  sceneSettings: SceneSettings;
  zoomTransform: ZoomTransform;
  selectedModel: DeviceId;
}

export const MOCKUP_STATE_KEYS: ReadonlyArray<keyof MockupState> = [
  "enabled", "cameraKeyframes", "viewSegments", "selectedKeyframeFrame", "liveCamera", "isInteracting3D",
  "screenOverlay", "sceneSettings", "zoomTransform", "selectedModel",
];

export const DEFAULT_MODEL: DeviceId = "macbook-pro";
export const DEFAULT_PRESET_KEY: AnglePresetKey = "centerMid";

export function defaultScreenOverlay(): ScreenOverlay {
  return {
    tilt: 0, lidAngleDeg: 0, lidCameraMode: "follow", offsetX: 0, offsetY: 0, offsetZ: 0,
    padTop: 0.003, padRight: 0.003, padBottom: 0.003, padLeft: 0.003, contentScale: 1, defaultZoom: 1,
    followTimelineZoom: true, transitionZoomMultiplier: 2, transitionZoomEasingCurve: [0.4, 0, 0.2, 1],
    cornerRadius: 8, cornerRadiusTL: 18, cornerRadiusTR: 18, cornerRadiusBL: 0, cornerRadiusBR: 0,
    notchEnabled: true, notchWidthPercent: 12, notchHeightPercent: 3, notchTopRadius: 8, notchBottomRadius: 8,
    menuBar: { enabled: false, appNameOverride: "", theme: "auto" },
  };
}

export const defaultZoomTransform = (): ZoomTransform => ({ scale: 1, focusX: 0.5, focusY: 0.5 });

export { defaultSceneSettings };
