// The 3D mock-up scene (a lazy chunk: three.js and react-three-fiber load only with it). For now a
// stand-in: the scene's background colour, a plain laptop where the device model will go, its
// screen on the device's default geometry (reported to the store), and the camera of each frame
// applied to the three.js camera. Under the manual frame loop it draws only when advanced.
import { useEffect, useMemo } from "react";
import { Canvas, useFrame, useThree, type RootState } from "@react-three/fiber";
import { BufferGeometry, Float32BufferAttribute, type PerspectiveCamera } from "three";
import type { CameraRecord } from "./cameraTimeline";
import { perspectiveOf } from "./cameraTimeline";
import type { ScreenGeometry } from "./screenGeometry";
import type { Vec3 } from "./vec3";
import { cameraBasis } from "./viewProjection";

export interface MockupScene3DProps {
  backgroundColor: string;
  /** The device's screen geometry (world metres) the stand-in is built around and reports. */
  geometry: ScreenGeometry;
  manual: boolean;
  /** Called at each drawn frame before the picture: the frame's camera. */
  onFrame(): CameraRecord;
  onGeometry(center: Vec3, corners: ScreenGeometry["corners"]): void;
  /** The scene's draw-one-frame function once the canvas exists (null when it goes). */
  bindAdvance(advance: ((timestamp: number) => void) | null): void;
  /** The canvas drew its first frame. */
  onReady(): void;
}

function ScreenQuad({ corners }: { corners: ScreenGeometry["corners"] }) {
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
      <meshBasicMaterial color="#050506" />
    </mesh>
  );
}

/** A lid behind the screen and a base in front of its lower edge, sized from the screen. */
function StandInLaptop({ geometry }: { geometry: ScreenGeometry }) {
  const [tl, tr, br, bl] = geometry.corners;
  const width = Math.hypot(tr[0] - tl[0], tr[1] - tl[1], tr[2] - tl[2]);
  const height = Math.hypot(bl[0] - tl[0], bl[1] - tl[1], bl[2] - tl[2]);
  const tilt = Math.atan2(tl[2] - bl[2], tl[1] - bl[1]);
  const c = geometry.center;
  const bottomY = (bl[1] + br[1]) / 2;
  const bottomZ = (bl[2] + br[2]) / 2;
  const baseDepth = width * 0.7;
  return (
    <group>
      <mesh position={[c[0], c[1], c[2] - 0.006]} rotation={[tilt, 0, 0]}>
        <boxGeometry args={[width * 1.06, height * 1.12, 0.008]} />
        <meshStandardMaterial color="#9ea1a6" metalness={0.6} roughness={0.4} />
      </mesh>
      <mesh position={[c[0], bottomY - 0.03, bottomZ + baseDepth / 2]}>
        <boxGeometry args={[width * 1.06, 0.012, baseDepth]} />
        <meshStandardMaterial color="#b4b7bc" metalness={0.6} roughness={0.45} />
      </mesh>
    </group>
  );
}

function CameraDriver({ onFrame }: { onFrame(): CameraRecord }) {
  useFrame((state) => {
    const camera = state.camera as PerspectiveCamera;
    const record = onFrame();
    const aspect = state.size.width / Math.max(1, state.size.height);
    const p = perspectiveOf(record, aspect);
    const basis = cameraBasis(record);
    camera.position.set(...record.position);
    camera.up.set(...basis.up);
    camera.lookAt(...record.lookAt);
    camera.fov = p.fovDeg;
    camera.zoom = p.zoom;
    camera.aspect = aspect;
    camera.near = p.near;
    camera.far = p.far;
    camera.updateProjectionMatrix();
  });
  return null;
}

function Reporter({ geometry, onGeometry, onReady, manual }: Pick<MockupScene3DProps, "geometry" | "onGeometry" | "onReady" | "manual">) {
  const advance = useThree((s) => s.advance);
  useEffect(() => {
    onGeometry(geometry.center, geometry.corners);
  }, [geometry]);
  useEffect(() => {
    if (manual) advance(performance.now());
    const id = requestAnimationFrame(() => onReady());
    return () => cancelAnimationFrame(id);
  }, []);
  return null;
}

export default function MockupScene3D(props: MockupScene3DProps) {
  const onCreated = (state: RootState) => props.bindAdvance((timestamp) => state.advance(timestamp));
  useEffect(() => () => props.bindAdvance(null), []);
  return (
    <Canvas
      frameloop={props.manual ? "never" : "always"}
      dpr={1}
      gl={{ preserveDrawingBuffer: true, antialias: true }}
      camera={{ fov: 20, near: 0.01, far: 100, position: [0, 0.2, 1] }}
      onCreated={onCreated}
      // Layout pixels, not on-screen ones: the editor's preview scales the scene with a CSS
      // transform, and the projection places the screen in the layer's own (unscaled) pixels.
      resize={{ offsetSize: true }}
      style={{ position: "absolute", inset: 0 }}
    >
      <color attach="background" args={[props.backgroundColor]} />
      <ambientLight intensity={0.8} />
      <directionalLight position={[10, 10, 10]} intensity={1.5} />
      <StandInLaptop geometry={props.geometry} />
      <ScreenQuad corners={props.geometry.corners} />
      <CameraDriver onFrame={props.onFrame} />
      <Reporter geometry={props.geometry} onGeometry={props.onGeometry} onReady={props.onReady} manual={props.manual} />
    </Canvas>
  );
}
