// The focus track of a following zoom (or of a chain of zooms): clicks inside it grouped into
// clusters, pinned ranges, anticipation, the edge mapping, and one spring-smoothed sample per
// frame. Playback times in ms of the composition; positions 0..1 of the recording, or of the
// composition for multi-window tracks (which also carry a scale per sample).
import type { Overlay } from "../document/savedState";
import type { PointerStore } from "../pointer/pointerStore";
import type { PointerSample } from "../pointer/pointerData";
import {
  normalisedPointerAt, num, pointerStoreOf, recordingMsAt, recordingVideoOf, sameRecording, sourcePieces, windowArea, type Area,
} from "../document/recordingVideos";
import { firstAtOrAfter } from "./autoZoom";
import { SpringFrameEmulator } from "../composition/springFrameEmulator";
import { contains, squaredDistance } from "../composition/windowFocus";
import { ZOOM_SPRING } from "../composition/spring";

export const CLICK_SPACING_MS = 100;
export const MIN_CLUSTER_MS = 500;
export const LEAD_MS = 500;
export const INSTANT_LEAD_MS = 250;
export const SPRING_INFLUENCE_MS = 800;
export const LOOK_AHEAD_STEP_MS = 66;
export const LOOK_AHEAD_MS = 3000;

export interface FocusTrack {
  startFrame: number;
  stepFrames: 1;
  xs: Float64Array;
  ys: Float64Array;
  /** Multi-window tracks: per-sample scales, and positions in composition space. */
  scales?: Float64Array;
  compositionSpace?: true;
}

export interface PresetCluster {
  startPlaybackMs: number;
  cx: number;
  cy: number;
}

export interface PinnedRange {
  startPlaybackMs: number;
  endPlaybackMs: number;
  cx: number;
  cy: number;
}

export interface TrackContext {
  fps: number;
  width: number;
  height: number;
  transitionStyle: "smooth" | "instant";
  /** The composition's recording videos. */
  videos: readonly Overlay[];
  /** Window videos of a multi-window composition, else empty. */
  windows: readonly Overlay[];
  primary: PointerStore;
}

interface Cluster {
  start: number;
  cx: number;
  cy: number;
}

interface Target {
  x: number;
  y: number;
  scale: number;
}

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const clamp01 = (v: number) => Math.min(1, Math.max(0, v));

/** Edge mapping of a coordinate with margin m: [m, 1 - m] onto 0..1; 0.5 when degenerate. */
export function edgeMap(v: number, m: number): number {
  const lo = m;
  const hi = 1 - m + 0.0001;
  if (hi <= lo) return 0.5;
  return clamp01((v - lo) / (hi - lo));
}

export const edgeMargin = (snap: number, z: number): number => Math.min(Math.max(0, snap), Math.min(0.5, 1 / z));

/** Whether a zoom has no ease frames at all. */
export const hasNoEase = (zoom: Overlay): boolean => !(num(zoom.easeInFrames, 0) > 0) && !(num(zoom.easeOutFrames, 0) > 0);

interface Click {
  x: number;
  y: number;
  t: number;
}

/** Step 2: the pointer samples inside the zoom, at the playback ms of their composition frames. */
export function clickSamples(zoom: Overlay, store: PointerStore, recordingVideos: readonly Overlay[], fps: number, multiWindow: boolean): Click[] {
  const W = store.recordingWidth;
  const H = store.recordingHeight;
  if (!store.loaded || !W || !H) return [];
  const from = zoom.from;
  const end = zoom.from + zoom.durationInFrames;
  const out: Click[] = [];
  const list = store.cursorPositions;
  for (const video of recordingVideos) {
    if (video.from >= end || video.from + video.durationInFrames <= from) continue;
    let lastTaken = -Infinity;
    for (const piece of sourcePieces(video, fps)) {
      const partStart = Math.max(piece.compStart, from);
      const partEnd = Math.min(piece.compEnd, end);
      if (partEnd <= partStart || !(piece.rate > 0)) continue;
      const spanEnd = (piece.srcEnd / fps) * 1000;
      for (let i = firstAtOrAfter(list, (piece.srcStart / fps) * 1000); i < list.length && list[i].timestamp < spanEnd; i++) {
        const s = list[i];
        if (multiWindow) {
          if (s.eventType === "cursorType") continue;
          if (s.eventType !== "mouseDown" && s.timestamp - lastTaken < CLICK_SPACING_MS) continue;
        } else if (s.eventType !== "mouseDown") continue;
        lastTaken = s.timestamp;
        const frame = piece.compStart + ((s.timestamp / 1000) * fps - piece.srcStart) / piece.rate;
        if (frame < partStart - 1e-6 || frame >= partEnd + 1e-6) continue;
        out.push({ x: s.x / W, y: s.y / H, t: (frame / fps) * 1000 });
      }
    }
  }
  out.sort((a, b) => a.t - b.t);
  const unique: Click[] = [];
  for (const c of out) {
    const last = unique[unique.length - 1];
    if (last && Math.abs(c.t - last.t) <= 0.01 && Math.abs(c.x - last.x) <= 1e-6 && Math.abs(c.y - last.y) <= 1e-6) continue;
    unique.push(c);
  }
  return unique;
}

/** Step 3: greedy clusters within the limits, then the 500 ms survival rule. */
export function clusterClicks(clicks: readonly Click[], limitW: number, limitH: number, endMs: number): Cluster[] {
  const clusters: Cluster[] = [];
  let box: { start: number; x0: number; x1: number; y0: number; y1: number } | null = null;
  const close = () => box && clusters.push({ start: box.start, cx: (box.x0 + box.x1) / 2, cy: (box.y0 + box.y1) / 2 });
  for (const c of clicks) {
    if (box) {
      const x0 = Math.min(box.x0, c.x);
      const x1 = Math.max(box.x1, c.x);
      const y0 = Math.min(box.y0, c.y);
      const y1 = Math.max(box.y1, c.y);
      if (x1 - x0 <= limitW && y1 - y0 <= limitH) {
        box = { start: box.start, x0, x1, y0, y1 };
        continue;
      }
      close();
    }
    box = { start: c.t, x0: c.x, x1: c.x, y0: c.y, y1: c.y };
  }
  close();
  return clusters.filter((c, i) => i === 0 || (i + 1 < clusters.length ? clusters[i + 1].start : endMs) - c.start >= MIN_CLUSTER_MS);
}

/** Step 4: clusters inside a pinned range move to its end; each range adds a cluster at its start. */
export function applyPinnedRanges(clusters: readonly Cluster[], ranges: readonly PinnedRange[]): Cluster[] {
  const entries = [
    ...clusters.map((c) => {
      const range = ranges.find((r) => c.start >= r.startPlaybackMs && c.start < r.endPlaybackMs);
      return { start: range ? range.endPlaybackMs : c.start, before: c.start, pinned: 0, cx: c.cx, cy: c.cy };
    }),
    ...ranges.map((r) => ({ start: r.startPlaybackMs, before: r.startPlaybackMs, pinned: 1, cx: r.cx, cy: r.cy })),
  ].sort((a, b) => a.start - b.start || a.before - b.before || a.pinned - b.pinned);
  const out: Cluster[] = [];
  for (const e of entries) {
    const last = out[out.length - 1];
    if (last && Math.abs(e.start - last.start) <= 0.01) {
      last.cx = e.cx;
      last.cy = e.cy;
    } else out.push({ start: e.start, cx: e.cx, cy: e.cy });
  }
  return out;
}

/** Step 5: every cluster after the first starts `lead` ms earlier, within its bounds. */
export function anticipate(clusters: Cluster[], ranges: readonly PinnedRange[], lead: number): Cluster[] {
  const out = clusters.map((c) => ({ ...c }));
  for (let i = 1; i < out.length; i++) {
    const own = out[i].start;
    let pinnedEnd = -Infinity;
    for (const r of ranges) if (r.endPlaybackMs <= own) pinnedEnd = Math.max(pinnedEnd, r.endPlaybackMs);
    out[i].start = Math.max(out[i - 1].start + 1, pinnedEnd, own - lead);
  }
  return out;
}

/** Step 6: the first cluster before it starts, else the last one started at or before t. */
export function clusterAt(clusters: readonly Cluster[], t: number): Cluster {
  let lo = 0;
  let hi = clusters.length - 1;
  let found = 0;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (clusters[mid].start <= t) {
      found = mid;
      lo = mid + 1;
    } else hi = mid - 1;
  }
  return clusters[found];
}


/**
 * Step 8 for multi-window recordings: the window that holds the point (smallest area), else the
 * first holding the pointer looked ahead from recording ms `lookFromMs`, else the nearest; the point
 * inside it edge-mapped, pulled halfway to its middle and placed on the window video.
 */
export function windowTarget(cx: number, cy: number, lookFromMs: number | null, m: number, z: number, ctx: Pick<TrackContext, "windows" | "width" | "height" | "primary">): Target | null {
  const windows = ctx.windows.map((o) => ({ o, a: windowArea(o) })).filter((e): e is { o: Overlay; a: Area } => e.a !== null);
  if (windows.length === 0) return null;
  let chosen: { o: Overlay; a: Area } | undefined;
  for (const e of windows) if (contains(e.a, cx, cy) && (!chosen || e.a.nw * e.a.nh < chosen.a.nw * chosen.a.nh)) chosen = e;
  for (let ahead = LOOK_AHEAD_STEP_MS; !chosen && lookFromMs !== null && ahead <= LOOK_AHEAD_MS; ahead += LOOK_AHEAD_STEP_MS) {
    const p = normalisedPointerAt(ctx.primary, lookFromMs + ahead);
    if (p) chosen = windows.find((e) => contains(e.a, p.x, p.y));
  }
  if (!chosen) {
    chosen = windows[0];
    for (const e of windows) if (squaredDistance(e.a, cx, cy) < squaredDistance(chosen.a, cx, cy)) chosen = e;
  }
  const { o, a } = chosen;
  const pull = (p: number) => 0.5 + (edgeMap(p, m) - 0.5) * 0.5;
  const px = pull(clamp01(a.nw > 0 ? (cx - a.nx) / a.nw : 0.5));
  const py = pull(clamp01(a.nh > 0 ? (cy - a.ny) / a.nh : 0.5));
  const left = num(o.left, 0);
  const top = num(o.top, 0);
  return { x: (left + num(o.width, 0) * px) / ctx.width, y: (top + num(o.height, 0) * py) / ctx.height, scale: z };
}

/** The focus track of a following zoom (or of a planned chain). */
export function computeFocusTrack(zoom: Overlay, ctx: TrackContext): FocusTrack {
  const { fps } = ctx;
  const msPerFrame = 1000 / fps;
  const from = zoom.from;
  const length = Math.max(0, Math.round(zoom.durationInFrames));
  const z = Math.max(1, num(zoom.zoomScale, 2));
  const snap = num(zoom.snapToEdgesRatio, 0.25);
  const m = edgeMargin(snap, z);
  const multiWindow = ctx.windows.length > 0;
  const V = recordingVideoOf(zoom, ctx.videos);
  const M = V ? sameRecording(V, ctx.videos) : [];
  const store = pointerStoreOf(V, ctx.primary);
  const endMs = ((from + zoom.durationInFrames) / fps) * 1000;
  const presets = Array.isArray(zoom._presetClusters)
    ? (zoom._presetClusters as PresetCluster[]).filter((c) => c && finite(c.startPlaybackMs) && finite(c.cx) && finite(c.cy))
    : null;
  const ranges = Array.isArray(zoom._pinnedRanges)
    ? (zoom._pinnedRanges as PinnedRange[]).filter((r) => r && finite(r.startPlaybackMs) && finite(r.endPlaybackMs) && finite(r.cx) && finite(r.cy))
    : [];
  let clusters: Cluster[];
  if (presets && presets.length > 0) {
    clusters = presets.map((c) => ({ start: c.startPlaybackMs, cx: c.cx, cy: c.cy })).sort((a, b) => a.start - b.start);
  } else {
    clusters = clusterClicks(clickSamples(zoom, store, M, fps, multiWindow), 0.5 / z, 0.7 / z, endMs);
    if (clusters.length === 0) {
      const p = normalisedPointerAt(store, recordingMsAt(from, M, fps)) ?? { x: 0.5, y: 0.5 };
      clusters = [{ start: (from / fps) * 1000, cx: p.x, cy: p.y }];
    }
  }
  if (ranges.length > 0) clusters = applyPinnedRanges(clusters, ranges);
  const instant = ctx.transitionStyle === "instant" || hasNoEase(zoom);
  if (!presets || presets.length === 0) clusters = anticipate(clusters, ranges, instant ? INSTANT_LEAD_MS : LEAD_MS);

  const targetOf = (cx: number, cy: number, t: number): Target => {
    if (!multiWindow) return { x: edgeMap(cx, m), y: edgeMap(cy, m), scale: z };
    const lookFrom = M.length > 0 || ctx.videos.length > 0 ? recordingMsAt((t / 1000) * fps, M.length ? M : ctx.videos, fps) : null;
    return windowTarget(cx, cy, lookFrom, m, z, ctx) ?? { x: edgeMap(cx, m), y: edgeMap(cy, m), scale: z };
  };
  const targetAt = (t: number): Target => {
    const c = clusterAt(clusters, t);
    return targetOf(c.cx, c.cy, t);
  };

  const xs = new Float64Array(length + 1);
  const ys = new Float64Array(length + 1);
  const scales = multiWindow ? new Float64Array(length + 1) : undefined;
  const put = (k: number, v: { x: number; y: number; scale?: number }) => {
    xs[k] = v.x;
    ys[k] = v.y;
    if (scales) scales[k] = v.scale ?? z;
  };
  if (instant) {
    for (let k = 0; k <= length; k++) put(k, targetAt((from + k) * msPerFrame));
  } else {
    const emulator = new SpringFrameEmulator({
      fps, defaultSpring: ZOOM_SPRING, eagerEmulationDurationMs: 0, influenceTime: SPRING_INFLUENCE_MS, isInputPending: () => false,
      getStyles: (ms): Record<string, number> => {
        const t = targetAt(ms);
        return multiWindow ? { x: t.x, y: t.y, scale: t.scale } : { x: t.x, y: t.y };
      },
    });
    for (let k = 0; k <= length; k++) put(k, emulator.getStyleForFrame(from + k) as { x: number; y: number; scale?: number });
  }
  for (const r of ranges) {
    const target = targetOf(r.cx, r.cy, r.startPlaybackMs);
    const a = Math.max(0, Math.ceil(r.startPlaybackMs / msPerFrame - 1e-9) - from);
    const b = Math.min(length, Math.ceil(r.endPlaybackMs / msPerFrame - 1e-9) - from - 1);
    for (let k = a; k <= b; k++) put(k, target);
  }
  return multiWindow ? { startFrame: from, stepFrames: 1, xs, ys, scales, compositionSpace: true } : { startFrame: from, stepFrames: 1, xs, ys };
}

/** A track read at a frame, linearly between its two neighbouring samples. */
export function readTrack(track: FocusTrack, frame: number): { x: number; y: number; scale: number | null } {
  const last = track.xs.length - 1;
  const position = Math.min(last, Math.max(0, (frame - track.startFrame) / track.stepFrames));
  const p = Number.isFinite(position) ? position : 0;
  const i = Math.floor(p);
  const j = Math.min(last, i + 1);
  const f = p - i;
  const lerp = (a: Float64Array) => a[i] + (a[j] - a[i]) * f;
  return { x: lerp(track.xs), y: lerp(track.ys), scale: track.scales ? lerp(track.scales) : null };
}
