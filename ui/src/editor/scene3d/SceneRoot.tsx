// Everything inside the mock-up's canvas: the frame's scene settings read from the store, the
// device, background, desk, lighting, glow, fog and effects they describe, the mounted content,
// the camera driver and the readiness report.
import { Suspense, useMemo, type ReactNode } from "react";
import type { Overlay } from "../document/savedState";
import type { CameraRecord } from "../mockup/cameraTimeline";
import { fallbackGeometry } from "../mockup/deviceModels";
import { useMockupStore } from "../mockup/mockupStore";
import type { ScreenGeometry } from "../mockup/screenGeometry";
import type { Vec3 } from "../mockup/vec3";
import { CameraDriver } from "./CameraDriver";
import { deskTopHeight } from "./deskGeometry";
import { DeskSurface } from "./DeskSurface";
import { DeviceModel } from "./DeviceModel";
import { LoadGate, LoadGateContext } from "./loadGate";
import { ReadyReporter } from "./ReadyReporter";
import { Redraw } from "./Redraw";
import { SceneBackground } from "./SceneBackground";
import { SceneEffects } from "./SceneEffects";
import { SceneMarks } from "./SceneMarks";
import { SceneLighting } from "./SceneLighting";
import { ScreenGlow } from "./ScreenGlow";
import { SceneInfoContext, type SceneInfo } from "./SceneInfo";
import { SlotBoundary } from "./SlotBoundary";
import { frameModel, frameSceneSettings, frameScreenOverlay } from "./visualAtFrame";

export interface MockupScene3DProps {
  /** Timeline frame drawn (its view segment picks the scene settings). */
  frame: number;
  /** The composition's overlays (the 3D objects among them). */
  overlays: readonly Overlay[];
  /** The composition element whose first ready video, canvas or image the screen glow samples. */
  composition?(): HTMLElement | null;
  manual: boolean;
  /** Called at each drawn frame before the picture: the frame's camera. */
  onFrame(): CameraRecord;
  /** The device's world screen centre and corners (metres): its fallback, then the loaded model's. */
  onGeometry(center: Vec3, corners: ScreenGeometry["corners"]): void;
  /** The scene's draw-one-frame function once the canvas exists (null when it goes). */
  bindAdvance(advance: ((timestamp: number) => void) | null): void;
  /** The canvas drew its first frame with its files loaded (or failed); never held by a failure. */
  onReady(): void;
  /**
   * Content placed in the scene's world (metres, y up, the device standing on y = 0), e.g. the
   * timeline's 3D objects. It reads the frame, overlays, settings and desk height through
   * useSceneInfo(); each child is kept apart by an error boundary and Suspense, so a failing or
   * loading child never blocks the scene or its readiness.
   */
  children?: ReactNode;
}

export function SceneRoot(props: MockupScene3DProps) {
  const { frame } = props;
  const settings = useMockupStore((s) => frameSceneSettings(s, frame));
  const model = useMockupStore((s) => frameModel(s, frame));
  const lidAngleDeg = useMockupStore((s) => frameScreenOverlay(s, frame).lidAngleDeg);
  const center = useMockupStore((s) => s.screenWorldCenter);
  const corners = useMockupStore((s) => s.screenWorldCorners);
  const gate = useMemo(() => new LoadGate(), []);
  const screen = useMemo(() => (center && corners ? { center, corners } : fallbackGeometry(model)), [center, corners, model]);
  const info = useMemo<SceneInfo>(() => ({
    frame, overlays: props.overlays, settings, screen,
    deskTopY: deskTopHeight(settings.deskSurface),
  }), [frame, props.overlays, settings, screen]);

  return (
    <LoadGateContext.Provider value={gate}>
      <SceneInfoContext.Provider value={info}>
        <SlotBoundary retryKey={settings.background}>
          <SceneBackground settings={settings} screen={screen} composition={props.composition} />
        </SlotBoundary>
        {settings.background.type !== "studio" && <SceneLighting settings={settings} />}
        {settings.fog.enabled && settings.fog.far > settings.fog.near && (
          <fog attach="fog" args={[settings.fog.color, settings.fog.near, settings.fog.far]} />
        )}
        <SlotBoundary retryKey={settings.deskSurface}>
          <DeskSurface settings={settings} />
        </SlotBoundary>
        {settings.screenGlow.enabled && <ScreenGlow settings={settings} screen={screen} composition={props.composition} />}
        <DeviceModel model={model} settings={settings} lidAngleDeg={lidAngleDeg} onGeometry={props.onGeometry} />
        {props.children && (
          <SlotBoundary>
            <Suspense fallback={null}>{props.children}</Suspense>
          </SlotBoundary>
        )}
        <CameraDriver onFrame={props.onFrame} />
        <SlotBoundary retryKey={settings.postProcessing}>
          <SceneEffects settings={settings} screen={screen} />
        </SlotBoundary>
        <SceneMarks settings={settings} />
        <Redraw frame={frame} overlays={props.overlays} />
        <ReadyReporter manual={props.manual} onReady={props.onReady} />
      </SceneInfoContext.Provider>
    </LoadGateContext.Provider>
  );
}
