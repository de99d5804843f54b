// What every export sends the core before it renders: overlays prepared for the render window,
// the pointer data, and the `set_render_params` record.
import type { Overlay } from "../editor/document/savedState";
import { localPathOf } from "./audioMix";
import type { ExportInvoke } from "./audioSources";
import { withRecordingCursorData } from "../editor/pointer/renderCursorData";
import { primaryPointerStore, type PointerStore } from "../editor/pointer/pointerStore";

/** A local media item as the editor holds it (Part of the editor's media list). */
export interface LocalMediaItem {
  id: string;
  url: string;
  width?: number;
  height?: number;
}

/** Rewrites overlays of local media items to the items' addresses and fills missing source sizes. */
export function prepareOverlays(overlays: readonly Overlay[], media: (overlay: Overlay) => LocalMediaItem | null = () => null): Overlay[] {
  return overlays.map((o) => {
    const item = media(o);
    if (!item) return o;
    const next: Overlay = { ...o, mediaItemId: item.id, src: item.url };
    if (typeof o.audioSrc === "string" && o.audioSrc !== "") next.audioSrc = item.url;
    const styles = (o.styles && typeof o.styles === "object" ? o.styles : {}) as Record<string, unknown>;
    if ((o.type === "video" || o.type === "image") && !(styles.importedSourceWidth && styles.importedSourceHeight) && item.width && item.height) {
      next.styles = { ...styles, importedSourceWidth: item.width, importedSourceHeight: item.height };
    }
    return next;
  });
}

export interface CursorPayload {
  positions: Record<string, unknown>[];
  width: number;
  height: number;
}

/** The pointer data the editor has loaded, in the form `cursorDataJson` carries; null when none is. */
export function loadedCursorPayload(store: PointerStore = primaryPointerStore): CursorPayload | null {
  const { recordingWidth: width, recordingHeight: height } = store;
  if (!store.loaded || width === null || height === null) return null;
  const positions = store.cursorPositions.map((p) => ({ x: p.x, y: p.y, timestamp: p.timestamp, eventType: p.eventType, cursorType: p.cursorType }));
  return { positions, width, height };
}

/** "<bundle>/recording/cursors.json", else "cursors.json" beside the first screen video's file. */
export function cursorDataPath(bundle: string | null, overlays: readonly Overlay[]): string | null {
  if (bundle) {
    const path = bundle.startsWith("/") ? bundle : localPathOf(bundle);
    if (path) return `${path.replace(/\/+$/, "")}/recording/cursors.json`;
    return null;
  }
  const screen = overlays.find((o) => o.type === "video" && !(o as { isCamera?: unknown }).isCamera && !(o as { isScreenReplacement?: unknown }).isScreenReplacement);
  const src = typeof screen?.src === "string" ? localPathOf(screen.src) : null;
  if (!src) return null;
  return `${src.slice(0, src.lastIndexOf("/") + 1)}cursors.json`;
}

/** Reads the pointer data; null (with a warning) when it is missing or empty. */
export async function loadCursorPayload(invoke: ExportInvoke, path: string | null): Promise<CursorPayload | null> {
  if (!path) return null;
  try {
    const answer = (await invoke("load_cursor_data", { path })) as { positions?: unknown; width?: unknown; height?: unknown } | null;
    const raw = Array.isArray(answer?.positions) ? (answer.positions as Record<string, unknown>[]) : [];
    const width = Number(answer?.width);
    const height = Number(answer?.height);
    const positions = raw.map((p) => ({
      x: p.x, y: p.y, timestamp: p.timestamp,
      eventType: p.event_type ?? p.eventType ?? "position",
      cursorType: p.cursor_type ?? p.cursorType,
    }));
    return positions.length > 0 && width > 0 && height > 0 ? { positions, width, height } : null;
  } catch (error) {
    console.warn(`[renderer] Cursor data unavailable at ${path}:`, error);
    return null;
  }
}

export interface RenderScene {
  overlays: Overlay[];
  backgroundColor?: string;
  backgroundImage?: string;
  sourceWidth: number;
  sourceHeight: number;
  mockup3d: Record<string, unknown> | null;
  cursor: CursorPayload | null;
  cursorSettings: unknown;
  canvasPadding?: number | null;
  editorSettingsJson: string | null;
  sourceAreas: { sourceAreas: unknown[]; cursorWidth?: number; cursorHeight?: number } | null;
  /** Only the video path sends it. */
  bundlePath?: string | null;
}

// Recording videos carry their pointer and key data (`withRecordingCursorData`), so key badges
// drawn in the preview reach render windows too.
export function renderParams(scene: RenderScene, withBundle: boolean): Record<string, unknown> {
  const params: Record<string, unknown> = {
    overlaysJson: JSON.stringify(withRecordingCursorData(scene.overlays)),
    backgroundColor: scene.backgroundColor || "white",
    backgroundImage: scene.backgroundImage || "white",
    sourceWidth: scene.sourceWidth,
    sourceHeight: scene.sourceHeight,
    mockup3dJson: scene.mockup3d && scene.mockup3d.enabled === true ? JSON.stringify(scene.mockup3d) : null,
    cursorDataJson: scene.cursor ? JSON.stringify(scene.cursor) : null,
    cursorSettingsJson: scene.cursorSettings == null ? null : JSON.stringify(scene.cursorSettings),
    canvasPadding: scene.canvasPadding ?? null,
    editorSettingsJson: scene.editorSettingsJson,
    sourceAreasJson: scene.sourceAreas && scene.sourceAreas.sourceAreas.length > 0 ? JSON.stringify(scene.sourceAreas) : null,
  };
  if (withBundle) params.bundlePath = scene.bundlePath ?? null;
  return params;
}

export const EDITOR_SETTING_KEYS = [
  "windowFocusEnabled", "windowFocusIntensity", "windowFocusMode", "windowFocusTransitionMs",
  "keystrokeDisplayEnabled", "keystrokeScale", "windowCrossBlendMs", "zoomTransitionStyle",
] as const;

export function editorSettingsJson(doc: Record<string, unknown>): string {
  return JSON.stringify(Object.fromEntries(EDITOR_SETTING_KEYS.map((k) => [k, doc[k]])));
}
