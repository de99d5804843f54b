// The composition at one frame, without a clock: the root with its background, the zoom container
// (identity transform) holding every video and image overlay in its box, and the camera layer.
import type { CSSProperties } from "react";
import type { Overlay } from "./savedState";
import { CAMERA_CONTENT } from "./firstTimeline";
import { MediaClipLayer } from "./MediaClipLayer";

/** Frames ahead of its start at which a video is mounted (invisible), to open its decoder early. */
const VIDEO_PREPARE_FRAMES = 60;
const OTHER_PREPARE_FRAMES = 30;

export interface StillRootProps {
  overlays: Overlay[];
  frame: number;
  fps: number;
  width: number;
  height: number;
  backgroundImage?: string;
}

export function rootBackground(image: string | undefined): CSSProperties {
  const value = image ?? "white";
  if (value === "transparent") return { background: "transparent" };
  if (/^url\([^,]*\)$/.test(value.trim())) return { backgroundImage: value, backgroundSize: "cover", backgroundPosition: "center", backgroundRepeat: "no-repeat" };
  return { background: value };
}

function num(value: unknown, fallback: number): number {
  return typeof value === "number" && Number.isFinite(value) ? value : fallback;
}

/** Whether an overlay is mounted at `frame` and whether it is visible. */
export function mountState(overlay: Overlay, frame: number): "hidden" | "prepared" | "shown" {
  const end = overlay.from + overlay.durationInFrames;
  if (frame >= overlay.from && frame < end) return "shown";
  const ahead = overlay.type === "video" ? VIDEO_PREPARE_FRAMES : OTHER_PREPARE_FRAMES;
  return frame >= overlay.from - ahead && frame < overlay.from ? "prepared" : "hidden";
}

function OverlayBox({ overlay, frame, fps }: { overlay: Overlay; frame: number; fps: number }) {
  const state = mountState(overlay, frame);
  if (state === "hidden") return null;
  const styles = (overlay.styles ?? {}) as Record<string, unknown>;
  const shownFrame = state === "shown" ? frame : overlay.from;
  return (
    <div
      data-framewell-overlay-layer={overlay.id}
      data-sequence-name={`overlay-${overlay.id}`}
      style={{
        position: "absolute", left: num(overlay.left, 0), top: num(overlay.top, 0), width: num(overlay.width, 100), height: num(overlay.height, 100),
        transform: `rotate(${num(overlay.rotation, 0)}deg)`, transformOrigin: "center center",
        zIndex: typeof styles.zIndex === "number" ? styles.zIndex : 100 - overlay.row * 10,
        pointerEvents: "none", opacity: state === "shown" ? 1 : 0,
      }}
    >
      <MediaClipLayer overlay={overlay} frame={shownFrame} fps={fps} />
    </div>
  );
}

export function StillRoot(props: StillRootProps) {
  const media = props.overlays.filter((o) => (o.type === "video" || o.type === "image") && typeof o.src === "string" && o.src !== "");
  const cameras = media.filter((o) => o.content === CAMERA_CONTENT);
  const renderable = media.filter((o) => o.content !== CAMERA_CONTENT);
  return (
    <div
      data-framewell-composition-root="true"
      data-framewell-composition-frame={props.frame}
      style={{ position: "relative", width: props.width, height: props.height, overflow: "hidden", ...rootBackground(props.backgroundImage) }}
    >
      <div data-framewell-zoom-container="true" style={{ position: "absolute", inset: 0, transform: "none", transformOrigin: "0 0" }}>
        {renderable.map((o) => <OverlayBox key={o.id} overlay={o} frame={props.frame} fps={props.fps} />)}
      </div>
      <div data-framewell-camera-layer="true" style={{ position: "absolute", inset: 0, zIndex: 10000, pointerEvents: "none" }}>
        {cameras.map((o) => <OverlayBox key={o.id} overlay={o} frame={props.frame} fps={props.fps} />)}
      </div>
    </div>
  );
}
