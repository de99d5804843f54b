// One video or image clip inside its overlay box, from outside in: the crop outline (radius and
// shadow of a cropped clip), the radius and shadow box, the padding box with the clip path, the
// mask wrapper (the mask's polygon at the source frame as a clip path), and the picture with its
// object fit, source area, 3D layout and animation. A green-screen clip shows its keyed canvas
// over the picture, which stays in place invisible.
import { useEffect, useMemo, useState, type CSSProperties, type ReactNode } from "react";
import type { Overlay } from "../document/savedState";
import { CAMERA_CONTENT } from "../firstTimeline";
import { Html5Video } from "../surfaces/Html5Video";
import { KeyedCanvas } from "../surfaces/KeyedCanvas";
import type { AnimationStyle } from "./animations";
import { readGreenScreen } from "../surfaces/greenScreen";
import { clipSourceArea, combinedClipPath, frozenSourceFrame, FROZEN_RATE, innerBoxSize, isCropped } from "./mediaClipStyle";
import { FLAT_TRANSITION, imageTransform, mediaLayout3D } from "./mediaLayout3D";
import { maskBounds, maskClipPath, maskPolygonAt, validateMask, type MediaMask } from "../mask/mediaMask";
import { continueRender, delayRender, isRenderWindow } from "../pendingRender";
import { mapClipFrame } from "../timeline/segmentMapping";
import { resolveSourceAddress } from "../sourceAddress";
import { objectFitRect, sourceAreaTransform, type SourceArea } from "../surfaces/surfaceMath";
import { ShadowCanvas, useShadowPlan } from "./ShadowCanvas";

function num(value: unknown, fallback: number): number {
  return typeof value === "number" && Number.isFinite(value) ? value : fallback;
}

export interface MediaClipLayerProps {
  overlay: Overlay;
  frame: number;
  fps: number;
  playing?: boolean;
  baseUrl?: string;
  /** The enter or exit style of an image (videos are animated by their box). */
  animation?: AnimationStyle | null;
  /** In a 3D scene: the top-fit padding in pixels (imported media move down by it). */
  sceneTopFitPadding?: number;
}

/** The usable mask of a clip; a mask that fails validation is logged once and ignored. */
function useMask(value: unknown, id: unknown): MediaMask | null {
  const check = useMemo(() => (value === undefined || value === null ? null : validateMask(value)), [value]);
  useEffect(() => {
    if (check && !check.ok) console.warn(`[media-mask] overlay ${String(id)}: mask ignored: ${check.error}`);
  }, [check, id]);
  return check?.ok && check.mask.enabled ? check.mask : null;
}

/** Render windows: holds "Loading video" until the file's metadata has loaded or failed. */
function useVideoMetadataHold(src: string, active: boolean): void {
  useEffect(() => {
    if (!active || !src || !isRenderWindow()) return;
    let handle = delayRender("Loading video");
    const probe = document.createElement("video");
    const release = () => {
      continueRender(handle);
      handle = null;
    };
    probe.preload = "metadata";
    probe.muted = true;
    probe.addEventListener("loadedmetadata", release);
    probe.addEventListener("error", () => {
      console.error(`Error loading video ${src}:`, probe.error?.message ?? "unknown error");
      release();
    });
    probe.src = src;
    return () => {
      release();
      probe.removeAttribute("src");
      probe.load();
    };
  }, [src, active]);
}

export function MediaClipLayer({ overlay, frame, fps, playing = false, baseUrl, animation = null, sceneTopFitPadding = 0 }: MediaClipLayerProps) {
  const [missing, setMissing] = useState(false);
  // In a render window a picture that failed stays in the page, unseen, so that the readiness run
  // finds it unloaded (a still export then fails) instead of finding no picture at all.
  const [failedInRender, setFailedInRender] = useState(false);
  const [natural, setNatural] = useState<{ width: number; height: number } | null>(null);
  const styles = (overlay.styles && typeof overlay.styles === "object" ? overlay.styles : {}) as Record<string, unknown>;
  const width = num(overlay.width, 100);
  const height = num(overlay.height, 100);
  const isVideo = overlay.type === "video";
  const radius = styles.borderRadius as string | number | undefined;
  const clipPath = combinedClipPath(styles.clipPath, radius);
  const cropped = isCropped(styles) && typeof styles.clipPath === "string";
  const src = typeof overlay.src === "string" ? resolveSourceAddress(overlay.src, baseUrl) : "";
  const mask = useMask(overlay.mask, overlay.id);
  const keying = readGreenScreen(overlay.greenscreen);
  const inner = innerBoxSize(width, height, styles.padding);
  useVideoMetadataHold(src, isVideo && !missing);
  const shadow = styles.boxShadow as string | undefined;
  // Painting in software, the box's shadow is a canvas under it (a cropped clip's stays CSS).
  const shadowCanvas = useShadowPlan(cropped ? undefined : shadow, radius, width, height);

  // Where the clip is in its source.
  const frozen = isVideo ? frozenSourceFrame(overlay.freezeAtTime, fps) : null;
  const speed = frozen !== null ? FROZEN_RATE : num(overlay.speed, 1);
  const segments = frozen !== null ? [{ startFrame: frozen, endFrame: frozen + 1, speed: 1 }] : overlay.segments;
  const trimBefore = Math.round(num(overlay.videoStartTime, 0) * fps);
  const timelineFrame = frame - overlay.from;
  const mapped = isVideo ? mapClipFrame({ frame: timelineFrame, fps, rate: speed, trimBefore, segments }) : { sourceFrame: 0, sourceTime: 0 };

  let area: SourceArea | null = clipSourceArea(styles, overlay.content === CAMERA_CONTENT, width, height);
  if (isVideo && mask && styles._maskFitDynamic === true) area = maskBounds(maskPolygonAt(mask, mapped.sourceFrame));
  if (!src || missing) return null;

  const fit = (area ? "fill" : (styles.objectFit as string) ?? "cover") as CSSProperties["objectFit"];
  const sourceW = num(styles.importedSourceWidth, natural?.width ?? inner.width);
  const sourceH = num(styles.importedSourceHeight, natural?.height ?? inner.height);
  const maskPath = mask
    ? maskClipPath(maskPolygonAt(mask, mapped.sourceFrame), area, objectFitRect(fit, sourceW, sourceH, inner.width, inner.height), inner.width, inner.height)
    : undefined;
  const ownOpacity = num(styles.opacity, 1);
  const ownFilter = typeof styles.filter === "string" && styles.filter !== "none" ? styles.filter : undefined;
  const hidden: CSSProperties = keying ? { visibility: "hidden" } : {};

  let picture;
  if (isVideo) {
    picture = (
      <Html5Video
        src={src}
        frame={frame}
        timelineFrame={timelineFrame}
        fps={fps}
        playing={playing}
        playbackRate={speed}
        trimBefore={trimBefore}
        volume={frozen !== null ? 0 : num(styles.volume, 1)}
        segments={segments}
        clipFrames={overlay.durationInFrames}
        sourceArea={area}
        slotWidth={inner.width}
        slotHeight={inner.height}
        objectFit={styles.objectFit as string | undefined}
        style={{ opacity: ownOpacity, filter: ownFilter, ...hidden }}
        onMissing={() => setMissing(true)}
      />
    );
  } else {
    const layout = mediaLayout3D(styles.layout3D);
    picture = (
      <img
        src={src}
        alt=""
        draggable={false}
        onLoad={(e) => setNatural({ width: e.currentTarget.naturalWidth, height: e.currentTarget.naturalHeight })}
        onError={() => {
          console.warn(`Error loading image ${src}`);
          if (isRenderWindow()) setFailedInRender(true);
          else setMissing(true);
        }}
        style={{
          width: "100%", height: "100%", display: "block", objectFit: fit,
          objectPosition: styles.objectPosition as string | undefined,
          opacity: animation?.opacity ?? ownOpacity, filter: animation?.filter ?? ownFilter, clipPath: animation?.clipPath,
          transformOrigin: animation?.transformOrigin,
          transform: imageTransform({ sourceArea: area ? sourceAreaTransform(area) : undefined, own: styles.transform, layout, animation: animation?.transform }),
          ...(layout ? { backfaceVisibility: "hidden", transformStyle: "preserve-3d", transition: layout.transition, zIndex: layout.zIndex } : { transition: FLAT_TRANSITION }),
          ...hidden,
          ...(failedInRender ? { visibility: "hidden" } : {}),
        }}
      />
    );
  }
  const keyed = keying && (
    <KeyedCanvas
      kind={isVideo ? "video" : "image"}
      src={src}
      settings={keying}
      width={inner.width}
      height={inner.height}
      objectFit={styles.objectFit as string | undefined}
      sourceArea={area}
      sourceFrame={isVideo ? mapped.sourceFrame : undefined}
      sourceTime={isVideo ? mapped.sourceTime : undefined}
      fps={fps}
    />
  );
  const boxed = (
    <div style={{ width: "100%", height: "100%", borderRadius: radius, boxShadow: cropped || shadowCanvas ? undefined : shadow, position: shadowCanvas ? "relative" : undefined }}>
      {shadowCanvas && <ShadowCanvas plan={shadowCanvas} />}
      <div
        style={{
          // Positioned after the shadow canvas, so painted over it.
          position: shadowCanvas ? "relative" : undefined,
          width: "100%", height: "100%", boxSizing: "border-box", padding: styles.padding as string | undefined,
          background: (styles.paddingBackgroundColor as string) ?? "transparent", border: styles.border as string | undefined,
          borderRadius: radius, overflow: "hidden", clipPath, display: "flex", alignItems: "center", justifyContent: "center",
        }}
      >
        <div data-framewell-media-mask={mask ? "true" : undefined} style={{ position: "relative", width: "100%", height: "100%", clipPath: maskPath }}>
          {picture}
          {keyed}
        </div>
      </div>
    </div>
  );
  const decorated = topFitDecoration(overlay, styles, sceneTopFitPadding, boxed);
  if (!cropped) return decorated;
  return (
    <div style={{ position: "relative", width: "100%", height: "100%" }}>
      <div
        style={{
          position: "absolute", left: `${num(styles.cropX, 0)}%`, top: `${num(styles.cropY, 0)}%`,
          width: `${num(styles.cropWidth, 100)}%`, height: `${num(styles.cropHeight, 100)}%`, borderRadius: radius, boxShadow: shadow,
          pointerEvents: "none",
        }}
      />
      {decorated}
    </div>
  );
}

/**
 * Imported media in a 3D scene with a top-fit padding p > 0 and a top-row picture: moved down by
 * p pixels, with a strip p pixels high showing that picture stretched over the top.
 */
function topFitDecoration(overlay: Overlay, styles: Record<string, unknown>, padding: number, content: ReactNode): ReactNode {
  const picture = styles._topFitTopRowDataUrl;
  if (!(padding > 0) || overlay.isImportedMedia !== true || typeof picture !== "string" || picture === "") return content;
  return (
    <div style={{ position: "relative", width: "100%", height: "100%" }}>
      <div style={{ position: "absolute", inset: 0, transform: `translateY(${padding}px)` }}>{content}</div>
      <img
        data-framewell-media-foreground-decoration="true"
        src={picture}
        alt=""
        draggable={false}
        style={{ position: "absolute", left: 0, top: 0, width: "100%", height: padding, objectFit: "fill", pointerEvents: "none" }}
      />
    </div>
  );
}
