// The scene's own lights outside the studio: the key light (its colour, intensity and position,
// casting shadows on a 2048 x 2048 map) and, without a desk, a contact shadow under the device.
import type { SceneSettings } from "../mockup/sceneDefaults";
import { ContactShadow, ShadowCatcher } from "./ContactShadow";
import { KeyLight } from "./SceneLights";

export function SceneLighting({ settings }: { settings: SceneSettings }) {
  const { key, contactShadowOpacity } = settings.lighting;
  return (
    <>
      {key.enabled && <KeyLight position={key.position} intensity={key.intensity} color={key.color} />}
      {!settings.deskSurface.enabled && (
        <>
          <ShadowCatcher y={0} opacity={contactShadowOpacity * 0.5} />
          <ContactShadow y={0} opacity={contactShadowOpacity} />
        </>
      )}
    </>
  );
}
