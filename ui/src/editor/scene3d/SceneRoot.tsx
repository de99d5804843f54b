// Everything inside the mock-up's canvas: the frame's scene settings read from the store, the
// device, background, desk, lighting, glow, fog and effects they describe, the mounted content,
// the camera driver and the readiness report.
import { Suspense, useMemo } from "react";
import { fallbackGeometry } from "../mockup/deviceModels";
import type { MockupScene3DProps } from "../mockup/MockupScene3D";
import { useMockupStore } from "../mockup/mockupStore";
import { CameraDriver } from "./CameraDriver";
import { DeviceModel } from "./DeviceModel";
import { LoadGate, LoadGateContext } from "./loadGate";
import { ReadyReporter } from "./ReadyReporter";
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
    deskTopY: settings.deskSurface.heightOffset,
  }), [frame, props.overlays, settings, screen]);

  return (
    <LoadGateContext.Provider value={gate}>
      <SceneInfoContext.Provider value={info}>
        <color attach="background" args={[settings.backgroundColor]} />
        <ambientLight intensity={0.4} />
        <directionalLight position={settings.lighting.key.position} intensity={settings.lighting.key.intensity} />
        <DeviceModel model={model} settings={settings} lidAngleDeg={lidAngleDeg} onGeometry={props.onGeometry} />
        {props.children && (
          <SlotBoundary>
            <Suspense fallback={null}>{props.children}</Suspense>
          </SlotBoundary>
        )}
        <CameraDriver onFrame={props.onFrame} />
        <ReadyReporter manual={props.manual} onReady={props.onReady} />
      </SceneInfoContext.Provider>
    </LoadGateContext.Provider>
  );
}
