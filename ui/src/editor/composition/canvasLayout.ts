// Re-layout of every overlay when the canvas size changes (aspect menu): media keep their aspect,
// full-canvas items fill the new canvas, cameras keep their corner, the rest scale per axis.
import { stylesOf, num } from "./compositionLayers";
import { CAMERA_CONTENT, type Size } from "../firstTimeline";
import type { EditorDocument, Json, Overlay } from "../document/savedState";
import { canvasSize, type AspectSetting } from "./aspect";
import { presetGeometry } from "../text/textPresets";

/** Geometry a text preset or caption template gives an item on a canvas; null keeps the default rule. */
export type PresetGeometry = (overlay: Overlay, canvas: Size) => Partial<Overlay> | null;


export const isCamera = (o: Overlay) => o.type === "video" && o.content === CAMERA_CONTENT;
export const isMediaClip = (o: Overlay) => (o.type === "video" || o.type === "image") && !isCamera(o);

/** True when the change is under 1 % in both directions. */
export function sameCanvas(a: Size, b: Size): boolean {
  return Math.abs(b.width - a.width) < 0.01 * a.width && Math.abs(b.height - a.height) < 0.01 * a.height;
}

/** "<n>px" scaled by a factor; other lengths ("50%", "") unchanged. */
export function scalePixelLength(value: unknown, factor: number): unknown {
  if (typeof value === "number") return value * factor;
  const m = typeof value === "string" ? value.trim().match(/^(-?\d*\.?\d+)px$/) : null;
  return m ? `${Math.round(Number(m[1]) * factor * 100) / 100}px` : value;
}

function fillsCanvas(o: Overlay, canvas: Size): boolean {
  const near = (a: number, b: number) => Math.abs(a - b) <= 1;
  return near(num(o.left, 0), 0) && near(num(o.top, 0), 0) && near(num(o.width, 0), canvas.width) && near(num(o.height, 0), canvas.height);
}

/** The corner a camera sits in: its preset, else the one nearest its centre. */
function cameraCorner(o: Overlay, canvas: Size): string {
  const preset = stylesOf(o)._positionPreset;
  if (typeof preset === "string" && ["tl", "tr", "bl", "br"].includes(preset)) return preset;
  const cx = num(o.left, 0) + num(o.width, 0) / 2;
  const cy = num(o.top, 0) + num(o.height, 0) / 2;
  return `${cy < canvas.height / 2 ? "t" : "b"}${cx < canvas.width / 2 ? "l" : "r"}`;
}

function relayOne(o: Overlay, from: Size, to: Size, preset?: PresetGeometry): Overlay {
  const sx = to.width / from.width;
  const sy = to.height / from.height;
  const geometry = (o.type === "shape" || o.type === "text" || o.type === "caption") && preset ? preset(o, to) : null;
  if (geometry) return { ...o, ...geometry };
  if (o.type === "zoom" || o.type === "sound") return o;
  if (fillsCanvas(o, from)) return { ...o, left: 0, top: 0, width: to.width, height: to.height };
  const left = num(o.left, 0);
  const top = num(o.top, 0);
  const width = num(o.width, 0);
  const height = num(o.height, 0);
  if (isCamera(o)) {
    // Same size, same distance from the edges of its corner.
    const corner = cameraCorner(o, from);
    const x = corner.endsWith("l") ? left : to.width - (from.width - left);
    const y = corner.startsWith("t") ? top : to.height - (from.height - top);
    return { ...o, left: x, top: y };
  }
  if (isMediaClip(o)) {
    const s = Math.min(sx, sy);
    const cx = (left + width / 2) * sx;
    const cy = (top + height / 2) * sy;
    const styles = stylesOf(o);
    return {
      ...o, left: cx - (width * s) / 2, top: cy - (height * s) / 2, width: width * s, height: height * s,
      ...(o.styles ? { styles: { ...styles, borderRadius: scalePixelLength(styles.borderRadius, s) } } : null),
    };
  }
  return { ...o, left: left * sx, top: top * sy, width: width * sx, height: height * sy };
}

/** Every overlay laid out from the old canvas on the new; the same list when the size barely changes. */
export function relayoutOverlays(overlays: Overlay[], from: Size, to: Size, preset?: PresetGeometry): Overlay[] {
  if (!(from.width > 0 && from.height > 0 && to.width > 0 && to.height > 0) || sameCanvas(from, to)) return overlays;
  return overlays.map((o) => relayOne(o, from, to, preset));
}

/** The recording's own size: the screen clip's source size, null when unknown. */
export function recordingSize(overlays: readonly Overlay[]): Size | null {
  const screen = overlays.filter((o) => o.type === "video" && !isCamera(o) && o.isImportedMedia !== true).sort((a, b) => a.row - b.row)[0]
    ?? overlays.find((o) => o.type === "image");
  const styles = screen ? stylesOf(screen) : {};
  const width = num(styles.importedSourceWidth, 0), height = num(styles.importedSourceHeight, 0);
  return width > 0 && height > 0 ? { width, height } : null;
}

/** The document on another aspect setting, every overlay laid out on the new canvas. */
export function changeAspect(doc: EditorDocument, aspect: AspectSetting, custom: Size | null, preset: PresetGeometry = presetGeometry): EditorDocument {
  const media = recordingSize(doc.overlays);
  const from = canvasSize(doc.aspectRatio, doc.customDimensions, media);
  const customDimensions = aspect === "custom" && custom ? custom : doc.customDimensions;
  const to = canvasSize(aspect, customDimensions, media);
  return { ...doc, aspectRatio: aspect, customDimensions, overlays: relayoutOverlays(doc.overlays, from, to, preset) };
}
