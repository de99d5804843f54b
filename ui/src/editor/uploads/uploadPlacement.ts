// Placing uploaded media on the timeline: new items at the playhead on new top rows, or where an
// item dragged onto the timeline is dropped (existing rows move down), sized to fit the canvas.
// Pure; the caller commits the result.
import type { EditorDocument, Overlay } from "../document/savedState";
import { nextId } from "../timeline/timelineOps";
import { onRow } from "../timeline/timelineModel";
import type { MediaRecord } from "./uploadsDb";

export interface Size {
  width: number;
  height: number;
}

/** Frames used when a duration is unknown. */
export const UNKNOWN_LENGTH_FRAMES = 200;

/** The box of media of `media` size fitted inside the canvas at its top left. */
export function fitBox(media: Partial<Size>, canvas: Size): { left: number; top: number; width: number; height: number } {
  const w = Number(media.width), h = Number(media.height);
  if (!(w > 0 && h > 0)) return { left: 0, top: 0, width: canvas.width, height: canvas.height };
  const scale = Math.min(canvas.width / w, canvas.height / h);
  return { left: 0, top: 0, width: Math.round(w * scale), height: Math.round(h * scale) };
}

/** The overlay an uploaded item becomes (id and row are set by the placement). */
export function overlayForMedia(item: MediaRecord, doc: EditorDocument, canvas: Size, from: number): Omit<Overlay, "id" | "row"> {
  const fps = doc.compositionFps;
  const seconds = Number(item.duration) > 0 ? Number(item.duration) : 0;
  const frames = seconds > 0 ? Math.max(1, Math.round(seconds * fps)) : UNKNOWN_LENGTH_FRAMES;
  const common = { from, localMediaId: item.id, content: item.name };
  if (item.type === "audio") {
    return {
      ...common, type: "sound", durationInFrames: frames, src: item.serverPath, sourcePath: item.filePath, startFromSound: 0,
      mediaSrcDuration: seconds, speed: 1, styles: { volume: 1, opacity: 1 },
    };
  }
  const box = fitBox(item, canvas);
  const source = { importedSourceWidth: item.width ?? canvas.width, importedSourceHeight: item.height ?? canvas.height };
  if (item.type === "video") {
    return {
      ...common, ...box, ...source, type: "video", durationInFrames: frames, src: item.serverPath, sourcePath: item.filePath, content: item.thumbnail || item.name,
      videoStartTime: 0, speed: 1, mediaSrcDuration: seconds, segments: [{ startFrame: 0, endFrame: frames, speed: 1 }],
      ...(item.audioServerPath ? { audioSrc: item.audioServerPath } : {}),
      styles: { objectFit: "contain", zIndex: 100, opacity: 1, volume: 1 },
    };
  }
  const length = doc.overlays.length > 0 ? Math.max(1, Math.round(doc.durationInFrames / 5)) : UNKNOWN_LENGTH_FRAMES;
  return {
    ...common, ...box, ...source, type: "image", durationInFrames: length, src: item.serverPath, sourcePath: item.filePath,
    styles: { objectFit: "fill", opacity: 1, animation: { enter: "fadeIn", exit: "fadeOut" } },
  };
}

/**
 * Places `items` at `frame` on new rows from `row` on (clamped to the rows there are; the first
 * item on `row`), every existing item on that row or below moving down; ids max+1 onwards; the
 * first item selected.
 */
export function placeUploadsAt(doc: EditorDocument, items: readonly MediaRecord[], frame: number, row: number, canvas: Size): EditorDocument {
  if (items.length === 0) return doc;
  const last = Math.max(-1, ...doc.overlays.filter(onRow).map((o) => o.row));
  const at = Math.max(0, Math.min(last + 1, Math.round(row)));
  const from = Math.max(0, Math.round(frame));
  const firstId = nextId(doc.overlays);
  const added = items.map((item, k) => ({ ...overlayForMedia(item, doc, canvas, from), id: firstId + k, row: at + k }) as Overlay);
  const moved = doc.overlays.map((o) => (onRow(o) && o.row >= at ? { ...o, row: o.row + items.length } : o));
  const timelineRows = doc.timelineRows.length ? [...doc.timelineRows.slice(0, at), ...items.map(() => ({})), ...doc.timelineRows.slice(at)] : doc.timelineRows;
  const end = Math.max(doc.durationInFrames, ...added.map((o) => from + Number(o.durationInFrames)));
  return { ...doc, overlays: [...moved, ...added], timelineRows, durationInFrames: end, selectedOverlayId: firstId, selectedOverlayIds: [firstId] };
}

/** "Add to Timeline" and desktop drops: at the playhead on new top rows. */
export function placeUploads(doc: EditorDocument, items: readonly MediaRecord[], frame: number, canvas: Size): EditorDocument {
  return placeUploadsAt(doc, items, frame, 0, canvas);
}
