// The zoom camera of one frame: eased entry and exit, hand-overs between chained zooms, the glide
// between them, translation (locked or unlocked), the padding clamp and the window-focus
// compensation; and the CSS written for it. Frames are composition frames; translations in
// composition pixels; focus points 0..1 of the composition.
import type { Overlay } from "../document/savedState";
import type { FocusEntry } from "../composition/windowFocus";
import { chained, easeInOf, easeOutOf, zoomEnd, zoomScaleOf, scaleHandOver, type FocusPoint, type ZoomPlanner } from "./zoomPlanner";
import { isScreenReplacement, num } from "../document/recordingVideos";
import { CAMERA_CONTENT } from "../firstTimeline";
import { zoomEase as E } from "../composition/spring";

export interface CameraState {
  /** 1 = no zoom. */
  scale: number;
  translateX: number;
  translateY: number;
  focusX: number;
  focusY: number;
  usesComputedCrop: boolean;
  /** The frame has no zoom (translation 0). */
  none: boolean;
}

export interface CameraInput {
  planner: ZoomPlanner | null;
  frame: number;
  width: number;
  height: number;
  /** The frame's canvas padding in composition pixels. */
  padding: number;
  stillImage: boolean;
  /** Neutral focus W: the window-focus camera share inside 3D view segments; the centre otherwise. */
  neutral?: { x: number; y: number };
  /** The frame's 2D share of window focus (window video id -> entry), or null. */
  focusEntries?: ReadonlyMap<string, FocusEntry> | null;
}

interface Point {
  x: number;
  y: number;
  scale: number;
  locked: boolean;
}

const CENTRE = { x: 0.5, y: 0.5 };
const fromFocus = (f: FocusPoint): Point => ({ x: f.x, y: f.y, scale: f.scale, locked: f.lockToComputedCrop });
const mix = (a: number, b: number, k: number) => a + (b - a) * k;

export const noZoom = (neutral = CENTRE): CameraState => ({ scale: 1, translateX: 0, translateY: 0, focusX: neutral.x, focusY: neutral.y, usesComputedCrop: false, none: true });

/** A project that is one still image: every overlay other than 3D models starts at 0 and lasts one frame. */
export function isStillImageProject(overlays: readonly Overlay[]): boolean {
  const flat = overlays.filter((o) => o.type !== "model-3d");
  return flat.length > 0 && flat.every((o) => o.from === 0 && o.durationInFrames === 1);
}

/** The canvas padding in force: that of the lowest-row screen video covering the frame, over the global one. */
export function framePadding(overlays: readonly Overlay[], frame: number, global: number): number {
  let best: Overlay | null = null;
  for (const o of overlays) {
    if (o.type !== "video" || o.content === CAMERA_CONTENT || isScreenReplacement(o)) continue;
    if (frame < o.from || frame >= o.from + o.durationInFrames) continue;
    if (!best || o.row < best.row) best = o;
  }
  const settings = best?.backgroundSettings as { canvasPadding?: unknown } | undefined;
  return num(settings?.canvasPadding, num(global, 0));
}

export function cameraAt(input: CameraInput): CameraState {
  const { planner, frame: F, width: w, height: h } = input;
  const W = input.neutral ?? CENTRE;
  if (!planner || !Number.isFinite(F) || !(w > 0) || !(h > 0)) return noZoom(W);
  const sorted = planner.sorted;
  const instant = planner.transitionStyle === "instant";
  const entries = input.focusEntries ?? null;
  const windows = planner.multiSourceVideoOverlays;

  // A locked point moves with the window video whose centre is nearest to it.
  const shift = (p: Point): Point => {
    if (!p.locked || !entries || windows.length === 0) return p;
    let best: { entry: FocusEntry; d: number } | null = null;
    for (const o of windows) {
      const entry = entries.get(String(o.id));
      if (!entry) continue;
      const cx = num(o.left, 0) + num(o.width, 0) / 2;
      const cy = num(o.top, 0) + num(o.height, 0) / 2;
      const d = (cx - p.x * w) ** 2 + (cy - p.y * h) ** 2;
      if (!best || d < best.d) best = { entry, d };
    }
    return best ? { ...p, x: p.x + best.entry.tx / w, y: p.y + best.entry.ty / h } : p;
  };
  const neutralise = (p: Point): Point => (!p.locked && p.scale <= 1.001 ? { ...p, x: W.x, y: W.y } : p);
  const focusOf = (index: number, f: number, scale?: number): Point => shift(fromFocus(planner.getFocus(sorted[index], f, scale)));

  let state: Point | null = null;
  const inside = sorted.findIndex((z) => F >= z.from && F < zoomEnd(z));
  if (inside >= 0) {
    const Z = sorted[inside];
    const pred = sorted[inside - 1];
    const succ = sorted[inside + 1];
    const q = F - Z.from;
    const n = Z.durationInFrames;
    const entry = planner.getEntryState(inside);
    const A = shift(neutralise({ x: entry.focusX, y: entry.focusY, scale: entry.scale, locked: entry.lockToComputedCrop }));
    const chainedIn = !!pred && chained(pred, Z);
    const chainedOut = !!succ && chained(Z, succ);
    let easeIn = chainedIn || input.stillImage || instant ? 0 : easeInOf(Z);
    let easeOut = chainedOut || input.stillImage || instant ? 0 : easeOutOf(Z);
    if (easeIn + easeOut > n) {
      easeIn = Math.round((easeIn * n) / (easeIn + easeOut));
      easeOut = n - easeIn;
    }
    let X: Point = { x: W.x, y: W.y, scale: 1, locked: false };
    if (chainedOut) {
      const s = planner.scaleAt(inside + 1, succ.from);
      X = { ...focusOf(inside + 1, succ.from, s), scale: s };
    }
    const sStar = planner.scaleAt(inside, F);
    if (q < easeIn) {
      const k = E(q / easeIn);
      const scale = mix(A.scale, sStar, k);
      const p = focusOf(inside, F, scale);
      state = { x: mix(A.x, p.x, k), y: mix(A.y, p.y, k), scale, locked: A.locked || p.locked };
    } else if (q >= n - easeOut) {
      const k = E((q - (n - easeOut)) / easeOut);
      const scale = mix(sStar, X.scale, k);
      const p = focusOf(inside, F, scale);
      state = { x: mix(p.x, X.x, k), y: mix(p.y, X.y, k), scale, locked: p.locked || X.locked };
    } else {
      const p = focusOf(inside, F, sStar);
      state = { ...p, scale: sStar };
    }
    // Overlapping chained zooms hand the focus over within the second one's ease-in.
    if (pred && chainedIn && zoomEnd(pred) >= Z.from && !instant &&
      (planner.isManualFocusZoom(Z) || Math.abs(zoomScaleOf(pred) - zoomScaleOf(Z)) > 0.001)) {
      const predEnd = zoomEnd(pred);
      const K = Math.max(0, Z.from + easeInOf(Z) - predEnd);
      if (K > 0 && F < predEnd + K) {
        const predScale = planner.scaleAt(inside - 1, predEnd - 1);
        let a = focusOf(inside - 1, predEnd - 1, predScale);
        let b: Point = state;
        const locked = a.locked || b.locked;
        const toLocked = (p: Point, s: number): Point => (p.locked || s <= 0 ? p : { ...p, x: 0.5 + ((p.x - 0.5) * (s - 1)) / s, y: 0.5 + ((p.y - 0.5) * (s - 1)) / s, locked: true });
        if (locked) {
          a = toLocked(a, predScale);
          b = toLocked(b, b.scale);
        }
        const k = E((F - predEnd) / K);
        state = { x: mix(a.x, b.x, k), y: mix(a.y, b.y, k), scale: state.scale, locked };
      }
    }
  } else {
    for (let j = 0; j + 1 < sorted.length; j++) {
      const a = sorted[j];
      const b = sorted[j + 1];
      if (!(zoomEnd(a) <= F && F < b.from)) continue;
      const g = b.from - zoomEnd(a);
      if (instant) {
        if (g > 0 && g <= planner.INSTANT_CHAIN_GAP_FRAMES) {
          const s = planner.scaleAt(j, F);
          state = { ...focusOf(j, F, s), scale: s };
        }
      } else if (chained(a, b)) {
        const k = g === 0 ? 1 : E((F - zoomEnd(a)) / g);
        const sa = planner.scaleAt(j, F);
        const sb = planner.scaleAt(j + 1, F);
        const fa = focusOf(j, F, sa);
        const fb = focusOf(j + 1, F, sb);
        const scale = scaleHandOver(a, b, F, planner.transitionStyle) ?? mix(sa, sb, k);
        state = { x: mix(fa.x, fb.x, k), y: mix(fa.y, fb.y, k), scale, locked: fa.locked || fb.locked };
      }
      break;
    }
  }
  if (!state) return noZoom(W);
  state = neutralise(state);
  const { scale, x: fx, y: fy } = state;
  if (![scale, fx, fy].every(Number.isFinite)) return noZoom(W);
  if (scale <= 1.001 && Math.abs(fx - 0.5) <= 0.001 && Math.abs(fy - 0.5) <= 0.001) return noZoom(W);

  let tx: number;
  let ty: number;
  if (state.locked) {
    tx = (0.5 - fx) * scale * w;
    ty = (0.5 - fy) * scale * h;
  } else {
    const Zs = scale - 1;
    tx = (0.5 - fx) * Zs * w;
    ty = (0.5 - fy) * Zs * h;
    const p = num(input.padding, 0);
    if (p > 0) {
      const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
      tx = clamp(tx, -Zs * w / 2 + (1 - fx) * Zs * (w - p), Zs * w / 2 - fx * Zs * (w - p));
      ty = clamp(ty, -Zs * h / 2 + (1 - fy) * Zs * (h - p), Zs * h / 2 - fy * Zs * (h - p));
    }
    if (entries) {
      const active = [...entries.values()].find((e) => e.zIndex === 10);
      if (active && (active.tx !== 0 || active.ty !== 0)) {
        tx -= Zs * active.tx;
        ty -= Zs * active.ty;
      }
    }
  }
  if (!Number.isFinite(tx) || !Number.isFinite(ty)) return noZoom(W);
  return { scale, translateX: tx, translateY: ty, focusX: fx, focusY: fy, usesComputedCrop: state.locked, none: false };
}

/** The zoom container's transform, or null (transform and origin cleared) without zoom. */
export function zoomTransformCss(state: CameraState): string | null {
  if (state.none) return null;
  const s = state.scale;
  return `scale(${s}) translate(${state.translateX / s}px, ${state.translateY / s}px)`;
}

/** Scale of a camera clip that follows the zoom: 1 - (scale - 1) x 0.2, within 0.6..1. */
export const followZoomScale = (scale: number): number => Math.max(0.6, Math.min(1, 1 - (scale - 1) * 0.2));

/** "scale(<S>)" with four decimals, or "" at S >= 0.999. */
export function followZoomCss(scale: number): string {
  const S = followZoomScale(Number.isFinite(scale) ? scale : 1);
  return S >= 0.999 ? "" : `scale(${S.toFixed(4)})`;
}
