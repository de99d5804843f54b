// Image-based lighting of the scene from an HDR file, at the lighting's environment intensity
// and turned with the background. A file that fails leaves the scene without it.
import { useLayoutEffect } from "react";
import { useThree } from "@react-three/fiber";
import { lightings, loadLighting } from "./textures";
import { useAsset } from "./useAsset";

const DEG = Math.PI / 180;

export function EnvironmentLighting({ path, intensity, rotation = 0, rotationX = 0 }: { path: string; intensity: number; rotation?: number; rotationX?: number }) {
  const scene = useThree((s) => s.scene);
  const invalidate = useThree((s) => s.invalidate);
  const texture = useAsset(path, lightings, loadLighting, (error) => console.warn(`[EnvironmentBackground] failed to load ${path}`, error));
  useLayoutEffect(() => {
    if (!texture) return;
    scene.environment = texture;
    scene.environmentIntensity = intensity;
    scene.environmentRotation.set(rotationX * DEG, rotation * DEG, 0);
    invalidate();
    return () => {
      if (scene.environment === texture) scene.environment = null;
    };
  }, [texture, intensity, rotation, rotationX]);
  return null;
}
