// The pointer layer of one frame as plain numbers and style texts: the recording time, smoothing,
// motion effects, idle hiding, tilt, click magnets, placement on single- and multi-window
// recordings with the hand-over between windows, the picture and its press or ripple animation.
// Positions in composition pixels; recording times in ms.
import type { Overlay } from "../document/savedState";
import type { CursorSettings } from "./cursorSettings";
import { contains, type FocusEntry } from "../composition/windowFocus";
import { PointerStore, primaryPointerStore } from "./pointerStore";
import {
  activeAt, cursorTimeOffsetMs, isScreenVideo, layerTimeAt, num, pointerStoreOf, recordingMsAt, recordingVideoOf, recordingVideosOf,
  sameRecording, videoAt, windowArea, windowVideosOf, type Area,
} from "../document/recordingVideos";
import { cursorKind } from "./cursorKinds";
import { cursorPicture, cursorTheme } from "../../catalogue/cursors";

export const BASE_SIZE = 32;
export const MAX_LAYOUT_PX = 2048;
export const VELOCITY_WINDOW_MS = 50;
export const IDLE_STEP_MS = 60;
export const IDLE_SPEED = 12;
export const DRIFT_FULL_SPEED = 260;
export const RIPPLE_COUNT = 5;
export const RIPPLE_SIZE = 24;
export const OFF_PICTURE = -9999;

export interface RippleDraw {
  visible: boolean;
  left: number;
  top: number;
  border: string;
  background: string;
  transform: string;
  opacity: number;
}

export interface PointerDraw {
  visible: boolean;
  src: string;
  left: number;
  top: number;
  width: number;
  height: number;
  transform: string;
  transformOrigin: string;
  opacity: number;
  filter: string;
  /** Always RIPPLE_COUNT entries. */
  ripples: RippleDraw[];
}

export interface PointerFrameInput {
  /** The renderable overlays, in overlay order. */
  overlays: readonly Overlay[];
  frame: number;
  fps: number;
  settings: CursorSettings;
  /** The frame's 2D share of window focus, or null. */
  focusEntries: ReadonlyMap<string, FocusEntry> | null;
  windowCrossBlendMs: number;
  primary?: PointerStore;
}

const HIDDEN_RIPPLE: RippleDraw = { visible: false, left: 0, top: 0, border: "", background: "", transform: "", opacity: 0 };
export const HIDDEN_POINTER: PointerDraw = Object.freeze({
  visible: false, src: "", left: 0, top: 0, width: 0, height: 0, transform: "", transformOrigin: "", opacity: 0, filter: "",
  ripples: Array.from({ length: RIPPLE_COUNT }, () => HIDDEN_RIPPLE),
}) as PointerDraw;

export const smoothstep = (x: number): number => {
  const t = Math.min(1, Math.max(0, Number.isFinite(x) ? x : 0));
  return t * t * (3 - 2 * t);
};

/** The y of a CSS-style cubic Bezier (0,0)-(x1,y1)-(x2,y2)-(1,1) at x, x clamped to 0..1. */
export function cubicBezierAt(curve: readonly number[], x: number): number {
  const [x1, y1, x2, y2] = curve;
  const X = Math.min(1, Math.max(0, x));
  const coord = (t: number, a: number, b: number) => 3 * (1 - t) * (1 - t) * t * a + 3 * (1 - t) * t * t * b + t * t * t;
  let lo = 0;
  let hi = 1;
  let t = X;
  for (let i = 0; i < 40; i++) {
    const v = coord(t, x1, x2);
    if (Math.abs(v - X) < 1e-7) break;
    if (v < X) lo = t;
    else hi = t;
    t = (lo + hi) / 2;
  }
  return coord(t, y1, y2);
}

interface Place {
  x: number;
  y: number;
}

interface Rect {
  video: Overlay;
  area: Area | null;
  left: number;
  top: number;
  width: number;
  height: number;
}


/** A video's rectangle shifted by its window-focus share. */
function rectOf(video: Overlay, entries: ReadonlyMap<string, FocusEntry> | null): Rect {
  const entry = entries?.get(String(video.id));
  return {
    video, area: windowArea(video),
    left: num(video.left, 0) + (entry?.tx ?? 0), top: num(video.top, 0) + (entry?.ty ?? 0),
    width: num(video.width, 0), height: num(video.height, 0),
  };
}

const onRect = (r: Rect, x: number, y: number): Place =>
  r.area
    ? { x: r.left + (r.area.nw > 0 ? (x - r.area.nx) / r.area.nw : 0.5) * r.width, y: r.top + (r.area.nh > 0 ? (y - r.area.ny) / r.area.nh : 0.5) * r.height }
    : { x: r.left + x * r.width, y: r.top + y * r.height };

export function pointerFrame(input: PointerFrameInput): PointerDraw {
  const { overlays, frame, fps, settings } = input;
  if (!settings.visible || !(fps > 0) || !Number.isFinite(frame)) return HIDDEN_POINTER;
  const source = overlays.find((o) => isScreenVideo(o) && activeAt(o, frame));
  if (!source) return HIDDEN_POINTER;
  const videos = recordingVideosOf(overlays);
  const recording = recordingVideoOf(source, videos) ?? source;
  const store = pointerStoreOf(recording, input.primary ?? primaryPointerStore);
  if (!store.loaded || !store.recordingWidth || !store.recordingHeight) return HIDDEN_POINTER;
  const time = layerTimeAt(source, frame, fps);
  const H = time.ms + cursorTimeOffsetMs(source);
  const f = time.frameMs > 0 ? time.frameMs : 1000 / fps;
  const sample = store.getCursorAtMs(H);
  if (!sample || !Number.isFinite(H)) return HIDDEN_POINTER;
  const raw = settings.snapToInteractions > 0 ? store.getCursorAtMsSnapped(H, settings.snapToInteractions) ?? sample : sample;
  const r = { x: raw.x, y: raw.y };
  const vw = num(source.width, 0);
  const vh = num(source.height, 0);

  // Smoothing over s x 150 ms of composition time, 17 taps weighted by the curve.
  let p = { ...r };
  if (settings.smoothing > 0) {
    const own = sameRecording(recording, videos);
    const span = ((settings.smoothing * 150) / 1000) * fps;
    let sx = 0;
    let sy = 0;
    let sw = 0;
    for (let i = 0; i <= 16; i++) {
      const u = i / 16;
      const weight = 1 - cubicBezierAt(settings.smoothingCurve, Math.abs(2 * u - 1));
      if (!(weight > 0)) continue;
      const at = frame + (u - 0.5) * span;
      const tapVideo = videoAt(at, own)?.video;
      const q = store.getCursorAtMs(recordingMsAt(at, own, fps) + (tapVideo ? cursorTimeOffsetMs(tapVideo) : 0));
      if (!q) continue;
      sx += q.x * weight;
      sy += q.y * weight;
      sw += weight;
    }
    if (sw > 0) p = { x: sx / sw, y: sy / sw };
  }

  const before = store.getCursorAtMs(H - VELOCITY_WINDOW_MS) ?? sample;
  const v = { x: ((r.x - before.x) * vw) / (VELOCITY_WINDOW_MS / 1000), y: ((r.y - before.y) * vh) / (VELOCITY_WINDOW_MS / 1000) };
  const speed = Math.hypot(v.x, v.y);

  if (settings.motionEase > 0) {
    const k = smoothstep(settings.motionEase) * 0.65;
    p = { x: p.x + ((p.x + r.x) / 2 - p.x) * k, y: p.y + ((p.y + r.y) / 2 - p.y) * k };
  }
  if (settings.driftAmount > 0 && vw > 0 && vh > 0) {
    const n = (H / 1000) * settings.driftSpeed;
    let wx = Math.sin(n) * 0.55 + Math.sin(2.3 * n + 1.7) * 0.28 + Math.sin(4.7 * n + 3.1) * 0.17;
    let wy = Math.cos(1.13 * n + 0.6) * 0.55 + Math.cos(2.71 * n + 2.4) * 0.28 + Math.cos(5.3 * n + 5.2) * 0.17;
    if (speed >= 1e-6) {
      const dx = v.x / speed;
      const dy = v.y / speed;
      const along = wx * dx + wy * dy;
      wx -= dx * along * 0.75;
      wy -= dy * along * 0.75;
    }
    const amplitude = settings.driftAmount * 9 * Math.max(0.5, settings.scale) * smoothstep(Math.min(1, speed / DRIFT_FULL_SPEED));
    p = { x: p.x + (wx * amplitude) / vw, y: p.y + (wy * amplitude) / vh };
  }

  const idle = settings.idleHideEnabled ? idleFactor(store, H, sample, vw, vh, settings) : 1;
  const angle = settings.tiltEnabled ? tiltAngle(v, speed, settings) : 0;

  // Click magnet: towards the nearest click within max(60, 2f) ms.
  const reach = Math.max(60, 2 * f);
  const roundToFrames = (ms: number) => Math.round(ms / f) * f;
  let nearest: { x: number; y: number; timestamp: number } | null = null;
  for (const c of store.getClicksInRange(H - reach, H + reach)) {
    if (!nearest || Math.abs(H - c.timestamp) < Math.abs(H - nearest.timestamp)) nearest = c;
  }
  let magnet: { x: number; y: number; weight: number } | null = null;
  if (nearest) {
    const d = roundToFrames(Math.abs(H - nearest.timestamp));
    if (d < reach) magnet = { x: nearest.x, y: nearest.y, weight: 1 - smoothstep(d / reach) };
  }
  if (magnet) p = { x: p.x + (magnet.x - p.x) * magnet.weight, y: p.y + (magnet.y - p.y) * magnet.weight };

  // Placement: on the source video, or on the window whose area holds the point.
  const windows = windowVideosOf(videos);
  const multi = windows.length > 0;
  const windowRects = multi ? windows.filter((o) => activeAt(o, frame)).map((o) => rectOf(o, input.focusEntries)) : [];
  const windowOf = (x: number, y: number) => windowRects.findIndex((w) => w.area !== null && contains(w.area, x, y));
  const sourceRect = rectOf(source, input.focusEntries);
  const placeOf = (x: number, y: number): Place | null => {
    if (!multi) return onRect({ ...sourceRect, area: null }, x, y);
    const k = windowOf(x, y);
    return k >= 0 ? onRect(windowRects[k], x, y) : null;
  };
  let place = placeOf(p.x, p.y) ?? { x: OFF_PICTURE, y: OFF_PICTURE };
  if (multi && input.windowCrossBlendMs > 0) {
    const first = store.cursorPositions[0];
    if (!first || H < first.timestamp) return HIDDEN_POINTER;
    const handed = handOver(store, H, p, windowOf, windowRects, input.windowCrossBlendMs);
    if (handed) place = handed;
  }
  if (magnet && magnet.weight > 0) {
    const target = placeOf(magnet.x, magnet.y);
    if (target) place = { x: place.x + (target.x - place.x) * magnet.weight, y: place.y + (target.y - place.y) * magnet.weight };
  }

  // The picture, laid out at up to four times its size and scaled down by the transform.
  const theme = cursorTheme(settings.cursorStyle);
  const kind = cursorKind(sample.cursorType);
  const entry = theme.entries[kind] ?? theme.entries.pointer;
  const size = BASE_SIZE * settings.scale * entry.sizeScale;
  const k = size * 4 > MAX_LAYOUT_PX ? Math.max(1, MAX_LAYOUT_PX / size) : 4;
  const height = size * k;
  const width = height * entry.aspectRatio;
  const D = settings.clickDuration;
  let press = 1;
  if (settings.clickAnimationEnabled && settings.clickAnimationType === "press") {
    for (const c of store.getClicksInRange(H - D - f, H + D + f)) press = Math.min(press, pressFactor(roundToFrames(H - c.timestamp), D));
  }
  const ripples: RippleDraw[] = [];
  if (settings.clickAnimationEnabled && settings.clickAnimationType === "ripple") {
    for (const c of store.getClicksInRange(H - D - f, H + f / 2).slice(0, RIPPLE_COUNT)) {
      const q = roundToFrames(H - c.timestamp) / Math.max(1, D);
      const at = placeOf(c.x, c.y);
      if (!at || q < 0 || q > 1) {
        ripples.push(HIDDEN_RIPPLE);
        continue;
      }
      const alpha = Math.round((1 - q) * 0.15 * 255).toString(16).padStart(2, "0");
      ripples.push({
        visible: true, left: at.x - RIPPLE_SIZE / 2, top: at.y - RIPPLE_SIZE / 2, border: `2px solid ${settings.clickColor}`,
        background: `${settings.clickColor}${alpha}`, transform: `scale(${1 + q * (settings.clickScale - 1)})`, opacity: 1 - q,
      });
    }
  }
  while (ripples.length < RIPPLE_COUNT) ripples.push(HIDDEN_RIPPLE);
  const rotate = angle !== 0 ? ` rotate(${angle.toFixed(2)}deg)` : "";
  return {
    visible: true, src: cursorPicture(theme.id, kind),
    left: place.x - entry.hotspotX * width, top: place.y - entry.hotspotY * height, width, height,
    transform: `scale(${(press * theme.scale) / k})${rotate}`, transformOrigin: `${percent(entry.hotspotX)}% ${percent(entry.hotspotY)}%`,
    opacity: settings.opacity * idle, filter: theme.shadow, ripples,
  };
}

const percent = (fraction: number) => Number((fraction * 100).toFixed(4));

/** The press animation at t ms from a click (whole frames): 0.75 at the click, 1 again 0.75 D later. */
export function pressFactor(t: number, D: number): number {
  if (t < -0.25 * D || t > 0.75 * D) return 1;
  return t < 0 ? 0.75 + 0.25 * smoothstep(-t / (0.25 * D)) : 0.75 + 0.25 * smoothstep(t / (0.75 * D));
}

/** 1 until the pointer has been still (at most 12 px/s) for idleHideDelayMs, then fading out over idleFadeMs. */
export function idleFactor(store: PointerStore, H: number, present: { x: number; y: number }, vw: number, vh: number, s: Pick<CursorSettings, "idleHideDelayMs" | "idleFadeMs">): number {
  const first = store.cursorPositions[0]?.timestamp ?? Infinity;
  const longest = s.idleHideDelayMs + s.idleFadeMs + 400;
  let still = 0;
  for (let back = IDLE_STEP_MS; back <= longest; back += IDLE_STEP_MS) {
    const t = H - back;
    if (t < first) break;
    const q = store.getCursorAtMs(t);
    if (!q || Math.hypot((q.x - present.x) * vw, (q.y - present.y) * vh) / (back / 1000) > IDLE_SPEED) break;
    still = back;
  }
  if (still <= s.idleHideDelayMs) return 1;
  if (s.idleFadeMs <= 0) return 0;
  return 1 - smoothstep((still - s.idleHideDelayMs) / s.idleFadeMs);
}

/** The tilt in degrees for velocity v (px/s), within ±tiltAmount. */
export function tiltAngle(v: { x: number; y: number }, speed: number, s: Pick<CursorSettings, "tiltAmount" | "tiltReferenceSpeed">): number {
  if (speed < 1e-6 || !(s.tiltReferenceSpeed > 0)) return 0;
  const angle = ((v.x + 0.33 * v.y) / speed) * smoothstep(Math.min(1, speed / s.tiltReferenceSpeed)) * s.tiltAmount;
  return Math.min(s.tiltAmount, Math.max(-s.tiltAmount, angle));
}

/**
 * The blend between windows around H: from the last sample in another window (looking back at
 * most 1.5 B ms), else towards the next one (looking ahead as far); null outside a blend.
 */
function handOver(
  store: PointerStore, H: number, p: { x: number; y: number }, windowOf: (x: number, y: number) => number, rects: readonly Rect[], B: number,
): Place | null {
  const current = windowOf(p.x, p.y);
  if (current < 0) return null;
  const W = store.recordingWidth!;
  const Hh = store.recordingHeight!;
  const list = store.cursorPositions;
  const norm = (i: number) => ({ x: list[i].x / W, y: list[i].y / Hh, t: list[i].timestamp });
  const windowAt = (i: number) => {
    const s = norm(i);
    return windowOf(s.x, s.y);
  };
  let index = -1;
  for (let lo = 0, hi = list.length - 1; lo <= hi;) {
    const mid = (lo + hi) >> 1;
    if (list[mid].timestamp <= H) {
      index = mid;
      lo = mid + 1;
    } else hi = mid - 1;
  }
  const clicksIn = (k: number, from: number, to: number) => store.getClicksInRange(from, to).filter((c) => windowOf(c.x, c.y) === k).map((c) => c.timestamp);
  const here = onRect(rects[current], p.x, p.y);
  const blend = (fromT: number, toT: number, oldWindow: number, newWindow: number): [number, number] => {
    const mid = (fromT + toT) / 2;
    let start = mid - B / 2;
    let end = mid + B / 2;
    const oldClicks = clicksIn(oldWindow, -Infinity, toT).filter((t) => t < toT);
    if (oldClicks.length) start = Math.max(start, Math.max(...oldClicks));
    const newClicks = clicksIn(newWindow, start, Infinity).filter((t) => t > start);
    if (newClicks.length) end = Math.min(end, Math.min(...newClicks));
    return [start, end];
  };
  const mixPlaces = (a: Place, b: Place, e: number): Place => ({ x: a.x + (b.x - a.x) * e, y: a.y + (b.y - a.y) * e });
  for (let i = index; i >= 0 && list[i].timestamp >= H - 1.5 * B; i--) {
    if (list[i].eventType === "cursorType") continue;
    const k = windowAt(i);
    if (k < 0 || k === current) continue;
    let endT = H;
    for (let j = i + 1; j < list.length && j <= index + 2; j++) {
      if (list[j].eventType !== "cursorType" && windowAt(j) === current) {
        endT = list[j].timestamp;
        break;
      }
    }
    const [start, end] = blend(list[i].timestamp, endT, k, current);
    if (end > start && H >= start && H <= end) {
      const old = norm(i);
      return mixPlaces(onRect(rects[k], old.x, old.y), here, smoothstep((H - start) / (end - start)));
    }
    break;
  }
  for (let j = index + 1; j < list.length && list[j].timestamp <= H + 1.5 * B; j++) {
    if (list[j].eventType === "cursorType") continue;
    const k = windowAt(j);
    if (k < 0 || k === current) continue;
    let startT = H;
    for (let i = index; i >= 0 && i >= index - 1; i--) {
      if (list[i].eventType !== "cursorType" && windowAt(i) === current) {
        startT = list[i].timestamp;
        break;
      }
    }
    const [start, end] = blend(startT, list[j].timestamp, current, k);
    if (end > start && H >= start && H <= end) {
      const next = norm(j);
      return mixPlaces(here, onRect(rects[k], next.x, next.y), smoothstep((H - start) / (end - start)));
    }
    break;
  }
  return null;
}
