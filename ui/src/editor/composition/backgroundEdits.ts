// The Background panel's edits as pure functions of the document: which settings it edits, padding
// with the re-layout it causes, radius, shadow and wallpaper, window gap and per-window radius, and
// the selected clip's speed with its linked clips.
import { stylesOf, num } from "./compositionLayers";
import { isCamera, isMediaClip } from "./canvasLayout";
import { fitMedia, type Size } from "../firstTimeline";
import { ownSettings, type FrameSettings } from "./frameSettings";
import type { EditorDocument, Json, Overlay } from "../document/savedState";
import { segmentLength, usableSegments } from "../timeline/segmentMapping";
import { linkedPartners } from "../timeline/timelineOps";

export type EditTarget = { kind: "clip"; id: number } | { kind: "section" } | { kind: "project" };

export const TARGET_LABELS: Record<EditTarget["kind"], string> = {
  clip: "Selected clip", section: "Selected 3D section", project: "Project defaults",
};

export const RADIUS_RANGE = { min: -60, max: 60 };
export const WINDOW_GAP_RANGE = { min: 0, max: 200 };
export const SPEED_RANGE = { min: 0.1, max: 8 };
export const SPEED_PRESETS = [0.5, 1, 1.5, 2, 3] as const;

const clamp = (v: number, min: number, max: number) => Math.min(max, Math.max(min, v));

/** The padding slider runs from -P to P. */
export function paddingLimit(canvas: Size): number {
  return Math.max(0, Math.floor((Math.min(canvas.width, canvas.height) - 100) / 2));
}

/** What the panel edits: the selected media clip, the selected 3D section, else the project. */
export function editTarget(doc: EditorDocument, sectionSelected = false): EditTarget {
  const selected = doc.overlays.find((o) => o.id === doc.selectedOverlayId);
  if (selected && isMediaClip(selected)) return { kind: "clip", id: selected.id };
  return sectionSelected ? { kind: "section" } : { kind: "project" };
}

export function projectSettings(doc: EditorDocument): FrameSettings {
  return {
    backgroundImage: doc.backgroundImage, backgroundColor: doc.backgroundColor, canvasPadding: doc.canvasPadding,
    mediaBorderRadius: doc.mediaBorderRadius, mediaShadow: doc.mediaShadow,
  };
}

/** The values the panel shows for a target (a clip's own over the project's). */
export function shownSettings(doc: EditorDocument, target: EditTarget): FrameSettings {
  const clip = target.kind === "clip" ? doc.overlays.find((o) => o.id === target.id) ?? null : null;
  return { ...projectSettings(doc), ...ownSettings(clip) };
}

const withStyles = (o: Overlay, patch: Json): Overlay => ({ ...o, styles: { ...stylesOf(o), ...patch } });

function mergeOwn(o: Overlay, patch: Partial<FrameSettings>): Overlay {
  const own = o.backgroundSettings && typeof o.backgroundSettings === "object" ? (o.backgroundSettings as Json) : {};
  return { ...o, backgroundSettings: { ...own, ...patch } };
}

/** The recording's screen clips: videos that are neither cameras nor imported media. */
export function screenClips(overlays: readonly Overlay[]): Overlay[] {
  return overlays.filter((o) => o.type === "video" && !isCamera(o) && o.isImportedMedia !== true);
}

/** Clips fitted together (their common box keeps its aspect) into the canvas less the padding. */
export function fitClips(clips: readonly Overlay[], canvas: Size, padding: number): Map<number, Partial<Overlay>> {
  const out = new Map<number, Partial<Overlay>>();
  if (clips.length === 0) return out;
  const x0 = Math.min(...clips.map((o) => num(o.left, 0)));
  const y0 = Math.min(...clips.map((o) => num(o.top, 0)));
  const x1 = Math.max(...clips.map((o) => num(o.left, 0) + num(o.width, 0)));
  const y1 = Math.max(...clips.map((o) => num(o.top, 0) + num(o.height, 0)));
  if (!(x1 > x0 && y1 > y0)) return out;
  const box = fitMedia({ width: x1 - x0, height: y1 - y0 }, canvas, padding);
  const s = box.width / (x1 - x0);
  for (const o of clips) {
    out.set(o.id, { left: box.left + (num(o.left, 0) - x0) * s, top: box.top + (num(o.top, 0) - y0) * s, width: num(o.width, 0) * s, height: num(o.height, 0) * s });
  }
  return out;
}

const patchAll = (overlays: Overlay[], patches: Map<number, Partial<Overlay>>) =>
  overlays.map((o) => (patches.has(o.id) ? ({ ...o, ...patches.get(o.id) } as Overlay) : o));

/** Padding of the project (re-laying the screen clips that have none of their own) or of one clip. */
export function setPadding(doc: EditorDocument, target: EditTarget, canvas: Size, value: number): EditorDocument {
  const limit = paddingLimit(canvas);
  const padding = clamp(Math.round(value), -limit, limit);
  if (target.kind === "clip") {
    const clip = doc.overlays.find((o) => o.id === target.id);
    if (!clip) return doc;
    const overlays = patchAll(doc.overlays, fitClips([clip], canvas, padding));
    return { ...doc, overlays: overlays.map((o) => (o.id === clip.id ? mergeOwn(o, { canvasPadding: padding }) : o)) };
  }
  const followers = screenClips(doc.overlays).filter((o) => ownSettings(o).canvasPadding === undefined);
  return { ...doc, canvasPadding: padding, overlays: patchAll(doc.overlays, fitClips(followers, canvas, padding)) };
}

const radiusStyles = (px: number): Json => ({ borderRadius: `${px}px`, _autoDetectedBorderRadius: undefined, _detectedSourceBorderRadius: undefined });

function dropUndefined(o: Overlay): Overlay {
  const styles = stylesOf(o);
  for (const key of Object.keys(styles)) if (styles[key] === undefined) delete styles[key];
  return o;
}

/**
 * Every media clip without its own value (and without a radius found by the automatic crop) takes
 * the project radius in pixels and the project shadow.
 */
export function propagateMediaStyle(overlays: Overlay[], radius: number, shadow: string): Overlay[] {
  return overlays.map((o) => {
    if (!isMediaClip(o)) return o;
    const own = ownSettings(o);
    const styles = stylesOf(o);
    const patch: Json = { boxShadow: own.mediaShadow ?? shadow };
    if (styles._autoDetectedBorderRadius !== true) patch.borderRadius = `${own.mediaBorderRadius ?? radius}px`;
    return withStyles(o, patch);
  });
}

export function setRadius(doc: EditorDocument, target: EditTarget, value: number): EditorDocument {
  const px = clamp(Math.round(value), RADIUS_RANGE.min, RADIUS_RANGE.max);
  if (target.kind === "clip") {
    return { ...doc, overlays: doc.overlays.map((o) => (o.id === target.id ? dropUndefined(mergeOwn(withStyles(o, radiusStyles(px)), { mediaBorderRadius: px })) : o)) };
  }
  return { ...doc, mediaBorderRadius: px, overlays: propagateMediaStyle(doc.overlays, px, doc.mediaShadow) };
}

export function setShadow(doc: EditorDocument, target: EditTarget, shadow: string): EditorDocument {
  if (target.kind === "clip") {
    return { ...doc, overlays: doc.overlays.map((o) => (o.id === target.id ? mergeOwn(withStyles(o, { boxShadow: shadow }), { mediaShadow: shadow }) : o)) };
  }
  return { ...doc, mediaShadow: shadow, overlays: propagateMediaStyle(doc.overlays, doc.mediaBorderRadius, shadow) };
}

export function setBackgroundImage(doc: EditorDocument, target: EditTarget, value: string): EditorDocument {
  if (target.kind === "clip") return { ...doc, overlays: doc.overlays.map((o) => (o.id === target.id ? mergeOwn(o, { backgroundImage: value }) : o)) };
  return { ...doc, backgroundImage: value };
}

/** The clips of a layout of several windows (screen clips with a source area), in overlay order. */
export function windowClips(overlays: readonly Overlay[]): Overlay[] {
  const windows = screenClips(overlays).filter((o) => stylesOf(o)._sourceArea);
  return windows.length > 1 ? windows : [];
}

export function windowGap(overlays: readonly Overlay[]): number {
  const first = windowClips(overlays)[0];
  return first ? num(stylesOf(first)._windowGap, 0) : 0;
}

/**
 * Moves every window, and every clip on its row, away from the windows' common centre by half the
 * change of gap, along the line from that centre to the window's own centre.
 */
export function setWindowGap(doc: EditorDocument, value: number): EditorDocument {
  const windows = windowClips(doc.overlays);
  if (windows.length === 0) return doc;
  const gap = clamp(Math.round(value), WINDOW_GAP_RANGE.min, WINDOW_GAP_RANGE.max);
  const change = gap - windowGap(doc.overlays);
  const centre = (o: Overlay) => ({ x: num(o.left, 0) + num(o.width, 0) / 2, y: num(o.top, 0) + num(o.height, 0) / 2 });
  const cx = windows.reduce((s, o) => s + centre(o).x, 0) / windows.length;
  const cy = windows.reduce((s, o) => s + centre(o).y, 0) / windows.length;
  const shift = new Map<number, { dx: number; dy: number }>();
  for (const w of windows) {
    const c = centre(w);
    const length = Math.hypot(c.x - cx, c.y - cy);
    if (length < 1e-9) continue;
    shift.set(w.row, { dx: ((c.x - cx) / length) * (change / 2), dy: ((c.y - cy) / length) * (change / 2) });
  }
  const firstId = windows[0].id;
  const overlays = doc.overlays.map((o) => {
    const move = o.type !== "zoom" && o.type !== "sound" ? shift.get(o.row) : undefined;
    const moved = move ? { ...o, left: num(o.left, 0) + move.dx, top: num(o.top, 0) + move.dy } : o;
    return o.id === firstId ? withStyles(moved, { _windowGap: gap }) : moved;
  });
  return { ...doc, overlays };
}

/** A window's own radius, applied to every clip on that window's row. */
export function setWindowRadius(doc: EditorDocument, windowId: number, value: number): EditorDocument {
  const window = doc.overlays.find((o) => o.id === windowId);
  if (!window) return doc;
  const px = clamp(Math.round(value), RADIUS_RANGE.min, RADIUS_RANGE.max);
  return {
    ...doc,
    overlays: doc.overlays.map((o) => (o.row === window.row && (o.type === "video" || o.type === "image") ? dropUndefined(withStyles(o, radiusStyles(px))) : o)),
  };
}

/** A clip's length at a speed: a video's from its segments, another's scaled from its old speed. */
export function lengthAtSpeed(o: Overlay, speed: number): number {
  const segments = o.type === "video" ? usableSegments(o.segments) : [];
  if (segments.length > 0) return segments.reduce((sum, s) => sum + segmentLength(s, speed), 0);
  const old = num(o.speed, 1) > 0 ? num(o.speed, 1) : 1;
  return Math.max(1, Math.round((o.durationInFrames * old) / speed));
}

const overlapping = (a: Overlay, b: Overlay) => a.from < b.from + b.durationInFrames && b.from < a.from + a.durationInFrames;

/**
 * The clip's speed (clamped to 0.1..8) and its new length; with linking on, its overlapping linked
 * clips take the same speed and later clips of the same link groups move by the change in length.
 */
export function setClipSpeed(doc: EditorDocument, id: number, value: number): EditorDocument {
  const clip = doc.overlays.find((o) => o.id === id);
  if (!clip || !Number.isFinite(value)) return doc;
  const speed = clamp(value, SPEED_RANGE.min, SPEED_RANGE.max);
  const changed = new Set([id]);
  if (doc.linkingEnabled) for (const p of linkedPartners(doc.overlays, id)) if (overlapping(p, clip) && p.type !== "zoom") changed.add(p.id);
  const groups = new Set(doc.overlays.filter((o) => changed.has(o.id) && typeof o._linkGroup === "string").map((o) => o._linkGroup as string));
  const oldEnd = clip.from + clip.durationInFrames;
  const newLength = lengthAtSpeed(clip, speed);
  const delta = newLength - clip.durationInFrames;
  return {
    ...doc,
    overlays: doc.overlays.map((o) => {
      if (changed.has(o.id)) return { ...o, speed, durationInFrames: o.id === id ? newLength : lengthAtSpeed(o, speed) };
      if (doc.linkingEnabled && delta !== 0 && groups.has(o._linkGroup as string) && o.from >= oldEnd) return { ...o, from: Math.max(0, o.from + delta) };
      return o;
    }),
  };
}
