// A video surface drawn with PixiJS over WebGL, or into a 2D canvas where the machine paints in
// software: frames come from a VideoFrameSeeker, stay in a small cache and are drawn into one
// sprite (or the canvas). Reports itself unavailable (so the overlay
// falls back to the browser's element) when WebGL cannot start or is lost, or the browser cannot
// decode the track; hides the overlay when the file cannot be read at all.
import { useEffect, useLayoutEffect, useRef } from "react";
import type { VideoSample } from "mediabunny";
import { type VideoFrameSeeker } from "../playback/frameSeeker";
import { fromUrl } from "../playback/seekerCreation";
import { openVideoInput } from "./mediaInput";
import { EDITOR_GPU_CACHE, GpuFrameCache, PREFETCH_STABLE_MS } from "../playback/gpuFrameCache";
import { nextPrefetch, whenIdle } from "../playback/framePrefetch";
import { soundSync } from "./nativeVideoRules";
import { effectiveRate } from "../timeline/segmentMapping";
import { releaseVideoElement } from "./NativeVideoSurface";
import { PendingLabels, isRenderWindow } from "../pendingRender";
import { usePreviewScale } from "../playback/Player";
import { forgetInstance, newVideoInstanceId, writePresentationMarks } from "./presentationMarks";
import { boostedResolution, cacheKey, isTransportJump, objectFitRect, resolutionChanged, sampleKey } from "./surfaceMath";
import type { SurfaceProps } from "./videoSurfaceProps";
import { canvasPainter, cropRect, pixiPainter, type Painter, type Picture } from "./surfacePainters";
import { editorResources } from "../document/resourceShutdown";

const LOG = "[PixiVideoSurface]";
const MISSES_BEFORE_REBUILD = 6;
const EDITOR_WALK_SECONDS = 2;
// While the editor plays, its canvas holds what the preview shows, with room for a 1.5× zoom: a
// whole source picture per frame was more than a page painting in software converts and draws at
// the take's rate. Paused, it holds the source's own pixels again.
const PLAYING_ZOOM_ROOM = 1.5;
const PLAYING_MIN_RESOLUTION = 0.25;

/** Why a surface gave up: the overlay falls back to the next surface. */
export type Unavailable = "webgl" | "decode";

interface Drawn {
  key: string;
  picture: Picture;
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** Redraws of a frame whose picture came out empty before it counts as drawn anyway. */
const EMPTY_REDRAWS = 2;

export function PixiVideoSurface(props: SurfaceProps & { onUnavailable(reason: Unavailable): void; painter?: "webgl" | "2d" }) {
  const host = useRef<HTMLDivElement>(null);
  const latest = useRef(props);
  latest.current = props;
  const instance = useRef(newVideoInstanceId("pixi"));
  const kick = useRef<() => void>(() => {});
  const previewScale = useRef(1);
  previewScale.current = usePreviewScale() || 1;
  // The file holds no sound: no element plays it (it would decode the whole video a second time).
  const silentMedia = useRef(false);

  useEffect(() => {
    const element = host.current;
    if (!element) return;
    let live = true;
    const render = isRenderWindow();
    const labels = new PendingLabels();
    const id = instance.current;
    let painter: Painter | null = null;
    let started = false;
    let seeker: VideoFrameSeeker<VideoSample> | null = null;
    let resolution = render ? 1 : Math.max(1, window.devicePixelRatio || 1);
    const cache = render ? new GpuFrameCache<Picture>((picture) => picture.dispose()) : new GpuFrameCache<Picture>((picture) => picture.dispose(), EDITOR_GPU_CACHE.maxFrames, EDITOR_GPU_CACHE.maxBytes);
    let shown: Drawn | null = null;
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
        silentMedia.current = !seeker.hasAudio;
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
      const boosted = boostedResolution({
        base, codedWidth: seeker.codedWidth, codedHeight: seeker.codedHeight, slotWidth: p.slotWidth, slotHeight: p.slotHeight,
        // At most the source's own pixels: a zoomed preview shows no more detail than the source has.
        zoomBudget: 1, maxTextureSize: painter?.maxTextureSize ?? 4096,
      });
      const playingSmall = !render && p.playing && p.painter === "2d";
      const next = playingSmall ? Math.min(boosted, Math.max(PLAYING_MIN_RESOLUTION, base * previewScale.current * PLAYING_ZOOM_ROOM)) : boosted;
      sizedForPlaying = playingSmall;
      if (resolutionChanged(resolution, next)) {
        resolution = next;
        const was = shown;
        painter?.resize(Math.max(1, p.slotWidth), Math.max(1, p.slotHeight), resolution);
        // The frame stays on screen at the new size until its picture is copied again; pictures
        // copied for the other size are dropped.
        if (was) paint(was.picture);
        cache.clear();
        shown = null;
      }
    };
    let sizedForPlaying = false;
    // The size a picture is copied at: the canvas's own while it is sized for playing (a cropped
    // source keeps its pixels).
    const pictureBound = () => (sizedForPlaying && painter && !latest.current.sourceArea ? { width: painter.canvas.width, height: painter.canvas.height } : undefined);

    // Render windows: the frame whose draw came out empty, and how often it was drawn again.
    let empty = { key: "", redraws: 0 };

    /** Draws the picture; false (render windows only) when it came out empty and is to be drawn again. */
    /** Shows the picture with the clip's source area and fit; false when the draw came out empty. */
    const paint = (picture: Picture): boolean => {
      if (!painter) return true;
      const p = latest.current;
      const area = p.sourceArea;
      const crop = cropRect(area, picture.width, picture.height);
      const fit = objectFitRect(area ? "fill" : p.objectFit ?? "cover", crop?.width ?? picture.width, crop?.height ?? picture.height, p.slotWidth, p.slotHeight);
      return painter.show(picture, crop, fit);
    };

    const draw = (key: string, picture: Picture, sourceFrame: number): boolean => {
      if (!painter) return true;
      const p = latest.current;
      const area = p.sourceArea;
      const full = { width: picture.width, height: picture.height };
      if (!paint(picture) && render) {
        if (empty.key !== key) empty = { key, redraws: 0 };
        if (empty.redraws < EMPTY_REDRAWS) {
          empty.redraws++;
          console.warn(`${LOG} frame ${sourceFrame} came out empty; drawing it again`);
          return false;
        }
      }
      shown = { key, picture };
      cache.markOnScreen(key.split("|").slice(0, 4).join("|"));
      writePresentationMarks(painter.canvas, {
        instance: id, src: p.src, timelineFrame: p.timelineFrame, compositionFrame: p.compositionFrame, sourceFrame,
        sampleKey: key.split("|").slice(0, 4).join("|"), backend: latest.current.painter === "2d" ? "canvas" : "pixi", path: "webcodecs", sourceWidth: seeker?.codedWidth ?? full.width, sourceHeight: seeker?.codedHeight ?? full.height,
      }, false);
      painter.canvas.setAttribute("data-framewell-video-src", p.src);
      painter.canvas.setAttribute("data-framewell-source-area", area ? JSON.stringify(area) : "full");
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
        const frame = nextPrefetch(p.neighbour, (f) => cache.has(sampleKey(f, p.fps, 0, 1)), EDITOR_GPU_CACHE.ahead, EDITOR_GPU_CACHE.behind);
        if (frame === null) return;
        try {
          prefetchSeeker ??= (await fromUrl(p.src, openVideoInput)) as VideoFrameSeeker<VideoSample>;
          if (!live) return;
          const sample = await prefetchSeeker.getSampleAtFrame(frame, p.fps, 0, 1);
          const key = sampleKey(frame, p.fps, 0, 1);
          if (!live || !sample || cache.has(key)) return;
          cache.put(key, { timestamp: sample.timestamp, duration: sample.duration, texture: painter!.picture(sample, render, pictureBound()), width: sample.codedWidth, height: sample.codedHeight });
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
      if (!painter) return;
      if (painter.width !== Math.max(1, p.slotWidth) || painter.height !== Math.max(1, p.slotHeight)) {
        painter.resize(Math.max(1, p.slotWidth), Math.max(1, p.slotHeight), resolution);
        shown = null;
        adjustResolution();
      }
      if (!render && sizedForPlaying !== (p.playing && p.painter === "2d")) adjustResolution();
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
        const picture = painter.picture(sample, render, pictureBound());
        misses = 0;
        // An empty draw is not cached: the next step uploads the sample again.
        if (!draw(key, picture, p.sourceFrame)) {
          picture.dispose();
          return;
        }
        cache.put(sKey, { timestamp: sample.timestamp, duration: sample.duration, texture: picture, width: sample.codedWidth, height: sample.codedHeight });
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

    const onLost = () => {
      console.warn(`${LOG} WebGL context lost; falling back to the video element`);
      giveUp("webgl");
    };

    (async () => {
      const p = latest.current;
      const [w, h] = [Math.max(1, p.slotWidth), Math.max(1, p.slotHeight)];
      let made: Painter;
      try {
        made = p.painter === "2d" ? canvasPainter(w, h, resolution) : await pixiPainter(w, h, resolution, render, onLost);
      } catch (error) {
        console.warn(`${LOG} ${p.painter === "2d" ? "2D canvas" : "WebGL context"} could not be created; falling back to the video element:`, error);
        giveUp("webgl");
        return;
      }
      if (!live) {
        made.destroy();
        return;
      }
      painter = made;
      started = true;
      const canvas = made.canvas;
      canvas.style.width = "100%";
      canvas.style.height = "100%";
      canvas.style.display = "block";
      canvas.setAttribute("data-framewell-video-instance", id);
      element.appendChild(canvas);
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
      if (started) {
        painter?.destroy();
        painter = null;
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
    if (!sound.current && silentMedia.current && (!props.audioSrc || props.audioSrc === props.src)) return;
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
  }, [props.sourceFrame, props.compositionFrame, props.sourceArea, props.slotWidth, props.slotHeight, props.objectFit, props.playing]);

  return <div ref={host} className={props.className} style={{ width: "100%", height: "100%", ...props.style }} />;
}
