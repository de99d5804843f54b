// The first timeline of a new project made from a recording or a still: the screen media fitted
// into the canvas, its audio tracks, and the camera clips, all in one link group.
import { COMPOSITION_FPS, DEFAULT_MEDIA_SHADOW, normaliseSegments, type Json, type Overlay } from "./document/savedState";

export interface Size {
  width: number;
  height: number;
}

export interface Box extends Size {
  left: number;
  top: number;
}

export interface ProbedAudio {
  url: string;
  path: string;
  /** Seconds; null when the probe failed. */
  duration: number | null;
}

export interface ProbedCamera {
  url: string;
  path: string;
  fileName: string;
  deviceId?: string;
  width: number;
  height: number;
  /** File length in seconds. */
  duration: number;
  timelineStartMs: number;
  trimStartMs: number;
  activeDurationMs?: number | null;
}

export interface SourceArea {
  name?: string;
  x: number;
  y: number;
  width: number;
  height: number;
  recordingIndex?: number;
  absX?: number;
  absY?: number;
}

export interface ExtraMedia {
  url: string;
  width: number;
  height: number;
  startOffsetMs: number;
}

export interface FirstTimelineInput {
  kind: "recording" | "image";
  canvas: Size;
  padding: number;
  /** The main media: the recording's video or the still image. */
  media: ExtraMedia & { duration: number };
  audio?: ProbedAudio | null;
  mic?: ProbedAudio | null;
  cameras?: ProbedCamera[];
  sourceAreas?: SourceArea[];
  extras?: ExtraMedia[];
  cursorUnionBox?: Size | null;
  mediaBorderRadius?: number;
  mediaShadow?: string;
  /** Time of creation (ms) naming the link group. */
  nowMs: number;
  fps?: number;
}

export const CAMERA_CONTENT = "__camera_overlay__";
export const STILL_FRAMES = 200;
const CAMERA_SHADOW = "0 10px 30px rgba(0, 0, 0, 0.35)";

/** The media fitted into the canvas less padding, keeping its ratio, centred. */
export function fitMedia(media: Size, canvas: Size, padding: number): Box {
  const freeW = Math.max(1, canvas.width - 2 * padding);
  const freeH = Math.max(1, canvas.height - 2 * padding);
  const ratio = media.width > 0 && media.height > 0 ? media.width / media.height : freeW / freeH;
  let width = freeW;
  let height = freeH;
  if (Math.abs(ratio - freeW / freeH) > 0.01) {
    if (ratio > freeW / freeH) height = freeW / ratio;
    else width = freeH * ratio;
  }
  return { left: padding + (freeW - width) / 2, top: padding + (freeH - height) / 2, width, height };
}

/** Camera boxes: 0.3 of the canvas width, corners br, tr, tl, bl, then stacked up from br. */
export function cameraBox(index: number, aspect: number | null, canvas: Size): Box {
  const width = Math.round(canvas.width * 0.3);
  const height = Math.round(width / (aspect && aspect > 0 ? aspect : 4 / 3));
  const margin = Math.round(canvas.width * 0.03);
  const right = canvas.width - margin - width;
  const bottom = canvas.height - margin - height;
  switch (index) {
    case 0: return { left: right, top: bottom, width, height };
    case 1: return { left: right, top: margin, width, height };
    case 2: return { left: margin, top: margin, width, height };
    case 3: return { left: margin, top: bottom, width, height };
    default: return { left: right, top: bottom - (index - 3) * (height + margin), width, height };
  }
}

/** Places several areas: a uniform fit of their bounding box, or one row when several recordings. */
export function layoutAreas(areas: SourceArea[], canvas: Size, padding: number): Box[] {
  const recordings = new Set(areas.map((a) => a.recordingIndex ?? 0));
  let placed: Box[];
  if (recordings.size > 1) {
    const order = areas.map((_, i) => i);
    if (areas.every((a) => Number.isFinite(a.absX) && Number.isFinite(a.absY))) order.sort((i, j) => areas[i].absX! - areas[j].absX! || i - j);
    else order.sort((i, j) => (areas[i].recordingIndex ?? 0) - (areas[j].recordingIndex ?? 0) || i - j);
    const tallest = Math.max(...areas.map((a) => a.height));
    const gap = 0.04 * Math.max(...areas.map((a) => a.width));
    placed = new Array(areas.length);
    let x = 0;
    for (const i of order) {
      placed[i] = { left: x, top: (tallest - areas[i].height) / 2, width: areas[i].width, height: areas[i].height };
      x += areas[i].width + gap;
    }
  } else {
    placed = areas.map((a) => ({ left: a.x, top: a.y, width: a.width, height: a.height }));
  }
  const minX = Math.min(...placed.map((b) => b.left));
  const minY = Math.min(...placed.map((b) => b.top));
  const maxX = Math.max(...placed.map((b) => b.left + b.width));
  const maxY = Math.max(...placed.map((b) => b.top + b.height));
  const fit = fitMedia({ width: maxX - minX, height: maxY - minY }, canvas, padding);
  const scale = fit.width / Math.max(1e-9, maxX - minX);
  return placed.map((b) => ({
    left: fit.left + (b.left - minX) * scale,
    top: fit.top + (b.top - minY) * scale,
    width: b.width * scale,
    height: b.height * scale,
  }));
}

function soundOverlay(id: number, name: string, audio: ProbedAudio, row: number, frames: number, startFrom: number, volume: number): Overlay {
  return {
    id, type: "sound", from: 0, durationInFrames: Math.max(1, frames), row, left: 0, top: 0, width: 0, height: 0, rotation: 0,
    isDragging: false, content: name, src: audio.url, sourcePath: audio.path, startFromSound: startFrom,
    mediaSrcDuration: audio.duration, speed: 1, styles: { opacity: 1, volume },
  };
}

/** Builds the first timeline's overlays, normalised to one source segment each. */
export function buildFirstTimeline(input: FirstTimelineInput): Overlay[] {
  const fps = input.fps ?? COMPOSITION_FPS;
  const { canvas, padding, media } = input;
  const areas = input.sourceAreas ?? [];
  const extras = input.extras ?? [];
  const overlays: Overlay[] = [];
  const still = input.kind === "image";
  const type = still ? "image" : "video";
  const radius = `${input.mediaBorderRadius ?? 18}px`;
  const shadow = input.mediaShadow ?? DEFAULT_MEDIA_SHADOW;
  const startMs = areas.length > 1 ? Math.max(0, ...extras.map((e) => e.startOffsetMs || 0)) : 0;
  const shift = Math.round((startMs / 1000) * fps);
  const mediaFrames = still ? STILL_FRAMES : Math.max(1, Math.round(media.duration * fps) - shift);

  if (areas.length > 1) {
    const boxes = layoutAreas(areas, canvas, padding);
    areas.forEach((area, k) => {
      const index = area.recordingIndex ?? 0;
      const source = index === 0 ? media : extras[index - 1] ?? media;
      const ownOffset = index === 0 ? 0 : source.startOffsetMs || 0;
      const styles: Json = {
        objectFit: "fill", volume: 0, borderRadius: radius, boxShadow: shadow,
        _sourceArea: { nx: area.x / source.width, ny: area.y / source.height, nw: area.width / source.width, nh: area.height / source.height },
        _recordingIndex: index,
        _cursorTimeOffsetMs: ownOffset,
      };
      const box = input.cursorUnionBox;
      if (Number.isFinite(area.absX) && box && box.width > 0 && box.height > 0) {
        styles._cursorArea = { nx: area.absX! / box.width, ny: (area.absY ?? 0) / box.height, nw: area.width / box.width, nh: area.height / box.height };
      }
      overlays.push({
        id: k, type, from: 0, durationInFrames: mediaFrames, row: k, ...boxes[k], rotation: 0, isDragging: false,
        name: area.name || `Window ${k + 1}`, content: source.url, src: source.url,
        ...(still ? {} : { videoStartTime: (startMs - ownOffset) / 1000, mediaSrcDuration: media.duration, speed: 1 }),
        styles,
      });
    });
  } else {
    const box = fitMedia(media, canvas, padding);
    overlays.push({
      id: 0, type, from: 0, durationInFrames: mediaFrames, row: 0, ...box, rotation: 0, isDragging: false,
      content: media.url, src: media.url,
      ...(still ? {} : { videoStartTime: 0, mediaSrcDuration: media.duration, speed: 1 }),
      styles: {
        objectFit: "contain", volume: still ? 0 : 1, borderRadius: radius, boxShadow: shadow,
        importedSourceWidth: media.width, importedSourceHeight: media.height,
      },
    });
  }

  if (!still) {
    let row = overlays.length;
    const audioLength = input.audio?.duration ?? media.duration;
    const audioFrames = Math.round(audioLength * fps) - shift;
    if (input.audio) overlays.push(soundOverlay(1, "System Audio", input.audio, row++, audioFrames, startMs / 1000, areas.length > 1 ? 0 : 1));
    if (input.mic) {
      const micLength = input.mic.duration ?? input.audio?.duration ?? media.duration;
      overlays.push(soundOverlay(2, "Microphone", input.mic, row++, Math.round(micLength * fps) - shift, startMs / 1000, 1));
    }
    (input.cameras ?? []).forEach((camera, index) => {
      const aspect = camera.width > 0 && camera.height > 0 ? camera.width / camera.height : null;
      const lengthSeconds = camera.activeDurationMs != null && camera.activeDurationMs > 0
        ? camera.activeDurationMs / 1000
        : camera.duration - camera.trimStartMs / 1000;
      let from = Math.round((camera.timelineStartMs / 1000) * fps) - shift;
      let frames = Math.max(1, Math.round(lengthSeconds * fps));
      let mediaStart = camera.trimStartMs / 1000;
      if (from < 0) {
        mediaStart += -from / fps;
        frames = Math.max(1, frames + from);
        from = 0;
      }
      const id = overlays.reduce((m, o) => Math.max(m, o.id), 2) + 1;
      overlays.push({
        id, type: "video", from, durationInFrames: frames, row: row++, ...cameraBox(index, aspect, canvas), rotation: 0,
        isDragging: false, content: CAMERA_CONTENT, src: camera.url, videoStartTime: mediaStart, mediaSrcDuration: camera.duration, speed: 1,
        styles: {
          objectFit: "cover", volume: 0, borderRadius: "32px", boxShadow: CAMERA_SHADOW, overflow: "hidden", zIndex: 110 + index,
          _cameraAspectRatio: aspect ?? 4 / 3, _aspectChoice: "source", _followsZoom: true, _recordingFrom: from,
        },
      });
    });
  }

  const group = `recording-${input.nowMs}`;
  return overlays.map((o) => normaliseSegments({ ...o, _linkGroup: group }, fps));
}
