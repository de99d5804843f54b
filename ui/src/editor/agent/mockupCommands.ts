// The agent commands that build and tune the 3D mock-up: view segments, their cameras, scene,
// screen and device settings, and reading the camera of a frame. Each checks its arguments,
// changes the mock-up store, waits for the page to draw the change and answers.
import { DEVICE_IDS, deviceScreenOverlay, fallbackGeometry, isDeviceId } from "../mockup/deviceModels";
import { cameraAtFrame, perspectiveOf, segmentCamera } from "../mockup/cameraTimeline";
import { segmentVisualSettings } from "../mockup/editingTargets";
import {
  ANGLE_PRESET_KEYS, SCALE_PRESET_KEYS, TRANSITION_MODES, type AnglePresetKey, type CameraPose, type DeviceId,
  type ScalePreset, type SegmentId, type SegmentVisualSettings, cameraRecordOf, compareSegments, sameSegmentId, type TransitionMode, type Vec3, type ViewSegment,
} from "../mockup/mockupState";
import type { MockupStore } from "../mockup/mockupStore";
import type { SceneSettings } from "../mockup/sceneDefaults";
import {
  AgentError, checkBoolean, checkEnum, checkFields, checkNumber, checkObject, checkSafeKeys, checkValue, onlyArgs, type Fields,
} from "./patchValidation";
import { mergePatch } from "./safeMerge";
import { sceneCapabilities } from "./sceneCapabilities";
import { MODEL_TRANSFORM_FIELDS, SCENE_FIELDS, SCREEN_EFFECTS_FIELDS, SCREEN_GLOW_FIELDS, SCREEN_OVERLAY_FIELDS, withLensFstop } from "./sceneRules";

type Args = Record<string, unknown>;

export interface MockupCommandContext {
  store: { getState(): MockupStore };
  /** The project as the editor has it now. */
  project(): { durationInFrames: number; aspect: number };
  /** Resolves once the page has drawn the change (one to three animation frames). */
  settle(): Promise<void>;
}

type Handler = (args: Args, ctx: MockupCommandContext) => unknown;

/** Film height of the 35 mm format the focal lengths refer to. */
const FILM_MM = 35;
const DESK_PROPS_REFUSAL = "is render-only legacy state; add timeline-backed objects with editor_add_3d_object instead";
const PROP_COMMANDS_MOVED = "desk props can no longer be added, patched or reordered; use add-model-3d-object, patch-model-3d-object and remove-model-3d-object";


const state = (ctx: MockupCommandContext) => ctx.store.getState();

/** A segment id: a whole number, or the text id of a segment brought in from another project. */
function segmentIdArg(args: Args, path = "args.segmentId"): SegmentId {
  const value = args.segmentId;
  if (value === undefined) throw new AgentError(`${path} is required`);
  if (typeof value === "string" && value.trim() !== "") return value.trim();
  return checkNumber(value, path, { integer: true });
}

function findSegment(ctx: MockupCommandContext, id: SegmentId): ViewSegment {
  const segment = state(ctx).viewSegments.find((s) => sameSegmentId(s.id, id));
  if (!segment) throw new AgentError(`no 3D segment with id ${id}`);
  return segment;
}

const segmentArg = (args: Args, ctx: MockupCommandContext) => findSegment(ctx, segmentIdArg(args));
const sortedSegments = (ctx: MockupCommandContext) => [...state(ctx).viewSegments].sort(compareSegments);
const middleFrame = (s: ViewSegment) => s.from + Math.floor(s.durationInFrames / 2);

function checkEnd(from: number, duration: number, ctx: MockupCommandContext): void {
  const frames = ctx.project().durationInFrames;
  const end = from + duration;
  if (end > frames) throw new AgentError(`segment ends at frame ${end}, beyond project duration ${frames}`);
}

function presetArg(value: unknown): AnglePresetKey {
  if (typeof value !== "string" || !(ANGLE_PRESET_KEYS as readonly string[]).includes(value)) {
    throw new AgentError(`unknown presetKey '${String(value)}' — available: ${ANGLE_PRESET_KEYS.join(", ")}`);
  }
  return value as AnglePresetKey;
}

function patchArg(args: Args): Args {
  const patch = checkObject(args.patch, "args.patch");
  checkSafeKeys(patch);
  if (Object.keys(patch).length === 0) throw new AgentError("args.patch is empty");
  return patch;
}

function checkScenePatch(patch: unknown, path: string): Args {
  const record = checkObject(patch, path);
  checkSafeKeys(record);
  if (Object.hasOwn(record, "deskProps")) throw new AgentError(`${path}.deskProps ${DESK_PROPS_REFUSAL}`);
  return withLensFstop(checkFields(record, SCENE_FIELDS, path, "sceneSettings"));
}

function checkFog(scene: SceneSettings): void {
  if (!(scene.fog.far > scene.fog.near)) throw new AgentError("resolved scene fog far must be greater than near");
}

/** The segment's settings with a change; stored whole and marked adjusted by hand. */
function changeVisual(ctx: MockupCommandContext, segment: ViewSegment, change: (v: SegmentVisualSettings) => SegmentVisualSettings): ViewSegment {
  const next = change(segmentVisualSettings(state(ctx), segment));
  state(ctx).updateViewSegment(segment.id, { visualSettings: next, visualSettingsManuallyAdjusted: true });
  return findSegment(ctx, segment.id);
}

function patchSegmentScene(ctx: MockupCommandContext, segment: ViewSegment, patch: (scene: SceneSettings) => SceneSettings): ViewSegment {
  const scene = patch(segmentVisualSettings(state(ctx), segment).sceneSettings);
  checkFog(scene);
  return changeVisual(ctx, segment, (v) => ({ ...v, sceneSettings: scene }));
}

const groupPatcher = (groupKey: "modelTransform" | "screenGlow" | "screenEffects", fields: Fields): Handler => async (args, ctx) => {
  onlyArgs(args, `patch-segment-${groupKey}`, ["segmentId", "patch"]);
  const segment = segmentArg(args, ctx);
  const patch = checkFields(patchArg(args), fields, "patch", groupKey);
  const next = patchSegmentScene(ctx, segment, (scene) => ({ ...scene, [groupKey]: mergePatch(scene[groupKey], patch) }));
  await ctx.settle();
  return { segment: next };
};

const cameraContext = (ctx: MockupCommandContext) => ({ ...state(ctx).cameraContext(), ...ctx.project() });
const cameraOfSegment = (ctx: MockupCommandContext, segment: ViewSegment) =>
  cameraRecordOf(segmentCamera(state(ctx), segment, cameraContext(ctx)), segment.from);
const cameraAt = (ctx: MockupCommandContext, frame: number) => cameraRecordOf(cameraAtFrame(state(ctx), frame, cameraContext(ctx)), frame);

const CAMERA_FIELDS = ["position", "lookAt", "zoom", "focalLengthMm", "effectiveVerticalFovDeg", "focusDistance", "aperture", "rollDegrees"] as const;

function vec3Arg(value: unknown, path: string): Vec3 {
  checkValue(value, { kind: "tuple", length: 3 }, path);
  return [...(value as Vec3)];
}

/** A camera from set-scene-camera's fields over the segment's current camera. */
function cameraFromFields(fields: Args, prefix: string, current: CameraPose, aspect: number): CameraPose {
  const at = (key: string) => `${prefix}.${key}`;
  const position = fields.position === undefined ? current.position : vec3Arg(fields.position, at("position"));
  const lookAt = fields.lookAt === undefined ? current.lookAt : vec3Arg(fields.lookAt, at("lookAt"));
  const distance = Math.hypot(lookAt[0] - position[0], lookAt[1] - position[1], lookAt[2] - position[2]);
  if (distance === 0) throw new AgentError(`${at("position")} and ${at("lookAt")} must not be the same point`);
  const optional = (key: string, min: number, max: number) =>
    fields[key] === undefined ? undefined : checkNumber(fields[key], at(key), { min, max });
  const zoom = optional("zoom", 0.01, 100) ?? current.zoom;
  const focal = optional("focalLengthMm", 1, 500);
  const fov = optional("effectiveVerticalFovDeg", 1, 170);
  if (focal !== undefined && fov !== undefined) throw new AgentError(`provide ${at("focalLengthMm")} or ${at("effectiveVerticalFovDeg")}, not both`);
  // The effective field of view includes the zoom: tan(fov/2) = (film/2) / (f * zoom).
  const filmHeight = FILM_MM / Math.max(aspect, 1);
  const focalLength = focal ?? (fov !== undefined ? (0.5 * filmHeight) / (Math.tan((fov * Math.PI) / 360) * zoom) : current.focalLength);
  return {
    position, lookAt, focalLength, zoom,
    focusDistance: optional("focusDistance", 0.0001, 10000) ?? distance,
    aperture: optional("aperture", 0.1, 128) ?? current.aperture,
    rollDegrees: optional("rollDegrees", -180, 180) ?? current.rollDegrees,
  };
}

async function storeSegmentCamera(ctx: MockupCommandContext, segment: ViewSegment, fields: Args, prefix: string) {
  // Omitted fields keep the segment's camera as it looks now (the scale preset's factor included,
  // since the stored camera is used at scale 1).
  const current = cameraOfSegment(ctx, segment);
  const { aspect } = ctx.project();
  const camera = cameraFromFields(fields, prefix, current, aspect);
  state(ctx).setSegmentCamera(segment.id, camera);
  await ctx.settle();
  const next = findSegment(ctx, segment.id);
  return { segment: next, perspective: perspectiveOf({ ...camera, frame: next.from }, aspect) };
}

const UPDATE_FIELDS: Fields = {
  from: { kind: "number", min: 0, integer: true },
  durationInFrames: { kind: "number", min: 1, integer: true },
  azimuthDeg: { kind: "number", min: -180, max: 180, nullable: true },
  elevationDeg: { kind: "number", min: -89, max: 89, nullable: true },
  transitionMode: { kind: "enum", values: TRANSITION_MODES },
  transitionEasingCurve: { kind: "tuple", length: 4, min: 0, max: 1 },
  scalePreset: { kind: "enum", values: SCALE_PRESET_KEYS },
  scale: { kind: "number", min: 0.01, max: 100 },
  layoutSettings: { kind: "record" },
};

function modelArg(value: unknown, withList: boolean): DeviceId {
  if (!isDeviceId(value)) {
    throw new AgentError(`unknown modelId '${String(value)}'${withList ? ` — available: ${DEVICE_IDS.join(", ")}` : ""}`);
  }
  return value;
}

const COMMANDS: Readonly<Record<string, Handler>> = {
  "set-scene-enabled": async (args, ctx) => {
    onlyArgs(args, "set-scene-enabled", ["enabled"]);
    state(ctx).setEnabled(checkBoolean(args.enabled, "args.enabled"));
    await ctx.settle();
    return { enabled: state(ctx).enabled, segmentCount: state(ctx).viewSegments.length };
  },

  "scene-capabilities": (args) => {
    onlyArgs(args, "scene-capabilities", []);
    return sceneCapabilities();
  },

  "list-scene-segments": (args, ctx) => {
    onlyArgs(args, "list-scene-segments", []);
    return { enabled: state(ctx).enabled, segments: sortedSegments(ctx) };
  },

  "get-scene-segment": (args, ctx) => {
    onlyArgs(args, "get-scene-segment", ["segmentId"]);
    return { segment: segmentArg(args, ctx) };
  },

  "create-scene-segment": async (args, ctx) => {
    onlyArgs(args, "create-scene-segment", [
      "from", "durationInFrames", "segmentId", "presetKey", "scalePreset", "scale", "transitionMode", "modelId", "sceneSettings", "screenOverlay",
    ]);
    const from = checkNumber(args.from, "args.from", { min: 0, integer: true });
    const duration = checkNumber(args.durationInFrames, "args.durationInFrames", { min: 1, integer: true });
    const s = state(ctx);
    const numericIds = s.viewSegments.map((v) => v.id).filter((v): v is number => typeof v === "number");
    const id = args.segmentId === undefined ? Math.max(0, ...numericIds) + 1 : segmentIdArg(args);
    checkEnd(from, duration, ctx);
    if (s.viewSegments.some((v) => sameSegmentId(v.id, id))) throw new AgentError(`3D segment id ${id} already exists`);
    const presetKey = args.presetKey === undefined ? "centerMid" : presetArg(args.presetKey);
    const scalePreset: ScalePreset = args.scalePreset === undefined ? "fit" : checkEnum(args.scalePreset, "args.scalePreset", SCALE_PRESET_KEYS);
    const mode: TransitionMode = args.transitionMode === undefined ? "smooth" : checkEnum(args.transitionMode, "args.transitionMode", TRANSITION_MODES);
    const model = args.modelId === undefined ? s.selectedModel : modelArg(args.modelId, false);
    const scenePatch = args.sceneSettings === undefined ? {} : checkScenePatch(args.sceneSettings, "args.sceneSettings");
    const screenPatch = args.screenOverlay === undefined ? {} : checkFields(args.screenOverlay, SCREEN_OVERLAY_FIELDS, "args.screenOverlay", "screenOverlay");
    const baseOverlay = model === s.selectedModel ? s.screenOverlay : { ...s.screenOverlay, ...deviceScreenOverlay(model) };
    const sceneSettings = mergePatch(s.sceneSettings, scenePatch);
    checkFog(sceneSettings);
    const segment: ViewSegment = {
      id, from, durationInFrames: duration, presetKey, scalePreset, transitionMode: mode,
      visualSettings: { selectedModel: model, sceneSettings, screenOverlay: mergePatch(baseOverlay, screenPatch) },
      visualSettingsManuallyAdjusted: true, layoutSettingsManuallyAdjusted: false,
    };
    if (scalePreset === "custom") segment.scale = args.scale === undefined ? 1 : checkNumber(args.scale, "args.scale", { min: 0.01, max: 100 });
    s.addViewSegment(segment);
    await ctx.settle();
    return { segment: findSegment(ctx, id) };
  },

  "update-scene-segment": async (args, ctx) => {
    onlyArgs(args, "update-scene-segment", ["segmentId", "patch"]);
    const segment = segmentArg(args, ctx);
    const patch = patchArg(args);
    for (const key of Object.keys(patch)) {
      if (key === "presetKey") presetArg(patch[key]);
      else if (!UPDATE_FIELDS[key]) throw new AgentError(`field '${key}' is not patchable here; use the dedicated camera/scene/screen/model tools`);
      else checkValue(patch[key], UPDATE_FIELDS[key], `patch.${key}`);
    }
    const next: ViewSegment = { ...segment };
    const from = (patch.from as number | undefined) ?? segment.from;
    const duration = (patch.durationInFrames as number | undefined) ?? segment.durationInFrames;
    checkEnd(from, duration, ctx);
    next.from = from;
    next.durationInFrames = duration;
    if (patch.presetKey !== undefined) next.presetKey = patch.presetKey as AnglePresetKey;
    for (const key of ["azimuthDeg", "elevationDeg"] as const) {
      if (patch[key] === null) delete next[key];
      else if (patch[key] !== undefined) next[key] = patch[key] as number;
    }
    if (patch.transitionMode !== undefined) next.transitionMode = patch.transitionMode as TransitionMode;
    if (patch.transitionEasingCurve !== undefined) next.transitionEasingCurve = [...(patch.transitionEasingCurve as [number, number, number, number])];
    if (patch.scalePreset !== undefined) next.scalePreset = patch.scalePreset as ScalePreset;
    if (patch.scale !== undefined) next.scale = patch.scale as number;
    if (patch.layoutSettings !== undefined) {
      next.layoutSettings = mergePatch(segment.layoutSettings ?? {}, patch.layoutSettings);
      next.layoutSettingsManuallyAdjusted = true;
    }
    // The whole record replaces the old one, so cleared overrides stay cleared.
    state(ctx).addViewSegment(next);
    await ctx.settle();
    return { segment: findSegment(ctx, segment.id) };
  },

  "apply-scene-camera-preset": async (args, ctx) => {
    onlyArgs(args, "apply-scene-camera-preset", ["segmentId", "presetKey"]);
    const segment = segmentArg(args, ctx);
    const key = presetArg(args.presetKey);
    state(ctx).applyAnglePreset(key, segment.from, segment.id);
    await ctx.settle();
    const next = findSegment(ctx, segment.id);
    return { segment: next, camera: cameraAt(ctx, middleFrame(next)) };
  },

  "set-scene-camera-angle": async (args, ctx) => {
    onlyArgs(args, "set-scene-camera-angle", ["segmentId", "azimuthDeg", "elevationDeg"]);
    const segment = segmentArg(args, ctx);
    if (args.azimuthDeg === undefined && args.elevationDeg === undefined) throw new AgentError("provide args.azimuthDeg and/or args.elevationDeg");
    const angles: { azimuthDeg?: number; elevationDeg?: number } = {};
    if (args.azimuthDeg !== undefined) angles.azimuthDeg = checkNumber(args.azimuthDeg, "args.azimuthDeg", { min: -180, max: 180 });
    if (args.elevationDeg !== undefined) angles.elevationDeg = checkNumber(args.elevationDeg, "args.elevationDeg", { min: -89, max: 89 });
    state(ctx).updateSegmentCameraAngle(segment.id, angles);
    await ctx.settle();
    const next = findSegment(ctx, segment.id);
    return { segment: next, camera: cameraAt(ctx, middleFrame(next)) };
  },

  "set-scene-camera": async (args, ctx) => {
    onlyArgs(args, "set-scene-camera", ["segmentId", ...CAMERA_FIELDS]);
    const segment = segmentArg(args, ctx);
    if (args.position === undefined) throw new AgentError("args.position is required");
    if (args.lookAt === undefined) throw new AgentError("args.lookAt is required");
    return storeSegmentCamera(ctx, segment, args, "args");
  },

  "patch-scene-camera": async (args, ctx) => {
    onlyArgs(args, "patch-scene-camera", ["segmentId", "patch"]);
    const segment = segmentArg(args, ctx);
    const patch = patchArg(args);
    for (const key of Object.keys(patch)) {
      if (!(CAMERA_FIELDS as readonly string[]).includes(key)) throw new AgentError(`field '${key}' is not patchable on the scene camera`);
    }
    return storeSegmentCamera(ctx, segment, patch, "patch");
  },

  "delete-scene-segment": async (args, ctx) => {
    onlyArgs(args, "delete-scene-segment", ["segmentId"]);
    const segment = segmentArg(args, ctx);
    state(ctx).removeViewSegment(segment.id);
    await ctx.settle();
    return { removedSegmentId: segment.id, enabled: state(ctx).enabled, segments: sortedSegments(ctx) };
  },

  "patch-segment-scene": async (args, ctx) => {
    onlyArgs(args, "patch-segment-scene", ["segmentId", "patch"]);
    const segment = segmentArg(args, ctx);
    const patch = checkScenePatch(patchArg(args), "patch");
    const next = patchSegmentScene(ctx, segment, (scene) => mergePatch(scene, patch));
    await ctx.settle();
    return { segment: next };
  },

  "patch-segment-screen": async (args, ctx) => {
    onlyArgs(args, "patch-segment-screen", ["segmentId", "patch"]);
    const segment = segmentArg(args, ctx);
    const patch = checkFields(patchArg(args), SCREEN_OVERLAY_FIELDS, "patch", "screenOverlay");
    const next = changeVisual(ctx, segment, (v) => ({ ...v, screenOverlay: mergePatch(v.screenOverlay, patch) }));
    await ctx.settle();
    return { segment: next };
  },

  "reset-segment-screen": async (args, ctx) => {
    onlyArgs(args, "reset-segment-screen", ["segmentId"]);
    const segment = segmentArg(args, ctx);
    const next = changeVisual(ctx, segment, (v) => ({ ...v, screenOverlay: deviceScreenOverlay(v.selectedModel) }));
    await ctx.settle();
    return { segment: next };
  },

  "set-segment-model": async (args, ctx) => {
    onlyArgs(args, "set-segment-model", ["segmentId", "modelId"]);
    const segment = segmentArg(args, ctx);
    const model = modelArg(args.modelId, true);
    const next = changeVisual(ctx, segment, (v) => ({ ...v, selectedModel: model, screenOverlay: { ...v.screenOverlay, ...deviceScreenOverlay(model) } }));
    await ctx.settle();
    return { segment: next };
  },

  "patch-segment-model-transform": groupPatcher("modelTransform", MODEL_TRANSFORM_FIELDS),
  "patch-segment-screen-glow": groupPatcher("screenGlow", SCREEN_GLOW_FIELDS),
  "patch-segment-screen-effects": groupPatcher("screenEffects", SCREEN_EFFECTS_FIELDS),

  "get-camera": (args, ctx) => {
    onlyArgs(args, "get-camera", ["frame"]);
    const frame = checkNumber(args.frame, "args.frame", { min: 0 });
    const s = state(ctx);
    const segment = s.viewSegments.find((v) => frame >= v.from && frame < v.from + v.durationInFrames) ?? null;
    const overlay = segment ? segmentVisualSettings(s, segment).screenOverlay : s.screenOverlay;
    const fallback = fallbackGeometry(segment?.visualSettings?.selectedModel ?? s.selectedModel);
    const camera = cameraAt(ctx, frame);
    return {
      camera,
      perspective: perspectiveOf(camera, ctx.project().aspect),
      screenCenter: s.screenWorldCenter ?? fallback.center,
      screenCorners: s.screenWorldCorners ?? fallback.corners,
      defaultZoom: Math.min(3, Math.max(0.1, overlay.defaultZoom)),
      segment,
    };
  },

  "list-segment-props": (args, ctx) => {
    onlyArgs(args, "list-segment-props", ["segmentId"]);
    const segment = segmentArg(args, ctx);
    return { segmentId: segment.id, props: segmentVisualSettings(state(ctx), segment).sceneSettings.deskProps };
  },

  "remove-segment-prop": async (args, ctx) => {
    onlyArgs(args, "remove-segment-prop", ["segmentId", "propId"]);
    const segment = segmentArg(args, ctx);
    const props = segmentVisualSettings(state(ctx), segment).sceneSettings.deskProps;
    const propId = args.propId;
    if (!props.some((p) => p.id === propId)) throw new AgentError(`no desk prop with id ${String(propId)} on 3D segment ${segment.id}`);
    const next = changeVisual(ctx, segment, (v) => ({ ...v, sceneSettings: { ...v.sceneSettings, deskProps: props.filter((p) => p.id !== propId) } }));
    await ctx.settle();
    return { removedPropId: propId, segment: next };
  },

  "add-segment-prop": () => {
    throw new AgentError(PROP_COMMANDS_MOVED);
  },
  "patch-segment-prop": () => {
    throw new AgentError(PROP_COMMANDS_MOVED);
  },
  "reorder-segment-props": () => {
    throw new AgentError(PROP_COMMANDS_MOVED);
  },
};

export const MOCKUP_COMMAND_NAMES: readonly string[] = Object.keys(COMMANDS);

export const isMockupCommand = (command: string): boolean => Object.hasOwn(COMMANDS, command);

export async function runMockupCommand(command: string, args: Args, ctx: MockupCommandContext): Promise<unknown> {
  const handler = COMMANDS[command];
  if (!handler) throw new AgentError(`unknown command: ${command}`);
  return handler(args, ctx);
}
