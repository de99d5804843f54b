// World points to viewport pixels through a mock-up camera, the way the three.js perspective
// camera draws them (vertical field of view from the focal length, zoom narrowing it, roll about
// the view axis). Viewport pixels have y down.
import type { CameraRecord } from "./cameraTimeline";
import { perspectiveOf } from "./cameraTimeline";
import { cross, dot, normalize, scale, sub, add, type Vec3 } from "./vec3";
import type { Point } from "./homography";

export interface CameraBasis {
  forward: Vec3;
  right: Vec3;
  up: Vec3;
}

/** The camera's axes (world up y; roll turns right and up about the forward axis). */
export function cameraBasis(camera: CameraRecord): CameraBasis {
  const forward = normalize(sub(camera.lookAt, camera.position));
  let right = normalize(cross(forward, [0, 1, 0]));
  if (right[0] === 0 && right[1] === 0 && right[2] === 0) right = normalize(cross(forward, [0, 0, -1]));
  let up = cross(right, forward);
  const roll = ((camera.rollDegrees ?? 0) * Math.PI) / 180;
  if (roll !== 0) {
    const c = Math.cos(roll);
    const s = Math.sin(roll);
    const r2 = add(scale(right, c), scale(up, s));
    up = add(scale(up, c), scale(right, -s));
    right = r2;
  }
  return { forward, right, up };
}

export interface ViewportPoint extends Point {
  /** Distance in front of the camera along its view axis (m); not positive behind it. */
  depth: number;
}

/** Projects a world point into a width x height viewport. */
export function projectPoint(camera: CameraRecord, viewport: { width: number; height: number }, point: Vec3, basis = cameraBasis(camera)): ViewportPoint {
  const aspect = viewport.width / viewport.height;
  const { fovDeg, zoom } = perspectiveOf(camera, aspect);
  const t = Math.tan((fovDeg * Math.PI) / 360) / zoom;
  const d = sub(point, camera.position);
  const depth = dot(d, basis.forward);
  const nx = dot(d, basis.right) / depth / (t * aspect);
  const ny = dot(d, basis.up) / depth / t;
  return { x: ((nx + 1) / 2) * viewport.width, y: ((1 - ny) / 2) * viewport.height, depth };
}
