// The mask editor's stage: the source frame with the polygon, white vertex handles to drag, blue
// edge handles that insert a vertex, wheel zoom and Space or middle-drag panning.
import { useEffect, useRef, type CSSProperties } from "react";
import type { MaskPoint } from "./mediaMask";
import { fromStage, pictureRect, toStage, zoomAfterWheel, zoomAround, type MaskView, type StageGeometry } from "./maskView";

export interface MaskStageProps {
  src: string;
  isVideo: boolean;
  /** Seconds into the file of the source frame shown. */
  sourceTime: number;
  geometry: StageGeometry;
  view: MaskView;
  setView(update: (view: MaskView) => MaskView): void;
  points: MaskPoint[];
  selected: number | null;
  /** Handles are hidden while a tracked preview is reviewed. */
  editable: boolean;
  /** Space is held: a primary drag pans. */
  panning: boolean;
  onSelect(index: number | null): void;
  onMove(index: number, point: MaskPoint): void;
  onInsert(edge: number): void;
  onNaturalSize(width: number, height: number): void;
  onDuration?(seconds: number): void;
}

const HANDLE = 7;

/** Follows the pointer until release; `move` gets stage coordinates. */
function follow(stage: HTMLElement, move: (x: number, y: number, dx: number, dy: number) => void): void {
  let last: { x: number; y: number } | null = null;
  const at = (e: PointerEvent) => {
    const r = stage.getBoundingClientRect();
    const x = e.clientX - r.left;
    const y = e.clientY - r.top;
    const dx = last ? x - last.x : 0;
    const dy = last ? y - last.y : 0;
    last = { x, y };
    move(x, y, dx, dy);
  };
  const onMove = (e: PointerEvent) => at(e);
  const stop = () => {
    window.removeEventListener("pointermove", onMove);
    window.removeEventListener("pointerup", stop);
    window.removeEventListener("pointercancel", stop);
  };
  window.addEventListener("pointermove", onMove);
  window.addEventListener("pointerup", stop);
  window.addEventListener("pointercancel", stop);
}

export function MaskStage(props: MaskStageProps) {
  const stageRef = useRef<HTMLDivElement>(null);
  const videoRef = useRef<HTMLVideoElement>(null);
  const latest = useRef(props);
  latest.current = props;
  const { geometry: g, view } = props;
  const picture = pictureRect(view, g);

  // Wheel zoom needs a listener that may cancel the page's scrolling.
  useEffect(() => {
    const stage = stageRef.current;
    if (!stage) return;
    const onWheel = (e: WheelEvent) => {
      e.preventDefault();
      const r = stage.getBoundingClientRect();
      const { geometry, setView } = latest.current;
      setView((v) => zoomAround(v, zoomAfterWheel(v.zoom, e.deltaY), e.clientX - r.left, e.clientY - r.top, geometry));
    };
    stage.addEventListener("wheel", onWheel, { passive: false });
    return () => stage.removeEventListener("wheel", onWheel);
  }, []);

  useEffect(() => {
    const video = videoRef.current;
    if (!video || !props.isVideo) return;
    const seek = () => {
      const end = Number.isFinite(video.duration) ? Math.max(0, video.duration - 0.001) : Infinity;
      try {
        video.currentTime = Math.min(end, Math.max(0, props.sourceTime));
      } catch {
        // A picture that cannot seek yet is seeked once its metadata is in.
      }
    };
    seek();
    video.addEventListener("loadedmetadata", seek);
    return () => video.removeEventListener("loadedmetadata", seek);
  }, [props.sourceTime, props.isVideo, props.src]);

  const pan = (e: React.PointerEvent) => {
    const stage = stageRef.current;
    if (!stage) return;
    e.preventDefault();
    follow(stage, (_x, _y, dx, dy) => latest.current.setView((v) => ({ ...v, panX: v.panX + dx, panY: v.panY + dy })));
  };

  const pressStage = (e: React.PointerEvent) => {
    if (e.button === 1 || (e.button === 0 && latest.current.panning)) return pan(e);
    if (e.button === 0 && e.target === e.currentTarget) props.onSelect(null);
  };

  const pressVertex = (index: number, e: React.PointerEvent) => {
    if (e.button !== 0 || latest.current.panning) return;
    e.stopPropagation();
    e.preventDefault();
    const stage = stageRef.current;
    props.onSelect(index);
    if (!stage) return;
    follow(stage, (x, y) => {
      const { view: v, geometry } = latest.current;
      latest.current.onMove(index, fromStage(x, y, v, geometry));
    });
  };

  const pictureStyle: CSSProperties = {
    position: "absolute", left: picture.left, top: picture.top, width: picture.width, height: picture.height, objectFit: "fill", pointerEvents: "none", userSelect: "none",
  };
  const stagePoints = props.points.map((p) => toStage(p, view, g));
  const outline = stagePoints.map((p) => `${p.x},${p.y}`).join(" ");
  return (
    <div
      ref={stageRef}
      data-framewell-mask-stage=""
      onPointerDown={pressStage}
      onAuxClick={(e) => e.preventDefault()}
      style={{
        position: "relative", width: g.stageWidth, height: g.stageHeight, overflow: "hidden", background: "#0d0d0d", borderRadius: 6,
        cursor: props.panning ? "grab" : "default", touchAction: "none",
      }}
    >
      {props.isVideo ? (
        <video
          ref={videoRef}
          src={props.src}
          muted
          playsInline
          preload="auto"
          style={pictureStyle}
          onLoadedMetadata={(e) => {
            props.onNaturalSize(e.currentTarget.videoWidth, e.currentTarget.videoHeight);
            props.onDuration?.(e.currentTarget.duration);
          }}
        />
      ) : (
        <img src={props.src} alt="" draggable={false} style={pictureStyle} onLoad={(e) => props.onNaturalSize(e.currentTarget.naturalWidth, e.currentTarget.naturalHeight)} />
      )}
      <svg width={g.stageWidth} height={g.stageHeight} style={{ position: "absolute", inset: 0, pointerEvents: "none" }}>
        <polygon data-framewell-mask-polygon={props.points.length} points={outline} fill="rgba(59, 130, 246, 0.18)" stroke="#3b82f6" strokeWidth={1.5} />
        {props.editable && stagePoints.map((p, i) => {
          const q = stagePoints[(i + 1) % stagePoints.length];
          return (
            <circle
              key={`edge-${i}`}
              data-framewell-mask-edge={i}
              cx={(p.x + q.x) / 2}
              cy={(p.y + q.y) / 2}
              r={HANDLE - 2}
              fill="#3b82f6"
              stroke="white"
              strokeWidth={1}
              style={{ pointerEvents: "auto", cursor: "copy" }}
              onPointerDown={(e) => e.stopPropagation()}
              onClick={(e) => {
                e.stopPropagation();
                props.onInsert(i);
              }}
            />
          );
        })}
        {props.editable && stagePoints.map((p, i) => (
          <circle
            key={`vertex-${i}`}
            data-framewell-mask-vertex={i}
            data-selected={props.selected === i ? "true" : undefined}
            cx={p.x}
            cy={p.y}
            r={HANDLE}
            fill="white"
            stroke={props.selected === i ? "#f59e0b" : "#111"}
            strokeWidth={props.selected === i ? 3 : 1.5}
            style={{ pointerEvents: "auto", cursor: "move" }}
            onPointerDown={(e) => pressVertex(i, e)}
          />
        ))}
      </svg>
    </div>
  );
}
