// A photographic environment: its panorama behind the scene (blurred, brightened and turned by
// the background settings) and its own HDR file lighting the scene. A panorama that fails to
// load logs "[EnvironmentBackground] failed to load <path>" and leaves the background colour.
import { useLayoutEffect } from "react";
import { useThree } from "@react-three/fiber";
import { EquirectangularReflectionMapping } from "three";
import { environmentFiles } from "../../catalogue/scene";
import type { SceneSettings } from "../mockup/sceneDefaults";
import { EnvironmentLighting } from "./EnvironmentLighting";
import { loadPicture, pictures } from "./textures";
import { useAsset } from "./useAsset";

const DEG = Math.PI / 180;

export function EnvironmentBackground({ settings }: { settings: SceneSettings }) {
  const { background, lighting } = settings;
  const files = environmentFiles(background.environmentPreset);
  const scene = useThree((s) => s.scene);
  const invalidate = useThree((s) => s.invalidate);
  const panorama = useAsset(files.picture, pictures, loadPicture, () => console.warn(`[EnvironmentBackground] failed to load ${files.picture}`));
  useLayoutEffect(() => {
    if (!panorama) return;
    panorama.mapping = EquirectangularReflectionMapping;
    scene.background = panorama;
    scene.backgroundBlurriness = Math.min(1, Math.max(0, background.blur));
    scene.backgroundIntensity = background.brightness;
    scene.backgroundRotation.set(background.rotationX * DEG, background.rotation * DEG, 0);
    invalidate();
    return () => {
      if (scene.background === panorama) scene.background = null;
    };
  }, [panorama, background.blur, background.brightness, background.rotation, background.rotationX]);
  return (
    <>
      {!panorama && <color attach="background" args={[settings.backgroundColor]} />}
      <EnvironmentLighting path={files.lighting} intensity={lighting.environmentIntensity} rotation={background.rotation} rotationX={background.rotationX} />
    </>
  );
}
