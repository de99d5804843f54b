// The laptop of the frame's device: its glTF loaded (shared per file, cloned per use) and rigged,
// placed by the model transform (the file's own scale times the settings' scale), its lid turned
// by the screen overlay's lid angle. Once placed it reports its screen's world centre and corners;
// a file that fails to load is drawn as the fallback laptop on the device's fallback geometry
// (while loading, only its black screen).
import { useLayoutEffect, useMemo, useRef } from "react";
import { useThree } from "@react-three/fiber";
import type { Group } from "three";
import { GLTFLoader, type GLTF } from "three/examples/jsm/loaders/GLTFLoader.js";
import type { DeviceId } from "../../catalogue/scene";
import { DEVICES, fallbackGeometry } from "../mockup/deviceModels";
import type { SceneSettings } from "../mockup/sceneDefaults";
import type { ScreenGeometry } from "../mockup/screenGeometry";
import type { Vec3 } from "../mockup/vec3";
import { applyDeviceSettings, rigDevice, rigScreenGeometry } from "./deviceRig";
import { FallbackDevice, ScreenQuad } from "./FallbackDevice";
import { useAsset, type AssetCache } from "./useAsset";

const models: AssetCache<GLTF> = new Map();
const loadModel = (path: string) => new GLTFLoader().loadAsync(path);

const DEG = Math.PI / 180;

export interface DeviceModelProps {
  model: DeviceId;
  settings: SceneSettings;
  lidAngleDeg: number;
  onGeometry(center: Vec3, corners: ScreenGeometry["corners"]): void;
}

export function DeviceModel({ model, settings, lidAngleDeg, onGeometry }: DeviceModelProps) {
  const device = DEVICES[model];
  const failedRef = useRef(false);
  const gltf = useAsset(device.modelPath, models, loadModel, (error) => {
    failedRef.current = true;
    console.warn(`[MacBookModel] model=${model}: failed to load ${device.modelPath}:`, error);
    const g = fallbackGeometry(model);
    onGeometry(g.center, g.corners);
  });
  const rig = useMemo(() => (gltf ? rigDevice(gltf.scene.clone(true), model) : null), [gltf]);
  const group = useRef<Group>(null);
  const invalidate = useThree((s) => s.invalidate);
  const { position, rotation, scale } = settings.modelTransform;

  useLayoutEffect(() => {
    if (!rig) {
      const g = fallbackGeometry(model);
      onGeometry(g.center, g.corners);
      return;
    }
    applyDeviceSettings(rig, settings, lidAngleDeg);
    const measured = rigScreenGeometry(rig);
    // Without a screen mesh the composition sits on the device's default screen geometry.
    const g = measured ?? fallbackGeometry(model);
    onGeometry(g.center, g.corners);
    invalidate();
  });

  // While the file loads only the black screen stands behind the composition.
  if (!rig) return failedRef.current ? <FallbackDevice geometry={fallbackGeometry(model)} /> : <ScreenQuad corners={fallbackGeometry(model).corners} />;
  return (
    <group ref={group} position={position} rotation={[rotation[0] * DEG, rotation[1] * DEG, rotation[2] * DEG]} scale={scale}>
      <primitive object={rig.root} scale={device.scale} />
    </group>
  );
}
