// The mask editor's draft and its edits, as pure functions. A draft holds the keyframes as the
// stored mask had them (possibly invalid: "Apply mask" validates), so every edit here copes with
// unsorted keys and keys of different vertex counts.
import { MAX_MASK_VERTICES, MIN_MASK_VERTICES, type MaskKeyframe, type MaskPoint, type MediaMask } from "./mediaMask";

export type MaskInterpolation = MediaMask["interpolation"];

export interface MaskDraft {
  enabled: boolean;
  interpolation: MaskInterpolation;
  keyframes: MaskKeyframe[];
}

const clamp01 = (v: number) => Math.max(0, Math.min(1, v));

/** The whole source frame as a four-corner mask, top left first, clockwise. */
export function rectanglePoints(): MaskPoint[] {
  return [{ x: 0, y: 0 }, { x: 1, y: 0 }, { x: 1, y: 1 }, { x: 0, y: 1 }];
}

/** A new draft: one key at `sourceFrame` holding the whole source frame. */
export function rectangleDraft(sourceFrame: number, base?: Pick<MaskDraft, "enabled" | "interpolation">): MaskDraft {
  return { enabled: base?.enabled ?? true, interpolation: base?.interpolation ?? "linear", keyframes: [{ sourceFrame, points: rectanglePoints() }] };
}

/**
 * The draft of a stored mask, its keys kept as stored (values read as numbers, NaN where they are
 * not); a missing or unreadable mask gives the rectangle at `sourceFrame`.
 */
export function draftOf(stored: unknown, sourceFrame: number): MaskDraft {
  if (!stored || typeof stored !== "object") return rectangleDraft(sourceFrame);
  const r = stored as Record<string, unknown>;
  if (!Array.isArray(r.keyframes) || r.keyframes.length === 0) return rectangleDraft(sourceFrame, { enabled: r.enabled !== false, interpolation: r.interpolation === "hold" ? "hold" : "linear" });
  const keyframes = r.keyframes.map((k) => {
    const key = (k && typeof k === "object" ? k : {}) as Record<string, unknown>;
    const points = Array.isArray(key.points) ? key.points : [];
    return {
      sourceFrame: Number(key.sourceFrame),
      points: points.map((p) => ({ x: Number((p as Record<string, unknown> | null)?.x), y: Number((p as Record<string, unknown> | null)?.y) })),
    };
  });
  return { enabled: r.enabled !== false, interpolation: r.interpolation === "hold" ? "hold" : "linear", keyframes };
}

/** The mask record a draft stands for (to be validated before it is stored). */
export function maskOfDraft(draft: MaskDraft): Record<string, unknown> {
  return { version: 1, kind: "polygon", coordinateSpace: "source-normalized", enabled: draft.enabled, interpolation: draft.interpolation, keyframes: draft.keyframes };
}

const byFrame = (keys: MaskKeyframe[]) => [...keys].sort((a, b) => a.sourceFrame - b.sourceFrame);

/**
 * The polygon at `sourceFrame`: the first key's before it, the last key's after it; between keys
 * the earlier one's when held or when the two differ in vertex count, else each vertex linearly.
 */
export function draftPolygonAt(draft: MaskDraft, sourceFrame: number): MaskPoint[] {
  const keys = byFrame(draft.keyframes);
  if (keys.length === 0) return rectanglePoints();
  if (!(sourceFrame > keys[0].sourceFrame)) return keys[0].points;
  const last = keys[keys.length - 1];
  if (sourceFrame >= last.sourceFrame) return last.points;
  const next = keys.findIndex((k) => k.sourceFrame >= sourceFrame);
  const a = keys[next - 1];
  const b = keys[next];
  if (b.sourceFrame === sourceFrame) return b.points;
  if (draft.interpolation === "hold" || a.points.length !== b.points.length) return a.points;
  const t = (sourceFrame - a.sourceFrame) / (b.sourceFrame - a.sourceFrame);
  return a.points.map((p, i) => ({ x: p.x + (b.points[i].x - p.x) * t, y: p.y + (b.points[i].y - p.y) * t }));
}

/** The draft with the polygon `points` keyed at `sourceFrame` (the key there replaced, else added in frame order). */
export function withKeyAt(draft: MaskDraft, sourceFrame: number, points: MaskPoint[]): MaskDraft {
  const at = draft.keyframes.findIndex((k) => k.sourceFrame === sourceFrame);
  if (at >= 0) return { ...draft, keyframes: draft.keyframes.map((k, i) => (i === at ? { sourceFrame, points } : k)) };
  const after = draft.keyframes.findIndex((k) => k.sourceFrame > sourceFrame);
  const keyframes = [...draft.keyframes];
  keyframes.splice(after < 0 ? keyframes.length : after, 0, { sourceFrame, points });
  return { ...draft, keyframes };
}

/** Vertex `index` moved to (x, y), clamped to the source frame; keyed at `sourceFrame` (a motion key when new). */
export function moveVertex(draft: MaskDraft, sourceFrame: number, index: number, x: number, y: number): MaskDraft {
  const points = draftPolygonAt(draft, sourceFrame);
  if (index < 0 || index >= points.length) return draft;
  return withKeyAt(draft, sourceFrame, points.map((p, i) => (i === index ? { x: clamp01(x), y: clamp01(y) } : p)));
}

/** An arrow-key nudge: one source pixel per press, ten with Shift. */
export function nudgeVertex(
  draft: MaskDraft, sourceFrame: number, index: number, key: string, shift: boolean, source: { width: number; height: number },
): MaskDraft | null {
  const steps: Record<string, [number, number]> = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
  const step = steps[key];
  const points = draftPolygonAt(draft, sourceFrame);
  if (!step || index < 0 || index >= points.length) return null;
  const pixels = shift ? 10 : 1;
  const p = points[index];
  return moveVertex(draft, sourceFrame, index, p.x + (step[0] * pixels) / Math.max(1, source.width), p.y + (step[1] * pixels) / Math.max(1, source.height));
}

/**
 * A vertex inserted midway on edge `edge` (from vertex `edge` to the next) of every key with as
 * many vertices as the polygon at `sourceFrame`; null when the polygon already has the most.
 */
export function insertVertex(draft: MaskDraft, sourceFrame: number, edge: number): MaskDraft | null {
  const count = draftPolygonAt(draft, sourceFrame).length;
  if (count >= MAX_MASK_VERTICES || edge < 0 || edge >= count) return null;
  const split = (points: MaskPoint[]) => {
    const a = points[edge];
    const b = points[(edge + 1) % points.length];
    const out = [...points];
    out.splice(edge + 1, 0, { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 });
    return out;
  };
  return { ...draft, keyframes: draft.keyframes.map((k) => (k.points.length === count ? { ...k, points: split(k.points) } : k)) };
}

/** Vertex `index` removed from every key with as many vertices as the polygon at `sourceFrame`; null below four. */
export function removeVertex(draft: MaskDraft, sourceFrame: number, index: number): MaskDraft | null {
  const count = draftPolygonAt(draft, sourceFrame).length;
  if (count <= MIN_MASK_VERTICES || index < 0 || index >= count) return null;
  return { ...draft, keyframes: draft.keyframes.map((k) => (k.points.length === count ? { ...k, points: k.points.filter((_, i) => i !== index) } : k)) };
}

/** The source frames of the motion keys, ascending. */
export function keyFrames(draft: MaskDraft): number[] {
  return byFrame(draft.keyframes).map((k) => k.sourceFrame);
}
