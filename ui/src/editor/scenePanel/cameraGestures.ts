// Camera moves of the preview's adjust mode as pure functions of a camera pose: orbit about the
// look-at point, pan in the view plane, dolly along the view axis, and the lens on a modified
// scroll. Pixel deltas are viewport (layout) pixels; distances in metres; world up is +y.
import { CAMERA_LIMITS } from "../agent/sceneRules";
import { perspectiveOf } from "../mockup/cameraTimeline";
import type { CameraPose } from "../mockup/mockupState";
import { cameraBasis } from "../mockup/viewProjection";
import { add, distance, scale, sub, type Vec3 } from "../mockup/vec3";

/** Radians of orbit per pixel of drag. */
const ORBIT_PER_PX = 0.005;
/** Scroll delta (pixels) for a factor of e in distance or focal length. */
const SCROLL_SCALE = 1000;
const MAX_ELEVATION = (89 * Math.PI) / 180;
export const DOLLY_LIMITS = { min: 0.05, max: 50 } as const;

const clamp = (v: number, min: number, max: number) => Math.min(max, Math.max(min, v));
const copy = (c: CameraPose): CameraPose => ({ ...c, position: [...c.position], lookAt: [...c.lookAt] });

/** Left drag: the camera circles the look-at point, keeping its distance; elevation stays within ±89°. */
export function orbit(camera: CameraPose, dx: number, dy: number): CameraPose {
  const offset = sub(camera.position, camera.lookAt);
  const r = Math.hypot(...offset);
  if (r === 0) return copy(camera);
  const azimuth = Math.atan2(offset[0], offset[2]) - dx * ORBIT_PER_PX;
  const elevation = clamp(Math.asin(clamp(offset[1] / r, -1, 1)) + dy * ORBIT_PER_PX, -MAX_ELEVATION, MAX_ELEVATION);
  const direction: Vec3 = [Math.cos(elevation) * Math.sin(azimuth), Math.sin(elevation), Math.cos(elevation) * Math.cos(azimuth)];
  return { ...copy(camera), position: add(camera.lookAt, scale(direction, r)) };
}

/** Right drag: camera and look-at move together so that the picture follows the pointer. */
export function pan(camera: CameraPose, dx: number, dy: number, viewport: { width: number; height: number }): CameraPose {
  const { right, up } = cameraBasis(camera);
  const { fovDeg, zoom } = perspectiveOf(camera, viewport.width / Math.max(1, viewport.height));
  const metresPerPx = (2 * distance(camera.position, camera.lookAt) * Math.tan((fovDeg * Math.PI) / 360)) / zoom / Math.max(1, viewport.height);
  const shift = add(scale(right, -dx * metresPerPx), scale(up, dy * metresPerPx));
  return { ...copy(camera), position: add(camera.position, shift), lookAt: add(camera.lookAt, shift) };
}

/** Scroll: closer (delta < 0) or farther along the view axis; the focus follows the distance. */
export function dolly(camera: CameraPose, deltaY: number): CameraPose {
  const d = distance(camera.position, camera.lookAt);
  if (d === 0) return copy(camera);
  const next = clamp(d * Math.exp(deltaY / SCROLL_SCALE), DOLLY_LIMITS.min, DOLLY_LIMITS.max);
  const away = scale(sub(camera.position, camera.lookAt), next / d);
  return { ...copy(camera), position: add(camera.lookAt, away), focusDistance: next };
}

/** Scroll with Control or Command: a longer (delta < 0) or shorter focal length. */
export function zoomLens(camera: CameraPose, deltaY: number): CameraPose {
  const { min, max } = CAMERA_LIMITS.focalLengthMm;
  return { ...copy(camera), focalLength: clamp(camera.focalLength * Math.exp(-deltaY / SCROLL_SCALE), min, max) };
}

/** Scroll with Alt: the focus distance nearer (delta < 0) or farther. */
export function refocus(camera: CameraPose, deltaY: number): CameraPose {
  const { min, max } = CAMERA_LIMITS.focusDistance;
  return { ...copy(camera), focusDistance: clamp(camera.focusDistance * Math.exp(deltaY / SCROLL_SCALE), min, max) };
}

/** The move a wheel event makes, by its modifier keys. */
export function wheelMove(camera: CameraPose, deltaY: number, keys: { ctrlKey: boolean; metaKey: boolean; altKey: boolean }): CameraPose {
  if (keys.ctrlKey || keys.metaKey) return zoomLens(camera, deltaY);
  if (keys.altKey) return refocus(camera, deltaY);
  return dolly(camera, deltaY);
}
