// The device screen in world space: the default geometry used until a device reports its own, and
// the screen's frame (right, down, normal, up) and aspect as the composition sees it.
import { add, cross, distance, normalize, scale, sub, type Vec3 } from "./vec3";

/** World corners in the order top-left, top-right, bottom-right, bottom-left (metres). */
export type ScreenCorners = [Vec3, Vec3, Vec3, Vec3];

export interface ScreenGeometry {
  center: Vec3;
  corners: ScreenCorners;
}

export const DEFAULT_SCREEN_GEOMETRY: Readonly<ScreenGeometry> = Object.freeze({
  center: [0, 0.17, -0.05] as Vec3,
  corners: [
    [-0.165, 0.3, -0.06],
    [0.165, 0.3, -0.06],
    [0.165, 0.04, -0.04],
    [-0.165, 0.04, -0.04],
  ] as ScreenCorners,
});

/** The screen overlay's pads (fractions of the screen's edges). */
export interface ScreenPads {
  padTop?: number;
  padRight?: number;
  padBottom?: number;
  padLeft?: number;
}

export interface ScreenFrame {
  right: Vec3;
  down: Vec3;
  normal: Vec3;
  up: Vec3;
  /** Mean of the top and bottom edge lengths (metres). */
  width: number;
  /** Mean of the left and right edge lengths (metres). */
  height: number;
  /** Width/height with the pads; 1 when either side is not positive. */
  aspect: number;
}

const pad = (v: number | undefined) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

export function screenFrame(corners: ScreenCorners, overlay: ScreenPads = {}): ScreenFrame {
  const [tl, tr, br, bl] = corners;
  const right = normalize(scale(add(sub(tr, tl), sub(br, bl)), 0.5));
  const down = normalize(scale(add(sub(bl, tl), sub(br, tr)), 0.5));
  const normal = normalize(cross(down, right));
  const up = scale(down, -1);
  const width = (distance(tl, tr) + distance(bl, br)) / 2;
  const height = (distance(tl, bl) + distance(tr, br)) / 2;
  const w = width * (1 + pad(overlay.padLeft) + pad(overlay.padRight));
  const h = height * (1 + pad(overlay.padTop) + pad(overlay.padBottom));
  return { right, down, normal, up, width, height, aspect: w > 0 && h > 0 ? w / h : 1 };
}

/** The mean of the four corners. */
export function cornersCenter(corners: ScreenCorners): Vec3 {
  return scale(corners.reduce<Vec3>((sum, c) => add(sum, c), [0, 0, 0]), 0.25);
}
