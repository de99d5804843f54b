// The 3D mock-up scene (a lazy chunk: three.js and react-three-fiber load only with it): the
// device model whose screen shows the composition, the background, desk, lighting, glow and
// post-processing of the frame's scene settings, and the content mounted into it (`children`, the
// 3D objects). The camera of each frame drives the three.js camera; under the manual frame loop
// the scene draws only when advanced. A lost WebGL context recreates the canvas on restore.
import { useEffect, useRef, useState } from "react";
import { Canvas, type RootState } from "@react-three/fiber";
import { watchContextLoss } from "../scene3d/contextLoss";
import { SceneRoot, type MockupScene3DProps } from "../scene3d/SceneRoot";
import { SceneObjects } from "../objects3d/SceneObjects";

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
