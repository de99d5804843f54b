// The document snapshot read and applied by agents and the debug bridge (a shape apart from the
// bundle save): {version, timelineRows, history, overlays, editor {...}, mockup3D, cursor, notes}.
import { readOverlays, type EditorDocument, type Json } from "./savedState";

const EDITOR_KEYS = [
  "backgroundColor", "canvasPadding", "backgroundImage", "mediaBorderRadius", "mediaShadow", "topFitPadding",
  "windowFocusEnabled", "windowFocusIntensity", "windowFocusMode", "windowFocusTransitionMs", "keystrokeDisplayEnabled",
  "keystrokeScale", "autoZoomGranularity", "windowCrossBlendMs", "zoomTransitionStyle", "aspectRatio", "customDimensions",
  "autoWindowCropConfig",
] as const;

const CHOICES: Partial<Record<(typeof EDITOR_KEYS)[number], readonly string[]>> = {
  windowFocusMode: ["center", "move", "stack"],
  zoomTransitionStyle: ["smooth", "instant"],
  aspectRatio: ["16:9", "4:3", "1:1", "4:5", "9:16", "original", "custom"],
};

const isObject = (v: unknown): v is Json => typeof v === "object" && v !== null && !Array.isArray(v);

export function documentSnapshot(doc: EditorDocument, history: { canUndo: boolean; canRedo: boolean }): Json {
  const editor: Json = {};
  for (const key of EDITOR_KEYS) editor[key] = doc[key as keyof EditorDocument];
  return {
    version: 1, timelineRows: doc.timelineRows, history, overlays: doc.overlays, editor,
    mockup3D: doc.mockup3d, cursor: doc.cursorSettings, notes: doc.notes,
  };
}

/** Applies a snapshot over doc; a value that is not an object is refused. */
export function applySnapshot(doc: EditorDocument, value: unknown, log: (line: string) => void = console.warn): EditorDocument {
  if (!isObject(value)) throw new Error("Invalid state: expected an object");
  const next: EditorDocument = { ...doc };
  if (Array.isArray(value.timelineRows)) next.timelineRows = value.timelineRows.filter(isObject);
  if (isObject(value.editor)) {
    const editor = value.editor;
    for (const key of EDITOR_KEYS) {
      if (!(key in editor)) continue;
      const current = doc[key as keyof EditorDocument];
      const given = editor[key];
      const choices = CHOICES[key];
      if (choices && !choices.includes(given as string)) continue;
      // Each setting keeps its type; customDimensions may also be null.
      if (key === "customDimensions" ? given === null || isObject(given) : typeof given === typeof current && !(isObject(current) !== isObject(given))) {
        (next as unknown as Json)[key] = key === "autoWindowCropConfig" ? { ...(current as Json), ...(given as Json) } : given;
      }
    }
  }
  if (isObject(value.mockup3D)) next.mockup3d = { ...doc.mockup3d, ...value.mockup3D };
  if (isObject(value.cursor)) next.cursorSettings = value.cursor;
  if (Array.isArray(value.notes)) next.notes = value.notes.filter(isObject);
  if (Array.isArray(value.overlays)) next.overlays = readOverlays(value.overlays, log) ?? doc.overlays;
  return next;
}
