// The preview player's component: a container of the composition's size that draws one component
// at the player's frame, provides the frame context and the preview scale, and hands out the
// player's handle. Sequences inside it count frames from their own start.
import {
  Component, createContext, forwardRef, useContext, useEffect, useImperativeHandle, useLayoutEffect, useMemo, useRef, useState,
  type ComponentType, type CSSProperties, type ReactNode,
} from "react";
import { invoke, listen } from "../../api";
import { NATIVE_CLOCK_STATE_EVENT, PlayerController, type PlayerEnv, type PlayerHandle, type PlayerState } from "./previewPlayer";
import { FramedScaleContext } from "./PreviewFrame";

export interface FrameContextValue {
  width: number;
  height: number;
  fps: number;
  durationInFrames: number;
  currentFrame: number;
  isPlaying: boolean;
  playbackRate: number;
}

export const FrameContext = createContext<FrameContextValue | null>(null);
/** The container's on-screen width over the composition's width. */
export const PreviewScaleContext = createContext(1);

export function useFrameContext(): FrameContextValue {
  const context = useContext(FrameContext);
  if (!context) throw new Error("useFrameContext outside a player");
  return context;
}

export function useCurrentFrame(): number {
  return useFrameContext().currentFrame;
}

export function usePreviewScale(): number {
  return useContext(PreviewScaleContext);
}

/** The page's clocks: animation frames, timers, the bench globals and the native deadline command. */
export function browserPlayerEnv(): PlayerEnv {
  return {
    now: () => performance.now(),
    epochNow: () => Date.now(),
    requestFrame: (callback) => requestAnimationFrame(() => callback()),
    cancelFrame: (id) => cancelAnimationFrame(id),
    setTimer: (callback, period) => setInterval(callback, period),
    clearTimer: (id) => clearInterval(id as ReturnType<typeof setInterval>),
    benchOwnsPreview: () => window.__FRAMEWELL_BENCH_OWNS_PREVIEW__ === true,
    nativeClock: () => window.__FRAMEWELL_BENCH_PREVIEW_CLOCK__,
    waitNative: (args) => invoke("wait_editor_preview_clock_until", args),
  };
}

class DrawBoundary extends Component<{ fallback: ReactNode | ((error: Error) => ReactNode); children: ReactNode }, { error: Error | null }> {
  state = { error: null as Error | null };
  static getDerivedStateFromError(error: Error) {
    return { error };
  }
  componentDidCatch(error: Error) {
    console.warn("[PreviewPlayer] drawing failed:", error);
  }
  render() {
    const { error } = this.state;
    if (!error) return this.props.children;
    return typeof this.props.fallback === "function" ? this.props.fallback(error) : this.props.fallback;
  }
}

export interface PlayerProps<P extends object> {
  component: ComponentType<P>;
  inputProps: P;
  compositionWidth: number;
  compositionHeight: number;
  durationInFrames: number;
  fps: number;
  initialFrame?: number;
  playbackRate?: number;
  style?: CSSProperties;
  className?: string;
  errorFallback?: ReactNode | ((error: Error) => ReactNode);
  overflowVisible?: boolean;
  /** For tests: clocks other than the page's. */
  env?: PlayerEnv;
}

function PlayerInner<P extends object>(props: PlayerProps<P>, ref: React.ForwardedRef<PlayerHandle>) {
  const timing = { durationInFrames: Math.max(1, Math.floor(props.durationInFrames)), fps: props.fps, playbackRate: props.playbackRate ?? 1 };
  const controllerRef = useRef<PlayerController | null>(null);
  controllerRef.current ??= new PlayerController(props.env ?? browserPlayerEnv(), timing, props.initialFrame ?? 0);
  const controller = controllerRef.current;
  const container = useRef<HTMLDivElement>(null);
  const [state, setState] = useState<PlayerState>({ frame: controller.getCurrentFrame(), playing: controller.isPlaying() });
  const [measured, setScale] = useState(1);
  // Inside the editor's preview frame the frame's own scale holds; elsewhere the container is measured.
  const framed = useContext(FramedScaleContext);
  const scale = framed ?? measured;

  useLayoutEffect(() => controller.configure(timing), [controller, timing.durationInFrames, timing.fps, timing.playbackRate]);
  useEffect(() => controller.subscribe(setState), [controller]);
  useEffect(() => () => controller.dispose(), [controller]);
  useEffect(() => {
    let live = true;
    let stop: (() => void) | null = null;
    listen(NATIVE_CLOCK_STATE_EVENT, () => controller.restartClocks())
      .then((unlisten) => (live ? (stop = unlisten) : unlisten()))
      .catch(() => {});
    return () => {
      live = false;
      stop?.();
    };
  }, [controller]);

  useImperativeHandle(ref, () => ({
    play: () => controller.play(),
    playUntil: (frame) => controller.playUntil(frame),
    pause: () => controller.pause(),
    toggle: () => controller.toggle(),
    seekTo: (frame) => controller.seekTo(frame),
    getCurrentFrame: () => controller.getCurrentFrame(),
    isPlaying: () => controller.isPlaying(),
    getContainerNode: () => container.current,
    getPlaybackTelemetry: () => controller.getPlaybackTelemetry(),
    subscribe: (listener) => controller.subscribe(listener),
  }), [controller]);

  // Elsewhere the preview scale follows the container's on-screen width.
  useLayoutEffect(() => {
    const element = container.current;
    if (!element || framed !== null) return;
    const measure = () => {
      const next = element.getBoundingClientRect().width / Math.max(1, props.compositionWidth);
      if (Number.isFinite(next) && next > 0) setScale((old) => (Math.abs(old - next) < 0.0001 ? old : next));
    };
    measure();
    const watched = element.closest("[data-framewell-preview]") ?? element;
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(measure);
    observer?.observe(watched);
    observer?.observe(element);
    window.addEventListener("resize", measure);
    return () => {
      observer?.disconnect();
      window.removeEventListener("resize", measure);
    };
  }, [props.compositionWidth, framed !== null]);

  const frameContext = useMemo<FrameContextValue>(() => ({
    width: props.compositionWidth, height: props.compositionHeight, fps: props.fps, durationInFrames: timing.durationInFrames,
    currentFrame: state.frame, isPlaying: state.playing, playbackRate: timing.playbackRate,
  }), [props.compositionWidth, props.compositionHeight, props.fps, timing.durationInFrames, timing.playbackRate, state.frame, state.playing]);

  const Drawn = props.component;
  return (
    <div
      ref={container}
      data-framewell-player-container="true"
      data-framewell-player-frame={state.frame}
      data-framewell-player-playing={state.playing ? "true" : "false"}
      className={props.className}
      style={{ position: "relative", width: props.compositionWidth, height: props.compositionHeight, overflow: props.overflowVisible ? "visible" : "hidden", ...props.style }}
    >
      <FrameContext.Provider value={frameContext}>
        <PreviewScaleContext.Provider value={scale}>
          <DrawBoundary fallback={props.errorFallback ?? null}>
            <Drawn {...props.inputProps} />
          </DrawBoundary>
        </PreviewScaleContext.Provider>
      </FrameContext.Provider>
    </div>
  );
}

export const Player = forwardRef(PlayerInner) as <P extends object>(props: PlayerProps<P> & { ref?: React.Ref<PlayerHandle> }) => ReactNode;

/**
 * Content present for frames [from, from + durationInFrames), and for `premountFor` frames before
 * that present but invisible; inside it the frame context counts from `from`.
 */
export function Sequence(props: { from: number; durationInFrames: number; premountFor?: number; name?: string; style?: CSSProperties; children: ReactNode }) {
  const outer = useFrameContext();
  const frame = outer.currentFrame;
  const premount = Math.max(0, props.premountFor ?? 0);
  const shown = frame >= props.from && frame < props.from + props.durationInFrames;
  const premounted = !shown && frame >= props.from - premount && frame < props.from;
  const inner = useMemo(() => ({ ...outer, currentFrame: frame - props.from, durationInFrames: props.durationInFrames }), [outer, frame, props.from, props.durationInFrames]);
  if (!shown && !premounted) return null;
  return (
    <div
      data-sequence-name={props.name}
      style={{ position: "absolute", inset: 0, ...props.style, ...(premounted ? { opacity: 0, pointerEvents: "none" } : null) }}
    >
      <FrameContext.Provider value={inner}>{props.children}</FrameContext.Provider>
    </div>
  );
}
