// The lid of a device model and its hinge. The lid is the group above the screen whose parent
// also holds a sibling with at least 3 meshes (the base). The hinge axis is the lid's longest
// bounding-box axis, placed at the lid box's centre on that axis and, on the other two axes, at
// the lid face nearest the base's centre. A positive lid angle opens the lid further (its top
// moves away from the viewer). Boxes are taken in world space: call on a freshly loaded model
// (identity transform) so world space is the model file's own frame.
import { Box3, Quaternion, Vector3, type Mesh, type Object3D } from "three";

export interface LidHinge {
  lid: Object3D;
  base: Object3D;
  /** Hinge point and unit axis in the lid parent's frame. */
  pivot: Vector3;
  axis: Vector3;
  /** The lid's own placement at angle 0. */
  restPosition: Vector3;
  restQuaternion: Quaternion;
}

function meshCount(node: Object3D): number {
  let n = 0;
  node.traverse((child) => {
    if ((child as Mesh).isMesh) n++;
  });
  return n;
}

/** The lid group above the screen and the base beside it, or null when the model has none. */
export function findLid(screen: Object3D): { lid: Object3D; base: Object3D } | null {
  for (let node = screen.parent; node && node.parent; node = node.parent) {
    const base = node.parent.children.find((sibling) => sibling !== node && meshCount(sibling) >= 3);
    if (base) return { lid: node, base };
  }
  return null;
}

const AXES = ["x", "y", "z"] as const;

/**
 * The hinge of the lid above `screen`; `normal` is the screen's world normal toward the viewer.
 * Null when no lid is found.
 */
export function lidHinge(screen: Object3D, normal: Vector3): LidHinge | null {
  const found = findLid(screen);
  if (!found) return null;
  const { lid, base } = found;
  lid.updateWorldMatrix(true, true);
  const lidBox = new Box3().setFromObject(lid);
  const baseCentre = new Box3().setFromObject(base).getCenter(new Vector3());
  if (lidBox.isEmpty()) return null;
  const size = lidBox.getSize(new Vector3());
  const longest = AXES.reduce((a, b) => (size[b] > size[a] ? b : a));
  const pivot = lidBox.getCenter(new Vector3());
  for (const axis of AXES) {
    if (axis === longest) continue;
    const low = lidBox.min[axis];
    const high = lidBox.max[axis];
    pivot[axis] = Math.abs(low - baseCentre[axis]) <= Math.abs(high - baseCentre[axis]) ? low : high;
  }
  const axis = new Vector3();
  axis[longest] = 1;
  // Opening moves the lid's centre away from the viewer.
  const arm = lidBox.getCenter(new Vector3()).sub(pivot);
  if (new Vector3().crossVectors(axis, arm).dot(normal) > 0) axis.negate();

  const parent = lid.parent!;
  const localPivot = parent.worldToLocal(pivot.clone());
  const localAxis = parent.worldToLocal(pivot.clone().add(axis)).sub(localPivot).normalize();
  return { lid, base, pivot: localPivot, axis: localAxis, restPosition: lid.position.clone(), restQuaternion: lid.quaternion.clone() };
}

/** Turns the lid by `degrees` about its hinge from its rest placement. */
export function applyLidAngle(hinge: LidHinge, degrees: number): void {
  const turn = new Quaternion().setFromAxisAngle(hinge.axis, ((Number.isFinite(degrees) ? degrees : 0) * Math.PI) / 180);
  hinge.lid.quaternion.copy(turn).multiply(hinge.restQuaternion);
  hinge.lid.position.copy(hinge.restPosition).sub(hinge.pivot).applyQuaternion(turn).add(hinge.pivot);
  hinge.lid.updateMatrixWorld(true);
}
