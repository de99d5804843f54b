// The saved-state record of an editor document: its keys in file order, the defaults of a new
// editor, and reading a stored record back into a document with every value type-checked.
import { defaultBackgroundImage } from "../../catalogue/wallpapers";
import type { AspectSetting } from "../composition/aspect";
import { savedCursorDefaults } from "../pointer/cursorSettings";

export type Json = Record<string, unknown>;

export interface Overlay extends Json {
  id: number;
  type: string;
  from: number;
  durationInFrames: number;
  row: number;
}

export interface AutoWindowCropConfig {
  enabled: boolean;
  maxTrimPixels: number;
  colorTolerance: number;
}

/** The document an editor edits: overlays plus project-wide settings. */
export interface EditorDocument {
  _projectBundlePath: string | null;
  overlays: Overlay[];
  notes: Json[];
  timelineMode: "video" | "image";
  preservedVideoTimings: Record<string, { from: number; durationInFrames: number }>;
  autoRemoveEmptyTracks: boolean;
  timelineRows: Json[];
  compositionFps: number;
  selectedOverlayId: number | null;
  selectedOverlayIds: number[];
  aspectRatio: AspectSetting;
  customDimensions: { width: number; height: number } | null;
  playbackRate: number;
  durationInFrames: number;
  currentFrame: number;
  backgroundColor: string;
  canvasPadding: number;
  windowFocusEnabled: boolean;
  linkingEnabled: boolean;
  windowFocusIntensity: number;
  windowFocusMode: "center" | "move" | "stack";
  windowFocusTransitionMs: number;
  keystrokeDisplayEnabled: boolean;
  keystrokeScale: number;
  windowCrossBlendMs: number;
  zoomTransitionStyle: "smooth" | "instant";
  autoZoomGranularity: number;
  backgroundImage: string;
  mediaBorderRadius: number;
  mediaShadow: string;
  topFitPadding: number;
  autoWindowCropConfig: AutoWindowCropConfig;
  /** The 3D mock-up state, stored and restored whole. */
  mockup3d: Json;
  cursorSettings: Json;
}

/** Keys of the record in the order they are written. */
export const RECORD_KEYS: ReadonlyArray<keyof EditorDocument> = [
  "_projectBundlePath", "overlays", "notes", "timelineMode", "preservedVideoTimings", "autoRemoveEmptyTracks",
  "timelineRows", "compositionFps", "selectedOverlayId", "selectedOverlayIds", "aspectRatio", "customDimensions",
  "playbackRate", "durationInFrames", "currentFrame", "backgroundColor", "canvasPadding", "windowFocusEnabled",
  "linkingEnabled", "windowFocusIntensity", "windowFocusMode", "windowFocusTransitionMs", "keystrokeDisplayEnabled",
  "keystrokeScale", "windowCrossBlendMs", "zoomTransitionStyle", "autoZoomGranularity", "backgroundImage",
  "mediaBorderRadius", "mediaShadow", "topFitPadding", "autoWindowCropConfig", "mockup3d", "cursorSettings",
];

export const EMPTY_BACKGROUND = "#1a1a1a";
export const DEFAULT_MEDIA_SHADOW = "0 24px 48px rgba(0, 0, 0, 0.4), 0 6px 16px rgba(0, 0, 0, 0.29)";
export const COMPOSITION_FPS = 60;
export const FALLBACK_BACKGROUND_IMAGE = "linear-gradient(135deg, #f5f5f7 0%, #e8e8ed 100%)";

const ASPECTS: ReadonlyArray<AspectSetting> = ["16:9", "4:3", "1:1", "4:5", "9:16", "original", "custom"];
const FOCUS_MODES = ["center", "move", "stack"] as const;
const ZOOM_STYLES = ["smooth", "instant"] as const;

function firstWallpaperImage(): string {
  try {
    return defaultBackgroundImage() || FALLBACK_BACKGROUND_IMAGE;
  } catch {
    return FALLBACK_BACKGROUND_IMAGE;
  }
}

/** A new editor's document; fullDisplay chooses the canvas padding (0, else 80). */
export function newDocument(options: { fullDisplay?: boolean; bundlePath?: string | null; timelineMode?: "video" | "image" } = {}): EditorDocument {
  return {
    _projectBundlePath: options.bundlePath ?? null,
    overlays: [],
    notes: [],
    timelineMode: options.timelineMode ?? "video",
    preservedVideoTimings: {},
    autoRemoveEmptyTracks: true,
    timelineRows: [],
    compositionFps: COMPOSITION_FPS,
    selectedOverlayId: null,
    selectedOverlayIds: [],
    aspectRatio: "16:9",
    customDimensions: null,
    playbackRate: 1,
    durationInFrames: 1,
    currentFrame: 0,
    backgroundColor: EMPTY_BACKGROUND,
    canvasPadding: options.fullDisplay ? 0 : 80,
    windowFocusEnabled: true,
    linkingEnabled: false,
    windowFocusIntensity: 1,
    windowFocusMode: "center",
    windowFocusTransitionMs: 500,
    keystrokeDisplayEnabled: false,
    keystrokeScale: 1,
    windowCrossBlendMs: 500,
    zoomTransitionStyle: "smooth",
    autoZoomGranularity: 1.1,
    backgroundImage: firstWallpaperImage(),
    mediaBorderRadius: 18,
    mediaShadow: DEFAULT_MEDIA_SHADOW,
    topFitPadding: 0,
    autoWindowCropConfig: { enabled: true, maxTrimPixels: 2, colorTolerance: 54 },
    mockup3d: {},
    cursorSettings: savedCursorDefaults(),
  };
}

/** The record in file order, with every overlay stored as not dragging. */
export function toRecord(doc: EditorDocument): Json {
  const record: Json = {};
  for (const key of RECORD_KEYS) {
    record[key] = key === "overlays" ? doc.overlays.map((o) => ({ ...o, isDragging: false })) : doc[key];
  }
  return record;
}

export function serialiseDocument(doc: EditorDocument): string {
  return JSON.stringify(toRecord(doc));
}

/** A stored background colour; a missing or theme-variable value reads as the empty-state colour. */
export function readBackgroundColor(value: unknown): string {
  if (typeof value !== "string" || value === "" || value === "white" || value === "var(--muted)" || value === "var(--background)") {
    return EMPTY_BACKGROUND;
  }
  return value;
}

const isObject = (v: unknown): v is Json => typeof v === "object" && v !== null && !Array.isArray(v);
const isNumber = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

/** Keeps the overlays with a numeric id; logs and drops the rest. A non-array list is dropped whole. */
export function readOverlays(value: unknown, log: (line: string) => void = console.warn): Overlay[] | null {
  if (value === undefined) return null;
  if (!Array.isArray(value)) {
    log("[editor] saved overlays dropped: not a list");
    return null;
  }
  const out: Overlay[] = [];
  for (const item of value) {
    if (!isObject(item) || !isNumber(item.id)) {
      log(`[editor] saved overlay dropped: no numeric id (${JSON.stringify(item)?.slice(0, 80)})`);
      continue;
    }
    out.push({
      ...item,
      id: item.id,
      type: typeof item.type === "string" ? item.type : "",
      from: isNumber(item.from) ? Math.round(item.from) : 0,
      durationInFrames: isNumber(item.durationInFrames) ? Math.max(1, Math.round(item.durationInFrames)) : 1,
      row: isNumber(item.row) ? Math.round(item.row) : 0,
      isDragging: false,
    } as Overlay);
  }
  return out;
}

/** Video overlays without segments get one segment from their legacy start and speed. */
export function normaliseSegments(overlay: Overlay, fps = COMPOSITION_FPS): Overlay {
  if (overlay.type !== "video" || (Array.isArray(overlay.segments) && overlay.segments.length > 0)) return overlay;
  const speed = isNumber(overlay.speed) && overlay.speed > 0 ? Math.max(0.001, overlay.speed) : 1;
  const start = Math.round((isNumber(overlay.videoStartTime) ? overlay.videoStartTime : 0) * fps);
  return { ...overlay, segments: [{ startFrame: start, endFrame: start + Math.round(overlay.durationInFrames * speed), speed: 1 }] };
}

export interface ApplyOptions {
  /** A resumed editor keeps the saved playhead; others start at frame 0. */
  resuming?: boolean;
  log?: (line: string) => void;
}

/**
 * Reads a stored record over a base document. Values of the wrong type keep the base value;
 * unknown windowFocusMode or zoomTransitionStyle keep theirs. Overlays are read but neither
 * relocated nor granted here (the loader does that).
 */
export function applyRecord(base: EditorDocument, record: unknown, options: ApplyOptions = {}): EditorDocument {
  const log = options.log ?? console.warn;
  const doc: EditorDocument = { ...base };
  if (!isObject(record)) return doc;
  const r = record;
  if (typeof r._projectBundlePath === "string") doc._projectBundlePath = r._projectBundlePath;
  if (r.timelineMode === "video" || r.timelineMode === "image") doc.timelineMode = r.timelineMode;
  doc.preservedVideoTimings = isObject(r.preservedVideoTimings) ? (r.preservedVideoTimings as EditorDocument["preservedVideoTimings"]) : {};
  doc.autoRemoveEmptyTracks = typeof r.autoRemoveEmptyTracks === "boolean" ? r.autoRemoveEmptyTracks : true;
  doc.timelineRows = Array.isArray(r.timelineRows) ? (r.timelineRows.filter(isObject) as Json[]) : [];
  doc.notes = Array.isArray(r.notes)
    ? (r.notes.filter(isObject) as Json[])
        .map((n): Json => ({ ...n, durationInFrames: isNumber(n.durationInFrames) ? n.durationInFrames : 60 }))
        .sort((a, b) => (isNumber(a.from) ? a.from : 0) - (isNumber(b.from) ? b.from : 0))
    : [];
  const overlays = readOverlays(r.overlays, log);
  doc.overlays = overlays ? overlays.map((o) => normaliseSegments(o, doc.compositionFps)) : [];
  if (ASPECTS.includes(r.aspectRatio as AspectSetting)) doc.aspectRatio = r.aspectRatio as AspectSetting;
  if (r.customDimensions === null || (isObject(r.customDimensions) && isNumber(r.customDimensions.width) && isNumber(r.customDimensions.height))) {
    doc.customDimensions = r.customDimensions as EditorDocument["customDimensions"];
  }
  if (isNumber(r.playbackRate) && r.playbackRate > 0) doc.playbackRate = r.playbackRate;
  doc.backgroundColor = readBackgroundColor(r.backgroundColor);
  if (isNumber(r.compositionFps) && r.compositionFps > 0) doc.compositionFps = r.compositionFps;
  for (const key of ["canvasPadding", "windowFocusIntensity", "windowFocusTransitionMs", "keystrokeScale", "windowCrossBlendMs", "autoZoomGranularity", "mediaBorderRadius", "topFitPadding", "durationInFrames"] as const) {
    if (isNumber(r[key])) doc[key] = r[key] as number;
  }
  for (const key of ["windowFocusEnabled", "linkingEnabled", "keystrokeDisplayEnabled"] as const) {
    if (typeof r[key] === "boolean") doc[key] = r[key] as boolean;
  }
  for (const key of ["backgroundImage", "mediaShadow"] as const) {
    if (typeof r[key] === "string") doc[key] = r[key] as string;
  }
  if (FOCUS_MODES.includes(r.windowFocusMode as never)) doc.windowFocusMode = r.windowFocusMode as EditorDocument["windowFocusMode"];
  if (ZOOM_STYLES.includes(r.zoomTransitionStyle as never)) doc.zoomTransitionStyle = r.zoomTransitionStyle as EditorDocument["zoomTransitionStyle"];
  if (isObject(r.autoWindowCropConfig)) {
    const c = r.autoWindowCropConfig;
    doc.autoWindowCropConfig = {
      enabled: typeof c.enabled === "boolean" ? c.enabled : base.autoWindowCropConfig.enabled,
      maxTrimPixels: isNumber(c.maxTrimPixels) ? c.maxTrimPixels : base.autoWindowCropConfig.maxTrimPixels,
      colorTolerance: isNumber(c.colorTolerance) ? c.colorTolerance : base.autoWindowCropConfig.colorTolerance,
    };
  }
  doc.mockup3d = isObject(r.mockup3d) ? r.mockup3d : {};
  if (isObject(r.cursorSettings)) doc.cursorSettings = r.cursorSettings;
  doc.selectedOverlayId = null;
  doc.selectedOverlayIds = [];
  const last = Math.max(0, doc.durationInFrames - 1);
  doc.currentFrame = options.resuming && isNumber(r.currentFrame) ? Math.min(last, Math.max(0, Math.round(r.currentFrame))) : 0;
  return doc;
}
