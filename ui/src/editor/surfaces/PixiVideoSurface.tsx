// A video surface drawn with PixiJS over WebGL: frames come from a VideoFrameSeeker, stay on the
// GPU in a small cache and are drawn into one sprite. Reports itself unavailable (so the overlay
// falls back to the browser's element) when WebGL cannot start or is lost, or the browser cannot
// decode the track; hides the overlay when the file cannot be read at all.
import { useEffect, useLayoutEffect, useRef } from "react";
import { Application, CanvasSource, Rectangle, RendererType, Sprite, Texture } from "pixi.js";
import type { VideoSample } from "mediabunny";
import { type VideoFrameSeeker } from "../playback/frameSeeker";
import { fromUrl } from "../playback/seekerCreation";
import { openVideoInput } from "./mediaInput";
import { GpuFrameCache, PREFETCH_AHEAD, PREFETCH_BEHIND, PREFETCH_STABLE_MS } from "../playback/gpuFrameCache";
import { nextPrefetch, whenIdle } from "../playback/framePrefetch";
import { soundSync } from "./nativeVideoRules";
import { effectiveRate } from "../timeline/segmentMapping";
import { releaseVideoElement } from "./NativeVideoSurface";
import { PendingLabels, isRenderWindow } from "../pendingRender";
import { forgetInstance, newVideoInstanceId, writePresentationMarks } from "./presentationMarks";
import { boostedResolution, cacheKey, isTransportJump, objectFitRect, resolutionChanged, sampleKey } from "./surfaceMath";
import type { SurfaceProps } from "./videoSurfaceProps";
import { editorResources } from "../document/resourceShutdown";

const LOG = "[PixiVideoSurface]";
const MISSES_BEFORE_REBUILD = 6;
const EDITOR_WALK_SECONDS = 2;

/** Why a surface gave up: the overlay falls back to the next surface. */
export type Unavailable = "webgl" | "decode";

interface Drawn {
  key: string;
  texture: Texture;
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

function maxTextureSize(app: Application): number {
  const gl = (app.renderer as unknown as { gl?: WebGLRenderingContext }).gl;
  const value = gl?.getParameter(gl.MAX_TEXTURE_SIZE);
  return typeof value === "number" && value > 0 ? value : 4096;
}

/**
 * Copies a decoded sample into a canvas texture (the sample stays the seeker's). In a render
 * window the canvas is a CPU one: its pixels are complete when drawImage returns, so the WebGL
 * upload can never take an accelerated canvas whose drawing is still under way.
 */
function upload(sample: VideoSample, render: boolean): Texture {
  const canvas = document.createElement("canvas");
  canvas.width = sample.displayWidth || sample.codedWidth;
  canvas.height = sample.displayHeight || sample.codedHeight;
  const context = canvas.getContext("2d", render ? { willReadFrequently: true } : undefined);
  if (!context) throw new Error("no 2D context for the frame upload");
  sample.draw(context, 0, 0, canvas.width, canvas.height);
  return new Texture({ source: new CanvasSource({ resource: canvas }) });
}

/**
 * Whether the picture's centre is on the canvas: a one-pixel read of the drawing buffer, which
 * also waits until the GPU has finished the draw. A video is opaque there, so an alpha of 0 means
 * the draw came out empty.
 */
function centreIsPainted(app: Application): boolean {
  const gl = (app.renderer as unknown as { gl?: WebGLRenderingContext }).gl;
  if (!gl) return true;
  const pixel = new Uint8Array(4);
  gl.readPixels(Math.floor(gl.drawingBufferWidth / 2), Math.floor(gl.drawingBufferHeight / 2), 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
  return pixel[3] > 0;
}

/** Redraws of a frame whose picture came out empty before it counts as drawn anyway. */
const EMPTY_REDRAWS = 2;

export function PixiVideoSurface(props: SurfaceProps & { onUnavailable(reason: Unavailable): void }) {
  const host = useRef<HTMLDivElement>(null);
  const latest = useRef(props);
  latest.current = props;
  const instance = useRef(newVideoInstanceId("pixi"));
  const kick = useRef<() => void>(() => {});

  useEffect(() => {
    const element = host.current;
    if (!element) return;
    let live = true;
    const render = isRenderWindow();
    const labels = new PendingLabels();
    const id = instance.current;
    const app = new Application();
    let started = false;
    let sprite: Sprite | null = null;
    let seeker: VideoFrameSeeker<VideoSample> | null = null;
    let resolution = render ? 1 : Math.max(1, window.devicePixelRatio || 1);
    const cache = new GpuFrameCache<Texture>((t) => t.destroy(true));
    let shown: Drawn | null = null;
    let cropped: Texture | null = null;
    let busy = false;
    let misses = 0;
    let lastFrame: number | null = null;
    let forceRandom = false;
    let frameRequest = 0;
    let prefetchSeeker: VideoFrameSeeker<VideoSample> | null = null;
    let prefetchFailed = false;
    let restTimer: ReturnType<typeof setTimeout> | undefined;
    let cancelIdle = () => {};

    // The frame stays owed until the surface is torn down: by then the fallback that replaces it
    // owes the frame in its turn, so a render window never sees the video as drawn in between.
    const giveUp = (reason: Unavailable) => {
      if (!live) return;
      live = false;
      latest.current.onUnavailable(reason);
    };

    const openSeeker = async () => {
      const src = latest.current.src;
      try {
        const opened = await fromUrl(src, openVideoInput, { onError: (error, where) => console.warn(`[VideoFrameSeeker:${where}]`, error) });
        if (!live) {
          opened.destroy();
          return;
        }
        seeker = opened as VideoFrameSeeker<VideoSample>;
        adjustResolution();
        schedule();
      } catch (error) {
        const text = errorText(error);
        console.warn(`${LOG} ${text} (${src})`);
        if (!live) return;
        if (text.startsWith("Browser cannot decode")) giveUp("decode");
        else {
          live = false;
          labels.releaseAll();
          latest.current.onMissing(text);
        }
      }
    };

    const adjustResolution = () => {
      if (!seeker || !started) return;
      const p = latest.current;
      const base = render ? Math.max(1, Number((window as never as Record<string, unknown>).__FRAMEWELL_RENDER_SCALE_X) || 1, Number((window as never as Record<string, unknown>).__FRAMEWELL_RENDER_SCALE_Y) || 1) : Math.max(1, window.devicePixelRatio || 1);
      const next = boostedResolution({
        base, codedWidth: seeker.codedWidth, codedHeight: seeker.codedHeight, slotWidth: p.slotWidth, slotHeight: p.slotHeight,
        zoomBudget: render ? 1 : 4, maxTextureSize: maxTextureSize(app),
      });
      if (resolutionChanged(resolution, next)) {
        resolution = next;
        app.renderer.resize(Math.max(1, p.slotWidth), Math.max(1, p.slotHeight), resolution);
      }
    };

    // Render windows: the frame whose draw came out empty, and how often it was drawn again.
    let empty = { key: "", redraws: 0 };

    /** Draws the texture; false (render windows only) when the picture came out empty and is to be drawn again. */
    const draw = (key: string, texture: Texture, sourceFrame: number): boolean => {
      if (!sprite) return true;
      const p = latest.current;
      const area = p.sourceArea;
      const full = { width: texture.source.width, height: texture.source.height };
      let shownTexture = texture;
      if (area) {
        const frame = new Rectangle(
          Math.floor(area.nx * full.width), Math.floor(area.ny * full.height),
          Math.min(full.width - Math.floor(area.nx * full.width), Math.ceil(area.nw * full.width)),
          Math.min(full.height - Math.floor(area.ny * full.height), Math.ceil(area.nh * full.height)),
        );
        cropped?.destroy(false);
        cropped = new Texture({ source: texture.source, frame });
        shownTexture = cropped;
      }
      sprite.texture = shownTexture;
      const fit = objectFitRect(area ? "fill" : p.objectFit ?? "cover", shownTexture.width, shownTexture.height, p.slotWidth, p.slotHeight);
      sprite.position.set(fit.x, fit.y);
      sprite.width = fit.width;
      sprite.height = fit.height;
      app.render();
      if (render && !centreIsPainted(app)) {
        if (empty.key !== key) empty = { key, redraws: 0 };
        if (empty.redraws < EMPTY_REDRAWS) {
          empty.redraws++;
          console.warn(`${LOG} frame ${sourceFrame} came out empty; drawing it again`);
          return false;
        }
      }
      shown = { key, texture };
      cache.markOnScreen(key.split("|").slice(0, 4).join("|"));
      writePresentationMarks(app.canvas, {
        instance: id, src: p.src, timelineFrame: p.timelineFrame, compositionFrame: p.compositionFrame, sourceFrame,
        sampleKey: key.split("|").slice(0, 4).join("|"), backend: "pixi", path: "webcodecs", sourceWidth: full.width, sourceHeight: full.height,
      }, false);
      app.canvas.setAttribute("data-framewell-video-src", p.src);
      app.canvas.setAttribute("data-framewell-source-area", area ? JSON.stringify(area) : "full");
      planPrefetch();
      return true;
    };

    // Editor only, while not playing: once the playhead rested, a second seeker fills the GPU cache
    // around it, one frame per idle slot.
    const planPrefetch = () => {
      clearTimeout(restTimer);
      cancelIdle();
      if (render || !live || latest.current.playing || prefetchFailed) return;
      restTimer = setTimeout(prefetchOne, PREFETCH_STABLE_MS);
    };
    const prefetchOne = () => {
      cancelIdle = whenIdle(() => void (async () => {
        const p = latest.current;
        if (!live || p.playing || !p.neighbour) return;
        const frame = nextPrefetch(p.neighbour, (f) => cache.has(sampleKey(f, p.fps, 0, 1)), PREFETCH_AHEAD, PREFETCH_BEHIND);
        if (frame === null) return;
        try {
          prefetchSeeker ??= (await fromUrl(p.src, openVideoInput)) as VideoFrameSeeker<VideoSample>;
          if (!live) return;
          const sample = await prefetchSeeker.getSampleAtFrame(frame, p.fps, 0, 1);
          const key = sampleKey(frame, p.fps, 0, 1);
          if (!live || !sample || cache.has(key)) return;
          cache.put(key, { timestamp: sample.timestamp, duration: sample.duration, texture: upload(sample, render), width: sample.codedWidth, height: sample.codedHeight });
        } catch (error) {
          prefetchFailed = true;
          console.warn(`${LOG} prefetch stopped:`, error);
          return;
        }
        if (latest.current.sourceFrame === p.sourceFrame) prefetchOne();
      })());
    };

    const rebuildSeeker = () => {
      seeker?.destroy();
      seeker = null;
      misses = 0;
      void openSeeker();
    };

    const step = async () => {
      if (!live || !started || busy) return;
      if (seeker?.isDestroyed) rebuildSeeker();
      if (!seeker) return;
      const p = latest.current;
      if (app.screen.width !== Math.max(1, p.slotWidth) || app.screen.height !== Math.max(1, p.slotHeight)) {
        app.renderer.resize(Math.max(1, p.slotWidth), Math.max(1, p.slotHeight), resolution);
        shown = null;
        adjustResolution();
      }
      const sKey = sampleKey(p.sourceFrame, p.fps, 0, 1);
      const key = cacheKey(sKey, p.sourceArea);
      if (shown?.key === key) return;
      const jump = lastFrame !== null && isTransportJump(lastFrame, p.compositionFrame, p.fps);
      lastFrame = p.compositionFrame;
      if (jump) {
        forceRandom = true;
        if (p.playing) {
          rebuildSeeker();
          return;
        }
      }
      // Looked up at the frame's middle: at its start, rounding of the stored times can find the
      // frame before.
      const target = seeker.getFirstTimestamp() + p.sourceTime + 0.5 / Math.max(1, p.fps);
      const hit = cache.lookup(sKey, target);
      if (hit) {
        if (draw(key, hit.frame.texture, p.sourceFrame)) labels.release(`pixi-frame:${key}`);
        else schedule();
        return;
      }
      labels.hold(`pixi-frame:${key}`);
      busy = true;
      const asked = p.compositionFrame;
      try {
        const sample = await seeker.getSampleAtFrame(p.sourceFrame, p.fps, 0, 1, {
          forceRandomAccess: forceRandom,
          maxForwardWalkSeconds: render ? undefined : EDITOR_WALK_SECONDS,
        });
        forceRandom = false;
        if (!live) return;
        const now = latest.current;
        if (now.playing && !render && isTransportJump(asked, now.compositionFrame, now.fps)) {
          forceRandom = true;
          return;
        }
        if (!sample) {
          misses++;
          labels.release(`pixi-frame:${key}`);
          if (!render && misses >= MISSES_BEFORE_REBUILD) rebuildSeeker();
          return;
        }
        const texture = upload(sample, render);
        misses = 0;
        // An empty draw is not cached: the next step uploads the sample again.
        if (!draw(key, texture, p.sourceFrame)) {
          texture.destroy(true);
          return;
        }
        cache.put(sKey, { timestamp: sample.timestamp, duration: sample.duration, texture, width: sample.codedWidth, height: sample.codedHeight });
        labels.release(`pixi-frame:${key}`);
      } catch (error) {
        misses++;
        console.warn(`${LOG} frame ${p.sourceFrame} not drawn:`, error);
        labels.release(`pixi-frame:${key}`);
      } finally {
        busy = false;
        if (live && shown?.key !== cacheKey(sampleKey(latest.current.sourceFrame, latest.current.fps, 0, 1), latest.current.sourceArea)) schedule();
      }
    };

    const schedule = () => {
      if (!live) return;
      if (render) setTimeout(() => void step(), 0);
      else {
        cancelAnimationFrame(frameRequest);
        frameRequest = requestAnimationFrame(() => void step());
      }
    };
    // In a render window the frame owes its picture from the moment it changes, even while an
    // older frame is still decoding, so that the page does not signal it with the older picture.
    const owe = () => {
      if (!render || !live) return;
      const p = latest.current;
      const key = cacheKey(sampleKey(p.sourceFrame, p.fps, 0, 1), p.sourceArea);
      if (shown?.key !== key) labels.hold(`pixi-frame:${key}`);
    };
    kick.current = () => {
      owe();
      schedule();
    };
    // The first frame is owed while the surface is still starting.
    owe();

    const onLost = (event: Event) => {
      event.preventDefault();
      console.warn(`${LOG} WebGL context lost; falling back to the video element`);
      giveUp("webgl");
    };

    (async () => {
      const p = latest.current;
      try {
        await app.init({
          width: Math.max(1, p.slotWidth), height: Math.max(1, p.slotHeight), preference: "webgl",
          powerPreference: "high-performance", antialias: false, backgroundAlpha: 0, autoDensity: true,
          resolution, autoStart: false, sharedTicker: false,
          // A render window's pixels are read back by the core's snapshot after compositing.
          preserveDrawingBuffer: render,
        });
        if (app.renderer.type !== RendererType.WEBGL) throw new Error(`got a ${app.renderer.name} renderer instead`);
      } catch (error) {
        console.warn(`${LOG} WebGL context could not be created; falling back to the video element:`, error);
        if (app.renderer) app.destroy(true);
        giveUp("webgl");
        return;
      }
      if (!live) {
        app.destroy(true);
        return;
      }
      started = true;
      app.ticker?.stop();
      const canvas = app.canvas;
      canvas.style.width = "100%";
      canvas.style.height = "100%";
      canvas.style.display = "block";
      canvas.setAttribute("data-framewell-video-instance", id);
      canvas.addEventListener("webglcontextlost", onLost);
      element.appendChild(canvas);
      sprite = new Sprite();
      app.stage.addChild(sprite);
      await openSeeker();
    })();

    const release = async () => {
      live = false;
      labels.releaseAll();
      cancelAnimationFrame(frameRequest);
      clearTimeout(restTimer);
      cancelIdle();
      prefetchSeeker?.destroy();
      prefetchSeeker = null;
      const retiring = seeker?.retire();
      seeker = null;
      cache.clear();
      cropped?.destroy(false);
      cropped = null;
      if (started) {
        app.canvas.removeEventListener("webglcontextlost", onLost);
        app.canvas.width = 1;
        app.canvas.height = 1;
        app.destroy(true, { children: true });
        started = false;
      }
      forgetInstance(id);
      await retiring;
    };
    const unregister = editorResources.register(release);
    return () => {
      unregister();
      void release();
    };
  }, [props.src]);

  // The sound: a hidden element made at the first play, muted and kept at the frame while paused.
  const sound = useRef<{ element: HTMLAudioElement; playing: boolean; segment: number } | null>(null);
  useLayoutEffect(() => {
    if (!props.playing && !sound.current) return;
    if (!sound.current) {
      const element = new Audio();
      element.preload = "auto";
      element.src = props.audioSrc ?? props.src;
      element.addEventListener("error", () => console.warn(`${LOG} sound of ${element.src} cannot play: media error ${element.error?.code ?? 0}`));
      sound.current = { element, playing: false, segment: props.segmentIndex };
    }
    const state = sound.current;
    const { element } = state;
    const decision = soundSync({
      playing: props.playing, starting: props.playing && !state.playing, segmentChanged: state.segment !== props.segmentIndex,
      drift: element.currentTime - props.sourceTime, fps: props.fps, volume: props.volume,
    });
    element.muted = decision.muted;
    element.volume = Math.max(0, Math.min(1, props.volume));
    element.playbackRate = effectiveRate(props.rate, 1, props.segmentSpeed);
    if (decision.seek) element.currentTime = props.sourceTime;
    if (props.playing && element.paused) element.play().catch((error) => console.warn(`${LOG} sound did not start:`, error));
    if (!props.playing && !element.paused) element.pause();
    state.playing = props.playing;
    state.segment = props.segmentIndex;
  }, [props.playing, props.sourceTime, props.segmentIndex, props.volume]);
  useEffect(() => () => {
    if (sound.current) void releaseVideoElement(sound.current.element);
    sound.current = null;
  }, [props.src]);

  useLayoutEffect(() => {
    kick.current();
  }, [props.sourceFrame, props.compositionFrame, props.sourceArea, props.slotWidth, props.slotHeight, props.objectFit]);

  return <div ref={host} className={props.className} style={{ width: "100%", height: "100%", ...props.style }} />;
}
