// The recording videos of a composition and what the camera and the pointer and key layers read
// of them: recording keys, the recording video of an overlay, its pointer and key stores, window
// areas, and composition frames mapped to milliseconds of the recording.
import type { Overlay } from "./savedState";
import { CAMERA_CONTENT } from "../firstTimeline";
import { recordingKey, stylesOf } from "../composition/compositionLayers";
import { KeyStore, PointerStore, primaryKeyStore, primaryPointerStore, type KeyRecord } from "../pointer/pointerStore";
import type { PointerSample } from "../pointer/pointerData";
import { mapThroughSegments, readSpeed, segmentLength, usableSegments, type ClipSegment } from "../timeline/segmentMapping";
import { isArea, windowArea, type Area } from "../composition/windowFocus";

export { recordingKey, windowArea, type Area };

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
export const num = (v: unknown, fallback: number): number => (finite(v) ? v : fallback);


export const isScreenReplacement = (o: Overlay): boolean => !!stylesOf(o)._screenReplacement;
export const hasSourceArea = (o: Overlay): boolean => isArea(stylesOf(o)._sourceArea);

/** A non-camera video that is no screen replacement. */
export const isScreenVideo = (o: Overlay): boolean => o.type === "video" && o.content !== CAMERA_CONTENT && !isScreenReplacement(o);

/**
 * Videos of a recording: screen videos that are not imported media, or have id 0, or carry a
 * `_sourceArea`. (Split pieces of the recording keep counting; added media files do not.)
 */
export const isRecordingVideo = (o: Overlay): boolean => isScreenVideo(o) && (o.isImportedMedia !== true || o.id === 0 || hasSourceArea(o));

export const recordingVideosOf = (overlays: readonly Overlay[]): Overlay[] => overlays.filter(isRecordingVideo);

/** Whether any recording video carries a `_sourceArea`. */
export const isMultiWindow = (videos: readonly Overlay[]): boolean => videos.some(hasSourceArea);

/** The window videos of a multi-window composition (recording videos with a `_sourceArea`). */
export const windowVideosOf = (videos: readonly Overlay[]): Overlay[] => videos.filter(hasSourceArea);

export const activeAt = (o: Overlay, frame: number): boolean => frame >= o.from && frame < o.from + o.durationInFrames;

const text = (v: unknown): string | null => (typeof v === "string" && v !== "" ? v : null);

/** The videos of the overlay's recording: same `_recordingId`, else `_linkGroup`, else bundle, else key. */
function videosOfRecording(o: Overlay, videos: readonly Overlay[]): Overlay[] {
  const id = text(o._recordingId);
  if (id) return videos.filter((v) => v._recordingId === id);
  const group = text(o._linkGroup);
  if (group) {
    const linked = videos.filter((v) => v._linkGroup === group);
    if (linked.length) return linked;
  }
  const bundle = text(o._importedFromBundlePath);
  if (bundle) return videos.filter((v) => v._importedFromBundlePath === bundle);
  const key = recordingKey(o);
  return videos.filter((v) => recordingKey(v) === key);
}

/** The recording video of any overlay, or null when the composition has none. */
export function recordingVideoOf(o: Overlay, videos: readonly Overlay[]): Overlay | null {
  if (isRecordingVideo(o) || (isScreenVideo(o) && text(o._recordingId))) return o;
  const own = videosOfRecording(o, videos);
  return own.find((v) => activeAt(v, o.from)) ?? own[0] ?? null;
}

/** Recording videos of the same recording as `o` (by recording key). */
export const sameRecording = (o: Overlay, videos: readonly Overlay[]): Overlay[] => {
  const key = recordingKey(o);
  return videos.filter((v) => recordingKey(v) === key);
};

// ---- stores built from `_recordingCursorData` ----

type Raw = Record<string, unknown>;
const list = (v: unknown): Raw[] => (Array.isArray(v) ? v.filter((e): e is Raw => !!e && typeof e === "object") : []);

/** A pointer sample in either the recorder's form (event_type, cursor_type) or the store's. */
export function readPointerSample(p: Raw): PointerSample {
  const type = text(p.eventType) ?? text(p.event_type) ?? "position";
  const cursor = text(p.cursorType) ?? text(p.cursor_type) ?? undefined;
  return { x: Number(p.x), y: Number(p.y), timestamp: Number(p.timestamp), eventType: type, cursorType: cursor };
}

export function readKeyRecord(e: Raw): KeyRecord {
  const code = e.keyCode ?? e.key_code;
  return {
    timestamp: Number(e.timestamp), eventType: text(e.eventType) ?? text(e.event_type) ?? undefined,
    keyCode: finite(code) ? code : undefined, keyChar: typeof e.keyChar === "string" ? e.keyChar : typeof e.key_char === "string" ? e.key_char : undefined,
    modifiers: e.modifiers,
  };
}

interface RecordingStores {
  pointer: PointerStore;
  /** Null when the data carries no key events. */
  keys: KeyStore | null;
}

const byRecord = new WeakMap<object, RecordingStores>();
// Copies of one record (each overlay of a parsed overlay list has its own) share their stores.
const byContent = new Map<string, RecordingStores>();
const MAX_CONTENT_ENTRIES = 16;

function contentKey(data: Raw): string {
  const positions = Array.isArray(data.positions) ? data.positions : [];
  const keys = Array.isArray(data.keyEvents) ? data.keyEvents : null;
  const pick = (a: unknown[], i: number) => JSON.stringify(a[Math.min(a.length - 1, Math.max(0, i))] ?? null);
  const probe = (a: unknown[]) => [a.length, pick(a, 0), pick(a, a.length >> 1), pick(a, a.length - 1)].join("|");
  return [probe(positions), keys ? probe(keys) : "no-keys", String(data.width), String(data.height)].join("#");
}

function storesOf(data: Raw): RecordingStores {
  const known = byRecord.get(data);
  if (known) return known;
  const key = contentKey(data);
  let stores = byContent.get(key);
  if (!stores) {
    const pointer = new PointerStore();
    pointer.loadCursorData(list(data.positions).map(readPointerSample), finite(data.width) ? data.width : null, finite(data.height) ? data.height : null);
    let keys: KeyStore | null = null;
    if (Array.isArray(data.keyEvents)) {
      keys = new KeyStore();
      keys.loadKeyData(list(data.keyEvents).map(readKeyRecord));
    }
    stores = { pointer, keys };
    if (byContent.size >= MAX_CONTENT_ENTRIES) byContent.delete(byContent.keys().next().value!);
    byContent.set(key, stores);
  }
  byRecord.set(data, stores);
  return stores;
}

const cursorData = (video: Overlay | null): Raw | null => {
  const data = video?._recordingCursorData;
  return data && typeof data === "object" && !Array.isArray(data) ? (data as Raw) : null;
};

/** The pointer store of a recording video: built from its `_recordingCursorData`, else the primary one. */
export function pointerStoreOf(video: Overlay | null, primary: PointerStore = primaryPointerStore): PointerStore {
  const data = cursorData(video);
  return data ? storesOf(data).pointer : primary;
}

/** The key store of a recording video: from the key events of its `_recordingCursorData`, else the primary one. */
export function keyStoreOf(video: Overlay | null, primary: KeyStore = primaryKeyStore): KeyStore {
  const data = cursorData(video);
  return (data && storesOf(data).keys) || primary;
}

/** The pointer at recording ms in 0..1 of the recording; null without samples or recording size. */
export function normalisedPointerAt(store: PointerStore, ms: number): { x: number; y: number } | null {
  if (!store.loaded || !store.recordingWidth || !store.recordingHeight || !Number.isFinite(ms)) return null;
  const p = store.getCursorAtMs(ms);
  return p && Number.isFinite(p.x) && Number.isFinite(p.y) ? { x: p.x, y: p.y } : null;
}

// ---- time ----

/** A video's source segments with its clip speed; one implicit segment without usable ones. */
export interface SourcePiece {
  video: Overlay;
  /** Composition frames [compStart, compEnd). */
  compStart: number;
  compEnd: number;
  /** Source frames [srcStart, srcEnd) at the composition rate, and source frames per composition frame. */
  srcStart: number;
  srcEnd: number;
  rate: number;
}

export function sourcePieces(video: Overlay, fps: number): SourcePiece[] {
  const speed = readSpeed(video.speed);
  const segments = usableSegments(video.segments);
  const end = video.from + video.durationInFrames;
  if (segments.length === 0) {
    const start = num(video.videoStartTime, 0) * fps;
    return [{ video, compStart: video.from, compEnd: end, srcStart: start, srcEnd: start + video.durationInFrames * speed, rate: speed }];
  }
  const out: SourcePiece[] = [];
  let at = video.from;
  for (const s of segments) {
    if (at >= end) break;
    const length = segmentLength(s, speed);
    out.push({ video, compStart: at, compEnd: Math.min(end, at + length), srcStart: s.startFrame, srcEnd: s.endFrame, rate: speed * s.speed });
    at += length;
  }
  return out;
}

/** Recording ms at offset `o` composition frames into a video (fractional offsets allowed). */
export function videoOffsetMs(video: Overlay, o: number, fps: number): number {
  const speed = readSpeed(video.speed);
  const segments = usableSegments(video.segments);
  if (segments.length === 0) return num(video.videoStartTime, 0) * 1000 + (Math.max(0, o) / fps) * speed * 1000;
  let start = 0;
  const at = Math.max(0, o);
  for (const s of segments) {
    const length = segmentLength(s, speed);
    if (at < start + length) {
      const frame = s.startFrame + Math.max(0, Math.min(s.endFrame - s.startFrame - 1, (at - start) * speed * s.speed));
      return (frame / fps) * 1000;
    }
    start += length;
  }
  const last = segments[segments.length - 1];
  return (Math.max(last.startFrame, last.endFrame - 1) / fps) * 1000;
}

/** The video covering composition frame f, else the nearest video boundary's video and offset. */
export function videoAt(f: number, videos: readonly Overlay[]): { video: Overlay; offset: number } | null {
  const covering = videos.find((v) => activeAt(v, f));
  if (covering) return { video: covering, offset: f - covering.from };
  let best: { video: Overlay; offset: number; distance: number } | null = null;
  for (const v of videos) {
    const toStart = Math.abs(f - v.from);
    if (!best || toStart < best.distance) best = { video: v, offset: 0, distance: toStart };
    const toEnd = Math.abs(f - (v.from + v.durationInFrames));
    if (toEnd < best.distance) best = { video: v, offset: Math.max(0, v.durationInFrames - 1), distance: toEnd };
  }
  return best && { video: best.video, offset: best.offset };
}

/** Composition frame f (fractional allowed) to ms of the recording over its videos. */
export function recordingMsAt(f: number, videos: readonly Overlay[], fps: number): number {
  const at = videoAt(f, videos);
  if (!at) return (f / fps) * 1000;
  return videoOffsetMs(at.video, at.offset, fps);
}

/** The recorded time offset of a video's pointer data, in ms. */
export const cursorTimeOffsetMs = (video: Overlay): number => num(stylesOf(video)._cursorTimeOffsetMs, 0);

/**
 * The pointer layer's recording time of a frame in a video: through the segments to a whole
 * source frame, else from videoStartTime; with the recording ms one composition frame covers.
 */
export function layerTimeAt(video: Overlay, frame: number, fps: number): { ms: number; frameMs: number } {
  const speed = readSpeed(video.speed);
  const o = frame - video.from;
  const position = mapThroughSegments(o, usableSegments(video.segments), speed);
  if (position) return { ms: (position.sourceFrame / fps) * 1000, frameMs: (1000 / fps) * speed * position.segment.speed };
  return { ms: num(video.videoStartTime, 0) * 1000 + (o / fps) * speed * 1000, frameMs: (1000 / fps) * speed };
}

export type { ClipSegment };
