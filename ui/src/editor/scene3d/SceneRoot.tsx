// Everything inside the mock-up's canvas: the frame's scene settings read from the store, the
// device, background, desk, lighting, glow, fog and effects they describe, the mounted content,
// the camera driver and the readiness report.
import { Suspense, useMemo } from "react";
import { fallbackGeometry } from "../mockup/deviceModels";
import type { MockupScene3DProps } from "../mockup/MockupScene3D";
import { useMockupStore } from "../mockup/mockupStore";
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
