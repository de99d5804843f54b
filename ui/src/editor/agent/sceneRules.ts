// The field rules of the mock-up's settings as agents may patch them: scene settings by group,
// the screen overlay, the device transform, screen glow and effects. The same tables feed the
// ranges that "scene-capabilities" publishes.
import { BACKGROUND_TYPES, BOKEH_PRESET_KEYS, DESK_SURFACE_PRESETS, ENVIRONMENT_PRESETS, GLOW_MODES } from "../mockup/sceneDefaults";
import { LID_CAMERA_MODES, MENU_BAR_THEMES } from "../mockup/mockupState";
import { isPlain } from "./safeMerge";
import { bool, color, group, int, num, oneOf, vec3, type Fields } from "./patchValidation";

const unit = num(0, 1);

/** Bounds of the camera values agents set on a segment (set-scene-camera, set-scene-camera-angle). */
export const CAMERA_LIMITS = {
  azimuthDeg: { min: -180, max: 180 }, elevationDeg: { min: -89, max: 89 }, zoom: { min: 0.01, max: 100 },
  focalLengthMm: { min: 1, max: 500 }, effectiveVerticalFovDeg: { min: 1, max: 170 },
  focusDistance: { min: 0.0001, max: 10000 }, aperture: { min: 0.1, max: 128 }, rollDegrees: { min: -180, max: 180 },
} as const;
const ignored = { kind: "ignoredNumber" } as const;

export const MODEL_TRANSFORM_FIELDS: Fields = { position: vec3(-2, 2), rotation: vec3(-180, 180), scale: num(0.05, 5) };

export const SCREEN_GLOW_FIELDS: Fields = {
  enabled: bool, mode: oneOf(GLOW_MODES), color: { kind: "text", nonEmpty: true }, intensity: num(0, 10), distance: num(0, 5),
  decay: num(0, 4), positionOffset: vec3(-0.5, 0.5), size: num(0.01, 3),
};

export const SCREEN_EFFECTS_FIELDS: Fields = { blurPx: num(0, 30), brightness: num(0, 3), opacity: unit };

export const SCENE_FIELDS: Fields = {
  bokeh: group("bokeh", {
    enabled: bool, preset: oneOf(BOKEH_PRESET_KEYS), sphereCount: int(10, 1000), spread: num(0.5, 5), depthMin: num(-100, 100),
    depthMax: num(-100, 100), sizeMin: num(0.005, 2), sizeMax: num(0.01, 5), intensity: num(0.05, 10), seed: int(0, 999),
    sizeBias: num(-2, 2),
  }),
  background: group("background", {
    type: oneOf(BACKGROUND_TYPES), environmentPreset: oneOf(ENVIRONMENT_PRESETS), customImagePath: { kind: "text", nullable: true },
    blur: unit, brightness: num(0.2, 2), rotation: num(-180, 180), rotationX: num(-90, 90),
    studio: group("background.studio", {
      color, glowMode: oneOf(GLOW_MODES), glowColor: color, glowIntensity: num(0, 6), glowSize: num(0.3, 4),
      planeRoughness: unit, planeReflectivity: unit, shadowStrength: unit, rimLight: bool,
    }),
  }),
  deskSurface: group("deskSurface", {
    enabled: bool, preset: oneOf(DESK_SURFACE_PRESETS), size: num(0.5, 5), depth: num(0.2, 5), heightOffset: num(-0.1, 0.05),
    offsetX: num(-2, 2), offsetZ: num(-2, 2), roughness: num(0.2, 1), grainStrength: unit, tint: color, brightness: num(0, 3),
    rotation: num(-180, 180), thickness: num(0, 0.15), edgeRadius: num(0, 0.03),
    frameEnabled: bool, apronHeight: ignored, apronDepth: ignored, legsEnabled: bool, legHeight: ignored, legThickness: ignored,
    legSpread: ignored, legSplay: ignored, frameTint: color,
  }),
  modelTransform: group("modelTransform", MODEL_TRANSFORM_FIELDS),
  modelMaterial: group("modelMaterial", { enabled: bool, tint: color, tintStrength: unit, roughness: unit, metalness: unit }),
  screenGlow: group("screenGlow", SCREEN_GLOW_FIELDS),
  screenEffects: group("screenEffects", SCREEN_EFFECTS_FIELDS),
  lighting: group("lighting", {
    key: group("lighting.key", { enabled: bool, color, intensity: num(0, 10), position: vec3(-20, 20) }),
    environmentIntensity: num(0, 3), contactShadowOpacity: unit,
  }),
  fog: group("fog", { enabled: bool, color, near: num(), far: num() }),
  lens: group("lens", {
    aperture: num(1, 22), fstop: num(1, 22), focalLength: num(16, 80), focalDepth: num(0.1, 5), maxBlur: num(0, 1.5),
    fringe: num(0, 5), highlightThreshold: unit, highlightGain: num(0, 10), pentagonBokeh: bool, autofocus: bool,
  }),
  screenReflection: group("screenReflection", { enabled: bool, reflectionIntensity: unit, clearcoat: unit, clearcoatRoughness: unit }),
  postProcessing: group("postProcessing", {
    bloom: group("postProcessing.bloom", { enabled: bool, intensity: num(0, 3), luminanceThreshold: unit, luminanceSmoothing: unit }),
    vignette: group("postProcessing.vignette", { enabled: bool, offset: unit, darkness: num(0, 1.5) }),
    chromaticAberration: group("postProcessing.chromaticAberration", { enabled: bool, offset: num(0, 0.01) }),
    noise: group("postProcessing.noise", { enabled: bool, opacity: num(0, 0.2) }),
  }),
  backgroundColor: color,
};

const radius = num(0, 1000);
const pad = num(-1, 1);
const offset = num(-10, 10);

export const SCREEN_OVERLAY_FIELDS: Fields = {
  tilt: num(-180, 180), lidAngleDeg: num(-180, 180), lidCameraMode: oneOf(LID_CAMERA_MODES),
  offsetX: offset, offsetY: offset, offsetZ: offset, padTop: pad, padRight: pad, padBottom: pad, padLeft: pad,
  contentScale: num(0.01, 10), defaultZoom: num(0.01, 100), transitionZoomMultiplier: num(0.01, 100),
  followTimelineZoom: bool, transitionZoomEasingCurve: { kind: "tuple", length: 4, min: 0, max: 1 },
  cornerRadius: radius, cornerRadiusTL: radius, cornerRadiusTR: radius, cornerRadiusBL: radius, cornerRadiusBR: radius,
  notchEnabled: bool, notchWidthPercent: num(0, 100), notchHeightPercent: num(0, 100), notchTopRadius: radius, notchBottomRadius: radius,
  menuBar: group("screenOverlay.menuBar", { enabled: bool, appNameOverride: { kind: "text" }, theme: oneOf(MENU_BAR_THEMES) }),
};

/**
 * A checked scene patch with the older lens form read the stored way: a lens that sets `aperture`
 * but no `fstop` takes the aperture as its f-stop too. Other members are kept as given.
 */
export function withLensFstop(patch: Record<string, unknown>): Record<string, unknown> {
  const lens = patch.lens;
  if (!isPlain(lens) || lens.aperture === undefined || lens.fstop !== undefined) return patch;
  return { ...patch, lens: { ...lens, fstop: lens.aperture } };
}
