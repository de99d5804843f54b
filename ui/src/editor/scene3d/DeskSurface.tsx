// The desk under the device: the preset's texture repeated 1.5 times across a rounded slab of the
// desk's size, depth and thickness, tinted and brightened, turned and moved by the desk settings.
// Its texture failing leaves the plain tinted slab.
import { useEffect, useMemo } from "react";
import { Color, RepeatWrapping } from "three";
import { DESK_SURFACES, type SceneSettings } from "../mockup/sceneDefaults";
import { ContactShadow } from "./ContactShadow";
import { deskGeometry, deskTopHeight } from "./deskGeometry";
import { loadPicture, pictures } from "./textures";
import { useAsset } from "./useAsset";

const DEG = Math.PI / 180;

export function DeskSurface({ settings }: { settings: SceneSettings }) {
  const desk = settings.deskSurface;
  const preset = DESK_SURFACES[desk.preset] ?? DESK_SURFACES["wood-table"];
  const texture = useAsset(desk.enabled ? preset.texture : null, pictures, loadPicture, () => console.warn(`[DeskSurface] failed to load ${preset.texture}`));
  const geometry = useMemo(() => deskGeometry(desk.size, desk.depth, desk.thickness, desk.edgeRadius), [desk.size, desk.depth, desk.thickness, desk.edgeRadius]);
  useEffect(() => () => geometry.dispose(), [geometry]);
  const map = useMemo(() => {
    if (!texture) return null;
    const t = texture.clone();
    t.wrapS = t.wrapT = RepeatWrapping;
    t.repeat.set(preset.textureRepeat, preset.textureRepeat);
    t.needsUpdate = true;
    return t;
  }, [texture, preset.textureRepeat]);
  const color = useMemo(() => new Color(desk.tint).multiplyScalar(Math.max(0, desk.brightness)), [desk.tint, desk.brightness]);
  if (!desk.enabled) return null;
  const y = deskTopHeight(desk);
  const opacity = settings.lighting.contactShadowOpacity;
  return (
    <>
      <mesh geometry={geometry} position={[desk.offsetX, y, desk.offsetZ]} rotation={[0, desk.rotation * DEG, 0]} receiveShadow castShadow>
        <meshStandardMaterial
          key={map ? "textured" : "plain"}
          map={map}
          bumpMap={map}
          bumpScale={desk.grainStrength}
          color={color}
          roughness={desk.roughness}
          metalness={0}
        />
      </mesh>
      <ContactShadow y={y} opacity={opacity} />
    </>
  );
}
