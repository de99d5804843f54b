// The laptop drawn when its model file cannot be loaded: a lid behind the device's fallback
// screen and a base in front of the screen's lower edge, with the screen itself unlit black.
import { useEffect, useMemo } from "react";
import { BufferGeometry, Float32BufferAttribute } from "three";
import type { ScreenGeometry } from "../mockup/screenGeometry";

/** The device screen alone, unlit black, on the given corners. */
export function ScreenQuad({ corners }: { corners: ScreenGeometry["corners"] }) {
  const geometry = useMemo(() => {
    const g = new BufferGeometry();
    const [tl, tr, br, bl] = corners;
    g.setAttribute("position", new Float32BufferAttribute([...tl, ...bl, ...br, ...tl, ...br, ...tr], 3));
    g.computeVertexNormals();
    return g;
  }, [corners]);
  useEffect(() => () => geometry.dispose(), [geometry]);
  return (
    <mesh geometry={geometry}>
      <meshBasicMaterial color="#000000" />
    </mesh>
  );
}

export function FallbackDevice({ geometry }: { geometry: ScreenGeometry }) {
  const [tl, tr, , bl] = geometry.corners;
  const width = Math.hypot(tr[0] - tl[0], tr[1] - tl[1], tr[2] - tl[2]);
  const height = Math.hypot(bl[0] - tl[0], bl[1] - tl[1], bl[2] - tl[2]);
  const tilt = Math.atan2(tl[2] - bl[2], tl[1] - bl[1]);
  const c = geometry.center;
  const bottomY = (bl[1] + geometry.corners[2][1]) / 2;
  const bottomZ = (bl[2] + geometry.corners[2][2]) / 2;
  const baseDepth = width * 0.7;
  return (
    <group>
      <mesh position={[c[0], c[1], c[2] - 0.006]} rotation={[tilt, 0, 0]} castShadow>
        <boxGeometry args={[width * 1.06, height * 1.12, 0.008]} />
        <meshStandardMaterial color="#9ea1a6" metalness={0.6} roughness={0.4} />
      </mesh>
      <mesh position={[c[0], bottomY - 0.03, bottomZ + baseDepth / 2]} castShadow>
        <boxGeometry args={[width * 1.06, 0.012, baseDepth]} />
        <meshStandardMaterial color="#b4b7bc" metalness={0.6} roughness={0.45} />
      </mesh>
      <ScreenQuad corners={geometry.corners} />
    </group>
  );
}
