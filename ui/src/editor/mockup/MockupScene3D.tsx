// The 3D mock-up scene (a lazy chunk: three.js and react-three-fiber load only with it): the
// device model whose screen shows the composition, the background, desk, lighting, glow and
// post-processing of the frame's scene settings, and the content mounted into it (`children`, the
// 3D objects). The camera of each frame drives the three.js camera; under the manual frame loop
// the scene draws only when advanced. A lost WebGL context recreates the canvas on restore.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { Canvas, type RootState } from "@react-three/fiber";
import type { Overlay } from "../document/savedState";
import type { CameraRecord } from "./cameraTimeline";
import type { ScreenGeometry } from "./screenGeometry";
import type { Vec3 } from "./vec3";
import { watchContextLoss } from "../scene3d/contextLoss";
import { SceneRoot } from "../scene3d/SceneRoot";
import { SceneObjects } from "../objects3d/SceneObjects";

export interface MockupScene3DProps {
  /** Timeline frame drawn (its view segment picks the scene settings). */
  frame: number;
  /** The composition's overlays (the 3D objects among them). */
  overlays: readonly Overlay[];
  /** The composition element whose first ready video, canvas or image the screen glow samples. */
  composition?(): HTMLElement | null;
  manual: boolean;
  /** Called at each drawn frame before the picture: the frame's camera. */
  onFrame(): CameraRecord;
  /** The device's world screen centre and corners (metres): its fallback, then the loaded model's. */
  onGeometry(center: Vec3, corners: ScreenGeometry["corners"]): void;
  /** The scene's draw-one-frame function once the canvas exists (null when it goes). */
  bindAdvance(advance: ((timestamp: number) => void) | null): void;
  /** The canvas drew its first frame with its files loaded (or failed); never held by a failure. */
  onReady(): void;
  /**
   * Content placed in the scene's world (metres, y up, the device standing on y = 0), e.g. the
   * timeline's 3D objects. It reads the frame, overlays, settings and desk height through
   * useSceneInfo(); each child is kept apart by an error boundary and Suspense, so a failing or
   * loading child never blocks the scene or its readiness.
   */
  children?: ReactNode;
}

export default function MockupScene3D(props: MockupScene3DProps) {
  // Bumped when a lost context is restored: a new key gives a new canvas and renderer.
  const [generation, setGeneration] = useState(0);
  const unwatch = useRef<(() => void) | null>(null);
  useEffect(() => () => {
    unwatch.current?.();
    props.bindAdvance(null);
  }, []);
  const onCreated = (state: RootState) => {
    unwatch.current?.();
    unwatch.current = watchContextLoss(state.gl.domElement, () => setGeneration((g) => g + 1));
    props.bindAdvance((timestamp) => state.advance(timestamp));
  };
  return (
    <Canvas
      key={generation}
      // The editor draws on demand (a frame, camera, setting or file change); render windows only
      // when advanced.
      frameloop={props.manual ? "never" : "demand"}
      dpr={1}
      shadows
      gl={{ preserveDrawingBuffer: true, antialias: true }}
      camera={{ fov: 20, near: 0.01, far: 500, position: [0, 0.2, 1] }}
      onCreated={onCreated}
      // Layout pixels, not on-screen ones: the editor's preview scales the scene with a CSS
      // transform, and the projection places the screen in the layer's own (unscaled) pixels.
      resize={{ offsetSize: true }}
      style={{ position: "absolute", inset: 0 }}
    >
      <SceneRoot {...props}><SceneObjects />{props.children}</SceneRoot>
    </Canvas>
  );
}
