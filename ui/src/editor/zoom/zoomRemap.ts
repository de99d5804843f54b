// Zooms follow the recording videos: when a video's timing changes, manual zooms are carried
// over through their source frames and the others are generated again.
import { compositionToSource, sourceToComposition, videoPieces } from "./autoZoom";
import { CAMERA_CONTENT } from "../firstTimeline";
import type { Json, Overlay } from "../document/savedState";
import { readSpeed } from "../timeline/segmentMapping";
import { toVideoMode } from "../timeline/timelineMode";

/** The timing of a recording video that zoom placement depends on. */
export interface VideoTiming {
  id: number;
  src: string;
  from: number;
  durationInFrames: number;
  speed: number;
  mediaStart: number;
  segments: unknown;
}

export const isRecordingVideo = (o: Overlay): boolean => o.type === "video" && o.content !== CAMERA_CONTENT && !o.isImportedMedia;

export function videoTimings(overlays: readonly Overlay[]): VideoTiming[] {
  return overlays.filter(isRecordingVideo).map((o) => ({
    id: o.id, src: String(o.src ?? ""), from: o.from, durationInFrames: o.durationInFrames, speed: readSpeed(o.speed),
    mediaStart: typeof o.videoStartTime === "number" ? o.videoStartTime : 0, segments: o.segments ?? null,
  }));
}

export const timingsEqual = (a: readonly VideoTiming[], b: readonly VideoTiming[]): boolean => JSON.stringify(a) === JSON.stringify(b);

const asVideo = (t: VideoTiming): Overlay => ({ id: t.id, type: "video", from: t.from, durationInFrames: t.durationInFrames, row: 0, speed: t.speed, segments: t.segments, src: t.src });

export const MOTION_KEYS = [
  "zoomScale", "followMouse", "snapToEdgesRatio", "hasInstantAnimation", "easeInFrames", "easeOutFrames",
  "cameraSmoothness", "cameraResponsiveness", "quantizationRadius",
] as const;

const keptByHand = (z: Overlay) => z.manual === true || z.manualFocusOverride === true;

/**
 * A manual zoom carried from the old videos to the new: its composition range to source frames and
 * back, keeping the longest piece; unchanged when the old videos do not cover it; null when its
 * source no longer shows.
 */
export function carryZoom(zoom: Overlay, before: readonly VideoTiming[], after: readonly VideoTiming[]): Overlay | null {
  const oldPieces = before.flatMap((t) => videoPieces(asVideo(t)).map((p) => ({ ...p, src: t.src })));
  const sources = compositionToSource(zoom.from, zoom.from + zoom.durationInFrames, oldPieces);
  if (sources.length === 0) return zoom;
  let best: { start: number; end: number } | null = null;
  for (const range of sources) {
    const src = (range.piece as (typeof oldPieces)[number]).src;
    const newPieces = after.filter((t) => t.src === src).flatMap((t) => videoPieces(asVideo(t)));
    for (const r of sourceToComposition(range.start, range.end, newPieces)) if (!best || r.end - r.start > best.end - best.start) best = r;
  }
  if (!best) return null;
  const from = Math.round(best.start);
  return { ...zoom, from, durationInFrames: Math.max(1, Math.round(best.end) - from) };
}

/**
 * The zooms after a timing change. `regenerate` makes fresh automatic zooms over the new videos
 * with the given motion values (those of the first discarded zoom); those overlapping a kept
 * zoom are dropped. Non-zoom overlays pass through.
 */
export function remapZooms(overlays: readonly Overlay[], before: readonly VideoTiming[], after: readonly VideoTiming[], regenerate: (motion: Json, maxId: number) => Overlay[]): Overlay[] {
  const zooms = overlays.filter((o) => o.type === "zoom");
  if (zooms.length === 0) return [...overlays];
  const others = overlays.filter((o) => o.type !== "zoom");
  const kept: Overlay[] = [];
  const discarded: Overlay[] = [];
  for (const z of zooms) {
    if (!keptByHand(z)) {
      discarded.push(z);
      continue;
    }
    const carried = carryZoom(z, before, after);
    if (carried) kept.push(carried);
  }
  const result = [...others, ...kept];
  if (discarded.length === 0) return result;
  const motion: Json = {};
  for (const key of MOTION_KEYS) if (key in discarded[0]) motion[key] = discarded[0][key];
  const maxId = Math.max(-1, ...result.map((o) => o.id));
  const fresh = regenerate(motion, maxId).filter((z) => !kept.some((k) => z.from < k.from + k.durationInFrames && k.from < z.from + z.durationInFrames));
  return [...result, ...fresh];
}

/**
 * The document after an edit with its zooms following the recording videos, when their timing
 * changed since `before` (null: nothing to compare with, as after loading or undo).
 */
export function followVideos<D extends { overlays: Overlay[] }>(doc: D, before: readonly VideoTiming[] | null, regenerate: (doc: D, motion: Json, maxId: number) => Overlay[]): D {
  if (!before || !doc.overlays.some((o) => o.type === "zoom")) return doc;
  const after = videoTimings(doc.overlays);
  if (timingsEqual(before, after)) return doc;
  return { ...doc, overlays: remapZooms(doc.overlays, before, after, (motion, maxId) => regenerate(doc, motion, maxId)) };
}

type ModeDocument = Parameters<typeof toVideoMode>[0];

/** The recording videos' timing in video mode; in image mode the timing that switching back restores. */
export function videoModeTimings(doc: ModeDocument): VideoTiming[] {
  return videoTimings((doc.timelineMode === "image" ? toVideoMode(doc) : doc).overlays);
}

/**
 * One edit of the document with its zooms following the videos' video-mode timing since `before`;
 * image mode parks timings and leaves zooms alone. Answers the document and the timings that the
 * next edit compares with.
 */
export function followEdit<D extends ModeDocument>(edited: D, before: readonly VideoTiming[] | null, regenerate: (doc: D, motion: Json, maxId: number) => Overlay[], asIs = false): { doc: D; timings: VideoTiming[] } {
  const doc = asIs || edited.timelineMode === "image" ? edited : followVideos(edited, before, regenerate);
  return { doc, timings: videoModeTimings(doc) };
}
