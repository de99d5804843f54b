// Which surface draws one video overlay: the browser's video element, a WebGPU surface or a Pixi
// surface, and the fallbacks after a surface reported that it cannot run.

export type SurfaceKind = "native" | "webgpu" | "pixi";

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
}

export function chooseSurface(ctx: SurfaceContext): SurfaceKind {
  if (ctx.renderBackend === "native" || ctx.preferNativeGlobal === true) return "native";
  if (ctx.isRenderWindow && ctx.preferNativeInRender) return "native";
  if (!ctx.isRenderWindow && !ctx.useWebGpuRenderer) return "native";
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
  };
}
