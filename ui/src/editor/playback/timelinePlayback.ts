// What the timeline drives of playback: play, pause, seek and the current frame. In the editor
// `playerPlayback` binds it to the preview player; `documentPlayback` keeps the frame in the
// document's currentFrame (pages without a preview, tests).

export interface TimelinePlayback {
  frame(): number;
  playing(): boolean;
  seek(frame: number): void;
  play(): void;
  pause(): void;
  /** Called when playing starts or stops. */
  onPlayingChange(listener: (playing: boolean) => void): () => void;
  /** Called on every frame shown, where the frame is not the document's currentFrame. */
  onFrame?(listener: (frame: number) => void): () => void;
}

export const togglePlayback = (p: TimelinePlayback): void => (p.playing() ? p.pause() : p.play());

interface DocumentClock {
  currentFrame: number;
  durationInFrames: number;
  compositionFps: number;
  playbackRate: number;
}

export interface FrameScheduler {
  request(run: (nowMs: number) => void): number;
  cancel(handle: number): void;
}

const animationFrames: FrameScheduler = {
  request: (run) => requestAnimationFrame(run),
  cancel: (handle) => cancelAnimationFrame(handle),
};

/**
 * Playback over the document: the frame advances at fps x rate, read at most once per 1000/fps
 * ms, and stops at the last frame; playing from the last frame starts again at 0.
 */
export function documentPlayback(read: () => DocumentClock | null, setFrame: (frame: number) => void, frames: FrameScheduler = animationFrames): TimelinePlayback {
  let handle: number | null = null;
  let startMs = 0;
  let startFrame = 0;
  let lastMs = -Infinity;
  const listeners = new Set<(playing: boolean) => void>();
  const notify = (playing: boolean) => listeners.forEach((l) => l(playing));
  const last = (doc: DocumentClock) => Math.max(0, doc.durationInFrames - 1);
  const stop = () => {
    if (handle === null) return;
    frames.cancel(handle);
    handle = null;
    notify(false);
  };
  const tick = (now: number) => {
    const doc = read();
    if (!doc || handle === null) return;
    if (startMs === 0) startMs = now;
    if (now - lastMs >= 1000 / doc.compositionFps) {
      lastMs = now;
      const frame = Math.min(last(doc), startFrame + Math.floor(((now - startMs) / 1000) * doc.compositionFps * doc.playbackRate));
      if (frame !== doc.currentFrame) setFrame(frame);
      if (frame >= last(doc)) {
        stop();
        return;
      }
    }
    handle = frames.request(tick);
  };
  return {
    frame: () => read()?.currentFrame ?? 0,
    playing: () => handle !== null,
    seek(frame) {
      const doc = read();
      if (!doc) return;
      const clamped = Math.min(last(doc), Math.max(0, Math.round(frame)));
      startFrame = clamped;
      startMs = 0;
      if (clamped !== doc.currentFrame) setFrame(clamped);
    },
    play() {
      const doc = read();
      if (!doc || handle !== null) return;
      startFrame = doc.currentFrame >= last(doc) ? 0 : doc.currentFrame;
      if (startFrame !== doc.currentFrame) setFrame(startFrame);
      startMs = 0;
      lastMs = -Infinity;
      handle = frames.request(tick);
      notify(true);
    },
    pause: stop,
    onPlayingChange(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

interface PlayerLike {
  play(): void;
  pause(): void;
  seekTo(frame: number): void;
  getCurrentFrame(): number;
  isPlaying(): boolean;
  subscribe(listener: (state: { frame: number; playing: boolean }) => void): () => void;
}

/**
 * Playback over the preview player (null until the preview is mounted): its frame is the
 * playhead. Playing from the last frame starts again at 0. With `whenReady`, a start first waits
 * for it (the preview presenting the start frame); a newer play, seek or pause cancels a pending
 * start, and a pending start counts as playing. Listeners added before the player is mounted are
 * attached when `attach` is called with it.
 */
export function playerPlayback(
  durationInFrames: () => number, whenReady?: (frame: number, signal: AbortSignal) => Promise<void>,
): TimelinePlayback & { attach(player: PlayerLike | null): void } {
  let player: PlayerLike | null = null;
  let detach: (() => void) | null = null;
  let wasPlaying = false;
  let pending: AbortController | null = null;
  const playingListeners = new Set<(playing: boolean) => void>();
  const frameListeners = new Set<(frame: number) => void>();
  const cancelPending = () => {
    pending?.abort();
    pending = null;
  };
  return {
    attach(next) {
      cancelPending();
      detach?.();
      detach = null;
      player = next;
      if (!next) return;
      wasPlaying = next.isPlaying();
      detach = next.subscribe(({ frame, playing }) => {
        frameListeners.forEach((l) => l(frame));
        if (playing !== wasPlaying) {
          wasPlaying = playing;
          playingListeners.forEach((l) => l(playing));
        }
      });
      frameListeners.forEach((l) => l(next.getCurrentFrame()));
    },
    frame: () => player?.getCurrentFrame() ?? 0,
    playing: () => pending !== null || (player?.isPlaying() ?? false),
    seek(frame) {
      cancelPending();
      player?.seekTo(frame);
    },
    play() {
      cancelPending();
      const target = player;
      if (!target || target.isPlaying()) return;
      if (target.getCurrentFrame() >= durationInFrames() - 1) target.seekTo(0);
      if (!whenReady) return target.play();
      const controller = new AbortController();
      pending = controller;
      whenReady(target.getCurrentFrame(), controller.signal).then(
        () => {
          if (pending !== controller || player !== target) return;
          pending = null;
          target.play();
        },
        () => {
          if (pending === controller) pending = null;
        },
      );
    },
    pause() {
      cancelPending();
      player?.pause();
    },
    onPlayingChange(listener) {
      playingListeners.add(listener);
      return () => playingListeners.delete(listener);
    },
    onFrame(listener) {
      frameListeners.add(listener);
      return () => frameListeners.delete(listener);
    },
  };
}
