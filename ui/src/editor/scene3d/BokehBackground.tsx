// Out-of-focus lights behind the device: the preset's coloured spheres on the scene's background
// colour, unlit and untouched by fog, softened by the lens blur. The default HDR file lights the
// scene.
import { useLayoutEffect, useMemo, useRef } from "react";
import { AdditiveBlending, Color, Object3D, type InstancedMesh } from "three";
import { DEFAULT_LIGHTING } from "../../catalogue/scene";
import type { SceneSettings } from "../mockup/sceneDefaults";
import { bokehSpheres } from "./bokehSpheres";
import { EnvironmentLighting } from "./EnvironmentLighting";

export function BokehBackground({ settings }: { settings: SceneSettings }) {
  const { bokeh } = settings;
  const spheres = useMemo(() => (bokeh.enabled ? bokehSpheres(bokeh) : []), [bokeh]);
  const mesh = useRef<InstancedMesh>(null);
  // The intensity (0.05 by default) brightens the spheres' colours: 1 at the default.
  const gain = 0.6 + bokeh.intensity * 8;
  useLayoutEffect(() => {
    const m = mesh.current;
    if (!m) return;
    const place = new Object3D();
    const color = new Color();
    spheres.forEach((s, i) => {
      place.position.set(...s.position);
      place.scale.setScalar(s.radius);
      place.updateMatrix();
      m.setMatrixAt(i, place.matrix);
      m.setColorAt(i, color.set(s.color).multiplyScalar(gain));
    });
    m.instanceMatrix.needsUpdate = true;
    if (m.instanceColor) m.instanceColor.needsUpdate = true;
  }, [spheres, gain]);
  return (
    <>
      <color attach="background" args={[settings.backgroundColor]} />
      {spheres.length > 0 && (
        <instancedMesh key={spheres.length} ref={mesh} args={[undefined, undefined, spheres.length]} frustumCulled={false}>
          <sphereGeometry args={[1, 16, 12]} />
          <meshBasicMaterial fog={false} transparent opacity={0.85} blending={AdditiveBlending} depthWrite={false} toneMapped={false} />
        </instancedMesh>
      )}
      <EnvironmentLighting path={DEFAULT_LIGHTING} intensity={settings.lighting.environmentIntensity} />
    </>
  );
}
