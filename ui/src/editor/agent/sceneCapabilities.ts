// The self-description "scene-capabilities" answers: conventions, presets, camera limits, device
// models, and the defaults and ranges of every settings group agents may patch.
import { REFERENCE_PROPS } from "../../catalogue/scene";
import { ANGLE_PRESETS, SCALE_PRESETS } from "../mockup/cameraTimeline";
import { DEVICES, DEVICE_IDS, deviceScreenOverlay } from "../mockup/deviceModels";
import { ANGLE_PRESET_KEYS, SCALE_PRESET_KEYS, TRANSITION_MODES, defaultScreenOverlay } from "../mockup/mockupState";
import { BOKEH_PRESETS, DESK_SURFACE_PRESETS, ENVIRONMENT_PRESETS, defaultSceneSettings } from "../mockup/sceneDefaults";
import type { Fields, Rule } from "./patchValidation";
import { CAMERA_LIMITS, MODEL_TRANSFORM_FIELDS, SCENE_FIELDS, SCREEN_EFFECTS_FIELDS, SCREEN_GLOW_FIELDS, SCREEN_OVERLAY_FIELDS } from "./sceneRules";

export const BUILTIN_OBJECTS: readonly string[] = [
  "cube", "figurine", "flower-figurine", "controller", "laptop-base", "lamp", "plant", "bowl", "plate", "floor", "books",
  "monitor", "warm-room", "brick-wall", "blue-curtain", "mug", "pencil-cup",
];

function describeRule(rule: Rule): unknown {
  switch (rule.kind) {
    case "number":
      return { type: rule.integer ? "integer" : "number", ...(rule.min !== undefined && { min: rule.min }), ...(rule.max !== undefined && { max: rule.max }), ...(rule.nullable && { nullable: true }) };
    case "ignoredNumber":
      return { type: "number", ignored: true };
    case "boolean":
      return { type: "boolean" };
    case "enum":
      return { type: "enum", values: rule.values };
    case "text":
      return { type: "text", ...(rule.nonEmpty && { nonEmpty: true }), ...(rule.nullable && { nullable: true }) };
    case "color":
      return { type: "css-color" };
    case "tuple":
      return { type: "number-list", length: rule.length, ...(rule.min !== undefined && { min: rule.min }), ...(rule.max !== undefined && { max: rule.max }) };
    case "record":
      return { type: "object" };
    case "group":
      return describeFields(rule.fields);
  }
}

export const describeFields = (fields: Fields): Record<string, unknown> =>
  Object.fromEntries(Object.entries(fields).map(([key, rule]) => [key, describeRule(rule)]));

export function sceneCapabilities(): Record<string, unknown> {
  return {
    version: 1,
    units: "metres",
    axes: { x: "right", y: "up", z: "toward the camera" },
    rotations: { unit: "degrees", order: "XYZ", kind: "euler" },
    transitionModes: TRANSITION_MODES,
    scalePresets: Object.fromEntries(SCALE_PRESET_KEYS.map((key) => [key, key === "custom" ? "segment scale (0.01..100)" : SCALE_PRESETS[key]])),
    cameraLimits: { ...CAMERA_LIMITS, filmHeightMm: 35 },
    devices: DEVICE_IDS.map((id) => ({
      id, label: DEVICES[id].label, modelPath: DEVICES[id].modelPath, fallbackScreenGeometry: DEVICES[id].fallbackGeometry,
      screenDefaults: deviceScreenOverlay(id), fullDisplayContentScale: DEVICES[id].fullDisplayContentScale,
    })),
    defaults: { sceneSettings: defaultSceneSettings(), screenOverlay: defaultScreenOverlay() },
    ranges: {
      sceneSettings: describeFields(SCENE_FIELDS), screenOverlay: describeFields(SCREEN_OVERLAY_FIELDS),
      modelTransform: describeFields(MODEL_TRANSFORM_FIELDS), screenGlow: describeFields(SCREEN_GLOW_FIELDS),
      screenEffects: describeFields(SCREEN_EFFECTS_FIELDS),
    },
    presets: {
      cameraAngles: Object.fromEntries(ANGLE_PRESET_KEYS.map((key) => [key, ANGLE_PRESETS[key]])),
      bokeh: BOKEH_PRESETS, environments: ENVIRONMENT_PRESETS, deskSurfaces: DESK_SURFACE_PRESETS,
    },
    patchRules: {
      merge: "nested objects deep-merge, arrays replace whole, omitted values are kept",
      unsafeKeys: ["__proto__", "constructor", "prototype"],
      unknownFields: "refused",
      deskProps: "render-only legacy state; add timeline-backed 3D objects instead",
    },
    objectSources: {
      builtin: BUILTIN_OBJECTS.map((name) => `builtin:${name}`),
      referenceModels: REFERENCE_PROPS,
      files: "an absolute path ending in .glb or .gltf",
    },
  };
}
