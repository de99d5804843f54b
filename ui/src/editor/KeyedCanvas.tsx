// The keyed picture of a green-screen clip: a canvas of the box's size over the (invisible)
// picture, drawn from its own untainted copy of the source with the clip's fit and source area.
// Images are keyed once loaded and again when the settings or size change; videos at every source
// time they show. A render window holds its frame until the keyed picture is drawn.
import { useEffect, useRef } from "react";
import { greenScreenKey, keyPixels, type GreenScreenSettings } from "./greenScreen";
import { continueRender, delayRender, type PendingHandle } from "./pendingRender";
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
  /** Videos: the source time shown, in seconds. */
  sourceTime?: number;
}

type Source = HTMLImageElement | HTMLVideoElement;

function sourceSize(source: Source): [number, number] {
  return source instanceof HTMLVideoElement ? [source.videoWidth, source.videoHeight] : [source.naturalWidth, source.naturalHeight];
}

/** Draws `source` keyed into `canvas`; false when the source has no pixels yet or the canvas cannot be read. */
export function drawKeyed(canvas: HTMLCanvasElement, source: Source, props: Pick<KeyedCanvasProps, "settings" | "objectFit" | "sourceArea">): boolean {
  const [sw, sh] = sourceSize(source);
  const w = canvas.width;
  const h = canvas.height;
  if (!(sw > 0 && sh > 0 && w > 0 && h > 0)) return false;
  const context = canvas.getContext("2d", { willReadFrequently: true });
  if (!context) return false;
  context.clearRect(0, 0, w, h);
  const area = props.sourceArea;
  if (area) context.drawImage(source, area.nx * sw, area.ny * sh, area.nw * sw, area.nh * sh, 0, 0, w, h);
  else {
    const r = objectFitRect(props.objectFit ?? "cover", sw, sh, w, h);
    context.drawImage(source, r.x, r.y, r.width, r.height);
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
  const source = useRef<Source | null>(null);
  const pending = useRef<PendingHandle | null>(null);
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
  const draw = () => {
    const c = canvas.current;
    const s = source.current;
    if (c && s) drawKeyed(c, s, latest.current);
    release();
  };

  // One untainted copy of the source per address.
  useEffect(() => {
    hold();
    let element: Source;
    if (props.kind === "video") {
      const video = document.createElement("video");
      video.crossOrigin = "anonymous";
      video.muted = true;
      video.preload = "auto";
      video.playsInline = true;
      video.addEventListener("loadeddata", () => seekTo(video, latest.current.sourceTime ?? 0, draw));
      video.addEventListener("error", () => {
        console.error(`Error loading video ${props.src}:`, video.error?.message ?? "unknown error");
        release();
      });
      element = video;
    } else {
      const image = new Image();
      image.crossOrigin = "anonymous";
      image.decoding = "async";
      image.onload = draw;
      image.onerror = () => {
        console.warn(`Error loading image ${props.src}`);
        release();
      };
      element = image;
    }
    source.current = element;
    element.src = props.src;
    return () => {
      if (element instanceof HTMLVideoElement) {
        element.removeAttribute("src");
        element.load();
      } else element.onload = element.onerror = null;
      source.current = null;
      release();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.kind, props.src]);

  const settingsKey = greenScreenKey(props.settings);
  const areaKey = props.sourceArea ? [props.sourceArea.nx, props.sourceArea.ny, props.sourceArea.nw, props.sourceArea.nh].join(",") : "";
  // Images: again when the settings, the fit or the size change.
  useEffect(() => {
    if (props.kind !== "image") return;
    const s = source.current as HTMLImageElement | null;
    if (s?.complete && s.naturalWidth > 0) draw();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.kind, settingsKey, areaKey, props.objectFit, width, height]);
  // Videos: at every source time shown.
  useEffect(() => {
    if (props.kind !== "video") return;
    const video = source.current as HTMLVideoElement | null;
    if (!video || video.readyState < 2) return;
    hold();
    seekTo(video, props.sourceTime ?? 0, draw);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.kind, props.sourceTime, settingsKey, areaKey, props.objectFit, width, height]);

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
