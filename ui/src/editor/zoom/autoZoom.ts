// Automatic zooms from a recording's pointer and key samples: interaction and activity windows,
// placement on the edited videos, the zoom scale and focus positions. Recording times in ms;
// composition and source positions in frames at the composition rate.
import type { Json, Overlay } from "../document/savedState";
import type { PointerSample } from "../pointer/pointerData";
import { sortedByTime, type KeyRecord } from "../pointer/pointerStore";
import { readSpeed, segmentLength, usableSegments } from "../timeline/segmentMapping";

export interface DetectionOptions {
  /** px/ms */
  velocityThreshold: number;
  activityThreshold: number;
  paddingMs: number;
  mergeGapMs: number;
  minDurationMs: number;
  maxDurationMs: number;
  smoothingWindowMs: number;
}

export const DEFAULT_DETECTION: Readonly<DetectionOptions> = Object.freeze({
  velocityThreshold: 0.1, activityThreshold: 0.3, paddingMs: 1400, mergeGapMs: 2500, minDurationMs: 200, maxDurationMs: 60000, smoothingWindowMs: 1300,
});

/** Panel ranges and steps: [min, max, step]. */
export const DETECTION_RANGES: Readonly<Record<keyof DetectionOptions, [number, number, number]>> = {
  velocityThreshold: [0.05, 2, 0.05], activityThreshold: [0, 1, 0.05], paddingMs: [0, 3000, 100], mergeGapMs: [0, 10000, 250],
  minDurationMs: [200, 5000, 100], maxDurationMs: [2000, 60000, 1000], smoothingWindowMs: [200, 5000, 100],
};
export const GRANULARITY = { default: 1.1, min: 0.5, max: 2, step: 0.05 } as const;

/** The fields of an automatic zoom. */
export const AUTO_ZOOM_DEFAULTS: Readonly<Json> = Object.freeze({
  followMouse: true, snapToEdgesRatio: 0.25, hasInstantAnimation: false, easeInFrames: 67, easeOutFrames: 68,
  easingCurve: [0.4, 0, 0.2, 1], cameraSmoothness: 0.45, cameraResponsiveness: 0.2, quantizationRadius: 80,
});

export interface ZoomWindow {
  start: number;
  end: number;
}

export interface AutoZoomInput {
  cursorPositions: readonly PointerSample[];
  clickEvents?: readonly PointerSample[];
  keyEvents: readonly KeyRecord[];
  recordingWidth: number | null;
  recordingHeight: number | null;
  fps: number;
  existingOverlayMaxId: number;
  videoOverlays: readonly Overlay[];
  detectionOptions?: Partial<DetectionOptions>;
  overlayDefaults?: Json;
  granularity?: number;
  totalDurationMs?: number | null;
  /** Links carried by zooms of an imported recording (`_recordingId`, `_importedFromBundlePath`, `_linkGroup`). */
  recordingLinks?: Json;
}

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

/** Sorted by start; a window starting no later than the previous end plus `gap` joins it. */
export function mergeWindows(windows: readonly ZoomWindow[], gap: number): ZoomWindow[] {
  let current = windows.map((w) => ({ ...w })).sort((a, b) => a.start - b.start);
  for (;;) {
    const out: ZoomWindow[] = [];
    for (const w of current) {
      const last = out[out.length - 1];
      if (last && w.start <= last.end + gap) last.end = Math.max(last.end, w.end);
      else out.push({ ...w });
    }
    if (out.length === current.length) return out;
    current = out;
  }
}

/** Drops windows shorter than min; cuts longer than max into pieces of max (short pieces dropped). */
export function filterAndCut(windows: readonly ZoomWindow[], min: number, max: number): ZoomWindow[] {
  const out: ZoomWindow[] = [];
  for (const w of windows) {
    if (w.end - w.start < min) continue;
    for (let s = w.start; s < w.end; s += max) {
      const piece = { start: s, end: Math.min(w.end, s + max) };
      if (piece.end - piece.start >= min) out.push(piece);
    }
  }
  return out;
}

const bounds = (T: number) => ({ head: Math.min(400, 0.25 * T), tail: Math.min(2000, 0.25 * T) });

/** Step b: windows around clicks and keys, merged, filtered, the first one begun by 400 ms. */
export function interactionWindows(clicks: readonly PointerSample[], keys: readonly KeyRecord[], T: number, o: DetectionOptions): ZoomWindow[] {
  const { head, tail } = bounds(T);
  const lead = Math.max(0, Math.floor(300 + o.paddingMs - 1400));
  const trail = Math.max(0, Math.floor(2500 + o.paddingMs - 1400));
  const clamp = (v: number) => Math.min(T - 1, Math.max(0, v));
  const raw: ZoomWindow[] = [];
  const inRange = (t: number) => t >= head && t < T - tail;
  for (const c of clicks) if (c.eventType === "mouseDown" && inRange(c.timestamp)) raw.push({ start: clamp(c.timestamp - lead), end: clamp(c.timestamp + trail) });
  for (const k of keys) if (k.eventType === "keyDown" && inRange(k.timestamp)) raw.push({ start: clamp(k.timestamp), end: clamp(k.timestamp + 2500) });
  const windows = filterAndCut(mergeWindows(raw, o.mergeGapMs), o.minDurationMs, o.maxDurationMs);
  if (windows.length && windows[0].start > 400) windows[0].start = 400;
  return windows;
}

/** Step c: runs of smoothed pointer speed above the threshold. Samples must be sorted. */
export function activityWindows(samples: readonly PointerSample[], T: number, o: DetectionOptions): ZoomWindow[] {
  const list = samples.filter((s) => s.eventType !== "cursorType");
  const n = list.length;
  if (n < 2) return [];
  const activity = new Float64Array(n);
  const threshold = o.velocityThreshold > 0 ? o.velocityThreshold : DEFAULT_DETECTION.velocityThreshold;
  for (let i = 1; i < n; i++) {
    const dt = list[i].timestamp - list[i - 1].timestamp;
    activity[i] = dt > 0 ? Math.min(1, Math.hypot(list[i].x - list[i - 1].x, list[i].y - list[i - 1].y) / dt / threshold) : activity[i - 1];
  }
  // Centred moving average over the smoothing window (in time), two pointers over prefix sums.
  const half = Math.max(0, o.smoothingWindowMs) / 2;
  const prefix = new Float64Array(n + 1);
  for (let i = 0; i < n; i++) prefix[i + 1] = prefix[i] + activity[i];
  const { head, tail } = bounds(T);
  const raw: ZoomWindow[] = [];
  let lo = 0;
  let hi = 0;
  let runStart = -1;
  for (let i = 0; i <= n; i++) {
    let above = false;
    if (i < n) {
      const t = list[i].timestamp;
      while (list[lo].timestamp < t - half) lo++;
      while (hi < n && list[hi].timestamp <= t + half) hi++;
      above = (prefix[hi] - prefix[lo]) / Math.max(1, hi - lo) > o.activityThreshold;
    }
    if (above && runStart < 0) runStart = i;
    if (!above && runStart >= 0) {
      raw.push({ start: Math.max(0, list[runStart].timestamp - o.paddingMs), end: Math.min(T, list[i - 1].timestamp + o.paddingMs) });
      runStart = -1;
    }
  }
  const min = Math.max(750, o.minDurationMs);
  return filterAndCut(mergeWindows(raw, o.mergeGapMs), min, o.maxDurationMs)
    .map((w) => ({ start: Math.max(head, w.start), end: Math.min(T - tail, w.end) }))
    .filter((w) => w.end - w.start >= min);
}

/** Steps a to d: the windows that become zooms, in recording ms. */
export function detectZoomWindows(input: { positions: readonly PointerSample[]; clicks: readonly PointerSample[]; keys: readonly KeyRecord[]; T: number; options: DetectionOptions }): ZoomWindow[] {
  const { positions, clicks, keys, T, options } = input;
  if (!(T > 0) || (clicks.length === 0 && keys.length === 0 && positions.length < 2)) return [];
  const interaction = interactionWindows(clicks, keys, T, options);
  const activity = interaction.length <= 1 ? activityWindows(positions, T, options) : [];
  return activity.length ? mergeWindows([...interaction, ...activity], 0) : interaction;
}

/** Step 6: width / 860 within 1.3..2; 2 when the width is unknown. */
export function autoZoomScale(recordingWidth: number | null | undefined): number {
  return finite(recordingWidth) && recordingWidth > 0 ? Math.min(2, Math.max(1.3, recordingWidth / 860)) : 2;
}

// ---- source ranges of the edited videos ----

export interface VideoPiece {
  videoId: number;
  /** Composition frames [compStart, compEnd). */
  compStart: number;
  compEnd: number;
  /** Source frame at compStart, and source frames per composition frame. */
  srcStart: number;
  srcEnd: number;
  rate: number;
}

/** The pieces of a video: one per segment, cut at the clip's end. */
export function videoPieces(video: Overlay): VideoPiece[] {
  const speed = readSpeed(video.speed);
  const out: VideoPiece[] = [];
  const clipEnd = video.from + video.durationInFrames;
  let at = video.from;
  for (const s of usableSegments(video.segments)) {
    if (at >= clipEnd) break;
    const length = Math.min(segmentLength(s, speed), clipEnd - at);
    const rate = speed * s.speed;
    out.push({ videoId: video.id, compStart: at, compEnd: at + length, srcStart: s.startFrame, srcEnd: Math.min(s.endFrame, s.startFrame + length * rate), rate });
    at += segmentLength(s, speed);
  }
  return out;
}

/** Composition ranges where the source range [a, b) shows. */
export function sourceToComposition(a: number, b: number, pieces: readonly VideoPiece[]): ZoomWindow[] {
  const out: ZoomWindow[] = [];
  for (const p of pieces) {
    const lo = Math.max(a, p.srcStart);
    const hi = Math.min(b, p.srcEnd);
    if (hi <= lo) continue;
    out.push({ start: p.compStart + (lo - p.srcStart) / p.rate, end: p.compStart + (hi - p.srcStart) / p.rate });
  }
  return out.sort((x, y) => x.start - y.start);
}

/** Source ranges shown over the composition range [a, b). */
export function compositionToSource(a: number, b: number, pieces: readonly VideoPiece[]): (ZoomWindow & { piece: VideoPiece })[] {
  const out: (ZoomWindow & { piece: VideoPiece })[] = [];
  for (const p of pieces) {
    const lo = Math.max(a, p.compStart);
    const hi = Math.min(b, p.compEnd);
    if (hi <= lo) continue;
    out.push({ start: p.srcStart + (lo - p.compStart) * p.rate, end: p.srcStart + (hi - p.compStart) * p.rate, piece: p });
  }
  return out;
}

/** The composition frame where recording frame `src` shows, or null. */
function sourceFrameToComposition(src: number, pieces: readonly VideoPiece[]): number | null {
  for (const p of pieces) if (src >= p.srcStart && src < p.srcEnd) return p.compStart + (src - p.srcStart) / p.rate;
  return null;
}

// ---- zooms ----

interface Span {
  from: number;
  to: number;
}

/**
 * Step 5's fit, from the last zoom to the first: each keeps its start when it can, lasts at least
 * minLength and ends at least 2 frames before the next one's start, within [spanStart, spanEnd].
 */
export function fitZooms(spans: readonly Span[], spanStart: number, spanEnd: number, minLength: number): Span[] {
  const sorted = [...spans].sort((a, b) => a.from - b.from);
  const out: Span[] = [];
  let limit = spanEnd;
  for (let i = sorted.length - 1; i >= 0; i--) {
    let from = Math.max(spanStart, sorted[i].from);
    let to = Math.min(limit, sorted[i].to);
    if (to - from < minLength) {
      to = Math.min(limit, from + minLength);
      if (to - from < minLength) from = Math.max(spanStart, to - minLength);
    }
    if (to <= from) continue;
    out.unshift({ from, to });
    limit = from - 2;
  }
  return out;
}

/** Zooms closer than 2 frames shorten the earlier one; zooms under one frame go. */
export function separateZooms<T extends { from: number; durationInFrames: number }>(zooms: readonly T[]): T[] {
  const sorted = zooms.map((z) => ({ ...z })).sort((a, b) => a.from - b.from);
  for (let i = 1; i < sorted.length; i++) {
    const previous = sorted[i - 1];
    if (sorted[i].from < previous.from + previous.durationInFrames + 2) previous.durationInFrames = sorted[i].from - 2 - previous.from;
  }
  return sorted.filter((z) => z.durationInFrames >= 1);
}

interface FocusContext {
  samples: readonly PointerSample[];
  width: number | null;
  height: number | null;
  fps: number;
  pieces: readonly VideoPiece[] | null;
  granularity: number;
}

const norm = (v: number, size: number | null) => (size ? v / size : v);

/** Recording ms of composition frame `frame` (through the videos when there are any). */
function recordingMsAt(frame: number, ctx: FocusContext): number {
  if (ctx.pieces) {
    const p = ctx.pieces.find((x) => frame >= x.compStart && frame < x.compEnd) ?? ctx.pieces[0];
    if (p) return ((p.srcStart + (Math.max(p.compStart, frame) - p.compStart) * p.rate) / ctx.fps) * 1000;
  }
  return (frame / ctx.fps) * 1000;
}

/** Index of the first sample at or after ms (samples sorted by time). */
export function firstAtOrAfter(list: readonly PointerSample[], ms: number): number {
  let lo = 0;
  let hi = list.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (list[mid].timestamp < ms) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

function pointerAt(ms: number, ctx: FocusContext): { cx: number; cy: number } | null {
  const list = ctx.samples;
  if (!list.length) return null;
  const after = firstAtOrAfter(list, ms);
  let i = Math.max(0, Math.min(list.length - 1, list[after]?.timestamp === ms ? after : after - 1));
  while (i + 1 < list.length && list[i + 1].timestamp <= ms) i++;
  const a = list[i];
  const b = list[Math.min(list.length - 1, i + 1)];
  const span = b.timestamp - a.timestamp;
  const t = span > 0 && ms > a.timestamp ? Math.min(1, (ms - a.timestamp) / span) : 0;
  return { cx: norm(a.x + (b.x - a.x) * t, ctx.width), cy: norm(a.y + (b.y - a.y) * t, ctx.height) };
}

/** Step 7: a zoom's focus groups; several groups split it into consecutive zooms. */
export function focusZoom(zoom: Overlay, ctx: FocusContext): Overlay[] {
  if (zoom.followMouse === false || zoom.manualFocusOverride || zoom.focusOverride) return [zoom];
  const fps = ctx.fps;
  const start = zoom.from;
  const end = zoom.from + zoom.durationInFrames;
  if (ctx.samples.length === 0) return [{ ...zoom, focusOverride: { cx: 0.5, cy: 0.5 } }];
  const z = Math.max(1, finite(zoom.zoomScale) ? zoom.zoomScale : 1);
  const g = Math.max(0.05, ctx.granularity);
  const maxW = (0.5 / z) * g;
  const maxH = (0.7 / z) * g;
  interface Group { startMs: number; minX: number; maxX: number; minY: number; maxY: number }
  const groups: Group[] = [];
  let lastUsed = -Infinity;
  // Only the samples whose recording time shows inside the zoom: found by time, range by range.
  const ranges = ctx.pieces ? compositionToSource(start, end, ctx.pieces) : [{ start, end }];
  const inside: { s: PointerSample; frame: number }[] = [];
  for (const r of ranges) {
    for (let i = firstAtOrAfter(ctx.samples, (r.start / fps) * 1000); i < ctx.samples.length && ctx.samples[i].timestamp < (r.end / fps) * 1000; i++) {
      const s = ctx.samples[i];
      const frame = ctx.pieces ? sourceFrameToComposition((s.timestamp / 1000) * fps, ctx.pieces) : (s.timestamp / 1000) * fps;
      if (frame !== null && frame >= start && frame < end) inside.push({ s, frame });
    }
  }
  inside.sort((a, b) => a.s.timestamp - b.s.timestamp);
  for (const { s, frame } of inside) {
    if (s.timestamp - lastUsed < 100 && s.eventType !== "mouseDown") continue;
    lastUsed = s.timestamp;
    const x = norm(s.x, ctx.width);
    const y = norm(s.y, ctx.height);
    const ms = (frame / fps) * 1000;
    const g0 = groups[groups.length - 1];
    if (g0 && Math.max(g0.maxX, x) - Math.min(g0.minX, x) <= maxW && Math.max(g0.maxY, y) - Math.min(g0.minY, y) <= maxH) {
      g0.minX = Math.min(g0.minX, x);
      g0.maxX = Math.max(g0.maxX, x);
      g0.minY = Math.min(g0.minY, y);
      g0.maxY = Math.max(g0.maxY, y);
    } else groups.push({ startMs: ms, minX: x, maxX: x, minY: y, maxY: y });
  }
  if (groups.length === 0) {
    const at = pointerAt(recordingMsAt(start, ctx), ctx);
    const focus = at ?? (finite(zoom.customX) && finite(zoom.customY) ? { cx: zoom.customX, cy: zoom.customY } : { cx: 0.5, cy: 0.5 });
    return [{ ...zoom, focusOverride: focus }];
  }
  const endMs = (end / fps) * 1000;
  const lasting = (i: number, list: Group[]) => (i + 1 < list.length ? list[i + 1].startMs : endMs) - list[i].startMs;
  let kept = groups.filter((_, i) => lasting(i, groups) >= 500);
  if (kept.length === 0) {
    let best = 0;
    groups.forEach((_, i) => {
      if (lasting(i, groups) > lasting(best, groups)) best = i;
    });
    kept = [groups[best]];
  }
  const centre = (gr: Group) => ({ cx: (gr.minX + gr.maxX) / 2, cy: (gr.minY + gr.maxY) / 2 });
  if (kept.length === 1) return [{ ...zoom, focusOverride: centre(kept[0]) }];
  const easeIn = finite(zoom.easeInFrames) ? zoom.easeInFrames : 67;
  const starts: number[] = [start];
  for (let i = 1; i < kept.length; i++) {
    let frame = Math.floor(((kept[i].startMs - 500) / 1000) * fps);
    frame = Math.max(frame, starts[i - 1] + 1);
    if (i === 1) frame = Math.max(frame, Math.ceil(start + easeIn));
    starts.push(frame);
  }
  const parts: Overlay[] = [];
  for (let i = 0; i < kept.length; i++) {
    const from = starts[i];
    const to = i + 1 < kept.length ? starts[i + 1] : end;
    if (to - from < 1) continue;
    parts.push({ ...zoom, from, durationInFrames: to - from, focusOverride: centre(kept[i]) });
  }
  return parts.length ? parts : [{ ...zoom, focusOverride: centre(kept[0]) }];
}

/**
 * The focus positions that detection finds inside a zoom, its own focus set aside: one per focus
 * group (step 7), in time order; the centre alone without pointer data.
 */
export function zoomFocusPositions(
  zoom: Overlay,
  input: Pick<AutoZoomInput, "cursorPositions" | "recordingWidth" | "recordingHeight" | "fps" | "videoOverlays" | "granularity">,
): { cx: number; cy: number }[] {
  const fps = input.fps > 0 ? input.fps : 60;
  const videos = input.videoOverlays.filter((v) => v.type === "video");
  const ctx: FocusContext = {
    samples: sortedByTime(input.cursorPositions.filter((s) => s && finite(s.timestamp) && finite(s.x) && finite(s.y))),
    width: input.recordingWidth, height: input.recordingHeight, fps,
    pieces: videos.length ? videos.flatMap(videoPieces).sort((a, b) => a.compStart - b.compStart) : null,
    granularity: finite(input.granularity) ? input.granularity : GRANULARITY.default,
  };
  const { focusOverride: _focus, manualFocusOverride: _manual, ...free } = zoom;
  return focusZoom({ ...free, followMouse: true } as Overlay, ctx).map((z) => z.focusOverride as { cx: number; cy: number });
}

/** Latest time (ms) of the samples, the videos' media lengths and their segments' ends. */
export function totalDuration(input: Pick<AutoZoomInput, "cursorPositions" | "keyEvents" | "videoOverlays" | "fps">): number {
  let T = 0;
  for (const s of input.cursorPositions) if (finite(s.timestamp)) T = Math.max(T, s.timestamp);
  for (const k of input.keyEvents) if (finite(k.timestamp)) T = Math.max(T, k.timestamp);
  for (const v of input.videoOverlays) {
    if (finite(v.mediaSrcDuration)) T = Math.max(T, v.mediaSrcDuration * 1000);
    for (const s of usableSegments(v.segments)) T = Math.max(T, (s.endFrame / input.fps) * 1000);
  }
  return T;
}

/** The automatic zooms for one recording; ids follow existingOverlayMaxId. */
export function generateAutoZooms(input: AutoZoomInput): Overlay[] {
  const fps = input.fps > 0 ? input.fps : 60;
  const options: DetectionOptions = { ...DEFAULT_DETECTION };
  for (const [key, value] of Object.entries(input.detectionOptions ?? {})) if (finite(value)) options[key as keyof DetectionOptions] = value;
  const T = finite(input.totalDurationMs) && input.totalDurationMs > 0 ? input.totalDurationMs : totalDuration({ ...input, fps });
  // Samples with a finite time, clamped to [0, T] and sorted (stable); copied only where needed.
  const clampT = <S extends { timestamp: number }>(list: readonly S[]): S[] => {
    const out = list.filter((s) => s && finite(s.timestamp));
    const inside = out.every((s) => s.timestamp >= 0 && s.timestamp <= T);
    return sortedByTime(inside ? out : out.map((s) => (s.timestamp < 0 || s.timestamp > T ? { ...s, timestamp: Math.min(T, Math.max(0, s.timestamp)) } : s)));
  };
  const positions = clampT(input.cursorPositions).filter((s) => finite(s.x) && finite(s.y));
  const clicks = input.clickEvents ? clampT(input.clickEvents) : positions.filter((s) => s.eventType === "mouseDown" || s.eventType === "mouseUp");
  const keys = clampT(input.keyEvents);
  const windows = detectZoomWindows({ positions, clicks, keys, T, options });
  if (windows.length === 0) return [];

  const defaults: Json = { ...AUTO_ZOOM_DEFAULTS, zoomScale: autoZoomScale(input.recordingWidth), ...(input.overlayDefaults ?? {}) };
  const easeIn = finite(defaults.easeInFrames) ? defaults.easeInFrames : 67;
  const easeOut = finite(defaults.easeOutFrames) ? defaults.easeOutFrames : 68;
  const minLength = Math.max(1, Math.ceil(easeIn) + Math.ceil(easeOut));
  // Step e: recording frames.
  let spans: Span[] = windows.map((w) => {
    const from = Math.floor((w.start / 1000) * fps);
    return { from, to: Math.max(from + 1, Math.ceil((w.end / 1000) * fps)) };
  });
  const videos = input.videoOverlays.filter((v) => v.type === "video");
  const pieces = videos.length ? videos.flatMap(videoPieces).sort((a, b) => a.compStart - b.compStart) : null;
  if (pieces) {
    const gap = (options.mergeGapMs / 1000) * fps;
    spans = spans.flatMap((span) => {
      const joined: Span[] = [];
      for (const r of sourceToComposition(span.from, span.to, pieces)) {
        const last = joined[joined.length - 1];
        if (last && r.start - last.to < gap) last.to = Math.max(last.to, Math.ceil(r.end));
        else joined.push({ from: Math.floor(r.start), to: Math.ceil(r.end) });
      }
      return joined;
    });
    const spanStart = Math.min(...videos.map((v) => v.from));
    const spanEnd = Math.max(...videos.map((v) => v.from + v.durationInFrames));
    spans = fitZooms(spans, spanStart, spanEnd, minLength);
  }
  const zooms: Overlay[] = spans.map((s) => ({
    id: 0, type: "zoom", from: s.from, durationInFrames: s.to - s.from, row: -1, left: 0, top: 0, width: 0, height: 0, rotation: 0,
    ...structuredClone(defaults), ...(input.recordingLinks ?? {}),
  }) as Overlay);
  const ctx: FocusContext = { samples: positions, width: input.recordingWidth, height: input.recordingHeight, fps, pieces, granularity: finite(input.granularity) ? input.granularity : GRANULARITY.default };
  const focused = separateZooms(zooms.flatMap((zm) => focusZoom(zm, ctx)));
  return focused.map((zm, i) => ({ ...zm, id: input.existingOverlayMaxId + 1 + i }));
}
