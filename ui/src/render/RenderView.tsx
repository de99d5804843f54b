// The render window's page ("index.html?render=true"): draws one frame of the composition at the
// output size below the readiness probe, signals the core once it is painted, and moves to the
// next frame when the core calls `__FRAMEWELL_SET_FRAME`. The core takes the pixels itself.
import { useEffect, useMemo, useRef, useState, useSyncExternalStore, type CSSProperties } from "react";
import { flushSync } from "react-dom";
import { invoke } from "../api";
import { CompositionRoot } from "../editor/composition/CompositionRoot";
import { FrameContext, PreviewScaleContext, type FrameContextValue } from "../editor/playback/Player";
import { primaryPointerStore } from "../editor/pointer/pointerStore";
import { useCursorSettingsStore } from "../editor/pointer/cursorSettingsStore";
import type { PointerSample } from "../editor/pointer/pointerData";
import { paintPath } from "../app/paintPath";
import { pagePerf } from "./perfRecorder";
import { PendingRegistry } from "./pendingRegistry";
import { ProbeStrip } from "./ProbeStrip";
import { runReadiness, type Invoke } from "./readinessRun";
import { RenderErrorBoundary } from "./RenderErrorBoundary";
import { buildRenderConfig, compositionScale, type RenderConfig } from "./renderConfig";
import { acceptRenderer } from "./rendererPolicy";
import { parseRenderQuery, probeStripHeight } from "./renderQuery";
import { MockupHostContext, MockupLayers } from "../editor/mockup/MockupLayers";
import { useMockupStore } from "../editor/mockup/mockupStore";
import { mockupOn } from "../editor/mockup/screenProjection";
import { blendAtFrame } from "../editor/mockup/blend";
import type { MenuSourceArea } from "../editor/mockup/menuBar";

type RenderWindow = Window & Record<string, unknown>;

const GLOBALS = [
  "__FRAMEWELL_RENDER_VIEW", "__FRAMEWELL_SET_FRAME", "__FRAMEWELL_DELAY_RENDER", "__FRAMEWELL_CONTINUE_RENDER", "__FRAMEWELL_REPORT_PERF",
  "__FRAMEWELL_RENDER_SCALE_X", "__FRAMEWELL_RENDER_SCALE_Y", "__FRAMEWELL_RENDER_START_FRAME", "__FRAMEWELL_3D_FRAMELOOP",
  "__FRAMEWELL_PREFER_NATIVE_VIDEO", "__FRAMEWELL_RENDER_WEBCODECS", "__FRAMEWELL_BUNDLE_PATH",
] as const;

const coreInvoke: Invoke = (cmd, args) => invoke(cmd, args);

function bareDocument(): void {
  for (const el of [document.documentElement, document.body]) {
    el.style.margin = "0";
    el.style.padding = "0";
    el.style.overflow = "hidden";
  }
  document.body.style.background = "transparent";
}

const LOADING: CSSProperties = {
  position: "fixed", inset: 0, display: "flex", alignItems: "center", justifyContent: "center",
  background: "black", color: "white", fontFamily: "monospace",
};

export function RenderView({ search = window.location.search, call = coreInvoke }: { search?: string; call?: Invoke }) {
  const query = useMemo(() => parseRenderQuery(search), [search]);
  const policyError = useMemo(() => {
    try {
      acceptRenderer("Render window", undefined, query.webcodecsCanvas);
      return null;
    } catch (error) {
      return error as Error;
    }
  }, [query]);
  const [config, setConfig] = useState<RenderConfig | null>(null);
  const [frameState, setFrameState] = useState({ frame: query.frame, counter: 0 });
  // The frame the probe band names: set by the readiness run once the frame's picture is drawn.
  const band = useRef(bandSlot()).current;
  const runCount = useRef(0);
  const registry = useRef(new PendingRegistry()).current;
  const frameRef = useRef(query.frame);
  const target = { session: query.renderSession, workerId: query.workerId };

  useEffect(() => {
    if (policyError) return;
    let live = true;
    bareDocument();
    const win = window as unknown as RenderWindow;
    (async () => {
      let params: unknown = null;
      try {
        params = await call("get_render_params");
      } catch (error) {
        console.warn("[RenderView] Could not read the render parameters from the core; using defaults:", error);
      }
      if (!live) return;
      const next = buildRenderConfig(query, params);
      console.log(`[RenderView] Initializing render view at frame ${query.frame} (${query.width}x${query.height})`);
      const threeD = next.mockup3d ? loadMockup(next) : false;
      const scale = compositionScale(next);
      Object.assign(win, {
        __FRAMEWELL_RENDER_VIEW: true,
        __FRAMEWELL_RENDER_SCALE_X: threeD ? 1 : scale.x,
        __FRAMEWELL_RENDER_SCALE_Y: threeD ? 1 : scale.y,
        __FRAMEWELL_RENDER_START_FRAME: query.frame,
        __FRAMEWELL_3D_FRAMELOOP: query.settleMode === "fast" ? "manual" : "auto",
        __FRAMEWELL_PREFER_NATIVE_VIDEO: false,
        __FRAMEWELL_RENDER_WEBCODECS: false,
        __FRAMEWELL_SET_FRAME: (n: unknown) => {
          const frame = Math.trunc(Number(n));
          if (!Number.isFinite(frame)) return;
          registry.newFrame();
          frameRef.current = frame;
          // Rendered within the call: the surfaces start on the frame without waiting for a task
          // that a rendering update may hold back.
          flushSync(() => setFrameState((s) => ({ frame, counter: s.counter + 1 })));
        },
        __FRAMEWELL_DELAY_RENDER: (label?: unknown) => registry.delay(label),
        __FRAMEWELL_CONTINUE_RENDER: (handle: unknown) => registry.continue(handle),
        __FRAMEWELL_REPORT_PERF: () => {
          const diagnostics = win.__FRAMEWELL_SAMPLE_DIAGNOSTICS;
          const report = { ...(pagePerf().report() ?? {}), sampleDiagnostics: Array.isArray(diagnostics) ? diagnostics : [] };
          return call("record_render_perf_report", { report }).catch((error) => console.warn("[RenderView] perf report failed:", error));
        },
      });
      if (next.bundlePath) win.__FRAMEWELL_BUNDLE_PATH = next.bundlePath;
      if (next.cursorData && next.cursorData.width > 0 && next.cursorData.height > 0) {
        primaryPointerStore.loadCursorData(next.cursorData.positions as PointerSample[], next.cursorData.width, next.cursorData.height);
      }
      if (next.cursorSettings) useCursorSettingsStore.getState().replace(next.cursorSettings);
      registry.newFrame();
      frameRef.current = query.frame;
      setFrameState({ frame: query.frame, counter: 0 });
      const perf = pagePerf();
      perf.reset();
      perf.start();
      setConfig(threeD ? next : { ...next, mockup3d: null });
    })();
    return () => {
      live = false;
      pagePerf().stop();
      for (const name of GLOBALS) delete win[name];
    };
  }, []);

  // One readiness run per change of frame or counter, after the frame is committed.
  useEffect(() => {
    if (!config) return;
    const run = ++runCount.current;
    // Committed at once, so the band goes out in the rendering update right after this task; an
    // older run finishing late leaves the band alone.
    const show = (frame: number) => {
      if (run === runCount.current) flushSync(() => band.set(frame));
    };
    void runReadiness({
      frame: frameState.frame, settleMode: config.settleMode, mode: config.mode, firstFrame: frameState.frame === config.initialFrame,
      probe: { enabled: config.readinessProbe === "top-row", preFrames: config.readinessProbePreFrames, postFrames: config.readinessProbePostFrames, show },
      backgroundImage: config.backgroundImage, registry, target, invoke: call, perf: pagePerf(), onePaint: paintPath() === "software",
      threeD: config.mockup3d ? threeDReadiness(frameState.frame) : undefined,
    });
  }, [config, frameState.frame, frameState.counter]);

  return (
    <RenderErrorBoundary invoke={call} imageMode={query.mode === "image"} frame={() => frameRef.current} target={target} error={policyError}>
      {config ? <RenderFrame config={config} frame={frameState.frame} band={band} /> : <div style={LOADING}>Loading render parameters...</div>}
    </RenderErrorBoundary>
  );
}

/** Loads the mock-up state into the store; true when it counts as on (enabled with a segment). */
function loadMockup(config: RenderConfig): boolean {
  const store = useMockupStore.getState();
  store.loadState(config.mockup3d);
  store.setProject({ aspect: config.sourceWidth / config.sourceHeight, durationInFrames: Math.max(1, config.durationInFrames) });
  return mockupOn(useMockupStore.getState());
}

/** What the readiness run needs of the 3D scene: the blend, its advance function and the projection mark. */
function threeDReadiness(frame: number) {
  const win = window as unknown as RenderWindow;
  const advance = win.__FRAMEWELL_ADVANCE_3D_RENDER;
  return {
    blend: () => {
      const s = useMockupStore.getState();
      return blendAtFrame(s.viewSegments, frame, s.project.durationInFrames);
    },
    advance: typeof advance === "function" ? (frame: number) => (advance as (n: number) => unknown)(frame) : undefined,
    manual: win.__FRAMEWELL_3D_FRAMELOOP === "manual",
    compositionReady: () => document.getElementById("render-composition")?.getAttribute("data-framewell-projection-ready") === "true",
  };
}

/** The band's frame, apart from the page's state: writing it re-renders the strip alone, not the composition. */
interface BandSlot {
  get(): number | null;
  set(frame: number): void;
  subscribe(listener: () => void): () => void;
}

function bandSlot(): BandSlot {
  let frame: number | null = null;
  const listeners = new Set<() => void>();
  return {
    get: () => frame,
    set(next) {
      frame = next;
      for (const listener of listeners) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

function BandStrip({ band, config, height }: { band: BandSlot; config: RenderConfig; height: number }) {
  const frame = useSyncExternalStore(band.subscribe, band.get);
  return <ProbeStrip frame={frame} durationInFrames={config.durationInFrames} width={config.width} height={height} />;
}

function RenderFrame({ config, frame, band }: { config: RenderConfig; frame: number; band: BandSlot }) {
  const probe = probeStripHeight(config);
  if (config.mockup3d) return <RenderFrame3D config={config} frame={frame} band={band} probe={probe} />;
  const scale = compositionScale(config);
  const frameContext: FrameContextValue = {
    width: config.sourceWidth, height: config.sourceHeight, fps: config.fps, durationInFrames: config.durationInFrames,
    currentFrame: frame, isPlaying: false, playbackRate: 1,
  };
  const sized: CSSProperties = scale.useZoom
    ? ({ zoom: scale.x } as CSSProperties)
    : { transform: `scale(${scale.x}, ${scale.y})`, transformOrigin: "top left" };
  const settings = config.editorSettings;
  return (
    <div
      id="framewell-webcodecs-capture-root"
      style={{ position: "fixed", left: 0, top: 0, width: config.width, height: config.height + probe, overflow: "hidden" }}
    >
      {probe > 0 && <BandStrip band={band} config={config} height={probe} />}
      <div style={{ position: "absolute", left: 0, top: probe, width: config.width, height: config.height, overflow: "hidden", background: config.backgroundColor }}>
        <div id="render-composition" style={{ width: config.sourceWidth, height: config.sourceHeight, ...sized }}>
          <FrameContext.Provider value={frameContext}>
            <PreviewScaleContext.Provider value={scale.x}>
              <CompositionRoot
                overlays={config.overlays}
                durationInFrames={Math.max(1, config.durationInFrames)}
                fps={config.fps}
                width={config.sourceWidth}
                height={config.sourceHeight}
                showAlignmentGuides={false}
                backgroundColor={config.backgroundColor}
                backgroundImage={config.backgroundImage}
                canvasPadding={config.canvasPadding}
                {...settings}
              />
            </PreviewScaleContext.Provider>
          </FrameContext.Provider>
        </div>
      </div>
    </div>
  );
}

/** 3D mode: the scene fills the output, and the composition at its own size is projected onto the device's screen. */
function RenderFrame3D({ config, frame, band, probe }: { config: RenderConfig; frame: number; band: BandSlot; probe: number }) {
  const frameContext: FrameContextValue = {
    width: config.sourceWidth, height: config.sourceHeight, fps: config.fps, durationInFrames: config.durationInFrames,
    currentFrame: frame, isPlaying: false, playbackRate: 1,
  };
  return (
    <div
      id="framewell-webcodecs-capture-root"
      style={{ position: "fixed", left: 0, top: 0, width: config.width, height: config.height + probe, overflow: "hidden" }}
    >
      {probe > 0 && <BandStrip band={band} config={config} height={probe} />}
      <div style={{ position: "absolute", left: 0, top: probe, width: config.width, height: config.height, overflow: "hidden", background: config.backgroundColor }}>
        <div
          id="render-composition"
          style={{ position: "absolute", left: 0, top: 0, width: config.sourceWidth, height: config.sourceHeight, zIndex: 30, transformOrigin: "0 0", opacity: 0 }}
        >
          <FrameContext.Provider value={frameContext}>
            <PreviewScaleContext.Provider value={1}>
              <MockupHostContext.Provider value={true}>
                <CompositionRoot
                  overlays={config.overlays}
                  durationInFrames={Math.max(1, config.durationInFrames)}
                  fps={config.fps}
                  width={config.sourceWidth}
                  height={config.sourceHeight}
                  showAlignmentGuides={false}
                  backgroundColor={config.backgroundColor}
                  backgroundImage={config.backgroundImage}
                  canvasPadding={config.canvasPadding}
                  mockupEnabled
                  {...config.editorSettings}
                />
              </MockupHostContext.Provider>
            </PreviewScaleContext.Provider>
          </FrameContext.Provider>
        </div>
        <MockupLayers
          composition={() => document.getElementById("render-composition")}
          frame={frame}
          width={config.width}
          height={config.height}
          compositionWidth={config.sourceWidth}
          compositionHeight={config.sourceHeight}
          overlays={config.overlays}
          canvasPadding={config.canvasPadding ?? 0}
          manual={(window as unknown as RenderWindow).__FRAMEWELL_3D_FRAMELOOP === "manual"}
          holdRender
          background={config.backgroundImage}
          sourceAreas={(config.sourceAreas?.sourceAreas ?? []) as MenuSourceArea[]}
          fps={config.fps}
        />
      </div>
    </div>
  );
}
