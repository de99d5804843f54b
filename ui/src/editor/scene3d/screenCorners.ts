// The world rectangle of a screen mesh: its plane from the mean vertex normal, its right edge
// along the model's x axis projected into that plane, and the vertices' extent along right and
// up. Corners in the order top-left, top-right, bottom-right, bottom-left (metres).
import { Box3, Matrix3, Vector3, type Mesh } from "three";
import type { ScreenCorners, ScreenGeometry } from "../mockup/screenGeometry";
import type { Vec3 } from "../mockup/vec3";

const toVec3 = (v: Vector3): Vec3 => [v.x, v.y, v.z];

/** The mesh's normal (world, unit) from its vertex normals; its thinnest box axis when they cancel out. */
export function screenNormal(mesh: Mesh): Vector3 {
  const geometry = mesh.geometry;
  if (!geometry.getAttribute("normal")) geometry.computeVertexNormals();
  const normals = geometry.getAttribute("normal");
  const sum = new Vector3();
  const v = new Vector3();
  for (let i = 0; i < normals.count; i++) sum.add(v.fromBufferAttribute(normals, i));
  const normalMatrix = new Matrix3().getNormalMatrix(mesh.matrixWorld);
  if (sum.lengthSq() > 1e-12) return sum.applyMatrix3(normalMatrix).normalize();
  if (!geometry.boundingBox) geometry.computeBoundingBox();
  const size = (geometry.boundingBox ?? new Box3()).getSize(new Vector3());
  const local = size.x <= size.y && size.x <= size.z ? new Vector3(1, 0, 0) : size.y <= size.z ? new Vector3(0, 1, 0) : new Vector3(0, 0, 1);
  const n = local.applyMatrix3(normalMatrix).normalize();
  return n.z < 0 ? n.negate() : n;
}

/**
 * The screen's world centre and corners. `rightHint` is the world direction of the device's
 * right (its x axis); mesh.matrixWorld must be current. Null for a mesh without extent.
 */
export function screenWorldGeometry(mesh: Mesh, rightHint: Vector3): ScreenGeometry | null {
  const normal = screenNormal(mesh);
  const right = rightHint.clone().addScaledVector(normal, -rightHint.dot(normal));
  if (right.lengthSq() < 1e-12) return null;
  right.normalize();
  const up = new Vector3().crossVectors(normal, right).normalize();
  const positions = mesh.geometry.getAttribute("position");
  if (!positions || positions.count === 0) return null;
  let [r0, r1, u0, u1, depth] = [Infinity, -Infinity, Infinity, -Infinity, -Infinity];
  const p = new Vector3();
  for (let i = 0; i < positions.count; i++) {
    p.fromBufferAttribute(positions, i).applyMatrix4(mesh.matrixWorld);
    const r = p.dot(right);
    const u = p.dot(up);
    r0 = Math.min(r0, r);
    r1 = Math.max(r1, r);
    u0 = Math.min(u0, u);
    u1 = Math.max(u1, u);
    depth = Math.max(depth, p.dot(normal));
  }
  if (!(r1 - r0 > 1e-9 && u1 - u0 > 1e-9)) return null;
  const at = (r: number, u: number) => toVec3(new Vector3().addScaledVector(right, r).addScaledVector(up, u).addScaledVector(normal, depth));
  const corners: ScreenCorners = [at(r0, u1), at(r1, u1), at(r1, u0), at(r0, u0)];
  return { center: at((r0 + r1) / 2, (u0 + u1) / 2), corners };
}
