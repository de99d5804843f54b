// The zoom planner: the zooms in start order, chains of adjacent zooms of one recording planned
// as one following zoom, focus tracks cached per zoom id (one per chain), the focus of a zoom at a
// frame, the relations between consecutive zooms and their entry states. Frames are composition
// frames; focus points 0..1 of the composition.
import type { Overlay } from "../document/savedState";
import type { PointerStore } from "../pointer/pointerStore";
import { primaryPointerStore } from "../pointer/pointerStore";
import { computeFocusTrack, readTrack, windowTarget, type FocusTrack, type PinnedRange, type PresetCluster, type TrackContext } from "./focusTrack";
import {
  activeAt, hasSourceArea, isMultiWindow, normalisedPointerAt, num, pointerStoreOf, recordingKey, recordingMsAt, recordingVideoOf,
  recordingVideosOf, sameRecording, windowVideosOf,
} from "../document/recordingVideos";
import { zoomEase } from "../composition/spring";

export interface FocusPoint {
  x: number;
  y: number;
  scale: number;
  lockToComputedCrop: boolean;
}

export interface EntryState {
  scale: number;
  focusX: number;
  focusY: number;
  lockToComputedCrop: boolean;
}

export interface PlannerInput {
  zooms: readonly Overlay[];
  /** The renderable overlays (their recording videos place the focus on the composition). */
  overlays: readonly Overlay[];
  width: number;
  height: number;
  fps: number;
  transitionStyle: "smooth" | "instant";
  primary?: PointerStore;
}

export interface ZoomPlanner {
  sorted: Overlay[];
  ADJACENT_THRESHOLD: number;
  INSTANT_CHAIN_GAP_FRAMES: number;
  getFocus(zoom: Overlay, frame: number, scale?: number): FocusPoint;
  getEasingFn(zoom: Overlay): (t: number) => number;
  getEntryState(index: number): EntryState;
  /** The scale of sorted zoom `index` at frame f (the hand-over from its predecessor where it applies). */
  scaleAt(index: number, f: number): number;
  isManualFocusZoom(zoom: Overlay): boolean;
  multiSourceVideoOverlays: Overlay[];
  transitionStyle: "smooth" | "instant";
  width: number;
  height: number;
}

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

export const adjacentThreshold = (fps: number): number => Math.round(fps * 1);
export const instantChainGapFrames = (fps: number): number => Math.max(2, Math.round(fps * 0.05));

/** scale(z) = max(1, zoomScale or 1). */
export const zoomScaleOf = (zoom: Overlay): number => Math.max(1, num(zoom.zoomScale, 1) || 1);
export const zoomEnd = (zoom: Overlay): number => zoom.from + zoom.durationInFrames;
export const easeInOf = (zoom: Overlay): number => Math.max(0, num(zoom.easeInFrames, 0));
export const easeOutOf = (zoom: Overlay): number => Math.max(0, num(zoom.easeOutFrames, 0));
export const follows = (zoom: Overlay): boolean => zoom.followMouse !== false;

const focusOverrideOf = (zoom: Overlay): { cx: number; cy: number } | null => {
  const f = zoom.focusOverride as { cx?: unknown; cy?: unknown } | undefined;
  return f && finite(f.cx) && finite(f.cy) ? { cx: f.cx, cy: f.cy } : null;
};
const hasCustom = (zoom: Overlay) => finite(zoom.customX) && finite(zoom.customY);

export function isManualFocusZoom(zoom: Overlay): boolean {
  return !follows(zoom) || zoom.manualFocusOverride === true || (focusOverrideOf(zoom) !== null && hasCustom(zoom));
}

/** Chainable: b starts no later than a's end, or b follows the pointer and the scales match. */
export function chainable(a: Overlay, b: Overlay): boolean {
  return b.from <= zoomEnd(a) || (!isManualFocusZoom(b) && Math.abs(zoomScaleOf(a) - zoomScaleOf(b)) <= 0.001);
}

/** Chained: chainable with a gap of at most a's ease-out plus b's ease-in. */
export function chained(a: Overlay, b: Overlay): boolean {
  return chainable(a, b) && b.from - zoomEnd(a) <= easeOutOf(a) + easeInOf(b);
}

function fixedFocus(zoom: Overlay): { cx: number; cy: number } | null {
  if (!follows(zoom)) return { cx: num(zoom.customX, 0.5), cy: num(zoom.customY, 0.5) };
  return focusOverrideOf(zoom);
}

function pinnedFocus(zoom: Overlay): { cx: number; cy: number } | null {
  if (!follows(zoom)) return fixedFocus(zoom);
  return zoom.manualFocusOverride === true || hasCustom(zoom) ? focusOverrideOf(zoom) : null;
}

export function buildZoomPlanner(input: PlannerInput): ZoomPlanner | null {
  const { width: w, height: h, fps, transitionStyle } = input;
  if (input.zooms.length === 0 || !(fps > 0)) return null;
  const primary = input.primary ?? primaryPointerStore;
  const sorted = input.zooms.map((z, i) => ({ z, i })).sort((a, b) => a.z.from - b.z.from || a.i - b.i).map(({ z }) => z);
  const videos = recordingVideosOf(input.overlays);
  const multi = isMultiWindow(videos);
  const windows = multi ? windowVideosOf(videos) : [];
  const ctx: TrackContext = { fps, width: w, height: h, transitionStyle, videos, windows, primary };
  const ADJACENT_THRESHOLD = adjacentThreshold(fps);
  const msOf = (frame: number) => (frame / fps) * 1000;

  // Chains of adjacent zooms of one recording.
  const chains: Overlay[][] = [];
  for (const z of sorted) {
    const chain = chains[chains.length - 1];
    const previous = chain?.[chain.length - 1];
    if (previous && z.from - zoomEnd(previous) <= ADJACENT_THRESHOLD && recordingKey(z) === recordingKey(previous)) chain.push(z);
    else chains.push([z]);
  }
  const planned = new Map<number, Overlay>(); // member id -> the zoom its track is computed for
  const trackKey = new Map<number, number>(); // member id -> cache key
  const pointerAtStart = (zoom: Overlay): { cx: number; cy: number } => {
    const V = recordingVideoOf(zoom, videos);
    const p = normalisedPointerAt(pointerStoreOf(V, primary), recordingMsAt(zoom.from, V ? sameRecording(V, videos) : videos, fps));
    return p ? { cx: p.x, cy: p.y } : { cx: num(zoom.customX, 0.5), cy: num(zoom.customY, 0.5) };
  };
  for (const chain of chains) {
    const first = chain[0];
    if (chain.length === 1) {
      const override = focusOverrideOf(first);
      planned.set(first.id, override ? { ...first, _presetClusters: [{ startPlaybackMs: msOf(first.from), cx: override.cx, cy: override.cy }] } : first);
      trackKey.set(first.id, first.id);
      continue;
    }
    const end = Math.max(...chain.map(zoomEnd));
    const pinnedRanges: PinnedRange[] = [];
    for (const m of chain) {
      const p = pinnedFocus(m);
      if (p) pinnedRanges.push({ startPlaybackMs: msOf(m.from), endPlaybackMs: msOf(zoomEnd(m)), cx: p.cx, cy: p.cy });
    }
    const fixed = chain.map(fixedFocus);
    let presets: PresetCluster[] | undefined;
    if (fixed.every((f) => f !== null) || pinnedRanges.length > 0) {
      presets = chain.map((m, k) => {
        const f = fixed[k] ?? (pinnedRanges.length > 0 ? pointerAtStart(m) : { cx: 0.5, cy: 0.5 });
        return { startPlaybackMs: msOf(m.from), cx: f.cx, cy: f.cy };
      });
    } else {
      chain.forEach((m, k) => {
        const f = fixed[k];
        if (f) pinnedRanges.push({ startPlaybackMs: msOf(m.from), endPlaybackMs: msOf(zoomEnd(m)), cx: f.cx, cy: f.cy });
      });
    }
    const zoom: Overlay = {
      ...first, followMouse: true, focusOverride: undefined, durationInFrames: end - first.from,
      _presetClusters: presets, _pinnedRanges: pinnedRanges.length > 0 ? pinnedRanges : undefined,
    };
    for (const m of chain) {
      planned.set(m.id, zoom);
      trackKey.set(m.id, first.id);
    }
  }
  const chainOf = new Map<number, number>();
  chains.forEach((c, k) => c.forEach((m) => chainOf.set(m.id, c.length > 1 ? k : -1)));

  const tracks = new Map<number, FocusTrack>();
  const trackOf = (zoom: Overlay): FocusTrack => {
    const key = trackKey.get(zoom.id) ?? zoom.id;
    let track = tracks.get(key);
    if (!track) {
      track = computeFocusTrack(planned.get(zoom.id) ?? zoom, ctx);
      tracks.set(key, track);
    }
    return track;
  };

  const getFocus = (zoom: Overlay, frame: number, s?: number): FocusPoint => {
    const scale = Math.max(1, num(s, zoomScaleOf(zoom)) || 1);
    const inChain = (chainOf.get(zoom.id) ?? -1) >= 0;
    if (!follows(zoom) && !inChain) return { x: num(zoom.customX, 0.5), y: num(zoom.customY, 0.5), scale, lockToComputedCrop: false };
    const track = trackOf(zoom);
    const p = readTrack(track, frame);
    if (track.compositionSpace) return { x: p.x, y: p.y, scale: p.scale ?? scale, lockToComputedCrop: true };
    const V = recordingVideoOf(zoom, videos);
    const own = V ? sameRecording(V, videos) : videos;
    const video = own.find((v) => activeAt(v, frame)) ?? videos.find((v) => activeAt(v, frame)) ?? null;
    if (!video) return { x: p.x, y: p.y, scale, lockToComputedCrop: false };
    if (hasSourceArea(video) && windows.length > 0) {
      const t = windowTarget(p.x, p.y, recordingMsAt(frame, own, fps), 0, scale, ctx);
      if (t) return { x: t.x, y: t.y, scale, lockToComputedCrop: false };
    }
    const left = num(video.left, 0);
    const top = num(video.top, 0);
    return {
      x: w > 0 ? (left + p.x * num(video.width, w)) / w : p.x, y: h > 0 ? (top + p.y * num(video.height, h)) / h : p.y,
      scale, lockToComputedCrop: false,
    };
  };

  const scaleAt = (index: number, f: number): number => {
    const b = sorted[index];
    const own = zoomScaleOf(b);
    const a = sorted[index - 1];
    if (!a) return own;
    const handed = scaleHandOver(a, b, f, transitionStyle);
    return handed ?? own;
  };

  const getEntryState = (index: number): EntryState => {
    const centre: EntryState = { scale: 1, focusX: 0.5, focusY: 0.5, lockToComputedCrop: false };
    const b = sorted[index];
    const a = sorted[index - 1];
    if (!a || !b) return centre;
    const g = b.from - zoomEnd(a);
    if (g > 0 && (isManualFocusZoom(b) || Math.abs(zoomScaleOf(a) - zoomScaleOf(b)) > 0.001)) return centre;
    if (g <= easeOutOf(a) + easeInOf(b)) {
      const last = zoomEnd(a) - 1;
      const s = scaleAt(index - 1, last);
      const f = getFocus(a, last, s);
      return { scale: s, focusX: f.x, focusY: f.y, lockToComputedCrop: f.lockToComputedCrop };
    }
    return centre;
  };

  return {
    sorted, ADJACENT_THRESHOLD, INSTANT_CHAIN_GAP_FRAMES: instantChainGapFrames(fps),
    getFocus, getEasingFn: () => zoomEase, getEntryState, isManualFocusZoom,
    scaleAt, multiSourceVideoOverlays: windows, transitionStyle, width: w, height: h,
  };
}

/**
 * The scale hand-over from a to b at frame f, or null where it does not apply: from a's scale to
 * b's by E over the gap and b's ease-in.
 */
export function scaleHandOver(a: Overlay, b: Overlay, f: number, style: "smooth" | "instant"): number | null {
  if (style === "instant" || !chainable(a, b)) return null;
  const g = b.from - zoomEnd(a);
  const e = easeInOf(b);
  const L = Math.max(0, g + e);
  if (g <= easeOutOf(a) + e && L > 0 && zoomEnd(a) <= f && f < b.from + e) {
    return zoomScaleOf(a) + (zoomScaleOf(b) - zoomScaleOf(a)) * zoomEase((f - zoomEnd(a)) / L);
  }
  return null;
}
