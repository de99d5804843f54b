// Thumbnail and waveform strips drawn inside timeline items.
import { useEffect, useRef, useState } from "react";
import type { Overlay } from "../document/savedState";
import { mapClipFrame, readSpeed } from "./segmentMapping";
import { NO_WAVEFORM, type PeaksSource, type Sprite, type SpriteSource } from "./stripMedia";
import { tileAt } from "./thumbnailSprite";

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

function mediaAspect(o: Overlay): number {
  const s = (o.styles ?? {}) as Record<string, unknown>;
  if (finite(s.importedSourceWidth) && finite(s.importedSourceHeight) && s.importedSourceHeight > 0) return s.importedSourceWidth / s.importedSourceHeight;
  if (finite(s._cameraAspectRatio)) return s._cameraAspectRatio;
  return 16 / 9;
}

export function ThumbnailStrip({ overlay, sprites, bundle, fps, pxPerSecond, width }: { overlay: Overlay; sprites: SpriteSource; bundle: string | null; fps: number; pxPerSecond: number; width: number }) {
  const [sprite, setSprite] = useState<Sprite | null>(null);
  const src = typeof overlay.src === "string" ? overlay.src : "";
  const duration = finite(overlay.mediaSrcDuration) && overlay.mediaSrcDuration > 0 ? overlay.mediaSrcDuration : (overlay.durationInFrames / fps) * readSpeed(overlay.speed);
  const aspect = mediaAspect(overlay);
  useEffect(() => {
    if (!src || !(duration > 0)) return;
    let live = true;
    const held = sprites.request({ bundle, src, durationSec: duration, firstTimestampSec: 0, aspect, itemWidthPx: width });
    held.promise.then((s) => live && setSprite(s), () => live && setSprite(null));
    return () => {
      live = false;
      held.release();
    };
  }, [src, duration, bundle]);
  if (!sprite) return null;
  const { meta } = sprite;
  const tiles = Math.min(200, Math.ceil(width / meta.tileWidth));
  return (
    <div data-thumbnail-strip={meta.tileCount} style={{ position: "absolute", inset: 0, display: "flex", overflow: "hidden", opacity: 0.6, pointerEvents: "none" }}>
      {Array.from({ length: tiles }, (_, i) => {
        const offsetFrames = ((i * meta.tileWidth) / pxPerSecond) * fps;
        const t = mapClipFrame({ frame: offsetFrames, fps, rate: overlay.speed as number, segments: overlay.segments, trimBefore: finite(overlay.videoStartTime) ? overlay.videoStartTime * fps : 0 }).sourceTime;
        const tile = tileAt(meta, t - meta.firstTimestampSec);
        return (
          <div key={i} style={{ flex: `0 0 ${meta.tileWidth}px`, height: meta.tileHeight, backgroundImage: `url(${sprite.url})`, backgroundPosition: `-${tile.x}px -${tile.y}px`, backgroundRepeat: "no-repeat" }} />
        );
      })}
    </div>
  );
}

export function WaveformStrip({ overlay, peaks, fps, width, height }: { overlay: Overlay; peaks: PeaksSource; fps: number; width: number; height: number }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const [values, setValues] = useState<number[] | null | undefined>(undefined);
  const src = typeof overlay.src === "string" ? overlay.src : "";
  const path = typeof overlay.sourcePath === "string" ? overlay.sourcePath : null;
  const start = finite(overlay.startFromSound) ? overlay.startFromSound : 0;
  const duration = (overlay.durationInFrames / fps) * readSpeed(overlay.speed);
  useEffect(() => {
    if (!src) return setValues(null);
    let live = true;
    peaks.get({ src, path, startTimeS: start, durationS: duration }).then((v) => live && setValues(v));
    return () => {
      live = false;
    };
  }, [src, path, start, duration]);
  const w = Math.max(1, Math.min(4096, Math.round(width)));
  useEffect(() => {
    const g = canvas.current?.getContext("2d");
    if (!g || !values) return;
    g.clearRect(0, 0, w, height);
    g.fillStyle = "rgba(255,255,255,0.55)";
    for (let x = 0; x < w; x++) {
      const v = values[Math.floor((x / w) * values.length)] ?? 0;
      const bar = Math.max(1, v * height);
      g.fillRect(x, (height - bar) / 2, 1, bar);
    }
  }, [values, w, height]);
  if (values === null) return <span style={{ position: "absolute", right: 6, bottom: 2, fontSize: 10, opacity: 0.7, pointerEvents: "none" }}>{NO_WAVEFORM}</span>;
  if (!values) return null;
  return <canvas ref={canvas} data-waveform={values.length} width={w} height={height} style={{ position: "absolute", left: 0, top: 0, width: "100%", height: "100%", pointerEvents: "none" }} />;
}
