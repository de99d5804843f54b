// The mask editor's view of the source frame: the picture contained in the stage, zoomed 1 to 6
// in steps of 0.2 per wheel notch and panned by whole stage pixels.
import type { MaskPoint } from "./mediaMask";

export const MIN_ZOOM = 1;
export const MAX_ZOOM = 6;
export const ZOOM_STEP = 0.2;

export interface MaskView {
  zoom: number;
  /** Offset of the picture from its centred place, in stage pixels. */
  panX: number;
  panY: number;
}

export interface StageGeometry {
  /** Stage size in CSS pixels. */
  stageWidth: number;
  stageHeight: number;
  /** Source picture size in pixels. */
  sourceWidth: number;
  sourceHeight: number;
}

export const FITTED_VIEW: MaskView = { zoom: 1, panX: 0, panY: 0 };

/** Room around the fitted picture, in stage pixels, so that handles on its edges stay whole. */
export const STAGE_MARGIN = 16;

/** The picture's rectangle in the stage, in stage pixels. */
export function pictureRect(view: MaskView, g: StageGeometry): { left: number; top: number; width: number; height: number } {
  const sw = Math.max(1, g.sourceWidth);
  const sh = Math.max(1, g.sourceHeight);
  const room = (size: number) => Math.max(1, size - 2 * STAGE_MARGIN);
  const scale = Math.min(room(g.stageWidth) / sw, room(g.stageHeight) / sh) * view.zoom;
  const width = sw * scale;
  const height = sh * scale;
  return { left: (g.stageWidth - width) / 2 + view.panX, top: (g.stageHeight - height) / 2 + view.panY, width, height };
}

/** A normalised source point in stage pixels. */
export function toStage(p: MaskPoint, view: MaskView, g: StageGeometry): { x: number; y: number } {
  const r = pictureRect(view, g);
  return { x: r.left + p.x * r.width, y: r.top + p.y * r.height };
}

/** A stage point as a normalised source point (not clamped). */
export function fromStage(x: number, y: number, view: MaskView, g: StageGeometry): MaskPoint {
  const r = pictureRect(view, g);
  return { x: (x - r.left) / Math.max(1e-9, r.width), y: (y - r.top) / Math.max(1e-9, r.height) };
}

/** The zoom after one wheel notch (`deltaY` < 0 zooms in), kept on the 0.2 grid within 1..6. */
export function zoomAfterWheel(zoom: number, deltaY: number): number {
  if (deltaY === 0) return zoom;
  const next = zoom + (deltaY < 0 ? ZOOM_STEP : -ZOOM_STEP);
  const snapped = MIN_ZOOM + Math.round((next - MIN_ZOOM) / ZOOM_STEP) * ZOOM_STEP;
  return Math.round(Math.max(MIN_ZOOM, Math.min(MAX_ZOOM, snapped)) * 10) / 10;
}

/** The view at `zoom` with the source point under stage point (x, y) kept in place. */
export function zoomAround(view: MaskView, zoom: number, x: number, y: number, g: StageGeometry): MaskView {
  const anchor = fromStage(x, y, view, g);
  const scaled = pictureRect({ zoom, panX: 0, panY: 0 }, g);
  return { zoom, panX: x - (scaled.left + anchor.x * scaled.width), panY: y - (scaled.top + anchor.y * scaled.height) };
}
