// The editor preview's player: the current frame, playing and pausing, and the clocks that move
// the frame while playing. `PlayerHandle` is the whole interface that the rest of the editor (the
// timeline, the keyboard, agent commands) binds to: read the frame, play, pause, seek, subscribe.
// Inside the editor page, `useContext(EditorPlayerContext).current` is the preview's handle (null
// until the preview is mounted).
import { createContext, type RefObject } from "react";
import {
  benchTimerPeriodMs, checkNativeAnswer, clampFrame, nativeClockFrame, nextDeadline, pageClockStep, playUntilTarget,
  readNativeClock, stopFrame, type NativeClock,
} from "./playerClock";

export const MAX_TELEMETRY_SAMPLES = 10000;
export const NATIVE_CLOCK_STATE_EVENT = "framewell-native-preview-clock-state";

export interface TelemetrySample {
  frame: number;
  atMonotonicMs: number;
  atUnixMs: number;
  clockSource: "javascript" | "native-event";
}

export interface PlaybackTelemetry {
  nativeClockSeen: boolean;
  samples: TelemetrySample[];
}

export interface PlayerState {
  frame: number;
  playing: boolean;
}

/** What the editor's preview player offers; every frame is a composition frame. */
export interface PlayerHandle {
  play(): void;
  /** Plays and stops at max(current, min(round(frame), duration - 1)). */
  playUntil(frame: number): void;
  pause(): void;
  toggle(): void;
  /** Shows `frame` (rounded, clamped to 0..duration - 1) at once; playing goes on from there. */
  seekTo(frame: number): void;
  getCurrentFrame(): number;
  isPlaying(): boolean;
  getContainerNode(): HTMLDivElement | null;
  getPlaybackTelemetry(): PlaybackTelemetry;
  /** Called on every change of frame or playing state; answers the unsubscribe function. */
  subscribe(listener: (state: PlayerState) => void): () => void;
}

export const EditorPlayerContext = createContext<RefObject<PlayerHandle | null> | null>(null);

declare global {
  interface Window {
    __FRAMEWELL_BENCH_OWNS_PREVIEW__?: boolean;
    __FRAMEWELL_BENCH_PREVIEW_CLOCK__?: unknown;
  }
}

export interface PlayerEnv {
  now(): number;
  epochNow(): number;
  requestFrame(callback: () => void): number;
  cancelFrame(id: number): void;
  setTimer(callback: () => void, periodMs: number): unknown;
  clearTimer(id: unknown): void;
  benchOwnsPreview(): boolean;
  nativeClock(): unknown;
  waitNative(args: { windowLabel: string; clockId: number; deadlineEpochMs: number }): Promise<unknown>;
}

export interface PlayerTiming {
  durationInFrames: number;
  fps: number;
  playbackRate: number;
}

export class PlayerController implements Omit<PlayerHandle, "getContainerNode"> {
  private frame: number;
  private playing = false;
  private until: number | null = null;
  private timing: PlayerTiming;
  private listeners = new Set<(state: PlayerState) => void>();
  private telemetry: PlaybackTelemetry = { nativeClockSeen: false, samples: [] };
  private generation = 0;
  private reference = 0;
  private frameRequest: number | null = null;
  private timer: unknown = null;

  constructor(private readonly env: PlayerEnv, timing: PlayerTiming, initialFrame = 0) {
    this.timing = { ...timing };
    this.frame = clampFrame(initialFrame, timing.durationInFrames);
  }

  /** New length, rate or speed: the frame stays inside the composition. */
  configure(timing: PlayerTiming): void {
    const changed = timing.durationInFrames !== this.timing.durationInFrames || timing.fps !== this.timing.fps || timing.playbackRate !== this.timing.playbackRate;
    this.timing = { ...timing };
    if (!changed) return;
    const clamped = clampFrame(this.frame, timing.durationInFrames);
    if (this.until !== null) this.until = Math.min(this.until, Math.max(0, timing.durationInFrames - 1));
    if (clamped !== this.frame) {
      this.frame = clamped;
      this.notify();
    }
    if (this.playing) this.startClocks();
  }

  getCurrentFrame(): number {
    return this.frame;
  }

  isPlaying(): boolean {
    return this.playing;
  }

  getPlaybackTelemetry(): PlaybackTelemetry {
    return { nativeClockSeen: this.telemetry.nativeClockSeen, samples: [...this.telemetry.samples] };
  }

  subscribe(listener: (state: PlayerState) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  play(): void {
    this.until = null;
    this.start();
  }

  playUntil(frame: number): void {
    this.until = playUntilTarget(frame, this.frame, this.timing.durationInFrames);
    this.start();
  }

  pause(): void {
    if (!this.playing) return;
    this.playing = false;
    this.until = null;
    this.stopClocks();
    this.notify();
  }

  toggle(): void {
    if (this.playing) this.pause();
    else this.play();
  }

  seekTo(frame: number): void {
    const next = clampFrame(frame, this.timing.durationInFrames);
    this.reference = this.env.now();
    if (next === this.frame) return;
    this.frame = next;
    this.notify();
  }

  /** The native clock was started or stopped: both clocks start over. */
  restartClocks(): void {
    if (this.playing) this.startClocks();
  }

  dispose(): void {
    this.stopClocks();
    this.playing = false;
    this.listeners.clear();
  }

  private start(): void {
    const wasPlaying = this.playing;
    this.playing = true;
    this.telemetry = { nativeClockSeen: this.telemetry.nativeClockSeen, samples: [] };
    this.record("javascript");
    this.startClocks();
    if (!wasPlaying) this.notify();
    if (this.frame >= stopFrame(this.timing.durationInFrames, this.until)) this.pause();
  }

  private stopClocks(): void {
    this.generation++;
    if (this.frameRequest !== null) this.env.cancelFrame(this.frameRequest);
    if (this.timer !== null) this.env.clearTimer(this.timer);
    this.frameRequest = null;
    this.timer = null;
  }

  private startClocks(): void {
    this.stopClocks();
    const native = this.env.benchOwnsPreview() ? readNativeClock(this.env.nativeClock()) : null;
    if (native) void this.nativeLoop(native, this.generation);
    else this.startPageClock();
  }

  private startPageClock(): void {
    const generation = this.generation;
    this.reference = this.env.now();
    const timer = this.env.benchOwnsPreview();
    const tick = () => {
      if (generation !== this.generation || !this.playing) return;
      const step = pageClockStep({ ...this.clockRate(), now: this.env.now(), reference: this.reference, timer });
      if (step) {
        this.reference = step.reference;
        if (step.advance > 0) this.advanceTo(this.frame + step.advance, "javascript");
      }
      if (!timer && generation === this.generation && this.playing) this.frameRequest = this.env.requestFrame(tick);
    };
    if (timer) this.timer = this.env.setTimer(tick, benchTimerPeriodMs(this.clockRate()));
    else this.frameRequest = this.env.requestFrame(tick);
  }

  private async nativeLoop(clock: NativeClock, generation: number): Promise<void> {
    const start = this.env.epochNow();
    let last = -Infinity;
    let epoch: { wake: number; frame: number } | null = null;
    while (generation === this.generation && this.playing) {
      const { deadline } = nextDeadline(start, clock.fps, this.env.epochNow(), last);
      last = deadline;
      let wake;
      try {
        const answer = await this.env.waitNative({ windowLabel: clock.windowLabel, clockId: clock.clockId, deadlineEpochMs: deadline });
        wake = checkNativeAnswer(answer, clock, deadline);
      } catch (error) {
        console.warn("[PreviewPlayer] native preview clock ended:", error instanceof Error ? error.message : error);
        wake = null;
      }
      if (generation !== this.generation || !this.playing) return;
      if (!wake) {
        // The native clock is gone or answered out of step: the page clock takes over.
        this.startPageClock();
        return;
      }
      this.telemetry.nativeClockSeen = true;
      epoch ??= { wake: wake.wokeAtEpochMs, frame: this.frame };
      const next = nativeClockFrame({
        current: this.frame, epochFrame: epoch.frame, epochWake: epoch.wake, wake: wake.wokeAtEpochMs, ...this.clockRate(),
      });
      this.advanceTo(next, "native-event");
    }
  }

  private clockRate() {
    return { fps: this.timing.fps, rate: this.timing.playbackRate };
  }

  private advanceTo(frame: number, source: TelemetrySample["clockSource"]): void {
    const stop = stopFrame(this.timing.durationInFrames, this.until);
    const next = Math.min(frame, stop);
    const moved = next !== this.frame;
    this.frame = next;
    // Every native answer is a sample; the page clock samples the frames it moves to.
    if (moved || source === "native-event") this.record(source);
    if (moved) this.notify();
    if (this.frame >= stop) this.pause();
  }

  private record(source: TelemetrySample["clockSource"]): void {
    const samples = this.telemetry.samples;
    samples.push({ frame: this.frame, atMonotonicMs: this.env.now(), atUnixMs: this.env.epochNow(), clockSource: source });
    if (samples.length > MAX_TELEMETRY_SAMPLES) samples.splice(0, samples.length - MAX_TELEMETRY_SAMPLES);
  }

  private notify(): void {
    const state = { frame: this.frame, playing: this.playing };
    for (const listener of [...this.listeners]) listener(state);
  }
}
