// Which surface draws one video overlay: the browser's video element, a WebGPU surface, a Pixi
// surface or (painting in software) a 2D canvas, and the fallbacks after a surface reported that it
// cannot run.

import { paintPath, type PaintPath } from "../../app/paintPath";

export type SurfaceKind = "native" | "webgpu" | "pixi" | "canvas";

export interface SurfaceContext {
  /** `__FRAMEWELL_RENDER_VIDEO_BACKEND` of a render window. */
  renderBackend?: unknown;
  /** `__FRAMEWELL_PREFER_NATIVE_VIDEO`. */
  preferNativeGlobal?: unknown;
  isRenderWindow: boolean;
  preferNativeInRender?: boolean;
  useWebGpuRenderer: boolean;
  hasWebGpu: boolean;
  /** The WebGPU surface reported itself unavailable. */
  webGpuUnavailable?: boolean;
  /** The Pixi surface could not get or lost its WebGL context. */
  pixiUnavailable?: boolean;
  /** `__FRAMEWELL_PAINT_PATH`: "software" draws without WebGL. */
  paintPath?: PaintPath;
}

export function chooseSurface(ctx: SurfaceContext): SurfaceKind {
  if (ctx.renderBackend === "native" || ctx.preferNativeGlobal === true) return "native";
  if (ctx.isRenderWindow && ctx.preferNativeInRender) return "native";
  if (!ctx.isRenderWindow && !ctx.useWebGpuRenderer) return "native";
  // Without a GPU: 2D canvases where the GPU surfaces would draw (no WebGL, no WebGPU).
  if (ctx.paintPath === "software") return ctx.pixiUnavailable ? "native" : "canvas";
  if (ctx.useWebGpuRenderer && ctx.hasWebGpu && !ctx.webGpuUnavailable) return "webgpu";
  return ctx.pixiUnavailable ? "native" : "pixi";
}

/** The context of this page, from its globals and the renderer preference. */
export function pageSurfaceContext(useWebGpuRenderer: boolean, preferNativeInRender?: boolean): SurfaceContext {
  const globals = window as unknown as Record<string, unknown>;
  return {
    renderBackend: globals.__FRAMEWELL_RENDER_VIDEO_BACKEND,
    preferNativeGlobal: globals.__FRAMEWELL_PREFER_NATIVE_VIDEO,
    isRenderWindow: new URLSearchParams(window.location.search).get("render") === "true",
    preferNativeInRender,
    useWebGpuRenderer,
    hasWebGpu: Boolean((navigator as { gpu?: unknown }).gpu),
    paintPath: paintPath(),
  };
}
