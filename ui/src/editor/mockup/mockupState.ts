// The saved state of the 3D mock-up (stored in the document as `mockup3d`, handed to render
// windows as `mockup3d_json`): its records, their defaults, and reading a stored state back.
// Frames are timeline frames; positions in metres; angles in degrees; focal lengths in mm.
import type { DeviceId } from "../../catalogue/scene";
import { isPlain, mergeOverDefaults, stripUnsafe } from "../agent/safeMerge";
import { ANGLE_PRESET_KEYS, ANGLE_PRESETS, cameraFromAngles, SCALE_PRESET_KEYS, type AnglePresetKey, type ScalePreset } from "./cameraTimeline";
import { defaultScreenOverlay, isDeviceId, LID_CAMERA_MODES, MENU_BAR_THEMES, type EasingCurve, type ScreenOverlay } from "./deviceModels";
import { DEFAULT_SCREEN_GEOMETRY } from "./screenGeometry";
import { defaultSceneSettings, type SceneSettings, type Vec3 } from "./sceneDefaults";

export type { Vec3 } from "./sceneDefaults";
export type { DeviceId } from "../../catalogue/scene";
export { ANGLE_PRESET_KEYS, SCALE_PRESET_KEYS, type AnglePresetKey, type ScalePreset } from "./cameraTimeline";
export {
  defaultScreenOverlay, LID_CAMERA_MODES, MENU_BAR_THEMES, type EasingCurve, type LidCameraMode, type MenuBarTheme, type ScreenOverlay,
} from "./deviceModels";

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

export const TRANSITION_MODES = ["smooth", "instant", "custom"] as const;
export type TransitionMode = (typeof TRANSITION_MODES)[number];

/** A segment's own look: used instead of the global settings while the segment is active. */
export interface SegmentVisualSettings {
  selectedModel: DeviceId;
  sceneSettings: SceneSettings;
  screenOverlay: ScreenOverlay;
}

/** Segment ids are whole numbers; segments brought in from another project carry text ids. */
export type SegmentId = number | string;

export const sameSegmentId = (a: unknown, b: unknown): boolean =>
  (typeof a === "number" || typeof a === "string") && (typeof b === "number" || typeof b === "string") && String(a) === String(b);

/** Segments in timeline order: by `from`, then by id (numbers first, then texts). */
export function compareSegments(a: ViewSegment, b: ViewSegment): number {
  if (a.from !== b.from) return a.from - b.from;
  if (typeof a.id === "number" && typeof b.id === "number") return a.id - b.id;
  if (typeof a.id !== typeof b.id) return typeof a.id === "number" ? -1 : 1;
  return String(a.id) < String(b.id) ? -1 : String(a.id) > String(b.id) ? 1 : 0;
}

export interface ViewSegment {
  id: SegmentId;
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

export const defaultZoomTransform = (): ZoomTransform => ({ scale: 1, focusX: 0.5, focusY: 0.5 });

export { defaultSceneSettings };

/** The live camera of a new state: the "centerMid" preset on the default screen geometry. */
export const defaultLiveCamera = (): CameraRecord => presetLiveCamera(DEFAULT_PRESET_KEY);

/** A preset's camera on a screen geometry (the default one unless given), as the live camera. */
export function presetLiveCamera(key: AnglePresetKey, geometry: { center: Vec3; corners: [Vec3, Vec3, Vec3, Vec3] } = DEFAULT_SCREEN_GEOMETRY, aspect?: number): CameraRecord {
  const { center, corners } = geometry;
  return cameraRecordOf(cameraFromAngles({ center: [...center], corners: structuredClone(corners), aspect, ...ANGLE_PRESETS[key] }), 0);
}

/** A computed camera as a record at a frame (roll 0 when absent, no easing). */
export function cameraRecordOf(camera: CameraPose | (Omit<CameraPose, "rollDegrees"> & { rollDegrees?: number }), frame: number): CameraRecord {
  const { position, lookAt, focalLength, zoom, focusDistance, aperture } = camera;
  return { frame, position: [...position], lookAt: [...lookAt], focalLength, zoom, focusDistance, aperture, rollDegrees: camera.rollDegrees ?? 0 };
}

export function defaultMockupState(): MockupState {
  return {
    enabled: false, cameraKeyframes: [], viewSegments: [], selectedKeyframeFrame: null, liveCamera: defaultLiveCamera(),
    isInteracting3D: false, screenOverlay: defaultScreenOverlay(), sceneSettings: defaultSceneSettings(),
    zoomTransform: defaultZoomTransform(), selectedModel: DEFAULT_MODEL,
  };
}

/** The saved form: exactly the state's members. */
export function savedMockupState(state: MockupState): MockupState {
  const out = {} as Record<keyof MockupState, unknown>;
  for (const key of MOCKUP_STATE_KEYS) out[key] = structuredClone(state[key]);
  return out as unknown as MockupState;
}

type Warn = (message: string) => void;
const LOG_PREFIX = "[mockup3d]";
const defaultWarn: Warn = (message) => console.warn(`${LOG_PREFIX} ${message}`);
const wrongType = (warn: Warn, path: string) => warn(`stored ${path} has the wrong type; using its default`);

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const isVec3 = (v: unknown): v is Vec3 => Array.isArray(v) && v.length === 3 && v.every(finite);
const isCurve = (v: unknown): v is EasingCurve => Array.isArray(v) && v.length === 4 && v.every(finite);
const isSegmentId = (v: unknown): v is SegmentId => finite(v) || (typeof v === "string" && v !== "");
const oneOf = <T extends string>(list: readonly T[], v: unknown): v is T => typeof v === "string" && (list as readonly string[]).includes(v);

/** A stored camera pose, missing numbers from `fallback`; null when position or look-at is unusable. */
export function readCameraPose(stored: unknown, fallback: CameraPose): CameraPose | null {
  if (!isPlain(stored) || !isVec3(stored.position) || !isVec3(stored.lookAt)) return null;
  const num = (key: keyof CameraPose) => (finite(stored[key]) ? (stored[key] as number) : (fallback[key] as number));
  return {
    position: [...stored.position], lookAt: [...stored.lookAt], focalLength: num("focalLength"), zoom: num("zoom"),
    focusDistance: num("focusDistance"), aperture: num("aperture"), rollDegrees: finite(stored.rollDegrees) ? stored.rollDegrees : 0,
  };
}

function readCameraRecord(stored: unknown, fallback: CameraRecord): CameraRecord | null {
  const pose = readCameraPose(stored, fallback);
  if (!pose || !isPlain(stored)) return null;
  const record: CameraRecord = { frame: finite(stored.frame) ? stored.frame : fallback.frame, ...pose };
  if (isCurve(stored.easing)) record.easing = [...stored.easing];
  return record;
}

/** Values of the "macbook-pro" screen overlay that older versions stored by mistake read as 0. */
function withoutLegacyOffsets(model: DeviceId, overlay: ScreenOverlay): ScreenOverlay {
  if (model !== "macbook-pro") return overlay;
  const out = { ...overlay };
  if (out.tilt === -21 || out.tilt === 2.2) out.tilt = 0;
  if (out.offsetZ === -0.038) out.offsetZ = 0;
  return out;
}

/** Stored scene settings over the defaults; a lens with an aperture but no f-stop takes it as f-stop. */
export function readSceneSettings(stored: unknown, warn: Warn = defaultWarn, path = "sceneSettings"): SceneSettings {
  const settings = mergeOverDefaults(defaultSceneSettings(), stored, (at) => wrongType(warn, at), path);
  const lens = isPlain(stored) && isPlain(stored.lens) ? stored.lens : null;
  if (lens && finite(lens.aperture) && lens.fstop === undefined) settings.lens.fstop = lens.aperture;
  if (!Array.isArray(settings.deskProps)) settings.deskProps = [];
  settings.deskProps = settings.deskProps.filter(isPlain);
  return settings;
}

export function readScreenOverlay(stored: unknown, model: DeviceId, warn: Warn = defaultWarn, path = "screenOverlay"): ScreenOverlay {
  const overlay = mergeOverDefaults(defaultScreenOverlay(), stored, (at) => wrongType(warn, at), path);
  if (!oneOf(LID_CAMERA_MODES, overlay.lidCameraMode)) {
    wrongType(warn, `${path}.lidCameraMode`);
    overlay.lidCameraMode = "follow";
  }
  if (!oneOf(MENU_BAR_THEMES, overlay.menuBar.theme)) {
    wrongType(warn, `${path}.menuBar.theme`);
    overlay.menuBar.theme = "auto";
  }
  return withoutLegacyOffsets(model, overlay);
}

function readVisualSettings(stored: unknown, fallbackModel: DeviceId, warn: Warn, path: string): SegmentVisualSettings | undefined {
  if (stored === undefined || stored === null) return undefined;
  if (!isPlain(stored)) {
    wrongType(warn, path);
    return undefined;
  }
  const model = isDeviceId(stored.selectedModel) ? stored.selectedModel : fallbackModel;
  return {
    selectedModel: model,
    sceneSettings: readSceneSettings(stored.sceneSettings, warn, `${path}.sceneSettings`),
    screenOverlay: readScreenOverlay(stored.screenOverlay, model, warn, `${path}.screenOverlay`),
  };
}

/** One stored segment, or null when it has no usable id or timing. */
export function readViewSegment(stored: unknown, fallbackModel: DeviceId, warn: Warn = defaultWarn, path = "viewSegment"): ViewSegment | null {
  if (!isPlain(stored) || !isSegmentId(stored.id) || !finite(stored.from) || !finite(stored.durationInFrames)) {
    warn(`stored ${path} has no usable id, from or durationInFrames; left out`);
    return null;
  }
  const segment: ViewSegment = {
    id: stored.id,
    from: Math.max(0, Math.round(stored.from)),
    durationInFrames: Math.max(1, Math.round(stored.durationInFrames)),
    presetKey: oneOf(ANGLE_PRESET_KEYS, stored.presetKey) ? stored.presetKey : DEFAULT_PRESET_KEY,
    scalePreset: oneOf(SCALE_PRESET_KEYS, stored.scalePreset) ? stored.scalePreset : "fit",
    transitionMode: oneOf(TRANSITION_MODES, stored.transitionMode) ? stored.transitionMode : "smooth",
    visualSettingsManuallyAdjusted: stored.visualSettingsManuallyAdjusted === true,
    layoutSettingsManuallyAdjusted: stored.layoutSettingsManuallyAdjusted === true,
  };
  if (finite(stored.azimuthDeg)) segment.azimuthDeg = stored.azimuthDeg;
  if (finite(stored.elevationDeg)) segment.elevationDeg = stored.elevationDeg;
  if (finite(stored.scale) && stored.scale > 0) segment.scale = stored.scale;
  if (isCurve(stored.transitionEasingCurve)) segment.transitionEasingCurve = [...stored.transitionEasingCurve];
  if (stored.customCamera !== undefined && stored.customCamera !== null) {
    const pose = readCameraPose(stored.customCamera, defaultLiveCamera());
    if (pose) segment.customCamera = pose;
    else wrongType(warn, `${path}.customCamera`);
  }
  if (isPlain(stored.layoutSettings)) segment.layoutSettings = stripUnsafe(stored.layoutSettings);
  const visual = readVisualSettings(stored.visualSettings, fallbackModel, warn, `${path}.visualSettings`);
  if (visual) segment.visualSettings = visual;
  return segment;
}

/**
 * A stored state read back: every member type-checked (a wrong one takes its default, with one
 * log line), segments normalised, the mock-up enabled only when it has a segment.
 */
export function normaliseMockupState(stored: unknown, warn: Warn = defaultWarn): MockupState {
  const state = defaultMockupState();
  if (stored === undefined || stored === null) return state;
  if (!isPlain(stored)) {
    wrongType(warn, "mockup3d");
    return state;
  }
  const has = (key: keyof MockupState) => stored[key] !== undefined;
  const check = (key: keyof MockupState, ok: boolean) => {
    if (has(key) && !ok) wrongType(warn, key);
    return has(key) && ok;
  };
  if (check("selectedModel", isDeviceId(stored.selectedModel))) state.selectedModel = stored.selectedModel as DeviceId;
  if (check("liveCamera", readCameraRecord(stored.liveCamera, state.liveCamera) !== null)) {
    state.liveCamera = readCameraRecord(stored.liveCamera, state.liveCamera)!;
  }
  if (check("cameraKeyframes", Array.isArray(stored.cameraKeyframes))) {
    state.cameraKeyframes = (stored.cameraKeyframes as unknown[])
      .map((k) => (isPlain(k) && finite(k.frame) ? readCameraRecord(k, state.liveCamera) : null))
      .filter((k): k is CameraRecord => k !== null)
      .sort((a, b) => a.frame - b.frame);
  }
  if (check("viewSegments", Array.isArray(stored.viewSegments))) {
    const seen = new Set<string>();
    state.viewSegments = (stored.viewSegments as unknown[])
      .map((s, i) => readViewSegment(s, state.selectedModel, warn, `viewSegments[${i}]`))
      .filter((s): s is ViewSegment => {
        if (!s || seen.has(String(s.id))) return false;
        seen.add(String(s.id));
        return true;
      });
  }
  if (check("selectedKeyframeFrame", stored.selectedKeyframeFrame === null || finite(stored.selectedKeyframeFrame))) {
    state.selectedKeyframeFrame = stored.selectedKeyframeFrame as number | null;
  }
  if (check("isInteracting3D", typeof stored.isInteracting3D === "boolean")) state.isInteracting3D = stored.isInteracting3D as boolean;
  if (check("zoomTransform", isPlain(stored.zoomTransform))) {
    state.zoomTransform = mergeOverDefaults(defaultZoomTransform(), stored.zoomTransform, (at) => wrongType(warn, at), "zoomTransform");
  }
  if (check("screenOverlay", isPlain(stored.screenOverlay))) state.screenOverlay = readScreenOverlay(stored.screenOverlay, state.selectedModel, warn);
  if (check("sceneSettings", isPlain(stored.sceneSettings))) state.sceneSettings = readSceneSettings(stored.sceneSettings, warn);
  if (check("enabled", typeof stored.enabled === "boolean")) state.enabled = stored.enabled === true;
  state.enabled = state.enabled && state.viewSegments.length > 0;
  return state;
}
