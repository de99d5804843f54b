// The orange liquid behind the capture widget's controls. Draws nothing without WebGPU. While
// mounted it owns the window functions applyFluidForce, wakeFluidEffect and setFluidWindowFocused.
import { useEffect, useRef } from "react";
import { createFluidRenderer, requestFluidAdapter, type FluidRenderer } from "./fluidGpu";
import { FLUID, FluidMotion } from "./fluidMotion";

export interface FluidGlassProps {
  noLiquid?: boolean;
  windowFocused?: boolean;
}

interface FluidWindow {
  applyFluidForce?: (vx: number, vy: number) => void;
  wakeFluidEffect?: () => void;
  setFluidWindowFocused?: (focused: boolean) => void;
}

export interface FluidEffectHandle {
  motion: FluidMotion;
  setWindowFocused(focused: boolean): void;
  dispose(): void;
}

/**
 * Starts the effect on `page` (window and document): installs the window functions and the page
 * triggers around a motion loop whose frames go to `render`. Answers the handle that stops it all.
 */
export function startFluidEffect(
  page: Window,
  render: (step: Parameters<FluidRenderer["frame"]>[0]) => void,
  options: { noLiquid: boolean; windowFocused: boolean; onResize?: () => void },
): FluidEffectHandle {
  let windowFocused = options.windowFocused;
  const doc = page.document;
  const motion = new FluidMotion(
    {
      surfaceActive: () => windowFocused && !doc.hidden && doc.hasFocus(),
      requestFrame: (callback) => page.requestAnimationFrame(callback),
      cancelFrame: (handle) => page.cancelAnimationFrame(handle),
      frame: render,
    },
    options.noLiquid,
  );
  const setWindowFocused = (focused: boolean) => {
    windowFocused = focused;
    if (focused) motion.requestPresentationFrame();
  };
  const functions: Required<FluidWindow> = {
    applyFluidForce: (vx, vy) => motion.applyForce(vx, vy),
    wakeFluidEffect: () => motion.wake(),
    setFluidWindowFocused: setWindowFocused,
  };
  Object.assign(page as FluidWindow, functions);
  const onResize = () => {
    options.onResize?.();
    motion.requestPresentationFrame();
  };
  const onVisibility = () => {
    if (!doc.hidden) motion.requestPresentationFrame();
  };
  const onFocus = () => motion.requestPresentationFrame();
  const onPointer = () => motion.wake();
  page.addEventListener("resize", onResize);
  doc.addEventListener("visibilitychange", onVisibility);
  page.addEventListener("focus", onFocus);
  page.addEventListener("pointerdown", onPointer, true);
  motion.wake();
  return {
    motion,
    setWindowFocused,
    dispose() {
      motion.dispose();
      page.removeEventListener("resize", onResize);
      doc.removeEventListener("visibilitychange", onVisibility);
      page.removeEventListener("focus", onFocus);
      page.removeEventListener("pointerdown", onPointer, true);
      const installed = page as FluidWindow;
      for (const [name, fn] of Object.entries(functions) as [keyof FluidWindow, unknown][]) {
        if (installed[name] === fn) delete installed[name];
      }
    },
  };
}

const LAYER_STYLE: Partial<CSSStyleDeclaration> = {
  position: "fixed",
  left: "0",
  top: "0",
  width: "100vw",
  height: "100vh",
  pointerEvents: "none",
  zIndex: "0",
  borderRadius: "12px",
  overflow: "hidden",
};

export function FluidGlass({ noLiquid = false, windowFocused = true }: FluidGlassProps) {
  const effect = useRef<FluidEffectHandle | null>(null);
  const focused = useRef(windowFocused);
  focused.current = windowFocused;

  useEffect(() => {
    let cancelled = false;
    let renderer: FluidRenderer | null = null;
    const layer = document.createElement("div");
    Object.assign(layer.style, LAYER_STYLE);
    const canvas = document.createElement("canvas");
    canvas.style.width = "100%";
    canvas.style.height = "100%";
    layer.appendChild(canvas);
    const teardown = () => {
      effect.current?.dispose();
      effect.current = null;
      try {
        renderer?.destroy();
      } catch {
        // Teardown ignores its own errors.
      }
      renderer = null;
      layer.remove();
    };
    void (async () => {
      const adapter = await requestFluidAdapter();
      if (cancelled) return;
      if (!adapter) {
        console.log("No WebGPU support");
        return;
      }
      document.body.appendChild(layer);
      try {
        renderer = await createFluidRenderer(adapter, canvas, noLiquid ? 0 : FLUID.particles);
      } catch (error) {
        console.error("Failed to initialize fluid renderer:", error);
        teardown();
        return;
      }
      if (cancelled) {
        teardown();
        return;
      }
      const sized = renderer;
      const resize = () => sized.resize(window.innerWidth, window.innerHeight, window.devicePixelRatio || 1);
      resize();
      effect.current = startFluidEffect(window, (step) => sized.frame(step), {
        noLiquid,
        windowFocused: focused.current,
        onResize: resize,
      });
    })();
    return () => {
      cancelled = true;
      teardown();
    };
  }, [noLiquid]);

  useEffect(() => {
    effect.current?.setWindowFocused(windowFocused);
  }, [windowFocused]);

  return null;
}
