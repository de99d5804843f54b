// When the browser's video element (and a GPU surface's sound element) is seeked, and when a
// frame counts as presented.

export interface NativeState {
  playing: boolean;
  /** Composition frame drawn last time, null before the first. */
  previousFrame: number | null;
  frame: number;
  /** Target media time and the element's time, seconds. */
  target: number;
  mediaTime: number;
  fps: number;
  rate: number;
  /** Frames since the last drift re-seek while playing. */
  framesSinceReseek: number;
  /** Source frames moved since the previous frame and whether that crossed into another segment. */
  sourceAdvance?: number;
  segmentChanged?: boolean;
}

export function nativeNeedsSeek(s: NativeState): boolean {
  const drift = Math.abs(s.mediaTime - s.target);
  if (!s.playing) return s.previousFrame !== s.frame || drift > 0.001;
  if (s.previousFrame === null) return true;
  const advanced = s.frame - s.previousFrame;
  if (Math.abs(advanced) > Math.max(6, Math.round((s.fps * s.rate) / 4)) && drift > 0.35) return true;
  if (s.segmentChanged && advanced > 0 && (s.sourceAdvance ?? 0) > Math.max(2, advanced * s.rate + 1)) return true;
  return s.target - s.mediaTime > 0.35 && s.framesSinceReseek >= Math.max(6, Math.round(s.fps / 2));
}

/** The element shows the target when not seeking and within max(0.008, 0.75/fps) s of it. */
export function nativePresented(seeking: boolean, mediaTime: number, target: number, fps: number): boolean {
  return !seeking && Math.abs(mediaTime - target) <= Math.max(0.008, 0.75 / Math.max(1, fps));
}

export interface SoundState {
  playing: boolean;
  /** Playback has just started. */
  starting: boolean;
  segmentChanged: boolean;
  drift: number;
  fps: number;
  volume: number;
}

/** A GPU surface's hidden sound element: whether to re-seek it and whether it is muted. */
export function soundSync(s: SoundState): { seek: boolean; muted: boolean } {
  const drift = Math.abs(s.drift);
  if (!s.playing) return { seek: s.segmentChanged || drift > Math.max(0.04, 1 / Math.max(1, s.fps)), muted: true };
  return { seek: s.starting || s.segmentChanged || drift > 0.75, muted: s.volume === 0 };
}
