// The selected zoom's Focus Position surface: a 16:9 picture of the recording at the zoom's start
// with the focus dot (dragged to set the focus), and the other focus positions detection finds.
import { useEffect, useMemo, useRef, useState } from "react";
import { zoomFocusPositions } from "./autoZoom";
import { primaryPointerStore } from "../pointer/pointerStore";
import type { Overlay } from "../document/savedState";
import { mapClipFrame } from "../timeline/segmentMapping";
import { setFocusPoint } from "./zoomEditing";
import { isRecordingVideo } from "./zoomRemap";

export const NO_OTHER_POSITIONS = "No additional focus positions were found for this zoom.";
export const showingPosition = (i: number, n: number) => `Showing focus position ${i} of ${n}`;

/** The recording video shown at `frame` (else the first one) and its source seconds there. */
export function recordingPictureAt(overlays: readonly Overlay[], frame: number, fps: number): { src: string; seconds: number } | null {
  const videos = overlays.filter((o) => isRecordingVideo(o) && typeof o.src === "string" && o.src !== "");
  const v = videos.find((o) => frame >= o.from && frame < o.from + o.durationInFrames) ?? videos[0];
  if (!v) return null;
  const offset = Math.max(0, Math.min(v.durationInFrames - 1, frame - v.from));
  const trimBefore = typeof v.videoStartTime === "number" ? v.videoStartTime * fps : 0;
  return { src: String(v.src), seconds: mapClipFrame({ frame: offset, fps, rate: v.speed as number, trimBefore, segments: v.segments }).sourceTime };
}

export function FocusSurface({ zoom, overlays, fps, granularity, replace }: {
  zoom: Overlay; overlays: readonly Overlay[]; fps: number; granularity: number; replace: (z: Overlay) => void;
}) {
  const surface = useRef<HTMLDivElement>(null);
  const video = useRef<HTMLVideoElement>(null);
  const [shown, setShown] = useState<number | null>(null);
  const focus = zoom.focusOverride as { cx: number; cy: number } | undefined;
  const dot = focus ?? { cx: typeof zoom.customX === "number" ? zoom.customX : 0.5, cy: typeof zoom.customY === "number" ? zoom.customY : 0.5 };
  const picture = useMemo(() => recordingPictureAt(overlays, zoom.from, fps), [overlays, zoom.from, fps]);
  const videos = useMemo(() => overlays.filter(isRecordingVideo), [overlays]);
  const positions = useMemo(() => zoomFocusPositions(zoom, {
    cursorPositions: primaryPointerStore.cursorPositions, recordingWidth: primaryPointerStore.recordingWidth,
    recordingHeight: primaryPointerStore.recordingHeight, fps, videoOverlays: videos, granularity,
  }), [zoom.from, zoom.durationInFrames, zoom.zoomScale, fps, videos, granularity, primaryPointerStore.revision]);
  useEffect(() => setShown(null), [zoom.id]);
  useEffect(() => {
    const el = video.current;
    if (!el || !picture) return;
    const seek = () => (el.currentTime = picture.seconds);
    if (el.readyState >= 1) seek();
    el.addEventListener("loadedmetadata", seek);
    return () => el.removeEventListener("loadedmetadata", seek);
  }, [picture?.src, picture?.seconds]);

  const place = (clientX: number, clientY: number) => {
    const box = surface.current?.getBoundingClientRect();
    if (box && box.width > 0 && box.height > 0) replace(setFocusPoint(zoom, (clientX - box.left) / box.width, (clientY - box.top) / box.height));
  };
  const onDown = (event: React.PointerEvent) => {
    if (event.button !== 0) return;
    place(event.clientX, event.clientY);
    const move = (e: PointerEvent) => place(e.clientX, e.clientY);
    const up = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };
  const choose = (i: number) => {
    setShown(i);
    replace(setFocusPoint(zoom, positions[i].cx, positions[i].cy));
  };
  return (
    <div data-framewell-focus-position="">
      <div style={{ fontSize: 12 }}>{zoom.manualFocusOverride ? "Focus Position (custom)" : "Focus Position"}</div>
      <div ref={surface} data-framewell-focus-surface="" data-framewell-zoom-control="focus.surface" onPointerDown={onDown} style={{ position: "relative", width: "100%", aspectRatio: "16 / 9", background: "#222", border: "1px solid #444", cursor: "crosshair", overflow: "hidden" }}>
        {picture && <video ref={video} src={picture.src} muted preload="auto" style={{ position: "absolute", inset: 0, width: "100%", height: "100%", objectFit: "contain", pointerEvents: "none" }} />}
        {positions.map((p, i) => (
          <div key={i} data-framewell-focus-candidate={i} style={{ position: "absolute", left: `${p.cx * 100}%`, top: `${p.cy * 100}%`, width: 6, height: 6, marginLeft: -3, marginTop: -3, borderRadius: 3, border: "1px solid #06b6d4", pointerEvents: "none" }} />
        ))}
        <div style={{ position: "absolute", left: `${dot.cx * 100}%`, top: `${dot.cy * 100}%`, width: 10, height: 10, marginLeft: -5, marginTop: -5, borderRadius: 5, background: "#06b6d4", pointerEvents: "none" }} />
      </div>
      <div style={{ fontSize: 12, marginTop: 6 }}>Other Focus Positions</div>
      {positions.length > 1 ? (
        <div style={{ display: "flex", flexWrap: "wrap", gap: 4, alignItems: "center", fontSize: 12 }}>
          {positions.map((_, i) => (
            <button key={i} type="button" aria-pressed={shown === i} data-framewell-zoom-control={`focus.position-${i + 1}`} onClick={() => choose(i)} style={{ fontSize: 11 }}>{i + 1}</button>
          ))}
          {shown !== null && <span data-framewell-focus-showing="">{showingPosition(shown + 1, positions.length)}</span>}
        </div>
      ) : (
        <p style={{ fontSize: 12 }}>{NO_OTHER_POSITIONS}</p>
      )}
    </div>
  );
}
