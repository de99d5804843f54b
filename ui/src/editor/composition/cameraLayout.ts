// Camera clips: corner placement with stacking, size and shape, roundness, frame zoom and pan,
// blur, fades, hide ranges, re-sync with audio, and showing or removing a recording's camera.
import { stylesOf, num } from "./compositionLayers";
import { CAMERA_CONTENT, type Size } from "../firstTimeline";
import type { EditorDocument, Json, Overlay } from "../document/savedState";

export type Corner = "tl" | "tr" | "bl" | "br";
export const CORNERS: readonly { key: Corner; label: string }[] = [
  { key: "tl", label: "Top left" }, { key: "tr", label: "Top right" }, { key: "bl", label: "Bottom left" }, { key: "br", label: "Bottom right" },
];

export const CAMERA_ASPECTS: readonly { key: string; label: string; ratio: number | null }[] = [
  { key: "1:1", label: "Square", ratio: 1 }, { key: "16:9", label: "16:9", ratio: 16 / 9 }, { key: "4:3", label: "4:3", ratio: 4 / 3 },
  { key: "9:16", label: "9:16", ratio: 9 / 16 }, { key: "3:4", label: "3:4", ratio: 3 / 4 }, { key: "source", label: "Source", ratio: null },
];

export const PLACEMENTS_3D: readonly { key: "global" | "screen" | "hide"; label: string }[] = [
  { key: "global", label: "Overlay" }, { key: "screen", label: "On screen" }, { key: "hide", label: "Hide" },
];

export const CAMERA_RANGES = {
  size: { min: 5, max: 60, step: 1 },
  roundness: { min: 0, max: 100, step: 1 },
  zoom: { min: 1, max: 3, step: 0.05 },
  pan: { min: -1, max: 1, step: 0.02 },
  blur: { min: 0, max: 30, step: 1 },
};

const clamp = (v: number, min: number, max: number) => Math.min(max, Math.max(min, v));
const withStyles = (o: Overlay, patch: Json): Overlay => ({ ...o, styles: { ...stylesOf(o), ...patch } });

export const isCameraClip = (o: Overlay) => o.type === "video" && o.content === CAMERA_CONTENT;
export const cornerMargin = (canvas: Size) => Math.round(canvas.width * 0.03);
export const stackGap = (canvas: Size) => Math.round(canvas.width * 0.02);
export const fadeLimit = (fps: number) => Math.max(3 * fps, 90);

/** The camera's own ratio (16/9 when unknown). */
export function cameraRatio(o: Overlay): number {
  const r = num(stylesOf(o)._cameraAspectRatio, 16 / 9);
  return r > 0 ? r : 16 / 9;
}

/** The ratio of a shape choice; "source" is the camera's own. */
export function shapeRatio(choice: unknown, own: number): number {
  return CAMERA_ASPECTS.find((a) => a.key === choice)?.ratio ?? own;
}

/** The shape shown for a clip: its choice, else "1:1" for a square clip and "source" otherwise. */
export function shapeOf(o: Overlay): string {
  const choice = stylesOf(o)._aspectChoice;
  if (typeof choice === "string" && CAMERA_ASPECTS.some((a) => a.key === choice)) return choice;
  return Math.abs(num(o.width, 0) - num(o.height, 0)) < 1 ? "1:1" : "source";
}

export function cornerOf(o: Overlay, canvas: Size): Corner {
  const preset = stylesOf(o)._positionPreset;
  if (preset === "tl" || preset === "tr" || preset === "bl" || preset === "br") return preset;
  const cx = num(o.left, 0) + num(o.width, 0) / 2;
  const cy = num(o.top, 0) + num(o.height, 0) / 2;
  return `${cy < canvas.height / 2 ? "t" : "b"}${cx < canvas.width / 2 ? "l" : "r"}` as Corner;
}

/**
 * Places every camera in its corner: margin round(0.03 W) from the edges, several in one corner
 * stacked away from the edge with a gap of round(0.02 W), in overlay order.
 */
export function placeCameras(overlays: Overlay[], canvas: Size): Overlay[] {
  const margin = cornerMargin(canvas);
  const gap = stackGap(canvas);
  const used: Record<Corner, number> = { tl: 0, tr: 0, bl: 0, br: 0 };
  return overlays.map((o) => {
    if (!isCameraClip(o)) return o;
    const corner = cornerOf(o, canvas);
    const w = num(o.width, 0), h = num(o.height, 0);
    const left = corner.endsWith("l") ? margin : canvas.width - margin - w;
    const offset = margin + used[corner];
    used[corner] += h + gap;
    const top = corner.startsWith("t") ? offset : canvas.height - offset - h;
    return withStyles({ ...o, left, top }, { _positionPreset: corner });
  });
}

/** Moves one camera to a corner and re-places all. */
export function setCorner(overlays: Overlay[], id: number, corner: Corner, canvas: Size): Overlay[] {
  return placeCameras(overlays.map((o) => (o.id === id ? withStyles(o, { _positionPreset: corner }) : o)), canvas);
}

/** Size in percent of the canvas width (5..60), the height from the shape. */
export function setCameraSize(overlays: Overlay[], id: number, percent: number, canvas: Size): Overlay[] {
  return placeCameras(overlays.map((o) => {
    if (o.id !== id) return o;
    const width = Math.round((canvas.width * clamp(percent, CAMERA_RANGES.size.min, CAMERA_RANGES.size.max)) / 100);
    return { ...o, width, height: Math.round(width / shapeRatio(shapeOf(o), cameraRatio(o))) };
  }), canvas);
}

export const cameraSizePercent = (o: Overlay, canvas: Size) => Math.round((num(o.width, 0) / canvas.width) * 100);

/** A new shape keeps the width. */
export function setShape(overlays: Overlay[], id: number, choice: string, canvas: Size): Overlay[] {
  return placeCameras(overlays.map((o) => (o.id !== id ? o : withStyles({ ...o, height: Math.round(num(o.width, 0) / shapeRatio(choice, cameraRatio(o))) }, { _aspectChoice: choice }))), canvas);
}

/** Roundness 100 % is "50%" (circle or pill); less is that share of half the shorter side, in pixels. */
export function roundnessRadius(percent: number, width: number, height: number): string {
  const r = clamp(percent, 0, 100);
  return r >= 100 ? "50%" : `${Math.round((Math.min(width, height) / 2) * (r / 100))}px`;
}

export function roundnessOf(o: Overlay): number {
  const radius = stylesOf(o).borderRadius;
  if (radius === "50%") return 100;
  const px = typeof radius === "number" ? radius : parseFloat(String(radius ?? "0"));
  const half = Math.min(num(o.width, 0), num(o.height, 0)) / 2;
  return half > 0 && Number.isFinite(px) ? clamp(Math.round((px / half) * 100), 0, 100) : 0;
}

export function blurOf(o: Overlay): number {
  const m = String(stylesOf(o).filter ?? "").match(/blur\((\d*\.?\d+)px\)/);
  return m ? Number(m[1]) : 0;
}

export const blurFilter = (px: number) => (px > 0 ? `blur(${clamp(Math.round(px), 0, 30)}px)` : "none");

export interface HideRange {
  from: number;
  to: number;
}

export function hideRanges(o: Overlay): HideRange[] {
  const list = Array.isArray(o.hiddenRanges) ? (o.hiddenRanges as HideRange[]) : [];
  return list.filter((r) => r && Number.isFinite(r.from) && Number.isFinite(r.to)).sort((a, b) => a.from - b.from);
}

/** "Hide at <t>s": a range from the playhead lasting round(1.5 fps) frames. */
export function addHideRange(o: Overlay, playhead: number, fps: number): Overlay {
  return { ...o, hiddenRanges: [...hideRanges(o), { from: playhead, to: playhead + Math.round(1.5 * fps) }].sort((a, b) => a.from - b.from) };
}

export function removeHideRange(o: Overlay, index: number): Overlay {
  return { ...o, hiddenRanges: hideRanges(o).filter((_, i) => i !== index) };
}

/** "Re-sync with audio": the recording start, else its linked audio's start, else any audio's, else 0. */
export function resyncFrom(overlays: Overlay[], o: Overlay): number {
  const recorded = stylesOf(o)._recordingFrom;
  if (typeof recorded === "number" && Number.isFinite(recorded)) return recorded;
  const sounds = overlays.filter((s) => s.type === "sound");
  const linked = sounds.find((s) => typeof o._linkGroup === "string" && s._linkGroup === o._linkGroup);
  return (linked ?? sounds[0])?.from ?? 0;
}

export interface CameraFile {
  url: string;
  width?: number;
  height?: number;
  /** Seconds. */
  duration?: number;
  fileName?: string;
  deviceId?: string;
}

/** The recording's screen clip: the lowest-row video that is not a camera or imported. */
export function mainVideo(overlays: Overlay[]): Overlay | null {
  const screens = overlays.filter((o) => o.type === "video" && !isCameraClip(o) && o.isImportedMedia !== true);
  return screens.sort((a, b) => a.row - b.row)[0] ?? null;
}

/** The camera files of the recording: its screen clip's `_cameraVideos`, else those of the camera clips. */
export function recordingCameras(overlays: Overlay[]): CameraFile[] {
  const main = mainVideo(overlays);
  const listed = main && Array.isArray(stylesOf(main)._cameraVideos) ? (stylesOf(main)._cameraVideos as CameraFile[]).filter((c) => c && typeof c.url === "string") : [];
  const seen = new Set(listed.map((c) => c.url));
  for (const o of overlays) {
    if (isCameraClip(o) && typeof o.src === "string" && !seen.has(o.src)) {
      seen.add(o.src);
      listed.push({ url: o.src, duration: num(o.mediaSrcDuration, 0), width: num(stylesOf(o).importedSourceWidth, 0) || undefined });
    }
  }
  return listed;
}

/** The box of the n-th camera of a recording: br, tr, tl, bl, then stacked upwards from bottom right. */
function nthCameraBox(n: number, size: number, canvas: Size): { left: number; top: number; corner: Corner } {
  const margin = cornerMargin(canvas);
  const right = canvas.width - margin - size;
  const bottom = canvas.height - margin - size;
  if (n > 3) return { left: right, top: bottom - (n - 3) * (size + margin), corner: "br" };
  const corner = (["br", "tr", "tl", "bl"] as const)[n];
  return { left: corner.endsWith("l") ? margin : right, top: corner.startsWith("t") ? margin : bottom, corner };
}

/** "Show camera" on: a new camera clip from the recording's camera file, on a new bottom row. */
export function showCamera(doc: EditorDocument, file: CameraFile, canvas: Size): EditorDocument {
  const main = mainVideo(doc.overlays);
  const present = doc.overlays.filter(isCameraClip).length;
  const size = Math.round(0.3 * canvas.width);
  const box = nthCameraBox(present, size, canvas);
  const id = doc.overlays.reduce((m, o) => Math.max(m, o.id), -1) + 1;
  const row = doc.overlays.reduce((m, o) => Math.max(m, o.row), -1) + 1;
  const length = main?.durationInFrames ?? Math.max(1, Math.round(num(file.duration, 10) * doc.compositionFps));
  const ratio = file.width && file.height ? file.width / file.height : 16 / 9;
  const camera: Overlay = {
    id, type: "video", from: 0, durationInFrames: length, row, left: box.left, top: box.top, width: size, height: size, rotation: 0, isDragging: false,
    content: CAMERA_CONTENT, src: file.url, videoStartTime: 0, mediaSrcDuration: num(file.duration, length / doc.compositionFps), speed: 1,
    segments: [{ startFrame: 0, endFrame: length, speed: 1 }],
    ...(main && typeof main._linkGroup === "string" ? { _linkGroup: main._linkGroup } : null),
    styles: {
      objectFit: "cover", volume: 0, borderRadius: "32px", boxShadow: "0 10px 30px rgba(0, 0, 0, 0.35)", overflow: "hidden", zIndex: 110,
      _followsZoom: true, _aspectChoice: "1:1", _positionPreset: box.corner, _cameraAspectRatio: ratio,
    },
  };
  return { ...doc, overlays: [...doc.overlays, camera] };
}

/** "Show camera" off: the clip is deleted; its file stays listed on the screen clip so it can return. */
export function removeCamera(doc: EditorDocument, id: number): EditorDocument {
  const camera = doc.overlays.find((o) => o.id === id);
  if (!camera) return doc;
  const files = recordingCameras(doc.overlays);
  const main = mainVideo(doc.overlays);
  const overlays = doc.overlays.filter((o) => o.id !== id).map((o) => (main && o.id === main.id ? withStyles(o, { _cameraVideos: files }) : o));
  return { ...doc, overlays, selectedOverlayId: doc.selectedOverlayId === id ? null : doc.selectedOverlayId, selectedOverlayIds: doc.selectedOverlayIds.filter((s) => s !== id) };
}

/** The sidebar's Camera entry shows with a camera clip or a recording that had cameras. */
export function hasCameraFootage(overlays: Overlay[]): boolean {
  return overlays.some(isCameraClip) || recordingCameras(overlays).length > 0 || overlays.some((o) => stylesOf(o)._hasCameraRecording === true);
}
