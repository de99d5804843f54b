// A soft dark patch under the device where it meets the surface: a radial falloff drawn once into
// a small canvas, on a horizontal plane just above the surface.
import { useMemo } from "react";
import { CanvasTexture } from "three";

let falloff: CanvasTexture | null = null;

function falloffTexture(): CanvasTexture {
  if (falloff) return falloff;
  const canvas = Object.assign(document.createElement("canvas"), { width: 128, height: 128 });
  const ctx = canvas.getContext("2d")!;
  const gradient = ctx.createRadialGradient(64, 64, 0, 64, 64, 64);
  gradient.addColorStop(0, "rgba(0,0,0,1)");
  gradient.addColorStop(0.45, "rgba(0,0,0,0.55)");
  gradient.addColorStop(1, "rgba(0,0,0,0)");
  ctx.fillStyle = gradient;
  ctx.fillRect(0, 0, 128, 128);
  falloff = new CanvasTexture(canvas);
  return falloff;
}

/** y: the surface height (metres); size: width and depth of the patch. */
export function ContactShadow({ y, opacity, size = [0.55, 0.42], z = 0.02 }: { y: number; opacity: number; size?: [number, number]; z?: number }) {
  const texture = useMemo(falloffTexture, []);
  if (opacity <= 0) return null;
  return (
    <mesh position={[0, y + 0.0006, z]} rotation={[-Math.PI / 2, 0, 0]} renderOrder={1}>
      <planeGeometry args={size} />
      <meshBasicMaterial map={texture} transparent opacity={Math.min(1, opacity)} depthWrite={false} color="#000000" />
    </mesh>
  );
}

/** A plane that shows only the shadows cast on it (the key light's), at the given opacity. */
export function ShadowCatcher({ y, opacity, size = 4 }: { y: number; opacity: number; size?: number }) {
  if (opacity <= 0) return null;
  return (
    <mesh position={[0, y + 0.0003, 0]} rotation={[-Math.PI / 2, 0, 0]} receiveShadow>
      <planeGeometry args={[size, size]} />
      <shadowMaterial transparent opacity={Math.min(1, opacity)} />
    </mesh>
  );
}
