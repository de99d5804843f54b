// The desk top's shape: a rounded rectangle (size wide, depth deep, metres) extruded by the
// thickness, lying flat with its top at y = 0 and centred on the origin.
import { ExtrudeGeometry, Shape } from "three";

export function deskGeometry(size: number, depth: number, thickness: number, edgeRadius: number): ExtrudeGeometry {
  const w = Math.max(0.01, size);
  const d = Math.max(0.01, depth);
  const t = Math.max(0.001, thickness);
  const r = Math.min(Math.max(0, edgeRadius), w / 2, d / 2);
  const shape = new Shape();
  const [x0, x1, y0, y1] = [-w / 2, w / 2, -d / 2, d / 2];
  shape.moveTo(x0 + r, y0);
  shape.lineTo(x1 - r, y0);
  shape.quadraticCurveTo(x1, y0, x1, y0 + r);
  shape.lineTo(x1, y1 - r);
  shape.quadraticCurveTo(x1, y1, x1 - r, y1);
  shape.lineTo(x0 + r, y1);
  shape.quadraticCurveTo(x0, y1, x0, y1 - r);
  shape.lineTo(x0, y0 + r);
  shape.quadraticCurveTo(x0, y0, x0 + r, y0);
  const bevel = Math.min(r, t / 2);
  const geometry = new ExtrudeGeometry(shape, {
    depth: Math.max(0.0005, t - 2 * bevel), bevelEnabled: bevel > 0, bevelThickness: bevel, bevelSize: bevel * 0.8, bevelSegments: 3, curveSegments: 6,
  });
  // Extruded along +z from the shape in x/y: lay it flat (shape y becomes -z) with the top at y = 0.
  geometry.rotateX(Math.PI / 2);
  geometry.translate(0, -bevel, 0);
  geometry.computeBoundingBox();
  const top = geometry.boundingBox!.max.y;
  geometry.translate(0, -top, 0);
  return geometry;
}

/** The world height of the desk's top: the device stands on y = 0, the desk lowered by heightOffset. */
export const deskTopHeight = (desk: { enabled: boolean; heightOffset: number }): number => (desk.enabled ? desk.heightOffset : 0);
