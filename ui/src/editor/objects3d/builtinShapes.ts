// The procedural built-in objects, drawn from simple shapes. Metres; each stands on y = 0, centred
// on x = z = 0, so that "center-bottom" and "source" pivots agree for them. Every mesh gets the
// one material it is given.
import {
  BoxGeometry, ConeGeometry, CylinderGeometry, Group, Mesh, PlaneGeometry, SphereGeometry, TorusGeometry, type BufferGeometry, type Material,
} from "three";
import { findBuiltin, unknownBuiltinText } from "./catalogue";

type V3 = [number, number, number];
type Part = { geometry: BufferGeometry; at: V3; rotate?: V3 };

const box = (w: number, h: number, d: number, at: V3, rotate?: V3): Part => ({ geometry: new BoxGeometry(w, h, d), at, rotate });
const cylinder = (top: number, bottom: number, h: number, at: V3, rotate?: V3): Part =>
  ({ geometry: new CylinderGeometry(top, bottom, h, 24), at, rotate });
const sphere = (r: number, at: V3): Part => ({ geometry: new SphereGeometry(r, 20, 14), at });
const torus = (radius: number, tube: number, at: V3, rotate?: V3): Part => ({ geometry: new TorusGeometry(radius, tube, 10, 28), at, rotate });
const cone = (r: number, h: number, at: V3): Part => ({ geometry: new ConeGeometry(r, h, 24, 1, true), at });
const plane = (w: number, h: number, at: V3, rotate?: V3): Part => ({ geometry: new PlaneGeometry(w, h), at, rotate });
const flat: V3 = [-Math.PI / 2, 0, 0];

function figurine(): Part[] {
  return [cylinder(0.03, 0.03, 0.008, [0, 0.004, 0]), cylinder(0.014, 0.02, 0.06, [0, 0.038, 0]), sphere(0.017, [0, 0.085, 0])];
}

const SHAPES: Readonly<Record<string, () => Part[]>> = {
  cube: () => [box(0.08, 0.08, 0.08, [0, 0.04, 0])],
  figurine,
  "flower-figurine": () => [
    ...figurine(), cylinder(0.002, 0.002, 0.07, [0.024, 0.07, 0]), torus(0.01, 0.004, [0.024, 0.108, 0]), sphere(0.005, [0.024, 0.108, 0]),
  ],
  controller: () => [
    box(0.1, 0.024, 0.05, [0, 0.012, 0]), cylinder(0.026, 0.026, 0.024, [-0.05, 0.012, 0.008]), cylinder(0.026, 0.026, 0.024, [0.05, 0.012, 0.008]),
    cylinder(0.007, 0.007, 0.008, [-0.03, 0.028, -0.005]), cylinder(0.007, 0.007, 0.008, [0.03, 0.028, -0.005]),
    sphere(0.005, [0.05, 0.026, -0.006]), sphere(0.005, [0.062, 0.026, 0.004]),
  ],
  "laptop-base": () => [box(0.31, 0.015, 0.22, [0, 0.0075, 0])],
  lamp: () => [
    cylinder(0.06, 0.065, 0.015, [0, 0.0075, 0]), cylinder(0.006, 0.006, 0.3, [0, 0.165, 0]), cone(0.07, 0.08, [0, 0.33, 0]),
    sphere(0.02, [0, 0.3, 0]),
  ],
  plant: () => [
    cylinder(0.05, 0.04, 0.09, [0, 0.045, 0]), sphere(0.035, [0, 0.12, 0]), sphere(0.028, [0.03, 0.14, 0.01]), sphere(0.026, [-0.028, 0.145, -0.01]),
    sphere(0.024, [0.005, 0.17, -0.02]),
  ],
  bowl: () => [cylinder(0.085, 0.05, 0.05, [0, 0.025, 0]), torus(0.085, 0.005, [0, 0.05, 0], flat)],
  plate: () => [cylinder(0.12, 0.1, 0.012, [0, 0.006, 0])],
  floor: () => [plane(4, 4, [0, 0, 0], flat)],
  books: () => [
    box(0.2, 0.03, 0.14, [0, 0.015, 0]), box(0.19, 0.028, 0.13, [0.005, 0.044, 0], [0, 0.12, 0]), box(0.17, 0.025, 0.12, [-0.004, 0.0705, 0], [0, -0.08, 0]),
  ],
  monitor: () => [
    box(0.2, 0.01, 0.14, [0, 0.005, 0]), box(0.04, 0.16, 0.02, [0, 0.09, -0.02]), box(0.55, 0.32, 0.02, [0, 0.3, -0.01]),
  ],
  "warm-room": () => [plane(4, 2.5, [0, 1.25, -1.5]), plane(4, 3, [0, 0, 0], flat), plane(3, 2.5, [-2, 1.25, 0], [0, Math.PI / 2, 0])],
  "brick-wall": () => [
    box(3, 2, 0.1, [0, 1, -1.5]),
    ...Array.from({ length: 8 }, (_, i) => box(3, 0.01, 0.11, [0, 0.25 * (i + 0.5), -1.5])),
  ],
  "blue-curtain": () => Array.from({ length: 14 }, (_, i) => cylinder(0.12, 0.12, 2.4, [-1.56 + i * 0.24, 1.2, -1.5 + (i % 2) * 0.05])),
  mug: () => [cylinder(0.04, 0.038, 0.095, [0, 0.0475, 0]), torus(0.025, 0.006, [0.045, 0.05, 0], [0, 0, Math.PI / 2])],
  "pencil-cup": () => [
    cylinder(0.035, 0.035, 0.1, [0, 0.05, 0]), cylinder(0.003, 0.003, 0.16, [0.01, 0.09, 0.005], [0.1, 0, 0.1]),
    cylinder(0.003, 0.003, 0.15, [-0.012, 0.09, -0.004], [-0.12, 0, -0.06]), cylinder(0.003, 0.003, 0.17, [0.002, 0.095, -0.012], [0, 0, -0.14]),
  ],
};

/** The built-in's group with `material` on every mesh; throws the unknown-builtin text for any other name. */
export function buildBuiltin(name: string, material: Material): Group {
  const shape = SHAPES[name];
  if (!shape || !findBuiltin(name)) throw new Error(unknownBuiltinText(name));
  const group = new Group();
  group.name = `builtin:${name}`;
  for (const part of shape()) {
    const mesh = new Mesh(part.geometry, material);
    mesh.position.set(...part.at);
    if (part.rotate) mesh.rotation.set(...part.rotate);
    mesh.castShadow = true;
    mesh.receiveShadow = true;
    group.add(mesh);
  }
  return group;
}

export const BUILTIN_SHAPE_NAMES: readonly string[] = Object.keys(SHAPES);
