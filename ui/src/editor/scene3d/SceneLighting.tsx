// The scene's own lights outside the studio: the key light (its colour, intensity and position,
// casting shadows on a 2048 x 2048 map) and, without a desk, a contact shadow under the device.
import type { SceneSettings } from "../mockup/sceneDefaults";
import { ContactShadow, ShadowCatcher } from "./ContactShadow";

export function SceneLighting({ settings }: { settings: SceneSettings }) {
  const { key, contactShadowOpacity } = settings.lighting;
  return (
    <>
      {key.enabled && (
        <directionalLight
          position={key.position}
          color={key.color}
          intensity={key.intensity}
          castShadow
          shadow-mapSize={[2048, 2048]}
          shadow-bias={-0.0004}
          shadow-camera-left={-1}
          shadow-camera-right={1}
          shadow-camera-top={1}
          shadow-camera-bottom={-1}
          shadow-camera-far={60}
        />
      )}
      {!settings.deskSurface.enabled && (
        <>
          <ShadowCatcher y={0} opacity={contactShadowOpacity * 0.5} />
          <ContactShadow y={0} opacity={contactShadowOpacity} />
        </>
      )}
    </>
  );
}
