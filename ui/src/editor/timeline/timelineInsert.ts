// Inserting items from another editor or project into a document: rescaled to this editor's rate
// and size, new ids, renamed link groups, new rows at the drop row, zooms on their lane and 3D
// view segments on free lane space. Pure: the caller copies media first and commits the result as
// one undo step.
import type { EditorDocument, Json, Overlay } from "../document/savedState";
import type { EditResult } from "./timelineOps";
import { toVideoMode } from "./timelineMode";

export const SCENES_NEED_SPACE = "Drop the 3D scene segments in an empty part of the 3D timeline.";

export interface Size {
  width: number;
  height: number;
}

export interface InsertInput {
  overlays: Overlay[];
  scenes?: Json[];
  cameraKeyframes?: Json[];
  /** Pointer data by `_transferRecordingKey`. */
  recordings?: Record<string, Json>;
  fromFps: number;
  fromSize: Size;
  toSize: Size;
  /** The source frame that lands on `atFrame`. */
  anchorFrame: number;
  atFrame: number;
  /** The row the first new row takes; null appends the rows after the last one. */
  atRow: number | null;
  /** Names groups "transfer-<tag>-<n>" and rows "transfer-row-<tag>-<n>". */
  tag: string;
}

/** The frame under a drop point on the timeline. */
export function dropFrame(x: number, left: number, width: number, durationSeconds: number, fps: number): number {
  if (!(width > 0) || !Number.isFinite(x)) return 0;
  return Math.max(0, Math.round(((x - left) / width) * durationSeconds * fps));
}

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const isObject = (v: unknown): v is Json => typeof v === "object" && v !== null && !Array.isArray(v);

const FRAME_KEYS = ["easeInFrames", "easeOutFrames"] as const;
const X_KEYS = ["left", "width"] as const;
const Y_KEYS = ["top", "height"] as const;

/** One overlay at another rate and size; its timing relative to the source anchor is kept. */
export function rescaleOverlay(o: Overlay, rate: number, sx: number, sy: number): Overlay {
  const next: Overlay = { ...o, from: Math.round(o.from * rate), durationInFrames: Math.max(1, Math.round(o.durationInFrames * rate)) };
  for (const key of FRAME_KEYS) if (finite(o[key])) next[key] = Math.round((o[key] as number) * rate);
  for (const key of X_KEYS) if (finite(o[key])) next[key] = (o[key] as number) * sx;
  for (const key of Y_KEYS) if (finite(o[key])) next[key] = (o[key] as number) * sy;
  if (Array.isArray(o.segments)) {
    next.segments = o.segments.map((s) =>
      isObject(s) && finite(s.startFrame) && finite(s.endFrame) ? { ...s, startFrame: Math.round(s.startFrame * rate), endFrame: Math.round(s.endFrame * rate) } : s,
    );
  }
  return next;
}

const rowCount = (doc: EditorDocument) => Math.max(doc.timelineRows.length, ...doc.overlays.filter((o) => o.type !== "zoom" && o.row >= 0).map((o) => o.row + 1), 0);

/** The document with the items added and selected, or the reason it cannot take them. */
export function insertItems(doc: EditorDocument, input: InsertInput): EditResult<EditorDocument> {
  const fps = doc.compositionFps;
  const rate = fps / input.fromFps;
  const sx = input.toSize.width / input.fromSize.width;
  const sy = input.toSize.height / input.fromSize.height;
  const shift = (frame: number) => Math.round((frame - input.anchorFrame) * rate) + input.atFrame;

  // 3D view segments first: they may refuse the whole drop.
  const mock = isObject(doc.mockup3d) ? doc.mockup3d : {};
  const lane = (Array.isArray(mock.viewSegments) ? mock.viewSegments : []).filter(isObject);
  const taken = new Set(lane.map((s) => String(s.id)));
  const scenes: Json[] = [];
  for (const [i, s] of (input.scenes ?? []).entries()) {
    const from = Math.max(0, shift(Number(s.from)));
    const length = Math.max(1, Math.round(Number(s.durationInFrames) * rate));
    const clash = [...lane, ...scenes].some((o) => from < Number(o.from) + Number(o.durationInFrames) && Number(o.from) < from + length);
    if (clash) return { ok: false, error: SCENES_NEED_SPACE };
    let id = `transfer-scene-${input.tag}-${i + 1}`;
    while (taken.has(id)) id += "-1";
    taken.add(id);
    scenes.push({ ...s, id, from, durationInFrames: length });
  }
  const keyframes = (input.cameraKeyframes ?? []).filter(isObject).map((k) => ({ ...k, frame: Math.max(0, shift(Number(k.frame) || 0)) }));

  // Rows: each source row becomes one new row, in order, at the drop row.
  const existingRows = rowCount(doc);
  const at = input.atRow === null ? existingRows : Math.max(0, Math.min(existingRows, input.atRow));
  const sourceRows = [...new Set(input.overlays.filter((o) => o.type !== "zoom" && o.row >= 0).map((o) => o.row))].sort((a, b) => a - b);
  const newRow = new Map(sourceRows.map((r, k) => [r, at + k]));
  const added = sourceRows.length;

  const groups = new Map<string, string>();
  const groupOf = (g: string) => {
    if (!groups.has(g)) groups.set(g, `transfer-${input.tag}-${groups.size + 1}`);
    return groups.get(g)!;
  };
  let id = doc.overlays.length ? Math.max(...doc.overlays.map((o) => o.id)) + 1 : 0;
  const fresh: Overlay[] = [];
  for (const source of input.overlays) {
    const scaled = rescaleOverlay(source, rate, sx, sy);
    const o: Overlay = { ...scaled, id: id++, from: Math.max(0, shift(source.from)), isDragging: false };
    o.row = o.type === "zoom" ? -1 : newRow.get(source.row) ?? at;
    if (typeof source._linkGroup === "string" && source._linkGroup) o._linkGroup = groupOf(source._linkGroup);
    const key = source._transferRecordingKey;
    if (typeof key === "string") {
      delete o._transferRecordingKey;
      const data = input.recordings?.[key];
      if (isObject(data)) o._recordingCursorData = structuredClone(data);
    }
    fresh.push(o);
  }

  const moved = doc.overlays.map((o) => (o.type !== "zoom" && o.row >= at && added ? { ...o, row: o.row + added } : o));
  const rows = [...doc.timelineRows];
  while (rows.length < existingRows) rows.push({ id: `track-${rows.length}`, name: `Track ${rows.length + 1}` });
  const inserted = sourceRows.map((_, k) => ({ id: `transfer-row-${input.tag}-${k + 1}`, name: `Track ${at + k + 1}` }));
  rows.splice(at, 0, ...inserted);

  let next: EditorDocument = {
    ...doc,
    overlays: [...moved, ...fresh],
    timelineRows: added ? rows : doc.timelineRows,
    selectedOverlayIds: fresh.map((o) => o.id),
    selectedOverlayId: fresh.length ? fresh[fresh.length - 1].id : null,
  };
  if (scenes.length || keyframes.length) {
    const oldKeys = (Array.isArray(mock.cameraKeyframes) ? mock.cameraKeyframes : []).filter(isObject);
    next.mockup3d = {
      ...mock,
      viewSegments: [...lane, ...scenes],
      cameraKeyframes: [...oldKeys, ...keyframes].sort((a, b) => Number(a.frame) - Number(b.frame)),
    };
  }
  if (next.timelineMode === "image" && fresh.some((o) => o.type === "video")) next = toVideoMode(next);
  return { ok: true, state: next };
}
