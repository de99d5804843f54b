// The keyed picture of a green-screen clip: a canvas of the box's size over the (invisible)
// picture, drawn from its own untainted copy of the source with the clip's fit and source area.
// Images are keyed once loaded and again when the settings or size change; videos at every source
// frame they show, decoded frame-exactly by a frame seeker where the page can decode, else through
// a hidden video element. A render window holds its frame until the keyed picture is drawn.
import { useEffect, useRef } from "react";
import type { VideoSample } from "mediabunny";
import type { VideoFrameSeeker } from "../playback/frameSeeker";
import { greenScreenKey, keyPixels, type GreenScreenSettings } from "./greenScreen";
import { openVideoInput } from "./mediaInput";
import { continueRender, delayRender, type PendingHandle } from "../pendingRender";
import { fromUrl } from "../playback/seekerCreation";
import { objectFitRect, type SourceArea } from "./surfaceMath";

export interface KeyedCanvasProps {
  kind: "image" | "video";
  src: string;
  settings: GreenScreenSettings;
  /** Canvas size in CSS pixels (the box less its padding). */
  width: number;
  height: number;
  objectFit?: string;
  sourceArea: SourceArea | null;
  /** Videos: the source frame shown, its time in seconds and the composition rate. */
  sourceFrame?: number;
  sourceTime?: number;
  fps?: number;
}

/** Draws a picture of `sw` x `sh` into the canvas: (sx, sy, sWidth, sHeight) to (dx, dy, dWidth, dHeight). */
type Painter = (context: CanvasRenderingContext2D, sw: number, sh: number, s: [number, number, number, number], d: [number, number, number, number]) => void;

interface Picture {
  width: number;
  height: number;
  paint: Painter;
}

function elementPicture(source: HTMLImageElement | HTMLVideoElement): Picture {
  const [width, height] = source instanceof HTMLVideoElement ? [source.videoWidth, source.videoHeight] : [source.naturalWidth, source.naturalHeight];
  return { width, height, paint: (c, _w, _h, s, d) => c.drawImage(source, ...s, ...d) };
}

function samplePicture(sample: VideoSample): Picture {
  return { width: sample.displayWidth || sample.codedWidth, height: sample.displayHeight || sample.codedHeight, paint: (c, _w, _h, s, d) => sample.draw(c, ...s, ...d) };
}

/** Draws `picture` keyed into `canvas`; false when it has no pixels yet or the canvas cannot be read. */
export function drawKeyed(canvas: HTMLCanvasElement, picture: Picture, props: Pick<KeyedCanvasProps, "settings" | "objectFit" | "sourceArea">): boolean {
  const { width: sw, height: sh } = picture;
  const w = canvas.width;
  const h = canvas.height;
  if (!(sw > 0 && sh > 0 && w > 0 && h > 0)) return false;
  const context = canvas.getContext("2d", { willReadFrequently: true });
  if (!context) return false;
  context.clearRect(0, 0, w, h);
  const area = props.sourceArea;
  if (area) picture.paint(context, sw, sh, [area.nx * sw, area.ny * sh, area.nw * sw, area.nh * sh], [0, 0, w, h]);
  else {
    const r = objectFitRect(props.objectFit ?? "cover", sw, sh, w, h);
    picture.paint(context, sw, sh, [0, 0, sw, sh], [r.x, r.y, r.width, r.height]);
  }
  try {
    const pixels = context.getImageData(0, 0, w, h);
    keyPixels(pixels.data, w, h, props.settings);
    context.putImageData(pixels, 0, 0);
    return true;
  } catch (error) {
    console.warn("[green-screen] cannot read the picture's pixels:", error);
    return false;
  }
}

export function KeyedCanvas(props: KeyedCanvasProps) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const element = useRef<HTMLImageElement | HTMLVideoElement | null>(null);
  const seeker = useRef<VideoFrameSeeker<VideoSample> | null>(null);
  const pending = useRef<PendingHandle | null>(null);
  // A seeker lookup is running; `again` asks for one more when it ends.
  const busy = useRef(false);
  const again = useRef(false);
  const latest = useRef(props);
  latest.current = props;
  const width = Math.max(1, Math.round(props.width));
  const height = Math.max(1, Math.round(props.height));

  const hold = () => {
    if (pending.current === null) pending.current = delayRender("Keying green screen");
  };
  const release = () => {
    continueRender(pending.current);
    pending.current = null;
  };
  const drawElement = () => {
    const c = canvas.current;
    const s = element.current;
    if (c && s) drawKeyed(c, elementPicture(s), latest.current);
    release();
  };
  const drawFromSeeker = async () => {
    const s = seeker.current;
    if (!s) return;
    if (busy.current) {
      again.current = true;
      return;
    }
    busy.current = true;
    try {
      do {
        again.current = false;
        const p = latest.current;
        const sample = await s.getSampleAtFrame(p.sourceFrame ?? 0, p.fps ?? 30, 0, 1);
        if (seeker.current !== s) return;
        if (sample && canvas.current) drawKeyed(canvas.current, samplePicture(sample), latest.current);
      } while (again.current);
    } catch (error) {
      console.warn("[green-screen] frame not keyed:", error);
    } finally {
      busy.current = false;
      if (seeker.current === s) release();
    }
  };
  // Videos without a seeker: the hidden element's frame at the source time.
  const openElement = (src: string) => {
    const video = document.createElement("video");
    video.crossOrigin = "anonymous";
    video.muted = true;
    video.preload = "auto";
    video.playsInline = true;
    video.addEventListener("loadeddata", () => seekTo(video, latest.current.sourceTime ?? 0, drawElement));
    video.addEventListener("error", () => {
      console.error(`Error loading video ${src}:`, video.error?.message ?? "unknown error");
      release();
    });
    element.current = video;
    video.src = src;
  };

  // One untainted copy of the source per address.
  useEffect(() => {
    hold();
    let live = true;
    const src = props.src;
    if (props.kind === "video") {
      fromUrl(src, openVideoInput, { onError: (error, where) => console.warn(`[green-screen] seeker ${where}:`, error) }).then(
        (opened) => {
          if (!live) return opened.destroy();
          seeker.current = opened as VideoFrameSeeker<VideoSample>;
          void drawFromSeeker();
        },
        () => {
          if (live) openElement(src);
        },
      );
    } else {
      const image = new Image();
      image.crossOrigin = "anonymous";
      image.decoding = "async";
      image.onload = drawElement;
      image.onerror = () => {
        console.warn(`Error loading image ${src}`);
        release();
      };
      element.current = image;
      image.src = src;
    }
    return () => {
      live = false;
      const e = element.current;
      if (e instanceof HTMLVideoElement) {
        e.removeAttribute("src");
        e.load();
      } else if (e) e.onload = e.onerror = null;
      element.current = null;
      seeker.current?.destroy();
      seeker.current = null;
      release();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.kind, props.src]);

  const settingsKey = greenScreenKey(props.settings);
  const areaKey = props.sourceArea ? [props.sourceArea.nx, props.sourceArea.ny, props.sourceArea.nw, props.sourceArea.nh].join(",") : "";
  // Again when the settings, the fit, the size or (videos) the source frame change.
  useEffect(() => {
    if (seeker.current) {
      hold();
      void drawFromSeeker();
      return;
    }
    const e = element.current;
    if (e instanceof HTMLImageElement) {
      if (e.complete && e.naturalWidth > 0) drawElement();
    } else if (e instanceof HTMLVideoElement && e.readyState >= 2) {
      hold();
      seekTo(e, props.sourceTime ?? 0, drawElement);
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.sourceFrame, props.sourceTime, settingsKey, areaKey, props.objectFit, width, height]);

  return <canvas ref={canvas} data-framewell-keyed-canvas="true" width={width} height={height} style={{ position: "absolute", left: 0, top: 0, width: "100%", height: "100%", pointerEvents: "none" }} />;
}

/** Seeks `video` to `time` (unless already there) and calls `done` once the frame is ready. */
function seekTo(video: HTMLVideoElement, time: number, done: () => void): void {
  const target = Math.max(0, Math.min(time, Number.isFinite(video.duration) ? video.duration : time));
  if (Math.abs(video.currentTime - target) < 1e-3 && !video.seeking) {
    done();
    return;
  }
  const onSeeked = () => {
    video.removeEventListener("seeked", onSeeked);
    done();
  };
  video.addEventListener("seeked", onSeeked);
  video.currentTime = target;
}
