// Window focus for recordings of several windows: per 33 ms sample the window the user works in
// (pointer, look-ahead, key hold), the offsets that bring it forward, smoothed; looked up per
// frame and shared with the 3D camera. Offsets in composition pixels.
import type { EditorDocument, Overlay } from "../document/savedState";
import { mapClipFrame } from "../timeline/segmentMapping";
import { isRecordingVideo } from "../zoom/zoomRemap";
import { CAMERA_CONTENT } from "../firstTimeline";

export const SAMPLE_MS = 33;
export const KEY_HOLD_MS = 500;
export const STACK_OFFSET = 30;
export const STACK_TRANSITION_MS = 80;
export const APPLY_TIMING_LABEL = "windowFocus.applyTransform";
export const PRECOMPUTE_FAILED = "[WindowFocus] disabled after transform precompute failed";

export interface Area {
  nx: number;
  ny: number;
  nw: number;
  nh: number;
}

export interface FocusEntry {
  tx: number;
  ty: number;
  zIndex: number;
}

export type FocusSettings = Pick<EditorDocument, "windowFocusEnabled" | "windowFocusMode" | "windowFocusIntensity" | "windowFocusTransitionMs" | "zoomTransitionStyle">;

export interface FocusInput {
  overlays: readonly Overlay[];
  settings: FocusSettings;
  width: number;
  height: number;
  fps: number;
  durationInFrames: number;
  /** Pointer at recording ms in 0..1, null without data. */
  pointerAt: (ms: number) => { x: number; y: number } | null;
  /** Whether a key went down between the two recording times; null when the key store is not loaded. */
  keyActivity: ((fromMs: number, toMs: number) => boolean) | null;
}

const styles = (o: Overlay) => (o.styles && typeof o.styles === "object" ? (o.styles as Record<string, unknown>) : {});
/** Whether a value is an area {nx, ny, nw, nh} of finite numbers. */
export const isArea = (v: unknown): v is Area => !!v && typeof v === "object" && ["nx", "ny", "nw", "nh"].every((k) => Number.isFinite((v as Record<string, unknown>)[k]));

/** The pointer area of a window video: `_cursorArea`, else `_sourceArea`. */
export function windowArea(o: Overlay): Area | null {
  const s = styles(o);
  return isArea(s._cursorArea) ? s._cursorArea : isArea(s._sourceArea) ? s._sourceArea : null;
}

/** Videos that are not camera clips or screen replacements and carry a `_sourceArea`. */
export const windowVideos = (overlays: readonly Overlay[]): Overlay[] =>
  overlays.filter((o) => o.type === "video" && o.content !== CAMERA_CONTENT && !styles(o)._screenReplacement && isArea(styles(o)._sourceArea));

/** Whether an area holds the point (edges included). */
export const contains = (a: Area, x: number, y: number) => x >= a.nx && x <= a.nx + a.nw && y >= a.ny && y <= a.ny + a.nh;
/** Squared distance from the point to the area (0 inside). */
export const squaredDistance = (a: Area, x: number, y: number) => {
  const dx = x < a.nx ? a.nx - x : x > a.nx + a.nw ? x - a.nx - a.nw : 0;
  const dy = y < a.ny ? a.ny - y : y > a.ny + a.nh ? y - a.ny - a.nh : 0;
  return dx * dx + dy * dy;
};

/**
 * Index of the window with the smallest area containing the point, or -1; among equal areas (the
 * pieces of one split window) one that `shown` holds for wins.
 */
function smallestContaining(areas: readonly Area[], x: number, y: number, shown: (i: number) => boolean): number {
  let best = -1;
  areas.forEach((a, i) => {
    if (!contains(a, x, y)) return;
    const size = a.nw * a.nh;
    const bestSize = best < 0 ? Infinity : areas[best].nw * areas[best].nh;
    if (size < bestSize || (size === bestSize && !shown(best) && shown(i))) best = i;
  });
  return best;
}

/** Recording ms shown at composition frame `frame` by the recording videos. */
function recordingMs(frame: number, videos: readonly Overlay[], fps: number): number {
  const v = videos.find((o) => frame >= o.from && frame < o.from + o.durationInFrames) ?? videos[0];
  if (!v) return (frame / fps) * 1000;
  const offset = Math.max(0, Math.min(v.durationInFrames - 1, frame - v.from));
  return mapClipFrame({ frame: offset, fps, rate: v.speed as number, segments: v.segments, trimBefore: typeof v.videoStartTime === "number" ? v.videoStartTime * fps : 0 }).sourceTime * 1000;
}

/** Centred moving average of half-width r (fewer samples near the ends). */
export function centredAverage(series: Float64Array, r: number): Float64Array {
  if (r <= 0) return series.slice();
  const n = series.length;
  const prefix = new Float64Array(n + 1);
  for (let i = 0; i < n; i++) prefix[i + 1] = prefix[i] + series[i];
  const out = new Float64Array(n);
  for (let i = 0; i < n; i++) {
    const lo = Math.max(0, i - r);
    const hi = Math.min(n - 1, i + r);
    out[i] = (prefix[hi + 1] - prefix[lo]) / (hi - lo + 1);
  }
  return out;
}

export interface WindowFocusTable {
  ids: string[];
  samples: number;
  lookup(frame: number): Map<string, FocusEntry>;
}

/** The table, or null when window focus is off for these inputs. */
export function buildWindowFocusTable(input: FocusInput): WindowFocusTable | null {
  const { settings, width: w, height: h, fps, durationInFrames } = input;
  const windows = windowVideos(input.overlays);
  if (!settings.windowFocusEnabled || windows.length < 2 || !(settings.windowFocusIntensity > 0) || !(durationInFrames > 0)) return null;
  const recordingVideos = input.overlays.filter(isRecordingVideo);
  const areas = windows.map((o) => windowArea(o)!);
  const centres = windows.map((o) => ({ x: Number(o.left ?? 0) + Number(o.width ?? 0) / 2, y: Number(o.top ?? 0) + Number(o.height ?? 0) / 2 }));
  const N = Math.max(1, Math.ceil(((durationInFrames / fps) * 1000) / SAMPLE_MS));
  const active = new Int32Array(N + 1);
  let hold: { index: number; t: number } | null = null;
  for (let j = 0; j <= N; j++) {
    const frame = (j / N) * durationInFrames;
    const t = recordingMs(frame, recordingVideos, fps);
    const p = input.pointerAt(t) ?? { x: 0.5, y: 0.5 };
    let index = smallestContaining(areas, p.x, p.y, (k) => frame >= windows[k].from && frame < windows[k].from + windows[k].durationInFrames);
    for (let ahead = 100; index < 0 && ahead <= 3000; ahead += 100) {
      const q = input.pointerAt(t + ahead);
      if (q) index = areas.findIndex((a) => contains(a, q.x, q.y));
    }
    if (index < 0) {
      index = 0;
      areas.forEach((a, i) => {
        if (squaredDistance(a, p.x, p.y) < squaredDistance(areas[index], p.x, p.y)) index = i;
      });
    }
    if (hold && t - hold.t < KEY_HOLD_MS && t >= hold.t) index = hold.index;
    if (input.keyActivity && input.keyActivity(Math.max(0, t - SAMPLE_MS), t)) hold = { index, t };
    active[j] = index;
  }
  const mode = settings.windowFocusMode;
  const xs = windows.map(() => new Float64Array(N + 1));
  const ys = windows.map(() => new Float64Array(N + 1));
  for (let j = 0; j <= N; j++) {
    const a = centres[active[j]];
    windows.forEach((_, k) => {
      if (mode === "center") {
        xs[k][j] = w / 2 - a.x;
        ys[k][j] = h / 2 - a.y;
      } else {
        const own = centres[k];
        const back = k === active[j] ? 0 : STACK_OFFSET;
        xs[k][j] = w / 2 - own.x + back;
        ys[k][j] = h / 2 - own.y + back;
      }
    });
  }
  const T = settings.zoomTransitionStyle === "instant" ? 0 : mode === "stack" ? STACK_TRANSITION_MS : settings.windowFocusTransitionMs;
  const r = Math.max(0, Math.round(T / 2 / SAMPLE_MS));
  const intensity = settings.windowFocusIntensity;
  const smooth = (s: Float64Array) => centredAverage(centredAverage(s, r), r).map((v) => v * intensity);
  const sx = xs.map(smooth);
  const sy = ys.map(smooth);
  const ids = windows.map((o) => String(o.id));
  return {
    ids,
    samples: N,
    lookup(frame: number) {
      const position = frame / (durationInFrames / N);
      const i = Math.min(N, Math.max(0, Math.floor(Number.isFinite(position) ? position : 0)));
      const next = Math.min(N, i + 1);
      const f = Math.min(1, Math.max(0, position - i));
      const out = new Map<string, FocusEntry>();
      ids.forEach((id, k) => {
        out.set(id, {
          tx: sx[k][i] + (sx[k][next] - sx[k][i]) * f,
          ty: sy[k][i] + (sy[k][next] - sy[k][i]) * f,
          zIndex: active[i] === k ? 10 : 1,
        });
      });
      return out;
    },
  };
}

/** The table, or null with the warning when building it throws. */
export function safeWindowFocusTable(input: FocusInput, warn: (line: string, error: unknown) => void = console.warn): WindowFocusTable | null {
  try {
    return buildWindowFocusTable(input);
  } catch (error) {
    warn(PRECOMPUTE_FAILED, error);
    return null;
  }
}

/** 3D blend b: the layers' share 1 - b and the camera's share b; absent at or below 0.001, whole at 0.999. */
export function focusShares(blend: number): { layers: number | null; camera: number | null } {
  const share = (f: number) => (f <= 0.001 ? null : f >= 0.999 ? 1 : f);
  const b = Math.min(1, Math.max(0, Number.isFinite(blend) ? blend : 0));
  return { layers: share(1 - b), camera: share(b) };
}

/**
 * A window layer's style: the entry of the first id that has one (a stitched video's covering
 * piece, its first piece, then its own id), scaled by the share; z-index only in "move" and "stack".
 */
export function layerFocusStyle(entries: Map<string, FocusEntry> | null, ids: readonly string[], share: number | null, mode: FocusSettings["windowFocusMode"]): { transform?: string; zIndex?: number } {
  if (!entries || share === null) return {};
  const entry = ids.map((id) => entries.get(id)).find(Boolean);
  if (!entry) return {};
  const style: { transform?: string; zIndex?: number } = { transform: `translate(${entry.tx * share}px, ${entry.ty * share}px)` };
  if (mode !== "center") style.zIndex = entry.zIndex;
  return style;
}
