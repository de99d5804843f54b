// One video or image clip inside its overlay box: the radius and shadow box, the padding box with
// the clip path, and the picture (a video surface or an image) with its object fit.
import { useState, type CSSProperties } from "react";
import type { Overlay } from "./savedState";
import { CAMERA_CONTENT } from "./firstTimeline";
import { Html5Video } from "./Html5Video";
import { clipSourceArea, combinedClipPath, isCropped } from "./mediaClipStyle";
import { sourceAreaTransform } from "./surfaceMath";

function num(value: unknown, fallback: number): number {
  return typeof value === "number" && Number.isFinite(value) ? value : fallback;
}

export function MediaClipLayer({ overlay, frame, fps, playing = false }: { overlay: Overlay; frame: number; fps: number; playing?: boolean }) {
  const [missing, setMissing] = useState(false);
  const styles = (overlay.styles && typeof overlay.styles === "object" ? overlay.styles : {}) as Record<string, unknown>;
  const width = num(overlay.width, 100);
  const height = num(overlay.height, 100);
  const radius = styles.borderRadius as string | number | undefined;
  const clipPath = combinedClipPath(styles.clipPath, radius);
  const cropped = isCropped(styles) && typeof styles.clipPath === "string";
  const area = clipSourceArea(styles, overlay.content === CAMERA_CONTENT, width, height);
  const src = typeof overlay.src === "string" ? overlay.src : "";
  if (!src || missing) return null;
  const shadow = styles.boxShadow as string | undefined;
  const pictureStyle: CSSProperties = {
    width: "100%", height: "100%", display: "block",
    objectFit: (area ? "fill" : (styles.objectFit as string) ?? "cover") as never,
    objectPosition: styles.objectPosition as string | undefined,
    opacity: num(styles.opacity, 1),
    filter: typeof styles.filter === "string" ? styles.filter : undefined,
  };
  const picture =
    overlay.type === "video" ? (
      <Html5Video
        src={src}
        frame={frame}
        timelineFrame={frame - overlay.from}
        fps={fps}
        playing={playing}
        playbackRate={num(overlay.speed, 1)}
        trimBefore={Math.round(num(overlay.videoStartTime, 0) * fps)}
        volume={num(styles.volume, 1)}
        segments={overlay.segments}
        clipFrames={overlay.durationInFrames}
        sourceArea={area}
        slotWidth={Math.max(1, Math.round(width))}
        slotHeight={Math.max(1, Math.round(height))}
        objectFit={styles.objectFit as string | undefined}
        style={{ opacity: pictureStyle.opacity, filter: pictureStyle.filter }}
        onMissing={() => setMissing(true)}
      />
    ) : (
      <img
        src={src}
        alt=""
        draggable={false}
        onError={() => {
          console.warn(`Error loading image ${src}`);
          setMissing(true);
        }}
        style={{ ...pictureStyle, transform: area ? sourceAreaTransform(area) : undefined }}
      />
    );
  const inner = (
    <div style={{ width: "100%", height: "100%", borderRadius: radius, boxShadow: cropped ? undefined : shadow }}>
      <div
        style={{
          width: "100%", height: "100%", boxSizing: "border-box", padding: styles.padding as string | undefined,
          background: (styles.paddingBackgroundColor as string) ?? "transparent", border: styles.border as string | undefined,
          borderRadius: radius, overflow: "hidden", clipPath, display: "flex", alignItems: "center", justifyContent: "center",
        }}
      >
        {picture}
      </div>
    </div>
  );
  if (!cropped) return inner;
  return (
    <div style={{ position: "relative", width: "100%", height: "100%" }}>
      <div
        style={{
          position: "absolute", left: `${num(styles.cropX, 0)}%`, top: `${num(styles.cropY, 0)}%`,
          width: `${num(styles.cropWidth, 100)}%`, height: `${num(styles.cropHeight, 100)}%`, borderRadius: radius, boxShadow: shadow,
          pointerEvents: "none",
        }}
      />
      {inner}
    </div>
  );
}
