// The 3D object record: a timeline item of type "model-3d" that the mock-up scene draws. Lengths
// in metres, rotations in degrees (Euler X, Y, Z), frames of the composition.
import type { Overlay } from "../document/savedState";

export type Vec3 = [number, number, number];

export const MODEL_3D_TYPE = "model-3d";

export const PIVOT_MODES = ["source", "center-bottom"] as const;
export type PivotMode = (typeof PIVOT_MODES)[number];

export interface ObjectMaterial {
  color: string;
  roughness: number;
  metalness: number;
  opacity: number;
  /** Keep the model's own textures and colours. */
  useOriginalMaterials: boolean;
}

export interface Model3DObject extends Overlay {
  type: typeof MODEL_3D_TYPE;
  name: string;
  /** "builtin:<name>", a bundle path ("/models/…") or an absolute local path. */
  source: string;
  position: Vec3;
  rotation3D: Vec3;
  scale3D: Vec3;
  pivotMode: PivotMode;
  material: ObjectMaterial;
  visible: boolean;
  /** Drawn over the laptop's display. */
  occludesScreen: boolean;
  left: number;
  top: number;
  width: number;
  height: number;
  rotation: number;
  styles: Record<string, unknown>;
}

export const DEFAULT_MATERIAL: Readonly<ObjectMaterial> = {
  color: "#9aa4b2", roughness: 0.55, metalness: 0.05, opacity: 1, useOriginalMaterials: false,
};

export const DEFAULT_SOURCE = "builtin:cube";
export const DEFAULT_POSITION: Readonly<Vec3> = [0, 0.04, 0.08];

/** Desk slots (x, z) by the number of objects active at the start frame, modulo 5. */
export const DESK_SLOTS: ReadonlyArray<readonly [number, number]> = [
  [0.2432, -0.2477], [-0.2432, -0.2477], [0.2432, -0.4], [-0.2432, -0.4], [0.5, -0.28],
];

export const isModel3D = (o: Overlay): o is Model3DObject => o.type === MODEL_3D_TYPE;

/** Whether the item shows at the frame (its own frames only; `visible` is separate). */
export const activeAt = (o: { from: number; durationInFrames: number }, frame: number): boolean => frame >= o.from && frame < o.from + o.durationInFrames;

/** Where a new object goes: the default spot when none is active, else the slot on the desk. */
export function nextPosition(activeCount: number, deskHeight: number): Vec3 {
  if (activeCount <= 0) return [...DEFAULT_POSITION];
  const [x, z] = DESK_SLOTS[activeCount % DESK_SLOTS.length];
  return [x, deskHeight, z];
}

const isVec3 = (v: unknown): v is Vec3 => Array.isArray(v) && v.length === 3 && v.every((n) => typeof n === "number" && Number.isFinite(n));
const unitOr = (v: unknown, fallback: number) => (typeof v === "number" && Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : fallback);

/** A stored item read with every field checked: missing or wrong values take the defaults. */
export function readObject(o: Overlay): Model3DObject {
  const m = (o.material ?? {}) as Partial<ObjectMaterial>;
  const scale = isVec3(o.scale3D) && o.scale3D.every((s) => s > 0) ? o.scale3D : [1, 1, 1];
  return {
    ...o,
    type: MODEL_3D_TYPE,
    name: typeof o.name === "string" && o.name ? o.name : "3D Object",
    source: typeof o.source === "string" && o.source ? o.source : DEFAULT_SOURCE,
    position: isVec3(o.position) ? [...o.position] : [...DEFAULT_POSITION],
    rotation3D: isVec3(o.rotation3D) ? [...o.rotation3D] : [0, 0, 0],
    scale3D: [...scale] as Vec3,
    pivotMode: o.pivotMode === "source" ? "source" : "center-bottom",
    material: {
      color: typeof m.color === "string" && m.color ? m.color : DEFAULT_MATERIAL.color,
      roughness: unitOr(m.roughness, DEFAULT_MATERIAL.roughness),
      metalness: unitOr(m.metalness, DEFAULT_MATERIAL.metalness),
      opacity: unitOr(m.opacity, DEFAULT_MATERIAL.opacity),
      useOriginalMaterials: m.useOriginalMaterials === true,
    },
    visible: o.visible !== false,
    occludesScreen: o.occludesScreen === true,
    left: typeof o.left === "number" ? o.left : 0,
    top: typeof o.top === "number" ? o.top : 0,
    width: typeof o.width === "number" ? o.width : 0,
    height: typeof o.height === "number" ? o.height : 0,
    rotation: typeof o.rotation === "number" ? o.rotation : 0,
    styles: o.styles && typeof o.styles === "object" ? (o.styles as Record<string, unknown>) : { opacity: 1 },
  };
}
