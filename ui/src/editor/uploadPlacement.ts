// Placing uploaded media on the timeline: new items at the playhead on new top rows (existing rows
// move down), sized to fit the canvas. Pure; the caller commits the result.
import type { EditorDocument, Overlay } from "./savedState";
import { nextId, placeAtPlayhead } from "./timelineOps";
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
 * Places `items` at `frame`: one new top row each (the first item on row 0), every existing row
 * moving down; ids max+1 onwards; the first item selected.
 */
export function placeUploads(doc: EditorDocument, items: readonly MediaRecord[], frame: number, canvas: Size): EditorDocument {
  if (items.length === 0) return doc;
  let next: EditorDocument = doc;
  // The last item first, so each later placement pushes it down and the first ends on row 0.
  const made = items.map((item) => overlayForMedia(item, doc, canvas, frame));
  const firstId = nextId(doc.overlays);
  for (let i = made.length - 1; i >= 0; i--) next = placeAtPlayhead(next, made[i], "top");
  const ids = new Map(next.overlays.slice(doc.overlays.length).map((o, k) => [o, firstId + made.length - 1 - k]));
  const overlays = next.overlays.map((o) => (ids.has(o) ? { ...o, id: ids.get(o)! } : o));
  const end = Math.max(doc.durationInFrames, ...made.map((o) => frame + Number(o.durationInFrames)));
  return { ...next, overlays, durationInFrames: end, selectedOverlayId: firstId, selectedOverlayIds: [firstId] };
}
