// The timeline's view of the document: tracks built from the overlays' rows, derived items with
// labels and colours, layout constants, timeline zoom, composition length and time texts.
import { CAMERA_CONTENT } from "../firstTimeline";
import { SHAPE_KINDS } from "../composition/shapeRecord";
import type { Json, Overlay } from "../document/savedState";
import { readSpeed, usableSegments } from "./segmentMapping";

/** Pixels. */
export const TIMELINE_LAYOUT = { header: 80, track: 48, item: 40, handleColumn: 94, ruler: 40 } as const;

export const TIMELINE_ZOOM = { min: 0.5, max: 30, step: 0.15, default: 1 } as const;
export const TIMELINE_TRANSITION = "100ms cubic-bezier(0.4, 0.0, 0.2, 1)";
export const PLAYBACK_RATES = [0.25, 0.5, 1, 1.5, 2] as const;
export const HOVER_PREVIEW_KEY = "framewell:timeline-hover-preview-enabled";
export const TIMELINE_HEIGHT_KEY = "framewell:timeline-height";

export interface Track {
  id: string;
  name: string;
  items: TimelineItem[];
  magnetic: boolean;
  visible: boolean;
  muted: boolean;
}

export interface TimelineItem {
  id: string;
  trackId: string;
  /** Seconds. */
  start: number;
  end: number;
  label: string;
  type: string;
  color: string;
  data: Overlay;
  speed?: number;
  /** Seconds into the media file. */
  mediaStart?: number;
  mediaEnd?: number;
}

const COLORS: Record<string, string> = {
  text: "#3b82f6", image: "#10b981", video: "#8b5cf6", sound: "#f59e0b", caption: "#ef4444",
  "model-3d": "#14b8a6", sticker: "#ec4899", shape: "#6b7280", zoom: "#06b6d4",
};
const LABELS: Record<string, string> = {
  text: "Text", image: "Image", video: "Video", sound: "Audio", caption: "Caption", sticker: "Sticker", shape: "Shape", zoom: "Zoom",
};

export const itemColor = (type: string): string => COLORS[type] ?? "#9ca3af";

const ADDRESS = /^[a-z][a-z0-9+.-]*:/i;

function decoded(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

/**
 * The file name an address or path points at ("asset://localhost/%2Ftmp%2Ftake.mp4" is
 * "take.mp4"); null for addresses that name no file (data:, blob:) or end in a folder.
 */
export function fileNameOfAddress(address: string): string | null {
  if (/^(data|blob|javascript):/i.test(address)) return null;
  if (!ADDRESS.test(address) && !address.startsWith("/")) return null;
  const bare = address.replace(/[?#].*$/, "");
  const path = ADDRESS.test(bare) ? bare.replace(/^[a-z][a-z0-9+.-]*:(\/\/[^/]*)?/i, "") : bare;
  // Asset addresses encode the whole path as one segment: decode, then split.
  const name = decoded(path).split("/").filter(Boolean).pop();
  return name ? name : null;
}

/** A text fit to show as a name: itself, or the file name when it is an address. */
function readable(text: unknown): string | null {
  if (typeof text !== "string" || text === "") return null;
  if (!ADDRESS.test(text) && !text.startsWith("/")) return text;
  return fileNameOfAddress(text);
}

export function itemLabel(o: Overlay): string {
  if (o.type === "video" && o.content === CAMERA_CONTENT) return "Camera";
  // A drawn shape keeps the default content "Text" unless it is a text shape: name it by its kind.
  const shapeKind = o.type === "shape" && o.shapeType !== "text" ? SHAPE_KINDS.find(([kind]) => kind === o.shapeType) : undefined;
  if (shapeKind) return shapeKind[1];
  // Media content may be its address (or a thumbnail): a person reads the file's name.
  if (typeof o.content === "string" && o.content !== "") {
    const name = o.type === "text" || o.type === "caption" || o.type === "shape" ? o.content : readable(o.content) ?? readable(o.sourcePath) ?? readable(o.src);
    if (name) return name;
  }
  if (o.type === "model-3d") return typeof o.name === "string" && o.name ? o.name : "3D Object";
  return LABELS[o.type] ?? "Item";
}

/** Rows hold every overlay but zooms (which live on their own lane). */
export const onRow = (o: Overlay): boolean => o.type !== "zoom" && o.row >= 0;

export function toItem(o: Overlay, trackId: string, fps: number): TimelineItem {
  const item: TimelineItem = {
    id: String(o.id), trackId, start: o.from / fps, end: (o.from + o.durationInFrames) / fps,
    label: itemLabel(o), type: o.type, color: itemColor(o.type), data: o,
  };
  if (o.type === "video") {
    const speed = readSpeed(o.speed);
    const segments = usableSegments(o.segments);
    const legacyStart = typeof o.videoStartTime === "number" ? o.videoStartTime : 0;
    item.speed = speed;
    item.mediaStart = segments.length ? segments[0].startFrame / fps : legacyStart;
    item.mediaEnd = segments.length ? segments[segments.length - 1].endFrame / fps : legacyStart + (o.durationInFrames / fps) * speed;
  } else if (o.type === "sound") {
    item.speed = readSpeed(o.speed);
    item.mediaStart = typeof o.startFromSound === "number" ? o.startFromSound : 0;
  }
  return item;
}

/** Tracks by row, merged with the saved row entries of the same index; at least "Track 1". */
export function buildTracks(overlays: Overlay[], timelineRows: Json[], fps: number): Track[] {
  const rowed = overlays.filter(onRow);
  const count = Math.max(1, timelineRows.length, ...rowed.map((o) => o.row + 1));
  const tracks: Track[] = [];
  for (let row = 0; row < count; row++) {
    const saved = timelineRows[row] ?? {};
    const id = typeof saved.id === "string" && saved.id ? saved.id : `track-${row}`;
    tracks.push({
      id,
      name: typeof saved.name === "string" && saved.name ? saved.name : `Track ${row + 1}`,
      items: rowed.filter((o) => o.row === row).sort((a, b) => a.from - b.from).map((o) => toItem(o, id, fps)),
      magnetic: saved.magnetic === true,
      visible: saved.visible !== false,
      muted: saved.muted === true,
    });
  }
  return tracks;
}

/** Frames: the latest end over all overlays but zooms, at least fps frames. */
export function compositionLength(overlays: Overlay[], fps: number): number {
  let end = 0;
  for (const o of overlays) if (o.type !== "zoom") end = Math.max(end, o.from + o.durationInFrames);
  return Math.max(Math.round(fps), end);
}

const round2 = (v: number) => Math.round(v * 100) / 100;

/**
 * The widest zoom: the minimum, or less when the composition would not fit the visible track
 * width at the minimum, so that the most zoomed-out view always shows all of it.
 */
export function widestZoom(lengthSeconds: number, viewWidth: number, pxPerSecond: number): number {
  if (!(lengthSeconds > 0) || !(viewWidth > 0) || !(pxPerSecond > 0)) return TIMELINE_ZOOM.min;
  const fit = Math.floor((viewWidth / (lengthSeconds * pxPerSecond)) * 1000) / 1000;
  return Math.min(TIMELINE_ZOOM.min, Math.max(0.001, fit));
}

/** A zoom within [min, maximum], to two decimals (the widest zoom itself stays exact). */
export const clampZoom = (z: number, min: number = TIMELINE_ZOOM.min): number => Math.min(TIMELINE_ZOOM.max, Math.max(min, round2(z)));
export const zoomIn = (z: number, min?: number): number => clampZoom(z + TIMELINE_ZOOM.step, min);
export const zoomOut = (z: number, min?: number): number => clampZoom(z - TIMELINE_ZOOM.step, min);

/** Ctrl-wheel factor by the zoom in effect. */
export function wheelFactor(zoom: number): number {
  if (zoom <= 3) return 1;
  if (zoom <= 10) return 2;
  if (zoom <= 20) return 4;
  return 6;
}

/**
 * One Ctrl-wheel event: the zoom moves by 0.015 x factor (deltaY < 0 zooms in) and the scroll
 * offset is chosen so that the time under the pointer stays under it. pxPerSecond is the scale at
 * zoom 1; pointerX is measured from the scrolled content's visible left edge.
 */
export function wheelZoom(input: { zoom: number; deltaY: number; scrollLeft: number; pointerX: number; pxPerSecond: number; minZoom?: number }): { zoom: number; scrollLeft: number } {
  const { zoom, deltaY, scrollLeft, pointerX, pxPerSecond, minZoom = TIMELINE_ZOOM.min } = input;
  if (deltaY === 0) return { zoom, scrollLeft };
  const next = Math.min(TIMELINE_ZOOM.max, Math.max(minZoom, zoom + (deltaY < 0 ? 1 : -1) * 0.015 * wheelFactor(zoom)));
  const time = (scrollLeft + pointerX) / (pxPerSecond * zoom);
  return { zoom: next, scrollLeft: Math.max(0, time * pxPerSecond * next - pointerX) };
}

const pad2 = (n: number) => String(n).padStart(2, "0");

/** "mm:ss.ff": minutes, seconds and the frame within the second. */
export function formatTimecode(frame: number, fps: number): string {
  const f = Math.max(0, Math.round(frame));
  const perSecond = Math.max(1, Math.round(fps));
  const seconds = Math.floor(f / perSecond);
  return `${pad2(Math.floor(seconds / 60))}:${pad2(seconds % 60)}.${pad2(f % perSecond)}`;
}

/** Ruler label at `seconds` for ticks `stepSeconds` apart. */
export function formatRulerLabel(seconds: number, stepSeconds: number): string {
  if (stepSeconds < 1) return `${seconds.toFixed(1)}s`;
  const whole = Math.round(seconds);
  const h = Math.floor(whole / 3600);
  const m = Math.floor((whole % 3600) / 60);
  const s = whole % 60;
  return h > 0 ? `${h}:${pad2(m)}:${pad2(s)}` : `${m}:${pad2(s)}`;
}

/** The stored hover-preview switch: on unless stored "false". */
export function readHoverPreview(storage: Pick<Storage, "getItem"> | null): boolean {
  try {
    return storage?.getItem(HOVER_PREVIEW_KEY) !== "false";
  } catch {
    return true;
  }
}

export function toggleTitles(state: { linking: boolean; hoverPreview: boolean; collapsed: boolean }) {
  return {
    linking: state.linking ? "Linked clips: split, trim, move, and delete together" : "Linked clips off: edit clips independently",
    hoverPreview: state.hoverPreview ? "Hover preview on" : "Hover preview off",
    hoverPreviewHint: state.hoverPreview ? "Hover preview: timeline follows the mouse while paused" : "Hover preview off: click or drag the ruler to seek",
    collapse: state.collapsed ? "Expand Timeline" : "Collapse Timeline",
  };
}
