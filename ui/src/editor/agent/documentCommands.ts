// The agent commands on the open document: the snapshot, undo and redo, overlays and text, notes,
// the aspect ratio, pointer and zoom settings, automatic zooms, clip masks and row imports. Every
// edit is checked whole before the document changes, and goes through the context's change.
import { checkedPanelRequest, panelRequest } from "./walkthroughCommands";
import { ASPECT_PRESETS, canvasSize, type AspectSetting } from "../composition/aspect";
import { changeAspect, recordingSize } from "../composition/canvasLayout";
import { propagateMediaStyle, setPadding } from "../composition/backgroundEdits";
import type { Size } from "../firstTimeline";
import type { EditorDocument, Json, Overlay } from "../document/savedState";
import { applySnapshot, documentSnapshot } from "../document/snapshot";
import { validateMask, type MediaMask } from "../mask/mediaMask";
import { DEFAULT_CURSOR_SETTINGS, validSetting, type CursorSettings } from "../pointer/cursorSettings";
import type { PointerSample } from "../pointer/pointerData";
import type { KeyRecord } from "../pointer/pointerStore";
import { textFrames } from "../annotate/drawShape";
import { DEFAULT_TEXT_PRESET, presetShapeLayout, textPreset, type TextPresetId } from "../text/textPresets";
import { placeAtPlayhead } from "../timeline/timelineOps";
import { AUTO_ZOOM_DEFAULTS, DEFAULT_DETECTION, DETECTION_RANGES, generateAutoZooms, GRANULARITY, type DetectionOptions } from "../zoom/autoZoom";
import { CURVE_PRESETS, EASE_FRAMES, QUANTIZATION, SCALE } from "../zoom/zoomEditing";
import { isRecordingVideo } from "../zoom/zoomRemap";
import { AgentError, checkBoolean, checkEnum, checkNumber, checkObject, checkSafeKeys, onlyArgs } from "./patchValidation";
import { mergePatch } from "./safeMerge";

type Args = Record<string, unknown>;

/** The recording's pointer and key samples, as automatic zooms read them. */
export interface ZoomSamples {
  positions: readonly PointerSample[];
  clicks: readonly PointerSample[];
  keys: readonly KeyRecord[];
  width: number | null;
  height: number | null;
}

export interface DocumentCommandContext {
  document(): EditorDocument | null;
  /** Every edit; `asIs` keeps zooms as they are (no regeneration for moved videos). */
  change(next: EditorDocument, options?: { asIs?: boolean }): void;
  history(): { canUndo: boolean; canRedo: boolean };
  /** Applies the previous (next) history state; false when there is none. */
  undo(): boolean;
  redo(): boolean;
  /** The playhead's composition frame. */
  currentFrame(): number;
  /** Whether the page shows overlay `id` (it has drawn the document holding it). */
  published(id: number): boolean;
  /** Resolves after one animation frame (bounded for hidden windows). */
  frame(): Promise<void>;
  /** Pointer and key samples of the recording, or null before they loaded. */
  samples(): ZoomSamples | null;
  /** The document with rows of another project imported (not applied yet). */
  importRows(sourcePath: string, rows: number[] | null): Promise<EditorDocument>;
  bundle(): string | null;
  /** Opens a sidebar panel ("cursor", "zoom"). */
  openPanel(panel: string): void;
}

type Handler = (args: Args, ctx: DocumentCommandContext) => unknown;

export const PUBLISH_FRAMES = 8;
const CONTENT_PREVIEW = 120;
const NOTE_FRAMES = 60;
const ASPECTS: readonly AspectSetting[] = [...ASPECT_PRESETS.map((p) => p.key), "original"];
const PLACEMENTS = ["screen", "viewport"] as const;
const TEXT_PRESETS: readonly TextPresetId[] = ["bold-subtitle", "editorial-card"];

function documentOf(ctx: DocumentCommandContext): EditorDocument {
  const doc = ctx.document();
  if (!doc) throw new AgentError("no project is open in this editor");
  return doc;
}

const canvasOf = (doc: EditorDocument): Size => canvasSize(doc.aspectRatio, doc.customDimensions, recordingSize(doc.overlays));

const sameDimensions = (a: unknown, b: unknown) => JSON.stringify(a ?? null) === JSON.stringify(b ?? null);

/**
 * A snapshot without overlays keeps the document's own, laid out again for the canvas settings it
 * changes, as the aspect menu and the Background panel lay them out: the new aspect re-lays every
 * overlay, a new padding fits the screen clips again, a new radius or shadow reaches the clips.
 */
export function laidOutForSettings(before: EditorDocument, applied: EditorDocument): EditorDocument {
  let next = applied;
  if (before.aspectRatio !== applied.aspectRatio || !sameDimensions(before.customDimensions, applied.customDimensions)) {
    next = changeAspect({ ...next, aspectRatio: before.aspectRatio, customDimensions: before.customDimensions }, applied.aspectRatio, applied.customDimensions);
  }
  if (before.canvasPadding !== applied.canvasPadding) next = setPadding(next, { kind: "project" }, canvasOf(next), applied.canvasPadding);
  if (before.mediaBorderRadius !== applied.mediaBorderRadius || before.mediaShadow !== applied.mediaShadow) {
    next = { ...next, overlays: propagateMediaStyle(next.overlays, next.mediaBorderRadius, next.mediaShadow) };
  }
  return next;
}

const wholeArg = (value: unknown, path: string, min = 0): number => {
  if (value === undefined) throw new AgentError(`${path} is required`);
  return checkNumber(value, path, { min, integer: true });
};

function overlayById(doc: EditorDocument, id: number): Overlay {
  const found = doc.overlays.find((o) => o.id === id);
  if (!found) throw new AgentError(`no overlay with id ${id}`);
  return found;
}

const replaced = (doc: EditorDocument, overlay: Overlay): EditorDocument => ({
  ...doc, overlays: doc.overlays.map((o) => (o.id === overlay.id ? overlay : o)),
});

function summary(o: Overlay): Json {
  const content = typeof o.content === "string" ? o.content.slice(0, CONTENT_PREVIEW) : null;
  return {
    id: o.id, type: o.type, from: o.from, durationInFrames: o.durationInFrames, row: o.row,
    left: o.left ?? null, top: o.top ?? null, width: o.width ?? null, height: o.height ?? null, rotation: o.rotation ?? null, content,
  };
}

/** Waits up to PUBLISH_FRAMES animation frames for the page to show overlay `id`. */
async function waitPublished(ctx: DocumentCommandContext, id: number): Promise<boolean> {
  for (let i = 0; i < PUBLISH_FRAMES; i++) {
    if (ctx.published(id)) return true;
    await ctx.frame();
  }
  return ctx.published(id);
}

/** Adds `overlay`; when the page does not show it in time the document goes back as it was. */
async function addAndPublish(ctx: DocumentCommandContext, before: EditorDocument, next: EditorDocument, id: number, command: string): Promise<void> {
  ctx.change(next);
  if (await waitPublished(ctx, id)) return;
  ctx.change(before);
  throw new AgentError(`overlay ${id} did not publish after ${command}`);
}

/** The 3D mode's warning for an item that will not show as expected, else null. */
function mockupWarning(doc: EditorDocument, overlay: Overlay): string | null {
  if (doc.mockup3d?.enabled !== true) return null;
  if (overlay.type === "text") return "legacy text items are not drawn in 3D mode; use add-text for a text annotation";
  if ((overlay.type === "shape" || overlay.type === "text") && overlay.mockup3DPlacement === "screen") {
    return "this item is placed on the 3D screen and moves with it; set placement \"viewport\" to keep it flat over the scene";
  }
  return null;
}

// ---- notes ----

/** A note normalised: {id, from >= 0, durationInFrames >= 1 (60), text, color, done}. */
export function normaliseNote(value: unknown, fallbackId: string): Json {
  const note = checkObject(value, "note");
  const whole = (v: unknown, least: number, fallback: number) =>
    typeof v === "number" && Number.isFinite(v) ? Math.max(least, Math.round(v)) : fallback;
  const id = (typeof note.id === "string" && note.id.trim() !== "") || (typeof note.id === "number" && Number.isFinite(note.id)) ? note.id : fallbackId;
  return {
    id,
    from: whole(note.from, 0, 0),
    durationInFrames: whole(note.durationInFrames, 1, NOTE_FRAMES),
    text: typeof note.text === "string" ? note.text : "",
    color: typeof note.color === "string" && note.color.trim() !== "" ? note.color : null,
    done: note.done === true,
  };
}

const sortedNotes = (notes: Json[]) => notes.map((n, i) => [n, i] as const).sort((a, b) => Number(a[0].from) - Number(b[0].from) || a[1] - b[1]).map(([n]) => n);

// ---- pointer settings ----

const CURSOR_KEYS = Object.keys(DEFAULT_CURSOR_SETTINGS) as (keyof CursorSettings)[];

/** Pointer settings checked as the Cursor panel checks them; refused whole on the first bad value. */
export function checkCursorSettings(value: unknown): Partial<CursorSettings> {
  const settings = checkObject(value, "args.settings");
  checkSafeKeys(settings);
  const out: Partial<CursorSettings> = {};
  for (const [key, given] of Object.entries(settings)) {
    if (!(CURSOR_KEYS as string[]).includes(key)) throw new AgentError(`unknown cursor setting: ${key}`);
    const name = key as keyof CursorSettings;
    if (name === "clickDuration" && (typeof given !== "number" || given % 50 !== 0)) {
      throw new AgentError("settings.clickDuration must be a multiple of 50 ms");
    }
    if (name === "clickColor" && !(typeof given === "string" && /^#[0-9a-fA-F]{6}$/.test(given))) {
      throw new AgentError("settings.clickColor must be a six-digit hex colour such as #3B82F6");
    }
    const checked = validSetting(name, given);
    if (checked === undefined) throw new AgentError(`settings.${key} is not a valid value: ${JSON.stringify(given)}`);
    if (typeof checked === "number" && checked !== given) throw new AgentError(`settings.${key} is outside its range`);
    (out as Json)[key] = checked;
  }
  return out;
}

// ---- zoom settings ----

const ZOOM_SETTING_KEYS = [
  "removeAllZooms", "clearFocusOverride", "zoomScale", "followMouse", "cameraSmoothness", "cameraResponsiveness", "easeInFrames",
  "easeOutFrames", "easingCurve", "quantizationRadius", "focusX", "focusY", "autoZoomGranularity", "zoomTransitionStyle",
  "keystrokeDisplayEnabled", "keystrokeScale", "windowFocusEnabled", "windowFocusIntensity", "windowFocusMode", "windowFocusTransitionMs",
  "windowCrossBlendMs",
] as const;
type ZoomSettingKey = (typeof ZOOM_SETTING_KEYS)[number];
/** Settings of the zooms themselves; the others are the document's. */
const PER_ZOOM = ["zoomScale", "followMouse", "cameraSmoothness", "cameraResponsiveness", "easeInFrames", "easeOutFrames", "easingCurve", "quantizationRadius"] as const;

/** Zoom settings checked as the Zoom panel bounds them. */
export function checkZoomSettings(value: unknown): Partial<Record<ZoomSettingKey, unknown>> {
  const settings = checkObject(value, "args.settings");
  checkSafeKeys(settings);
  const out: Partial<Record<ZoomSettingKey, unknown>> = {};
  for (const [key, given] of Object.entries(settings)) {
    if (!(ZOOM_SETTING_KEYS as readonly string[]).includes(key)) throw new AgentError(`unknown zoom setting: ${key}`);
    const path = `settings.${key}`;
    const name = key as ZoomSettingKey;
    switch (name) {
      case "removeAllZooms": case "clearFocusOverride": case "followMouse": case "keystrokeDisplayEnabled": case "windowFocusEnabled":
        out[name] = checkBoolean(given, path);
        break;
      case "zoomScale": out[name] = checkNumber(given, path, { min: SCALE.min, max: SCALE.max }); break;
      case "cameraSmoothness": case "cameraResponsiveness": case "windowFocusIntensity": case "focusX": case "focusY":
        out[name] = checkNumber(given, path, { min: 0, max: 1 });
        break;
      case "easeInFrames": case "easeOutFrames": out[name] = checkNumber(given, path, { min: EASE_FRAMES.min, max: EASE_FRAMES.max, integer: true }); break;
      case "quantizationRadius": out[name] = checkNumber(given, path, { min: QUANTIZATION.min, max: QUANTIZATION.max }); break;
      case "autoZoomGranularity": out[name] = checkNumber(given, path, { min: GRANULARITY.min, max: GRANULARITY.max }); break;
      case "keystrokeScale": out[name] = checkNumber(given, path, { min: 0.5, max: 3 }); break;
      case "windowFocusTransitionMs": case "windowCrossBlendMs": out[name] = checkNumber(given, path, { min: 0, max: 5000 }); break;
      case "zoomTransitionStyle": out[name] = checkEnum(given, path, ["smooth", "instant"]); break;
      case "windowFocusMode": out[name] = checkEnum(given, path, ["center", "move", "stack"]); break;
      case "easingCurve": {
        if (!Array.isArray(given) || given.length !== 4) throw new AgentError(`${path} must be [x1, y1, x2, y2]`);
        given.forEach((v, i) => checkNumber(v, `${path}[${i}]`, i % 2 === 0 ? { min: 0, max: 1 } : { min: -0.5, max: 1.5 }));
        out[name] = [...given];
        break;
      }
    }
  }
  if ((out.focusX === undefined) !== (out.focusY === undefined)) throw new AgentError("settings.focusX and settings.focusY must be given together");
  return out;
}

/** Detection options within the panel's ranges; maxDurationMs must not be below minDurationMs. */
export function checkDetection(value: unknown): DetectionOptions {
  const given = checkObject(value, "args.detection");
  checkSafeKeys(given);
  const out: DetectionOptions = { ...DEFAULT_DETECTION };
  for (const [key, v] of Object.entries(given)) {
    const range = DETECTION_RANGES[key as keyof DetectionOptions];
    if (!range) throw new AgentError(`unknown detection option: ${key}`);
    out[key as keyof DetectionOptions] = checkNumber(v, `detection.${key}`, { min: range[0], max: range[1] });
  }
  if (out.maxDurationMs < out.minDurationMs) throw new AgentError("detection.maxDurationMs must be >= detection.minDurationMs");
  return out;
}

/** The document with zoom settings applied to every zoom (or the one named). */
function withZoomSettings(doc: EditorDocument, settings: Partial<Record<ZoomSettingKey, unknown>>, zoomId: number | null): EditorDocument {
  let overlays = doc.overlays;
  if (settings.removeAllZooms === true) overlays = overlays.filter((o) => o.type !== "zoom");
  const patch: Json = {};
  for (const key of PER_ZOOM) if (settings[key] !== undefined) patch[key] = settings[key];
  overlays = overlays.map((o) => {
    if (o.type !== "zoom" || (zoomId !== null && o.id !== zoomId)) return o;
    let next: Overlay = { ...o, ...structuredClone(patch) };
    if (settings.clearFocusOverride === true) {
      const { focusOverride: _f, manualFocusOverride: _m, customX: _x, customY: _y, ...rest } = next;
      next = rest as Overlay;
    }
    if (settings.focusX !== undefined) {
      const cx = settings.focusX as number;
      const cy = settings.focusY as number;
      next = { ...next, customX: cx, customY: cy, manual: true, ...(next.followMouse !== false ? { focusOverride: { cx, cy }, manualFocusOverride: true } : null) };
    }
    return next;
  });
  const next: EditorDocument = { ...doc, overlays };
  for (const key of ["autoZoomGranularity", "zoomTransitionStyle", "keystrokeDisplayEnabled", "keystrokeScale", "windowFocusEnabled",
    "windowFocusIntensity", "windowFocusMode", "windowFocusTransitionMs", "windowCrossBlendMs"] as const) {
    if (settings[key] !== undefined) (next as unknown as Json)[key] = settings[key];
  }
  return next;
}

/** The motion of automatic zooms made "with default motion". */
export const DEFAULT_ZOOM_MOTION: Readonly<Json> = Object.freeze({
  ...AUTO_ZOOM_DEFAULTS, hasInstantAnimation: false, easeInFrames: 67, easeOutFrames: 68, easingCurve: [...CURVE_PRESETS[0].curve],
  cameraSmoothness: 0.45, cameraResponsiveness: 0.2, followMouse: true,
});

// ---- masks ----

function maskedClip(doc: EditorDocument, id: number): Overlay {
  const clip = overlayById(doc, id);
  if (clip.type !== "video" && clip.type !== "image") throw new AgentError(`overlay ${id} is not an image or video clip`);
  return clip;
}

function checkedMask(value: unknown): MediaMask {
  checkSafeKeys(value);
  const check = validateMask(value);
  if (!check.ok) throw new AgentError(check.error);
  return check.mask;
}

// ---- the commands ----

// Commands that list arguments refuse others; those that take none accept any (agents' tools pass theirs on).
const COMMANDS: Readonly<Record<string, Handler>> = {
  "get-state": (args, ctx) => {
    return documentSnapshot(documentOf(ctx), ctx.history());
  },

  "apply-state": (args, ctx) => {
    onlyArgs(args, "apply-state", ["state"]);
    if (args.state === undefined || args.state === null) throw new AgentError("args.state required");
    checkSafeKeys(args.state);
    const before = documentOf(ctx);
    let next: EditorDocument;
    try {
      next = applySnapshot(before, args.state);
    } catch (error) {
      throw new AgentError(error instanceof Error ? error.message : String(error));
    }
    if (!Array.isArray((args.state as Args).overlays)) next = laidOutForSettings(before, next);
    ctx.change(next);
    return { applied: true, overlayCount: next.overlays.length };
  },

  undo: (args, ctx) => {
    documentOf(ctx);
    return { applied: ctx.undo() };
  },

  redo: (args, ctx) => {
    documentOf(ctx);
    return { applied: ctx.redo() };
  },

  "list-overlays": (args, ctx) => {
    return { overlays: documentOf(ctx).overlays.map(summary) };
  },

  "get-overlay": (args, ctx) => {
    onlyArgs(args, "get-overlay", ["id"]);
    return { overlay: overlayById(documentOf(ctx), wholeArg(args.id, "args.id")) };
  },

  "add-overlay": async (args, ctx) => {
    onlyArgs(args, "add-overlay", ["overlay"]);
    const given = checkObject(args.overlay, "args.overlay");
    checkSafeKeys(given);
    if (typeof given.type !== "string" || given.type.trim() === "") throw new AgentError("overlay.type must be a non-empty text");
    if (given.type === "model-3d") throw new AgentError("3D objects must use editor_add_3d_object (add-model-3d-object), not add-overlay");
    const doc = documentOf(ctx);
    const id = given.id === undefined ? Math.max(-1, ...doc.overlays.map((o) => o.id)) + 1 : wholeArg(given.id, "overlay.id");
    if (doc.overlays.some((o) => o.id === id)) throw new AgentError(`overlay id ${id} is already in use`);
    const from = given.from === undefined ? Math.max(0, Math.round(ctx.currentFrame())) : wholeArg(given.from, "overlay.from");
    const durationInFrames = given.durationInFrames === undefined ? Math.round(3 * doc.compositionFps) : wholeArg(given.durationInFrames, "overlay.durationInFrames", 1);
    const row = given.row === undefined ? (given.type === "zoom" ? -1 : Math.max(-1, ...doc.overlays.filter((o) => o.type !== "zoom").map((o) => o.row)) + 1) : checkNumber(given.row, "overlay.row", { min: -1, integer: true });
    if (given.placement !== undefined) checkEnum(given.placement, "overlay.placement", PLACEMENTS);
    if (given.mask !== undefined && given.mask !== null) checkedMask(given.mask);
    const { placement, ...rest } = given;
    const overlay = { ...structuredClone(rest), id, from, durationInFrames, row, ...(placement ? { mockup3DPlacement: placement } : null) } as Overlay;
    await addAndPublish(ctx, doc, { ...doc, overlays: [...doc.overlays, overlay] }, id, "add-overlay");
    const warning = mockupWarning(doc, overlay);
    return warning ? { id, warning } : { id };
  },

  "patch-overlay": (args, ctx) => {
    onlyArgs(args, "patch-overlay", ["id", "patch"]);
    const id = wholeArg(args.id, "args.id");
    const patch = checkObject(args.patch, "args.patch");
    checkSafeKeys(patch);
    if (patch.id !== undefined && patch.id !== id) throw new AgentError("patch.id cannot change an overlay's id");
    if (patch.type !== undefined) throw new AgentError("patch.type cannot change an overlay's type");
    if (patch.mask !== undefined && patch.mask !== null) checkedMask(patch.mask);
    const doc = documentOf(ctx);
    const current = overlayById(doc, id);
    // Styles merge member by member; everything else replaces.
    const { styles, ...plain } = patch;
    const next = { ...current, ...structuredClone(plain) } as Overlay;
    if (styles !== undefined) next.styles = mergePatch(current.styles ?? {}, checkObject(styles, "patch.styles"));
    ctx.change(replaced(doc, next));
    return { id };
  },

  "set-overlay-animation": (args, ctx) => {
    onlyArgs(args, "set-overlay-animation", ["id", "animation"]);
    const id = wholeArg(args.id, "args.id");
    const animation = checkObject(args.animation, "args.animation");
    checkSafeKeys(animation);
    const doc = documentOf(ctx);
    const current = overlayById(doc, id);
    const styles = (current.styles && typeof current.styles === "object" ? current.styles : {}) as Json;
    ctx.change(replaced(doc, { ...current, styles: { ...styles, animation: mergePatch(styles.animation ?? {}, animation) } }));
    return { id };
  },

  "remove-overlay": (args, ctx) => {
    onlyArgs(args, "remove-overlay", ["id"]);
    const id = wholeArg(args.id, "args.id");
    const doc = documentOf(ctx);
    overlayById(doc, id);
    const selected = doc.selectedOverlayIds.filter((s) => s !== id);
    ctx.change({ ...doc, overlays: doc.overlays.filter((o) => o.id !== id), selectedOverlayId: doc.selectedOverlayId === id ? null : doc.selectedOverlayId, selectedOverlayIds: selected });
    return { id };
  },

  "clear-selection": (args, ctx) => {
    ctx.change({ ...documentOf(ctx), selectedOverlayId: null, selectedOverlayIds: [] });
    return { cleared: true };
  },

  "add-text": async (args, ctx) => {
    onlyArgs(args, "add-text", ["content", "preset", "placement", "from", "durationInFrames", "styles", "animation"]);
    if (typeof args.content !== "string" || args.content.trim() === "") throw new AgentError("args.content must be a non-empty text");
    const presetId = args.preset === undefined ? DEFAULT_TEXT_PRESET : checkEnum(args.preset, "args.preset", TEXT_PRESETS);
    const placement = args.placement === undefined ? "viewport" : checkEnum(args.placement, "args.placement", PLACEMENTS);
    const styles = args.styles === undefined ? null : checkObject(args.styles, "args.styles");
    const animation = args.animation === undefined ? null : checkObject(args.animation, "args.animation");
    checkSafeKeys(styles);
    checkSafeKeys(animation);
    const doc = documentOf(ctx);
    const from = args.from === undefined ? Math.max(0, Math.round(ctx.currentFrame())) : wholeArg(args.from, "args.from");
    const durationInFrames = args.durationInFrames === undefined ? textFrames(doc.compositionFps) : wholeArg(args.durationInFrames, "args.durationInFrames", 1);
    const canvas = canvasOf(doc);
    const preset = textPreset(presetId)!;
    const layout = presetShapeLayout(preset, canvas);
    let look: Json = layout.styles;
    if (styles) look = mergePatch(look, styles);
    if (animation) look = { ...look, animation: mergePatch(look.animation ?? {}, animation) };
    const shape = {
      type: "shape", shapeType: "text", content: args.content, from, durationInFrames, rotation: 0,
      left: layout.left, top: layout.top, width: layout.width, height: layout.height, textPresetId: presetId, styles: look,
      mockup3DPlacement: placement,
    } as Omit<Overlay, "id" | "row">;
    const next = placeAtPlayhead(doc, shape, "top");
    const id = next.selectedOverlayId as number;
    await addAndPublish(ctx, doc, next, id, "add-text");
    return { id, preset: presetId, customized: styles !== null || animation !== null, placement, from, durationInFrames, compositionSize: canvas };
  },

  "get-notes": (args, ctx) => {
    return { notes: documentOf(ctx).notes };
  },

  "set-notes": (args, ctx) => {
    onlyArgs(args, "set-notes", ["notes", "note"]);
    const doc = documentOf(ctx);
    if ((args.notes === undefined) === (args.note === undefined)) throw new AgentError("set-notes needs args.notes (a list) or args.note");
    checkSafeKeys(args.notes ?? args.note);
    let notes: Json[];
    if (args.notes !== undefined) {
      if (!Array.isArray(args.notes)) throw new AgentError("args.notes must be a list");
      notes = args.notes.map((n, i) => normaliseNote(n, `note-${i + 1}`));
    } else {
      const note = normaliseNote(args.note, `note-${doc.notes.length + 1}`);
      notes = [...doc.notes.filter((n) => n.id !== note.id), note];
    }
    notes = sortedNotes(notes);
    ctx.change({ ...doc, notes });
    return { notes };
  },

  "set-aspect-ratio": (args, ctx) => {
    onlyArgs(args, "set-aspect-ratio", ["aspectRatio"]);
    const aspectRatio = checkEnum(args.aspectRatio, "args.aspectRatio", ASPECTS);
    const next = changeAspect(documentOf(ctx), aspectRatio, null);
    ctx.change(next);
    return { aspectRatio, ...canvasOf(next) };
  },

  "set-media-placement": (args, ctx) => {
    onlyArgs(args, "set-media-placement", ["id", "placement"]);
    const id = wholeArg(args.id, "args.id");
    const placement = checkEnum(args.placement, "args.placement", PLACEMENTS);
    const doc = documentOf(ctx);
    ctx.change(replaced(doc, { ...maskedClip(doc, id), mockup3DPlacement: placement }));
    return { id, placement };
  },

  "set-cursor-settings": (args, ctx) => {
    onlyArgs(args, "set-cursor-settings", ["settings", "openPanel", "panelView"]);
    const settings = checkCursorSettings(args.settings ?? {});
    const openPanel = args.openPanel === undefined ? false : checkBoolean(args.openPanel, "args.openPanel");
    if (args.panelView !== undefined) checkedPanelRequest("framewell:agent-cursor-sidebar-request", { view: args.panelView as string });
    const doc = documentOf(ctx);
    const cursorSettings = { ...doc.cursorSettings, ...settings };
    ctx.change({ ...doc, cursorSettings });
    if (args.panelView !== undefined) panelRequest("framewell:agent-cursor-sidebar-request", { view: args.panelView as string });
    else if (openPanel) ctx.openPanel("cursor");
    return { settings: cursorSettings };
  },

  "set-zoom-settings": (args, ctx) => {
    onlyArgs(args, "set-zoom-settings", ["settings", "detection", "openPanel", "advancedOpen", "showAllFocusPositions", "panelView", "requireControlId", "zoomId", "focusPositionIndex"]);
    const settings = checkZoomSettings(args.settings ?? {});
    const detection = args.detection === undefined ? null : checkDetection(args.detection);
    for (const key of ["openPanel", "advancedOpen", "showAllFocusPositions"]) if (args[key] !== undefined) checkBoolean(args[key], `args.${key}`);
    const doc = documentOf(ctx);
    const zoomId = args.zoomId === undefined ? null : wholeArg(args.zoomId, "args.zoomId");
    if (zoomId !== null && !doc.overlays.some((o) => o.id === zoomId && o.type === "zoom")) throw new AgentError(`no zoom with id ${zoomId}`);
    const next = withZoomSettings(doc, settings, zoomId);
    ctx.change(next, { asIs: true });
    if (args.advancedOpen === true) panelRequest("framewell:agent-zoom-sidebar-request", { advancedOpen: true });
    else if (args.openPanel === true) ctx.openPanel("zoom");
    return { zoomCount: next.overlays.filter((o) => o.type === "zoom").length, settings, detection };
  },

  "redo-auto-zoom": async (args, ctx) => {
    onlyArgs(args, "redo-auto-zoom", ["useDefaultMotion", "requireIdentityAtCurrentFrame", "detection", "granularity"]);
    const useDefaultMotion = args.useDefaultMotion === undefined ? true : checkBoolean(args.useDefaultMotion, "args.useDefaultMotion");
    const requireIdentity = args.requireIdentityAtCurrentFrame === undefined ? false : checkBoolean(args.requireIdentityAtCurrentFrame, "args.requireIdentityAtCurrentFrame");
    const detection = args.detection === undefined ? { ...DEFAULT_DETECTION } : checkDetection(args.detection);
    const doc = documentOf(ctx);
    const granularity = args.granularity === undefined ? doc.autoZoomGranularity : checkNumber(args.granularity, "args.granularity", { min: GRANULARITY.min, max: GRANULARITY.max });
    const samples = ctx.samples();
    if (!samples || (samples.positions.length === 0 && samples.keys.length === 0)) {
      throw new AgentError("the open project has no loaded cursor or interaction data for Auto Zoom");
    }
    const kept = doc.overlays.filter((o) => o.type !== "zoom");
    const zooms = generateAutoZooms({
      cursorPositions: samples.positions, clickEvents: samples.clicks, keyEvents: samples.keys, recordingWidth: samples.width,
      recordingHeight: samples.height, fps: doc.compositionFps, existingOverlayMaxId: Math.max(-1, ...doc.overlays.map((o) => o.id)),
      videoOverlays: kept.filter(isRecordingVideo), detectionOptions: detection, granularity,
      overlayDefaults: useDefaultMotion ? { ...DEFAULT_ZOOM_MOTION } : undefined,
    });
    const frame = Math.round(ctx.currentFrame());
    if (requireIdentity && zooms.some((z) => frame >= z.from && frame < z.from + z.durationInFrames)) {
      throw new AgentError(`a regenerated zoom covers the current frame ${frame}; seek to a frame outside every zoom first`);
    }
    const next: EditorDocument = {
      ...doc, overlays: [...kept, ...zooms], autoZoomGranularity: granularity,
      ...(useDefaultMotion ? { zoomTransitionStyle: "smooth" as const } : null),
    };
    ctx.change(next, { asIs: true });
    return {
      regenerated: true, zoomCount: zooms.length, detection, granularity, useDefaultMotion,
      zooms: zooms.map((z) => ({ id: z.id, from: z.from, durationInFrames: z.durationInFrames, focusOverride: z.focusOverride ?? null })),
    };
  },

  "import-timeline-rows": async (args, ctx) => {
    onlyArgs(args, "import-timeline-rows", ["sourcePath", "rows"]);
    const sourcePath = typeof args.sourcePath === "string" ? args.sourcePath.trim().replace(/\/+$/, "") : "";
    if (!sourcePath.endsWith(".framewell")) throw new AgentError("A Framewell project path is required");
    let rows: number[] | null = null;
    if (args.rows !== undefined && args.rows !== null) {
      if (!Array.isArray(args.rows)) throw new AgentError("args.rows must be a list of row numbers");
      rows = args.rows.map((r, i) => checkNumber(r, `args.rows[${i}]`, { min: 0, integer: true }));
    }
    const before = new Set(documentOf(ctx).overlays.map((o) => o.id));
    let next: EditorDocument;
    try {
      next = await ctx.importRows(sourcePath, rows);
    } catch (error) {
      throw new AgentError(error instanceof Error ? error.message : String(error));
    }
    ctx.change(next, { asIs: true });
    return { importedOverlayIds: next.overlays.map((o) => o.id).filter((id) => !before.has(id)) };
  },

  "set-media-mask": (args, ctx) => {
    onlyArgs(args, "set-media-mask", ["id", "mask"]);
    const id = wholeArg(args.id, "args.id");
    const mask = checkedMask(args.mask);
    const doc = documentOf(ctx);
    ctx.change(replaced(doc, { ...maskedClip(doc, id), mask }));
    return { id, mask };
  },

  "upsert-media-mask-keyframe": (args, ctx) => {
    onlyArgs(args, "upsert-media-mask-keyframe", ["id", "keyframe", "interpolation", "enabled"]);
    const id = wholeArg(args.id, "args.id");
    const keyframe = checkObject(args.keyframe, "args.keyframe");
    const doc = documentOf(ctx);
    const clip = maskedClip(doc, id);
    const stored = clip.mask ? checkedMask(clip.mask) : null;
    const frame = wholeArg(keyframe.sourceFrame, "keyframe.sourceFrame");
    const keyframes = [...(stored?.keyframes ?? []).filter((k) => k.sourceFrame !== frame), keyframe].sort((a, b) => Number(a.sourceFrame) - Number(b.sourceFrame));
    const mask = checkedMask({
      version: 1, kind: "polygon", coordinateSpace: "source-normalized",
      enabled: args.enabled === undefined ? stored?.enabled ?? true : args.enabled,
      interpolation: args.interpolation === undefined ? stored?.interpolation ?? "linear" : args.interpolation, keyframes,
    });
    ctx.change(replaced(doc, { ...clip, mask }));
    return { id, mask };
  },

  "remove-media-mask-keyframe": (args, ctx) => {
    onlyArgs(args, "remove-media-mask-keyframe", ["id", "sourceFrame"]);
    const id = wholeArg(args.id, "args.id");
    const frame = wholeArg(args.sourceFrame, "args.sourceFrame");
    const doc = documentOf(ctx);
    const clip = maskedClip(doc, id);
    const stored = clip.mask ? checkedMask(clip.mask) : null;
    if (!stored || !stored.keyframes.some((k) => k.sourceFrame === frame)) throw new AgentError(`overlay ${id} has no mask keyframe at source frame ${frame}`);
    const keyframes = stored.keyframes.filter((k) => k.sourceFrame !== frame);
    const { mask: _dropped, ...rest } = clip;
    ctx.change(replaced(doc, keyframes.length ? { ...clip, mask: { ...stored, keyframes } } : (rest as Overlay)));
    return { id, mask: keyframes.length ? { ...stored, keyframes } : null };
  },

  "clear-media-mask": (args, ctx) => {
    onlyArgs(args, "clear-media-mask", ["id"]);
    const id = wholeArg(args.id, "args.id");
    const doc = documentOf(ctx);
    const { mask: _dropped, ...rest } = maskedClip(doc, id);
    ctx.change(replaced(doc, rest as Overlay));
    return { id, mask: null };
  },
};

export const DOCUMENT_COMMAND_NAMES: readonly string[] = Object.keys(COMMANDS);

export const isDocumentCommand = (command: string): boolean => Object.hasOwn(COMMANDS, command);

export async function runDocumentCommand(command: string, args: Args, ctx: DocumentCommandContext): Promise<unknown> {
  const handler = COMMANDS[command];
  if (!handler) throw new AgentError(`unknown command: ${command}`);
  return handler(args, ctx);
}
