// A target function of time turned into a spring-smoothed value per frame. Frames are emulated in
// order and cached, and a seek restarts the spring at rest at most `influenceTime` before the
// frame, so playback and seeks give the same values. Times in ms.
import { MultiSpring, type SpringConfig } from "./spring";

export type Styles = Record<string, number>;

export interface EmulatorOptions {
  fps: number;
  defaultSpring: SpringConfig;
  getStyles(ms: number): Styles;
  sourceTimeMapper?(ms: number): number;
  getShouldDisableAnimations?(ms: number): boolean;
  getSpringConfig?(ms: number): SpringConfig;
  /** Emulated ahead of each request; default 200. */
  eagerEmulationDurationMs?: number;
  /** A request further than this after the spring restarts it; default 1000. */
  influenceTime?: number;
  /** Whether the page has input waiting (emulation past the asked frame then stops early). */
  isInputPending?(): boolean;
}

function browserInputPending(): boolean {
  const scheduling = (globalThis as { navigator?: { scheduling?: { isInputPending?: () => boolean } } }).navigator?.scheduling;
  return scheduling?.isInputPending?.() === true;
}

export class SpringFrameEmulator {
  private options: EmulatorOptions;
  private cache = new Map<number, Styles>();
  private spring: MultiSpring | null = null;
  /** The frame the spring was last advanced to. */
  private springFrame = -1;

  constructor(options: EmulatorOptions) {
    this.options = options;
  }

  private get msPerFrame(): number {
    return 1000 / (this.options.fps > 0 ? this.options.fps : 30);
  }

  private frameOf(ms: number): number {
    // A frame's own time maps back to that frame despite rounding.
    return Math.floor(ms / this.msPerFrame + 1e-9);
  }

  private targetAt(ms: number): Styles {
    const mapper = this.options.sourceTimeMapper;
    return this.options.getStyles(mapper ? mapper(ms) : ms);
  }

  private restart(ms: number): void {
    const frame = Math.max(0, this.frameOf(Math.max(0, ms - (this.options.influenceTime ?? 1000))));
    const time = frame * this.msPerFrame;
    const target = this.targetAt(time);
    this.spring = new MultiSpring(target, this.options.getSpringConfig?.(time) ?? this.options.defaultSpring);
    this.spring.advanceTimeTo(time);
    this.springFrame = frame;
    for (const key of [...this.cache.keys()]) if (key >= frame) this.cache.delete(key);
    this.cache.set(frame, { ...target });
  }

  private emulateTo(ms: number, frame: number): void {
    const end = ms + (this.options.eagerEmulationDurationMs ?? 200);
    const influence = this.options.influenceTime ?? 1000;
    const springMs = this.springFrame * this.msPerFrame;
    if (!this.spring || ms < springMs || ms - springMs > influence) this.restart(ms);
    const spring = this.spring!;
    const last = Math.max(this.frameOf(end), frame + 1);
    const pending = this.options.isInputPending ?? browserInputPending;
    for (let f = this.springFrame + 1; f <= last; f++) {
      if (f > frame && pending()) break;
      const time = f * this.msPerFrame;
      spring.advanceTimeTo(time);
      spring.setTargetValue(this.targetAt(time));
      if (this.options.getShouldDisableAnimations?.(time)) spring.snapToTarget();
      const config = this.options.getSpringConfig?.(time);
      if (config) spring.updateConfig(config);
      this.cache.set(f, spring.value);
      this.springFrame = f;
    }
  }

  getStyleForFrame(frame: number): Styles {
    const n = Math.max(0, Math.floor(Number.isFinite(frame) ? frame : 0));
    const cached = this.cache.get(n);
    if (cached) return cached;
    const ms = n * this.msPerFrame;
    this.emulateTo(ms, n);
    let value = this.cache.get(n);
    if (!value) {
      value = this.targetAt(ms);
      this.cache.set(n, value);
    }
    return value;
  }

  getStyleForTime(ms: number): Styles {
    return this.getStyleForFrame(this.frameOf(Math.max(0, ms)));
  }

  invalidate(): void {
    this.cache.clear();
    this.spring = null;
    this.springFrame = -1;
  }

  invalidateFrom(frame: number): void {
    for (const key of [...this.cache.keys()]) if (key >= frame) this.cache.delete(key);
    if (this.springFrame >= frame) {
      this.spring = null;
      this.springFrame = -1;
    }
  }

  updateOptions(partial: Partial<EmulatorOptions>): void {
    this.options = { ...this.options, ...partial };
    this.invalidate();
  }
}
