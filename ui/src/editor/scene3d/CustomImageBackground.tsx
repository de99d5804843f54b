// The user's own picture behind the scene, covering the view (cropped, never stretched), at the
// background's brightness; the default HDR file lights the scene. A picture that fails to load
// logs its line and leaves the background colour.
import { useLayoutEffect } from "react";
import { useThree } from "@react-three/fiber";
import { DEFAULT_LIGHTING } from "../../catalogue/scene";
import type { SceneSettings } from "../mockup/sceneDefaults";
import { backgroundImageUrl } from "./backgroundImage";
import { EnvironmentLighting } from "./EnvironmentLighting";
import { loadPicture, pictures } from "./textures";
import { useAsset } from "./useAsset";

export function CustomImageBackground({ settings }: { settings: SceneSettings }) {
  const url = backgroundImageUrl(settings.background.customImagePath);
  const scene = useThree((s) => s.scene);
  const size = useThree((s) => s.size);
  const invalidate = useThree((s) => s.invalidate);
  const picture = useAsset(url, pictures, loadPicture, () => console.warn(`[EnvironmentBackground] failed to load ${settings.background.customImagePath}`));
  useLayoutEffect(() => {
    if (!picture) return;
    const image = picture.image as { width?: number; height?: number } | undefined;
    const imageAspect = image?.width && image?.height ? image.width / image.height : 16 / 9;
    const viewAspect = size.width / Math.max(1, size.height);
    // Cover: show the middle part of the picture that has the view's aspect.
    if (imageAspect > viewAspect) picture.repeat.set(viewAspect / imageAspect, 1);
    else picture.repeat.set(1, imageAspect / viewAspect);
    picture.offset.set((1 - picture.repeat.x) / 2, (1 - picture.repeat.y) / 2);
    picture.needsUpdate = true;
    scene.background = picture;
    scene.backgroundIntensity = settings.background.brightness;
    invalidate();
    return () => {
      if (scene.background === picture) scene.background = null;
    };
  }, [picture, size.width, size.height, settings.background.brightness]);
  return (
    <>
      {!picture && <color attach="background" args={[settings.backgroundColor]} />}
      <EnvironmentLighting path={DEFAULT_LIGHTING} intensity={settings.lighting.environmentIntensity} />
    </>
  );
}
