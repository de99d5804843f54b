// The composition root: one frame of the edited video from the overlay list, at the frame of the
// player around it. Split pieces of one clip are stitched into one video for drawing, overlays are
// stacked in their boxes in the zoom container, camera clips sit in the camera layer above them,
// and the editor's preview adds the editing aids.
import { Profiler, useCallback, useMemo, useRef, type CSSProperties } from "react";
import type { Overlay } from "../document/savedState";
import { MediaClipLayer } from "./MediaClipLayer";
import { ShapeLayer } from "./ShapeLayer";
import { TextLayer } from "../text/TextLayer";
import { CaptionLayer } from "../text/CaptionLayer";
import { SoundLayer } from "../audio/SoundLayer";
import { StickerLayer } from "./StickerLayer";
import { useFrameContext, usePreviewScale } from "../playback/Player";
import {
  cameraOpacity, followZoomOrigin, groupOverlays, hasCameraFade, hitTestOrder, layerZIndex, mountState, num, OTHER_PREPARE_FRAMES,
  stitchOverlays, stylesOf, VIDEO_PREPARE_FRAMES, type DrawnOverlay,
} from "./compositionLayers";
import { EditingAids, forwardMockupPress, type EditingAidsProps } from "./EditingAids";
import { reportRenderTime } from "../perfReport";
import { animationStyle, readAnimation } from "./animations";
import { isWindowLayer, useApplyWindowFocus, useWindowFocusTable, windowVideoIds, WindowFocusLayer } from "./windowFocusLayer";
import { PointerLayer } from "../pointer/PointerLayer";
import { KeystrokeLayer } from "../pointer/KeystrokeLayer";
import { useApplyZoomCamera, useZoomPlanner } from "../zoom/zoomCameraLayer";
import { EditorMockup, type EditorMockupProps } from "../mockup/EditorMockup";
import { frameSettingsAt } from "./frameSettings";
import { useMockupStore } from "../mockup/mockupStore";
import { createPortal } from "react-dom";

export interface CompositionRootProps {
  overlays: Overlay[];
  selectedOverlayId?: number | null;
  setSelectedOverlayId?(id: number | null): void;
  changeOverlay?(id: number, patch: Partial<Overlay> | ((overlay: Overlay) => Overlay)): void;
  durationInFrames: number;
  fps: number;
  width: number;
  height: number;
  baseUrl?: string;
  showAlignmentGuides?: boolean;
  backgroundColor?: string;
  canvasPadding?: number;
  backgroundImage?: string;
  snapshotVersion?: number;
  fontInfos?: unknown;
  windowFocusEnabled?: boolean;
  windowFocusIntensity?: number;
  windowFocusMode?: "center" | "move" | "stack";
  windowFocusTransitionMs?: number;
  keystrokeDisplayEnabled?: boolean;
  keystrokeScale?: number;
  windowCrossBlendMs?: number;
  zoomTransitionStyle?: "smooth" | "instant";
  /** The 3D mock-up is enabled (its scene and portals are drawn by their own layers). */
  mockupEnabled?: boolean;
  /** Top-fit padding of imported media in 3D scenes, in pixels. */
  topFitPadding?: number;
  /** Editor only: the editing aids and the overlay context menu. */
  editing?: Omit<EditingAidsProps, "overlays" | "width" | "height" | "selectedOverlayId" | "setSelectedOverlayId" | "changeOverlay">;
}

/** The root element's background for the background image setting. */
export function rootBackground(image: string | undefined): CSSProperties {
  const value = image ?? "white";
  if (value === "transparent") return { background: "transparent" };
  if (/^url\([^,]*\)$/.test(value.trim())) return { backgroundImage: value, backgroundSize: "cover", backgroundPosition: "center", backgroundRepeat: "no-repeat" };
  return { background: value };
}

interface OverlayBoxProps {
  overlay: DrawnOverlay;
  frame: number;
  playing: boolean;
  fps: number;
  zIndex?: number;
  baseUrl?: string;
  /** In a 3D scene: the top-fit padding of imported media. */
  sceneTopFitPadding?: number;
}

/** The layer of an overlay's type, at composition frame `frame`. */
function OverlayContent({ overlay, frame, playing, fps, baseUrl, sceneTopFitPadding, shown }: OverlayBoxProps & { shown: boolean }) {
  const at = shown ? frame : overlay.from;
  const n = at - overlay.from;
  switch (overlay.type) {
    case "video":
    case "image": {
      const animation = overlay.type === "image" && shown ? animationStyle(readAnimation(stylesOf(overlay).animation), n, overlay.durationInFrames) : null;
      return <MediaClipLayer overlay={overlay} frame={at} fps={fps} playing={playing && shown} baseUrl={baseUrl} animation={animation} sceneTopFitPadding={sceneTopFitPadding} />;
    }
    case "shape":
      return <ShapeLayer overlay={overlay} frame={n} baseUrl={baseUrl} />;
    case "text":
      return <TextLayer overlay={overlay} frame={n} />;
    case "caption":
      return <CaptionLayer overlay={overlay} frame={n} fps={fps} />;
    case "sticker":
      return <StickerLayer overlay={overlay} frame={n} fps={fps} />;
    default:
      return null;
  }
}

function OverlayBox(props: OverlayBoxProps) {
  const { overlay, frame, playing, fps, zIndex } = props;
  const state = mountState(overlay, frame);
  if (state === "hidden") return null;
  if (overlay.type === "sound") {
    return state === "shown" ? <SoundLayer overlay={overlay} frame={frame - overlay.from} fps={fps} playing={playing} baseUrl={props.baseUrl} /> : null;
  }
  const box: CSSProperties = {
    position: "absolute", left: num(overlay.left, 0), top: num(overlay.top, 0), width: num(overlay.width, 100), height: num(overlay.height, 100),
    transform: `rotate(${num(overlay.rotation, 0)}deg)`, transformOrigin: "center center",
    zIndex: zIndex ?? layerZIndex(overlay), pointerEvents: "none",
    ...(state === "prepared" ? { opacity: 0 } : null),
  };
  // Videos move with their box; images, shapes and texts animate themselves.
  const animated = overlay.type === "video" && state === "shown" ? animationStyle(readAnimation(stylesOf(overlay).animation), frame - overlay.from, overlay.durationInFrames) : null;
  const content = <OverlayContent {...props} shown={state === "shown"} />;
  return (
    <div
      data-framewell-overlay-layer={overlay.id}
      data-sequence-name={`overlay-${overlay.id}`}
      data-framewell-premounted={state === "prepared" ? "true" : undefined}
      style={box}
    >
      {animated ? (
        <div
          data-framewell-animated="true"
          style={{
            width: "100%", height: "100%", opacity: animated.opacity, transform: animated.transform, filter: animated.filter,
            clipPath: animated.clipPath, transformOrigin: animated.transformOrigin,
          }}
        >
          {content}
        </div>
      ) : content}
    </div>
  );
}

function CameraClip({ overlay, frame, playing, fps, width, height }: { overlay: Overlay; frame: number; playing: boolean; fps: number; width: number; height: number }) {
  const followsZoom = stylesOf(overlay)._followsZoom === true;
  const clip = (
    <div
      data-camera-follow-zoom={followsZoom ? "true" : "false"}
      style={{ position: "absolute", inset: 0, transformOrigin: followZoomOrigin(overlay, width, height) }}
    >
      <OverlayBox overlay={overlay} frame={frame} playing={playing} fps={fps} />
    </div>
  );
  if (!hasCameraFade(overlay)) return clip;
  return (
    <div data-framewell-camera-fade={overlay.id} style={{ position: "absolute", inset: 0, opacity: cameraOpacity(overlay, frame) }}>
      {clip}
    </div>
  );
}

// The 3D mock-up beside the root (scene, reflection, portals) while it is on; the portal overlays
// and 3D objects are drawn by the scene content's own layers.
function MockupPortals(props: { viewportMedia: Overlay[]; globalCameras: Overlay[]; models: Overlay[]; playing: boolean } & EditorMockupProps) {
  const { viewportMedia, globalCameras, models: _models, playing, ...mockup } = props;
  const mediaEl = useMockupStore((s) => s.globalMediaPortalEl);
  const cameraEl = useMockupStore((s) => s.globalCameraPortalEl);
  // The portals span the viewport; their overlays keep composition pixels, fitted like the flat picture.
  const fitted = (el: HTMLElement, children: React.ReactNode) => {
    const k = Math.min(parseFloat(el.style.width) / props.width, parseFloat(el.style.height) / props.height) || 1;
    const x = (parseFloat(el.style.width) - props.width * k) / 2 || 0;
    const y = (parseFloat(el.style.height) - props.height * k) / 2 || 0;
    return createPortal(
      <div style={{ position: "absolute", left: x, top: y, width: props.width, height: props.height, transform: `scale(${k})`, transformOrigin: "0 0" }}>{children}</div>,
      el,
    );
  };
  return (
    <>
      <EditorMockup {...mockup} />
      {mediaEl && viewportMedia.length > 0 && fitted(mediaEl, viewportMedia.map((o) => <OverlayBox key={o.id} overlay={o} frame={props.frame} playing={playing} fps={props.fps ?? 30} />))}
      {cameraEl && globalCameras.length > 0 && fitted(cameraEl, globalCameras.map((o) => (
        <CameraClip key={o.id} overlay={o} frame={props.frame} playing={playing} fps={props.fps ?? 30} width={props.width} height={props.height} />
      )))}
    </>
  );
}

export function CompositionRoot(props: CompositionRootProps) {
  const { currentFrame: frame, isPlaying } = useFrameContext();
  const scale = usePreviewScale();
  const rootRef = useRef<HTMLDivElement>(null);
  const mockup = props.mockupEnabled === true;
  const groups = useMemo(() => groupOverlays(props.overlays, mockup), [props.overlays, mockup]);
  const drawn = useMemo(() => stitchOverlays(groups.renderable, props.fps), [groups, props.fps]);
  const focusSettings = {
    windowFocusEnabled: props.windowFocusEnabled ?? true, windowFocusMode: props.windowFocusMode ?? "center",
    windowFocusIntensity: props.windowFocusIntensity ?? 1, windowFocusTransitionMs: props.windowFocusTransitionMs ?? 500,
    zoomTransitionStyle: props.zoomTransitionStyle ?? "smooth",
  } as const;
  const focusTable = useWindowFocusTable({
    overlays: groups.renderable, settings: focusSettings, width: props.width, height: props.height, fps: props.fps, durationInFrames: props.durationInFrames,
  });
  const windowIds = useMemo(() => windowVideoIds(groups.renderable), [groups]);
  const focusLayers = useMemo(() => drawn.filter((o) => isWindowLayer(o, windowIds)), [drawn, windowIds]);
  useApplyWindowFocus(rootRef, focusLayers, focusTable, frame, focusSettings.windowFocusMode);
  // The 2D share of window focus at a frame (whole outside 3D view segments).
  const focusShare = useCallback((at: number) => (focusTable ? focusTable.lookup(at) : null), [focusTable]);
  const planner = useZoomPlanner({
    zooms: groups.zooms, renderable: groups.renderable, width: props.width, height: props.height, fps: props.fps, transitionStyle: focusSettings.zoomTransitionStyle,
  });
  // Background and padding follow the clip that holds the frame's settings.
  const inForce = frameSettingsAt(props.overlays, frame, {
    backgroundImage: props.backgroundImage ?? "white", backgroundColor: props.backgroundColor ?? "white",
    canvasPadding: props.canvasPadding ?? 0, mediaBorderRadius: 0, mediaShadow: "none",
  });
  useApplyZoomCamera(rootRef, {
    planner, frame, width: props.width, height: props.height, overlays: props.overlays, canvasPadding: inForce.canvasPadding, focusShare,
  });
  const sceneTopFit = mockup ? props.topFitPadding ?? 0 : 0;
  const editing = props.editing;
  const showAids = editing !== undefined && (props.showAlignmentGuides !== false || props.selectedOverlayId != null);

  const onPointerDown = (event: React.PointerEvent) => {
    if (event.button !== 0 || !editing) return;
    if (!mockup) {
      if (event.target === event.currentTarget) props.setSelectedOverlayId?.(null);
      return;
    }
    const order = hitTestOrder(groups.renderable);
    if (editing.onMockupPress) editing.onMockupPress(event, order);
    else if (rootRef.current) forwardMockupPress(rootRef.current, event, order, props.selectedOverlayId ?? null, scale);
  };

  return (
    <Profiler id="Main" onRender={(_id, _phase, actualDuration) => reportRenderTime(actualDuration)}>
      <div
        ref={rootRef}
        data-framewell-composition-root="true"
        data-framewell-composition-frame={frame}
        data-mockup-main-overflow="hidden"
        onPointerDown={onPointerDown}
        style={{ position: "relative", width: props.width, height: props.height, overflow: "hidden", ...rootBackground(inForce.backgroundImage) }}
      >
        <div data-framewell-zoom-container="true" style={{ position: "absolute", inset: 0, pointerEvents: "none" }}>
          {drawn.map((o) =>
            isWindowLayer(o, windowIds) ? (
              <WindowFocusLayer key={o.id} overlay={o}>
                <OverlayBox overlay={o} frame={frame} playing={isPlaying} fps={props.fps} baseUrl={props.baseUrl} sceneTopFitPadding={sceneTopFit} />
              </WindowFocusLayer>
            ) : (
              <OverlayBox key={o.id} overlay={o} frame={frame} playing={isPlaying} fps={props.fps} baseUrl={props.baseUrl} sceneTopFitPadding={sceneTopFit} />
            ),
          )}
          <PointerLayer overlays={groups.renderable} fps={props.fps} focusShare={focusShare} windowCrossBlendMs={props.windowCrossBlendMs ?? 500} />
        </div>
        <div data-framewell-camera-layer="true" style={{ position: "absolute", inset: 0, zIndex: 10000, pointerEvents: "none" }}>
          {groups.cameras.map((o) => (
            <CameraClip key={o.id} overlay={o} frame={frame} playing={isPlaying} fps={props.fps} width={props.width} height={props.height} />
          ))}
        </div>
        {mockup && (
          <MockupPortals
            viewportMedia={groups.viewportMedia} globalCameras={groups.globalCameraPortal} models={groups.models} playing={isPlaying}
            rootRef={rootRef} frame={frame} width={props.width} height={props.height} overlays={props.overlays} canvasPadding={props.canvasPadding ?? 0}
            background={props.backgroundImage} fps={props.fps}
          />
        )}
        <KeystrokeLayer overlays={groups.renderable} fps={props.fps} enabled={props.keystrokeDisplayEnabled === true} keystrokeScale={props.keystrokeScale ?? 1} width={props.width} height={props.height} />
        {showAids && (
          <EditingAids
            {...editing}
            overlays={groups.renderable}
            width={props.width}
            height={props.height}
            selectedOverlayId={props.selectedOverlayId ?? null}
            setSelectedOverlayId={props.setSelectedOverlayId ?? (() => {})}
            changeOverlay={props.changeOverlay ?? (() => {})}
          />
        )}
      </div>
    </Profiler>
  );
}

export { VIDEO_PREPARE_FRAMES, OTHER_PREPARE_FRAMES };
