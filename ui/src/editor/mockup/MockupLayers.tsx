// The layers of the 3D mock-up around a composition element: the scene (lazy, z 10, opacity = the
// blend), the reflection over the screen (z 31), the viewport media portal (z 33), the foreground
// (z 35) and the global camera portal (z 45). Each frame it projects the composition element onto
// the device's screen. In render windows it installs `__FRAMEWELL_ADVANCE_3D_RENDER` under the
// manual frame loop and holds a pending render until the scene's canvas has drawn.
import { Component, createContext, lazy, Suspense, useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import type { Overlay } from "../document/savedState";
import type { CameraRecord } from "./cameraTimeline";
import { fallbackGeometry } from "./deviceModels";
import { useMockupStore } from "./mockupStore";
import { mockupFrame, writeProjection } from "./screenProjection";
import { MenuBar } from "./MenuBar";
import type { MenuSourceArea } from "./menuBar";

const MockupScene3D = lazy(() => import("./MockupScene3D"));

type PageWindow = Window & {
  __FRAMEWELL_ADVANCE_3D_RENDER?: (frame: number) => unknown;
  __FRAMEWELL_DELAY_RENDER?: (label?: string) => string;
  __FRAMEWELL_CONTINUE_RENDER?: (handle: string) => void;
  __FRAMEWELL_3D_FRAMELOOP?: string;
};

export const SCENE_PENDING_LABEL = "mockup-3d-canvas";

/** True where the page hosts the mock-up's layers around the composition itself (render windows). */
export const MockupHostContext = createContext(false);

/** True when WebGL can be had here. */
export function webglAvailable(): boolean {
  if (typeof WebGLRenderingContext === "undefined") return false;
  try {
    const canvas = document.createElement("canvas");
    return !!(canvas.getContext("webgl2") ?? canvas.getContext("webgl"));
  } catch {
    return false;
  }
}

class SceneBoundary extends Component<{ onError(error: unknown): void; children: ReactNode }, { failed: boolean }> {
  state = { failed: false };
  static getDerivedStateFromError() {
    return { failed: true };
  }
  componentDidCatch(error: unknown) {
    this.props.onError(error);
  }
  render() {
    return this.state.failed ? null : this.props.children;
  }
}

export interface MockupLayersProps {
  /** The composition element that is projected (w x h, its parent's top left corner). */
  composition(): HTMLElement | null;
  frame: number;
  /** The viewport the scene fills (pixels). */
  width: number;
  height: number;
  compositionWidth: number;
  compositionHeight: number;
  overlays: readonly Overlay[];
  canvasPadding: number;
  /** Render windows: draw only when `__FRAMEWELL_ADVANCE_3D_RENDER` asks (fast settle mode). */
  manual?: boolean;
  /** Render windows: register the canvas as a pending render until it drew. */
  holdRender?: boolean;
  /** The composition's background value and the source areas, for the menu bar. */
  background?: string;
  sourceAreas?: readonly MenuSourceArea[];
  fps?: number;
}

export function MockupLayers(props: MockupLayersProps) {
  const sceneRef = useRef<HTMLDivElement>(null);
  const reflectionRef = useRef<HTMLDivElement>(null);
  const foregroundRef = useRef<HTMLDivElement>(null);
  const frameRef = useRef(props.frame);
  frameRef.current = props.frame;
  const propsRef = useRef(props);
  propsRef.current = props;
  const advanceRef = useRef<((timestamp: number) => void) | null>(null);
  const pendingRef = useRef<string | null>(null);
  const mediaPortal = useCallback((el: HTMLDivElement | null) => useMockupStore.getState().setGlobalMediaPortalEl(el), []);
  const cameraPortal = useCallback((el: HTMLDivElement | null) => useMockupStore.getState().setGlobalCameraPortalEl(el), []);

  const apply = (frame: number): CameraRecord => {
    const p = propsRef.current;
    const result = mockupFrame(useMockupStore.getState(), {
      frame, viewport: { width: p.width, height: p.height }, composition: { width: p.compositionWidth, height: p.compositionHeight },
      overlays: p.overlays, canvasPadding: p.canvasPadding,
    });
    writeProjection({ composition: p.composition(), scene: sceneRef.current, reflection: reflectionRef.current, foreground: foregroundRef.current }, result);
    return result.camera;
  };

  const release = () => {
    const handle = pendingRef.current;
    pendingRef.current = null;
    if (handle) (window as PageWindow).__FRAMEWELL_CONTINUE_RENDER?.(handle);
  };

  const fail = (error: unknown) => {
    console.warn("[MockupScene3D] WebGL scene unavailable; the composition stays drawn without it:", error);
    const g = fallbackGeometry(useMockupStore.getState().selectedModel);
    useMockupStore.getState().setLiveScreenWorldGeometry(g.center, g.corners);
    release();
  };

  const [webgl] = useState(webglAvailable);
  const [host, setHost] = useState<HTMLElement | null>(null);
  useLayoutEffect(() => setHost(props.composition()), []);

  // Every committed frame is projected before paint; store changes (geometry, zoom) re-project.
  useLayoutEffect(() => {
    apply(props.frame);
  });
  useEffect(() => useMockupStore.subscribe(() => apply(frameRef.current)), []);

  useEffect(() => {
    const win = window as PageWindow;
    if (props.holdRender && webgl) pendingRef.current = win.__FRAMEWELL_DELAY_RENDER?.(SCENE_PENDING_LABEL) ?? null;
    if (!webgl) fail(new Error("no WebGL context could be created"));
    let advance: PageWindow["__FRAMEWELL_ADVANCE_3D_RENDER"];
    if (props.manual) {
      advance = (frame: number) => {
        const n = Math.trunc(Number(frame));
        if (Number.isFinite(n)) frameRef.current = n;
        apply(frameRef.current);
        advanceRef.current?.(performance.now());
        return true;
      };
      win.__FRAMEWELL_ADVANCE_3D_RENDER = advance;
    }
    let loop = 0;
    if (!props.manual) {
      // Keeps the projection on the camera while the scene is missing or between React frames.
      const tick = () => {
        apply(frameRef.current);
        loop = requestAnimationFrame(tick);
      };
      loop = requestAnimationFrame(tick);
    }
    return () => {
      cancelAnimationFrame(loop);
      if (advance && win.__FRAMEWELL_ADVANCE_3D_RENDER === advance) delete win.__FRAMEWELL_ADVANCE_3D_RENDER;
      release();
    };
  }, []);

  const layer = { position: "absolute", left: 0, top: 0, pointerEvents: "none" } as const;
  const current = host ? mockupFrame(useMockupStore.getState(), {
    frame: props.frame, viewport: { width: props.width, height: props.height }, composition: { width: props.compositionWidth, height: props.compositionHeight },
    overlays: props.overlays, canvasPadding: props.canvasPadding,
  }) : null;
  return (
    <>
      {current && (
        <MenuBar host={host} frame={current} background={props.background ?? ""} sourceAreas={props.sourceAreas ?? []} timeMs={(props.frame / (props.fps ?? 30)) * 1000} />
      )}
      <div ref={sceneRef} data-framewell-mockup-scene="true" style={{ ...layer, width: props.width, height: props.height, zIndex: 10, opacity: 0 }}>
        {webgl && (
          <SceneBoundary onError={fail}>
            <Suspense fallback={null}>
              <MockupScene3D
                frame={props.frame}
                overlays={props.overlays}
                composition={props.composition}
                manual={props.manual === true}
                onFrame={() => apply(frameRef.current)}
                onGeometry={(center, corners) => useMockupStore.getState().setLiveScreenWorldGeometry(center, corners)}
                bindAdvance={(advance) => {
                  advanceRef.current = advance;
                }}
                onReady={release}
              />
            </Suspense>
          </SceneBoundary>
        )}
      </div>
      <div
        ref={reflectionRef}
        data-framewell-mockup-reflection="true"
        style={{ ...layer, zIndex: 31, opacity: 0, background: "linear-gradient(135deg, rgba(255,255,255,0.35) 0%, rgba(255,255,255,0.08) 38%, rgba(255,255,255,0) 60%)" }}
      />
      <div ref={mediaPortal} data-framewell-mockup-viewport-media="true" style={{ ...layer, width: props.width, height: props.height, zIndex: 33 }} />
      <div ref={foregroundRef} data-framewell-mockup-foreground="true" style={{ ...layer, width: props.width, height: props.height, zIndex: 35 }} />
      <div ref={cameraPortal} data-framewell-mockup-camera-portal="true" style={{ ...layer, width: props.width, height: props.height, zIndex: 45 }} />
    </>
  );
}
