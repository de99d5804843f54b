// The timeline transfer record carried between editor windows: building it from a selection in
// the source editor and checking an incoming one before anything of it is used.
import type { EditorDocument, Json, Overlay } from "../document/savedState";

export const TRANSFER_VERSION = 1;
export const NOTHING_TO_MOVE = "Select timeline items to drag.";
export const NOT_A_TRANSFER = "This is not a valid Framewell timeline selection.";
export const INVALID_TIMING = "The dragged selection has invalid timing.";

export interface TimelineTransfer {
  version: 1;
  id: string;
  sourceWindow: string;
  sourcePath: string;
  fps: number;
  dimensions: { width: number; height: number };
  overlays: Overlay[];
  /** 3D view segments {id, from, durationInFrames, …}. */
  scenes: Json[];
  cameraKeyframes: Json[];
  /** Pointer data per recording key, once each. */
  recordings: Record<string, Json>;
  anchorFrame: number;
  grabOffsetFrames: number;
  itemCount: number;
}

const isObject = (v: unknown): v is Json => typeof v === "object" && v !== null && !Array.isArray(v);
const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const positive = (v: unknown): v is number => finite(v) && v > 0;
const group = (o: Json) => (typeof o._linkGroup === "string" ? o._linkGroup : "");
const overlaps = (a: Overlay, b: Overlay) => a.from < b.from + b.durationInFrames && b.from < a.from + a.durationInFrames;

/** The key a recording's pointer data travels under. */
export function recordingKey(o: Overlay): string {
  return typeof o._recordingId === "string" && o._recordingId !== "" ? o._recordingId : `${group(o)}:${o.id}`;
}

/** Selected overlays plus the overlays of their link groups that overlap them; zooms of those recordings clipped to them. */
export function transferSelection(overlays: Overlay[], selectedIds: number[]): Overlay[] {
  const chosen = new Map<number, Overlay>();
  for (const o of overlays) if (selectedIds.includes(o.id)) chosen.set(o.id, o);
  for (const picked of [...chosen.values()]) {
    const g = group(picked);
    if (!g) continue;
    for (const o of overlays) if (o.type !== "zoom" && group(o) === g && overlaps(o, picked)) chosen.set(o.id, o);
  }
  const recordings = [...chosen.values()].filter((o) => o.type === "video" && typeof o._recordingId === "string" && o._recordingId);
  const out: Overlay[] = [];
  for (const o of overlays) {
    if (o.type === "zoom" && !chosen.has(o.id)) continue;
    if (o.type !== "zoom" && !chosen.has(o.id)) continue;
    if (o.type === "zoom" && typeof o._recordingId === "string" && o._recordingId) {
      const videos = recordings.filter((v) => v._recordingId === o._recordingId);
      if (videos.length) {
        const start = Math.max(o.from, Math.min(...videos.map((v) => v.from)));
        const end = Math.min(o.from + o.durationInFrames, Math.max(...videos.map((v) => v.from + v.durationInFrames)));
        if (end <= start) continue;
        out.push({ ...o, from: start, durationInFrames: end - start });
        continue;
      }
    }
    out.push(o);
  }
  return out;
}

export interface TransferSource {
  id: string;
  sourceWindow: string;
  sourcePath: string;
  dimensions: { width: number; height: number };
  selectedIds: number[];
  /** View segment ids selected on the 3D lane. */
  selectedSceneIds?: string[];
  /** The frame under the pointer where the drag began. */
  grabFrame: number;
}

/** The record for a drag out of `doc`, or the reason there is nothing to move. */
export function buildTransfer(doc: EditorDocument, source: TransferSource): { ok: true; transfer: TimelineTransfer } | { ok: false; error: string } {
  const picked = transferSelection(doc.overlays, source.selectedIds);
  const mock = isObject(doc.mockup3d) ? doc.mockup3d : {};
  const sceneIds = source.selectedSceneIds ?? [];
  const scenes = (Array.isArray(mock.viewSegments) ? mock.viewSegments : []).filter((s): s is Json => isObject(s) && sceneIds.includes(String(s.id)));
  if (!picked.length && !scenes.length) return { ok: false, error: NOTHING_TO_MOVE };
  const recordings: Record<string, Json> = {};
  const overlays = picked.map((o) => {
    if (!isObject(o._recordingCursorData)) return structuredClone(o);
    const { _recordingCursorData: data, ...rest } = o;
    const key = recordingKey(o);
    recordings[key] ??= structuredClone(data as Json);
    return { ...structuredClone(rest), _transferRecordingKey: key } as Overlay;
  });
  const starts = [...overlays.map((o) => o.from), ...scenes.map((s) => Number(s.from) || 0)];
  const anchorFrame = Math.min(...starts);
  const spans = scenes.map((s) => [Number(s.from) || 0, (Number(s.from) || 0) + (Number(s.durationInFrames) || 0)]);
  const keyframes = (Array.isArray(mock.cameraKeyframes) ? mock.cameraKeyframes : []).filter(
    (k): k is Json => isObject(k) && finite(k.frame) && spans.some(([a, b]) => (k.frame as number) >= a && (k.frame as number) < b),
  );
  return {
    ok: true,
    transfer: {
      version: TRANSFER_VERSION, id: source.id, sourceWindow: source.sourceWindow, sourcePath: source.sourcePath,
      fps: doc.compositionFps, dimensions: { ...source.dimensions }, overlays, scenes: structuredClone(scenes),
      cameraKeyframes: structuredClone(keyframes), recordings, anchorFrame,
      grabOffsetFrames: Math.max(0, Math.round(source.grabFrame - anchorFrame)), itemCount: overlays.length + scenes.length,
    },
  };
}

const EDITOR_LABEL = /^editor-[1-9][0-9]*$/;

/** Checks an incoming record; answers it typed, or the text the drop fails with. */
export function validateTransfer(value: unknown): { ok: true; transfer: TimelineTransfer } | { ok: false; error: string } {
  const bad = { ok: false as const, error: NOT_A_TRANSFER };
  if (!isObject(value) || value.version !== TRANSFER_VERSION) return bad;
  if (typeof value.id !== "string" || value.id === "") return bad;
  if (typeof value.sourceWindow !== "string" || !EDITOR_LABEL.test(value.sourceWindow)) return bad;
  if (typeof value.sourcePath !== "string" || value.sourcePath === "") return bad;
  if (!positive(value.fps) || !isObject(value.dimensions) || !positive(value.dimensions.width) || !positive(value.dimensions.height)) return bad;
  const { overlays, scenes, cameraKeyframes } = value;
  if (!Array.isArray(overlays) || !Array.isArray(scenes) || !Array.isArray(cameraKeyframes)) return bad;
  if (overlays.length + scenes.length === 0) return bad;
  if (!finite(value.anchorFrame) || !finite(value.grabOffsetFrames) || !isObject(value.recordings)) return bad;
  if (![...overlays, ...scenes].every(isObject) || !cameraKeyframes.every(isObject)) return bad;
  for (const item of [...overlays, ...scenes] as Json[]) {
    if (!finite(item.from) || !positive(item.durationInFrames)) return { ok: false, error: INVALID_TIMING };
  }
  return { ok: true, transfer: value as unknown as TimelineTransfer };
}
