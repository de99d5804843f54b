// The scene panel's settings controls as tables: one list of fields per section, each naming its
// label, the settings path it edits (scene settings or screen overlay), its step and its range
// (the agents' rule unless the slider narrows it). The panel renders these lists as they are.
import type { ScreenOverlay } from "../mockup/mockupState";
import { DESK_SURFACE_PRESETS, type SceneSettings } from "../mockup/sceneDefaults";
import { sliderRange, type FieldRange, type FieldRoot } from "./fieldRanges";

/** The settings a field reads: the target's scene settings and screen overlay. */
export interface ShownSettings {
  scene: SceneSettings;
  screen: ScreenOverlay;
}

/** A patch of one settings record (nested objects merge; lists replace whole). */
export type SettingsPatch = Record<string, unknown>;

interface FieldBase {
  /** The stable name agents address (`data-framewell-scene-control`). */
  control: string;
  label: string;
  root: FieldRoot;
  path: readonly string[];
  /** Shown only while this holds. */
  when?: (shown: ShownSettings) => boolean;
}

export interface SliderField extends FieldBase {
  kind: "slider";
  range: FieldRange;
  step: number;
  /** The element of a list value (x, y, z of a position; a curve's control value). */
  index?: number;
  unit?: string;
  /** Builds the patch instead of the plain one (fields that move a partner along). */
  patch?: (value: number, shown: ShownSettings) => SettingsPatch;
}

export interface ToggleField extends FieldBase {
  kind: "toggle";
  /** The values stored for on and off; true and false unless given. */
  values?: readonly [unknown, unknown];
}

export interface ColorField extends FieldBase {
  kind: "color";
}

export interface ChoiceField extends FieldBase {
  kind: "choice";
  options: readonly { value: string; label: string }[];
}

export interface TextField extends FieldBase {
  kind: "text";
  placeholder?: string;
}

export type SettingsField = SliderField | ToggleField | ColorField | ChoiceField | TextField;

export interface FieldSection {
  /** `data-framewell-scene-section`. */
  section: string;
  title: string;
  note?: string;
  fields: readonly SettingsField[];
}

const controlOf = (root: FieldRoot, path: readonly string[]) => (root === "screen" ? ["screen", ...path] : [...path]).join(".");

function slider(root: FieldRoot, path: string, label: string, step: number, own: { range?: FieldRange; unit?: string; when?: FieldBase["when"]; patch?: SliderField["patch"] } = {}): SliderField {
  const keys = path.split(".");
  return { kind: "slider", control: controlOf(root, keys), label, root, path: keys, step, range: sliderRange(root, keys, own.range), unit: own.unit, when: own.when, patch: own.patch };
}

const AXES = ["X", "Y", "Z"] as const;

/** Three sliders for the x, y and z of a position or rotation. */
function xyz(root: FieldRoot, path: string, label: string, step: number, own: { range?: FieldRange; unit?: string } = {}): SliderField[] {
  return AXES.map((axis, index) => ({ ...slider(root, path, `${label} ${axis}`, step, own), control: `${controlOf(root, path.split("."))}.${axis.toLowerCase()}`, index }));
}

function toggle(root: FieldRoot, path: string, label: string, extra: Partial<Pick<ToggleField, "values" | "when">> = {}): ToggleField {
  const keys = path.split(".");
  return { kind: "toggle", control: controlOf(root, keys), label, root, path: keys, ...extra };
}

function colour(root: FieldRoot, path: string, label: string, when?: FieldBase["when"]): ColorField {
  const keys = path.split(".");
  return { kind: "color", control: controlOf(root, keys), label, root, path: keys, when };
}

function choice(root: FieldRoot, path: string, label: string, options: ChoiceField["options"], when?: FieldBase["when"]): ChoiceField {
  const keys = path.split(".");
  return { kind: "choice", control: controlOf(root, keys), label, root, path: keys, options, when };
}

const GLOW_SOURCES = [{ value: "auto", label: "Sample Screen" }, { value: "manual", label: "Manual" }] as const;
const isStudio = (s: ShownSettings) => s.scene.background.type === "studio";
const HAZE_GAP = 0.05;

export const LID_ANGLE: readonly SettingsField[] = [slider("screen", "lidAngleDeg", "Lid Angle", 1, { unit: "°" })];

export const LENS: readonly SettingsField[] = [
  slider("scene", "lens.focalLength", "Focal Length", 1, { unit: "mm" }),
  // The f-stop is the lens's aperture too (older lenses stored only the aperture).
  slider("scene", "lens.fstop", "f-stop", 0.1, { patch: (v) => ({ lens: { fstop: v, aperture: v } }) }),
  toggle("scene", "lens.autofocus", "Autofocus on Laptop"),
  slider("scene", "lens.focalDepth", "Focus Distance", 0.01, { unit: "m" }),
];

export const DESK_SURFACE: readonly SettingsField[] = [
  toggle("scene", "deskSurface.enabled", "Show Desk"),
  choice("scene", "deskSurface.preset", "Surface", DESK_SURFACE_PRESETS.map((p) => ({ value: p, label: p === "wood-table" ? "Wood table" : p }))),
];

/** The groups under "Custom" that edit settings (the camera groups are in cameraFields.ts). */
export const CUSTOM_SETTINGS: Readonly<Record<string, FieldSection>> = {
  deviceTransform: {
    section: "device-transform", title: "Device Transform",
    fields: [
      ...xyz("scene", "modelTransform.position", "Position", 0.005, { range: { min: -0.5, max: 0.5 }, unit: "m" }),
      ...xyz("scene", "modelTransform.rotation", "Rotation", 1, { unit: "°" }),
      slider("scene", "modelTransform.scale", "Scale", 0.01),
    ],
  },
  chassisMaterial: {
    section: "chassis-material", title: "Chassis Material",
    fields: [
      toggle("scene", "modelMaterial.enabled", "Tint Chassis"),
      colour("scene", "modelMaterial.tint", "Chassis Tint"),
      slider("scene", "modelMaterial.tintStrength", "Tint Strength", 0.01),
      slider("scene", "modelMaterial.roughness", "Roughness", 0.01),
      slider("scene", "modelMaterial.metalness", "Metalness", 0.01),
    ],
  },
  lighting: {
    section: "lighting", title: "Lighting",
    fields: [
      toggle("scene", "lighting.key.enabled", "Key Light"),
      colour("scene", "lighting.key.color", "Key Light Colour"),
      slider("scene", "lighting.key.intensity", "Key Light Intensity", 0.1),
      ...xyz("scene", "lighting.key.position", "Key Light", 0.1, { unit: "m" }),
      slider("scene", "lighting.environmentIntensity", "Environment Light", 0.05),
      slider("scene", "lighting.contactShadowOpacity", "Contact Shadow", 0.01),
    ],
  },
  depthHaze: {
    section: "depth-haze", title: "Depth Haze", note: "Affects scene meshes, not the HDRI",
    fields: [
      toggle("scene", "fog.enabled", "Depth Haze"),
      colour("scene", "fog.color", "Haze Colour"),
      // Far stays beyond near, as agents' patches must keep it.
      slider("scene", "fog.near", "Near", 0.05, {
        range: { min: 0, max: 10 }, unit: "m",
        patch: (v, s) => ({ fog: { near: v, far: Math.max(s.scene.fog.far, Number((v + HAZE_GAP).toFixed(4))) } }),
      }),
      slider("scene", "fog.far", "Far", 0.05, {
        range: { min: HAZE_GAP, max: 10 + HAZE_GAP }, unit: "m",
        patch: (v, s) => ({ fog: { far: v, near: Math.min(s.scene.fog.near, Math.max(0, Number((v - HAZE_GAP).toFixed(4)))) } }),
      }),
    ],
  },
  screenGlow: {
    section: "screen-glow", title: "Screen Glow", note: "Cast light from the display onto the laptop, props, and desk.",
    fields: [
      toggle("scene", "screenGlow.enabled", "Screen Glow"),
      choice("scene", "screenGlow.mode", "Colour Source", GLOW_SOURCES),
      colour("scene", "screenGlow.color", "Glow Colour", (s) => s.scene.screenGlow.mode === "manual"),
      slider("scene", "screenGlow.intensity", "Intensity", 0.1),
      slider("scene", "screenGlow.distance", "Distance", 0.05, { unit: "m" }),
      slider("scene", "screenGlow.decay", "Decay", 0.05),
      slider("scene", "screenGlow.size", "Size", 0.01),
      ...xyz("scene", "screenGlow.positionOffset", "Offset", 0.005, { unit: "m" }),
    ],
  },
  displayAppearance: {
    section: "display-appearance", title: "Display Appearance",
    fields: [
      slider("scene", "screenEffects.blurPx", "Screen Blur", 0.5, { unit: "px" }),
      slider("scene", "screenEffects.brightness", "Brightness", 0.01),
      slider("scene", "screenEffects.opacity", "Opacity", 0.01),
    ],
  },
  screenBehavior: {
    section: "screen-behavior", title: "Screen Behavior",
    fields: [
      // The default zoom is used clamped to 0.1..3.
      slider("screen", "defaultZoom", "Default Zoom", 0.01, { range: { min: 0.1, max: 3 } }),
      slider("screen", "contentScale", "Content Scale", 0.01, { range: { min: 0.5, max: 1.5 } }),
      toggle("screen", "lidCameraMode", "Camera Tracks Lid", { values: ["follow", "fixed"] }),
    ],
  },
  menuBar: {
    section: "menu-bar", title: "Menu Bar",
    fields: [
      toggle("screen", "menuBar.enabled", "Show Menu Bar"),
      { kind: "text", control: "screen.menuBar.appNameOverride", label: "App name", root: "screen", path: ["menuBar", "appNameOverride"], placeholder: "Auto (from clicks)" },
      choice("screen", "menuBar.theme", "Theme", [{ value: "auto", label: "Auto" }, { value: "light", label: "Light" }, { value: "dark", label: "Dark" }]),
    ],
  },
  backgroundTuning: {
    section: "background-tuning", title: "Background Tuning",
    fields: [
      colour("scene", "backgroundColor", "Scene Colour"),
      slider("scene", "background.blur", "Blur", 0.01),
      slider("scene", "background.brightness", "Brightness", 0.01),
      slider("scene", "background.rotation", "Rotation", 1, { unit: "°" }),
      slider("scene", "background.rotationX", "Tilt", 1, { unit: "°" }),
      choice("scene", "background.studio.glowMode", "Studio Glow", GLOW_SOURCES, isStudio),
      colour("scene", "background.studio.glowColor", "Studio Glow Colour", (s) => isStudio(s) && s.scene.background.studio.glowMode === "manual"),
      slider("scene", "background.studio.glowIntensity", "Glow Intensity", 0.05, { when: isStudio }),
      slider("scene", "background.studio.glowSize", "Glow Size", 0.01, { when: isStudio }),
      slider("scene", "background.studio.planeRoughness", "Floor Roughness", 0.01, { when: isStudio }),
      slider("scene", "background.studio.planeReflectivity", "Floor Reflectivity", 0.01, { when: isStudio }),
      slider("scene", "background.studio.shadowStrength", "Shadow Strength", 0.01, { when: isStudio }),
      toggle("scene", "background.studio.rimLight", "Rim Light", { when: isStudio }),
    ],
  },
  deskTuning: {
    section: "desk-tuning", title: "Desk Tuning",
    fields: [
      slider("scene", "deskSurface.size", "Width", 0.01, { unit: "m" }),
      slider("scene", "deskSurface.depth", "Depth", 0.01, { unit: "m" }),
      slider("scene", "deskSurface.heightOffset", "Height", 0.001, { unit: "m" }),
      slider("scene", "deskSurface.offsetX", "Offset X", 0.01, { unit: "m" }),
      slider("scene", "deskSurface.offsetZ", "Offset Z", 0.01, { unit: "m" }),
      slider("scene", "deskSurface.rotation", "Rotation", 1, { unit: "°" }),
      slider("scene", "deskSurface.roughness", "Roughness", 0.01),
      slider("scene", "deskSurface.grainStrength", "Grain", 0.01),
      colour("scene", "deskSurface.tint", "Desk Tint"),
      slider("scene", "deskSurface.brightness", "Brightness", 0.01),
      slider("scene", "deskSurface.thickness", "Thickness", 0.001, { unit: "m" }),
      slider("scene", "deskSurface.edgeRadius", "Edge Radius", 0.0005, { unit: "m" }),
    ],
  },
  calibration: {
    section: "calibration", title: "Screen & Camera Calibration",
    fields: [
      slider("screen", "tilt", "Tilt", 0.1, { range: { min: -30, max: 30 }, unit: "°" }),
      ...(["X", "Y", "Z"] as const).map((a) => slider("screen", `offset${a}`, `Offset ${a}`, 0.001, { range: { min: -0.1, max: 0.1 }, unit: "m" })),
      ...(["Top", "Right", "Bottom", "Left"] as const).map((side) => slider("screen", `pad${side}`, `Edge ${side}`, 0.001, { range: { min: -0.1, max: 0.1 } })),
      slider("screen", "transitionZoomMultiplier", "Transition Zoom", 0.05, { range: { min: 0.5, max: 5 } }),
      ...(["X1", "Y1", "X2", "Y2"] as const).map((name, index): SliderField => ({
        ...slider("screen", "transitionZoomEasingCurve", `Easing ${name}`, 0.01), control: `screen.transitionZoomEasingCurve.${index}`, index,
      })),
      ...(["", "TL", "TR", "BL", "BR"] as const).map((corner) =>
        slider("screen", `cornerRadius${corner}`, corner ? `Corner Radius ${corner}` : "Corner Radius", 1, { range: { min: 0, max: 60 }, unit: "px" })),
      toggle("screen", "notchEnabled", "Notch"),
      slider("screen", "notchWidthPercent", "Notch Width", 0.5, { range: { min: 0, max: 40 }, unit: "%" }),
      slider("screen", "notchHeightPercent", "Notch Height", 0.1, { range: { min: 0, max: 20 }, unit: "%" }),
      slider("screen", "notchTopRadius", "Notch Top Radius", 1, { range: { min: 0, max: 30 }, unit: "px" }),
      slider("screen", "notchBottomRadius", "Notch Bottom Radius", 1, { range: { min: 0, max: 30 }, unit: "px" }),
    ],
  },
  bokehLens: {
    section: "bokeh-lens", title: "Bokeh Lens",
    fields: [
      slider("scene", "lens.maxBlur", "Max Blur", 0.01),
      slider("scene", "lens.fringe", "Chromatic Fringe", 0.05),
      slider("scene", "lens.highlightThreshold", "Highlight Threshold", 0.01),
      slider("scene", "lens.highlightGain", "Highlight Gain", 0.1),
      toggle("scene", "lens.pentagonBokeh", "Pentagonal Bokeh"),
    ],
  },
  bokehFineTuning: {
    section: "bokeh-fine-tuning", title: "Bokeh Fine-Tuning",
    fields: [
      slider("scene", "bokeh.sphereCount", "Spheres", 1),
      slider("scene", "bokeh.spread", "Spread", 0.05),
      slider("scene", "bokeh.sizeMin", "Size Min", 0.005, { range: { min: 0.005, max: 0.5 } }),
      slider("scene", "bokeh.sizeMax", "Size Max", 0.005, { range: { min: 0.01, max: 1 } }),
      slider("scene", "bokeh.sizeBias", "Size Bias", 0.05),
      slider("scene", "bokeh.seed", "Seed", 1),
    ],
  },
  screenReflections: {
    section: "screen-reflections", title: "Screen Reflections",
    fields: [
      toggle("scene", "screenReflection.enabled", "Screen Reflections"),
      slider("scene", "screenReflection.reflectionIntensity", "Reflection", 0.01),
      slider("scene", "screenReflection.clearcoat", "Clearcoat", 0.01),
      slider("scene", "screenReflection.clearcoatRoughness", "Clearcoat Roughness", 0.01),
    ],
  },
  postProcessing: {
    section: "post-processing", title: "Post-Processing",
    fields: [
      toggle("scene", "postProcessing.bloom.enabled", "Bloom"),
      slider("scene", "postProcessing.bloom.intensity", "Bloom Intensity", 0.01),
      slider("scene", "postProcessing.bloom.luminanceThreshold", "Bloom Threshold", 0.01),
      slider("scene", "postProcessing.bloom.luminanceSmoothing", "Bloom Smoothing", 0.01),
      toggle("scene", "postProcessing.vignette.enabled", "Vignette"),
      slider("scene", "postProcessing.vignette.offset", "Vignette Offset", 0.01),
      slider("scene", "postProcessing.vignette.darkness", "Vignette Darkness", 0.01),
      toggle("scene", "postProcessing.chromaticAberration.enabled", "Chromatic Aberration"),
      slider("scene", "postProcessing.chromaticAberration.offset", "Aberration Offset", 0.0001),
      toggle("scene", "postProcessing.noise.enabled", "Film Grain"),
      slider("scene", "postProcessing.noise.opacity", "Grain Opacity", 0.005),
    ],
  },
};

/** The value a field shows. */
export function fieldValue(field: SettingsField, shown: ShownSettings): unknown {
  let value: unknown = field.root === "scene" ? shown.scene : shown.screen;
  for (const key of field.path) value = value !== null && typeof value === "object" ? (value as Record<string, unknown>)[key] : undefined;
  if (field.kind === "slider" && field.index !== undefined) return Array.isArray(value) ? value[field.index] : undefined;
  if (field.kind === "toggle") return field.values ? value === field.values[0] : value === true;
  return value;
}

/** The patch of the field's record (scene settings or screen overlay) that sets it to value. */
export function fieldPatch(field: SettingsField, input: unknown, shown: ShownSettings): SettingsPatch {
  if (field.kind === "slider" && field.patch) return field.patch(input as number, shown);
  let value = input;
  if (field.kind === "toggle") value = field.values ? field.values[input ? 0 : 1] : input === true;
  if (field.kind === "slider" && field.index !== undefined) {
    const list = fieldValueList(field, shown);
    list[field.index] = input as number;
    value = list;
  }
  let patch: unknown = value;
  for (let i = field.path.length - 1; i >= 0; i--) patch = { [field.path[i]]: patch };
  return patch as SettingsPatch;
}

function fieldValueList(field: SliderField, shown: ShownSettings): number[] {
  let value: unknown = field.root === "scene" ? shown.scene : shown.screen;
  for (const key of field.path) value = (value as Record<string, unknown> | undefined)?.[key];
  return Array.isArray(value) ? [...(value as number[])] : [];
}

/** Every table of the panel, for checks over all its fields. */
export const ALL_SETTINGS_SECTIONS: readonly (readonly SettingsField[])[] = [LID_ANGLE, LENS, DESK_SURFACE, ...Object.values(CUSTOM_SETTINGS).map((s) => s.fields)];
