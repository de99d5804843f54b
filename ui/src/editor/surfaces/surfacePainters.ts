// How a frame surface puts decoded pictures on screen: PixiJS over WebGL (one sprite), or a plain
// 2D canvas where the machine paints in software. A picture is the frame copied out of its decoded
// sample into a canvas of its own, so that it can be cached and drawn again. Page thread only.
import { Application, CanvasSource, Rectangle, RendererType, Sprite, Texture } from "pixi.js";
import type { VideoSample } from "mediabunny";
import type { FitRect, SourceArea } from "./surfaceMath";

/** A decoded frame kept for drawing; `dispose` frees it. */
export interface Picture {
  readonly width: number;
  readonly height: number;
  dispose(): void;
}

export interface Painter {
  readonly canvas: HTMLCanvasElement;
  /** Logical (CSS pixel) size of the drawing surface. */
  readonly width: number;
  readonly height: number;
  readonly maxTextureSize: number;
  resize(width: number, height: number, resolution: number): void;
  /** The sample's picture, copied within `bound` where given (the 2D painter; WebGL takes it whole). */
  picture(sample: VideoSample, render: boolean, bound?: PictureBound): Picture;
  /** Draws `picture` (its `crop` part, source pixels) into `fit` (logical pixels); false when the draw came out empty. */
  show(picture: Picture, crop: FitRect | null, fit: FitRect): boolean;
  destroy(): void;
}

/**
 * Copies a decoded sample into a canvas (the sample stays the seeker's). In a render window the
 * canvas is a CPU one: its pixels are complete when drawImage returns, so the next use can never
 * take a canvas whose drawing is still under way.
 */
/** At most this many pixels wide and high, keeping the picture's shape; none: its own size. */
export interface PictureBound {
  width: number;
  height: number;
}

/** The size a picture of (w, h) is copied at within `bound`: never larger than its own. */
export function boundedPictureSize(w: number, h: number, bound?: PictureBound): { width: number; height: number } {
  if (!bound || !(bound.width > 0 && bound.height > 0) || !(w > 0 && h > 0)) return { width: w, height: h };
  const scale = Math.min(1, Math.max(bound.width / w, bound.height / h));
  return { width: Math.max(1, Math.round(w * scale)), height: Math.max(1, Math.round(h * scale)) };
}

// Canvases of pictures that were let go, kept for the next copies of their size: a fresh 1080p
// canvas per frame was 8 MB of new memory for the page to fault in and clear.
const SPARE_CANVASES = 4;
const spareCanvases: { canvas: HTMLCanvasElement; render: boolean }[] = [];

function spareCanvas(width: number, height: number, render: boolean): HTMLCanvasElement | null {
  const at = spareCanvases.findIndex((s) => s.render === render && s.canvas.width === width && s.canvas.height === height);
  return at < 0 ? null : spareCanvases.splice(at, 1)[0].canvas;
}

function keepCanvas(canvas: HTMLCanvasElement, render: boolean) {
  spareCanvases.push({ canvas, render });
  while (spareCanvases.length > SPARE_CANVASES) {
    const dropped = spareCanvases.shift()!.canvas;
    dropped.width = 0;
    dropped.height = 0;
  }
}

function copyOut(sample: VideoSample, render: boolean, bound?: PictureBound): HTMLCanvasElement {
  const size = boundedPictureSize(sample.displayWidth || sample.codedWidth, sample.displayHeight || sample.codedHeight, bound);
  let canvas = spareCanvas(size.width, size.height, render);
  if (!canvas) {
    canvas = document.createElement("canvas");
    canvas.width = size.width;
    canvas.height = size.height;
  }
  const context = canvas.getContext("2d", render ? { willReadFrequently: true } : undefined);
  if (!context) throw new Error("no 2D context for the frame upload");
  // The picture replaces whatever a kept canvas held, its transparent pixels included.
  context.globalCompositeOperation = "copy";
  sample.draw(context, 0, 0, canvas.width, canvas.height);
  return canvas;
}

/** A 2D painter's picture copied on this thread; its canvas is kept for the next copy when let go. */
function copiedPicture(sample: VideoSample, render: boolean, bound?: PictureBound): CanvasPicture {
  return new CanvasPicture(copyOut(sample, render, bound), render);
}

/** The part of a picture that a normalised source area shows, in its pixels. */
export function cropRect(area: SourceArea | null, width: number, height: number): FitRect | null {
  if (!area) return null;
  const x = Math.floor(area.nx * width);
  const y = Math.floor(area.ny * height);
  return { x, y, width: Math.min(width - x, Math.ceil(area.nw * width)), height: Math.min(height - y, Math.ceil(area.nh * height)) };
}

class PixiPicture implements Picture {
  constructor(readonly texture: Texture) {}
  get width() {
    return this.texture.source.width;
  }
  get height() {
    return this.texture.source.height;
  }
  /** Destroys the texture and gives its canvas's pixels back at once rather than at the next collection. */
  dispose() {
    const canvas = this.texture.source.resource as HTMLCanvasElement | undefined;
    this.texture.destroy(true);
    if (canvas instanceof HTMLCanvasElement) canvas.width = canvas.height = 0;
  }
}

/** PixiJS over WebGL; rejects when WebGL cannot start. `onLost` is told when the context is lost. */
export async function pixiPainter(width: number, height: number, resolution: number, render: boolean, onLost: () => void): Promise<Painter> {
  const app = new Application();
  try {
    await app.init({
      width, height, preference: "webgl", powerPreference: "high-performance", antialias: false, backgroundAlpha: 0, autoDensity: true,
      resolution, autoStart: false, sharedTicker: false,
      // A render window's pixels are read back by the core's snapshot after compositing.
      preserveDrawingBuffer: render,
    });
    if (app.renderer.type !== RendererType.WEBGL) throw new Error(`got a ${app.renderer.name} renderer instead`);
  } catch (error) {
    if (app.renderer) app.destroy(true);
    throw error;
  }
  app.ticker?.stop();
  const sprite = new Sprite();
  app.stage.addChild(sprite);
  let cropped: Texture | null = null;
  const lost = (event: Event) => {
    event.preventDefault();
    onLost();
  };
  app.canvas.addEventListener("webglcontextlost", lost);
  const gl = (app.renderer as unknown as { gl?: WebGLRenderingContext }).gl;
  const limit = gl?.getParameter(gl.MAX_TEXTURE_SIZE);
  return {
    canvas: app.canvas,
    get width() {
      return app.screen.width;
    },
    get height() {
      return app.screen.height;
    },
    maxTextureSize: typeof limit === "number" && limit > 0 ? limit : 4096,
    resize: (w, h, r) => app.renderer.resize(w, h, r),
    picture: (sample, inRender) => new PixiPicture(new Texture({ source: new CanvasSource({ resource: copyOut(sample, inRender) }) })),
    show(picture, crop, fit) {
      const texture = (picture as PixiPicture).texture;
      let shown = texture;
      if (crop) {
        cropped?.destroy(false);
        cropped = new Texture({ source: texture.source, frame: new Rectangle(crop.x, crop.y, crop.width, crop.height) });
        shown = cropped;
      }
      sprite.texture = shown;
      sprite.position.set(fit.x, fit.y);
      sprite.width = fit.width;
      sprite.height = fit.height;
      app.render();
      // A one-pixel read of the centre, which also waits for the draw: a video is opaque there.
      if (!render || !gl) return true;
      const pixel = new Uint8Array(4);
      gl.readPixels(Math.floor(gl.drawingBufferWidth / 2), Math.floor(gl.drawingBufferHeight / 2), 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
      return pixel[3] > 0;
    },
    destroy() {
      cropped?.destroy(false);
      cropped = null;
      app.canvas.removeEventListener("webglcontextlost", lost);
      app.canvas.width = 1;
      app.canvas.height = 1;
      app.destroy(true, { children: true });
    },
  };
}

class CanvasPicture implements Picture {
  private disposed = false;
  constructor(
    public canvas: HTMLCanvasElement,
    private readonly render = false,
  ) {}
  get width() {
    return this.canvas.width;
  }
  get height() {
    return this.canvas.height;
  }
  dispose() {
    if (this.disposed) return;
    this.disposed = true;
    keepCanvas(this.canvas, this.render);
  }
}

/** A 2D canvas: no WebGL, painted with the page in the same update as the rest of the frame. */
export function canvasPainter(width: number, height: number, resolution: number): Painter {
  const canvas = document.createElement("canvas");
  const context = canvas.getContext("2d", { alpha: true });
  if (!context) throw new Error("no 2D context for the video surface");
  let size = { width: 0, height: 0, resolution: 1 };
  const resize = (w: number, h: number, r: number) => {
    size = { width: w, height: h, resolution: r };
    canvas.width = Math.max(1, Math.round(w * r));
    canvas.height = Math.max(1, Math.round(h * r));
  };
  resize(width, height, resolution);
  return {
    canvas,
    get width() {
      return size.width;
    },
    get height() {
      return size.height;
    },
    maxTextureSize: 16384,
    resize,
    picture: (sample, render, bound) => copiedPicture(sample, render, bound),
    show(picture, crop, fit) {
      const source = (picture as CanvasPicture).canvas;
      const from = crop ?? { x: 0, y: 0, width: source.width, height: source.height };
      const r = size.resolution;
      // "medium" samples as the GL surface does; "high" (bicubic in WebKitGTK's 2D canvas) cost six
      // times as much per 1080p frame and was a third of a render window's CPU.
      context.imageSmoothingQuality = "medium";
      context.clearRect(0, 0, canvas.width, canvas.height);
      context.drawImage(source, from.x, from.y, from.width, from.height, fit.x * r, fit.y * r, fit.width * r, fit.height * r);
      return true;
    },
    destroy() {
      canvas.width = 1;
      canvas.height = 1;
    },
  };
}
