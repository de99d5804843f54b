// Applies the frame's camera record to the three.js camera before each drawn frame.
import { useFrame } from "@react-three/fiber";
import type { PerspectiveCamera } from "three";
import { perspectiveOf, type CameraRecord } from "../mockup/cameraTimeline";
import { cameraBasis } from "../mockup/viewProjection";

export function CameraDriver({ onFrame }: { onFrame(): CameraRecord }) {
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
    // The studio sphere (radius 200) stays inside the far plane.
    camera.far = Math.max(p.far, 450);
    camera.updateProjectionMatrix();
  });
  return null;
}
