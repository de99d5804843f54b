// A loaded device model made ready for the scene: its screen found and painted unlit black (the
// composition is projected over it), a clear-coat layer on the screen for reflections, its lid
// hinge, and its chassis materials kept apart so tinting can be undone. Three.js objects only.
import {
  Color, Mesh, MeshBasicMaterial, MeshPhysicalMaterial, MeshStandardMaterial, Vector3, type Material, type Object3D,
} from "three";
import type { SceneSettings } from "../mockup/sceneDefaults";
import type { ScreenGeometry } from "../mockup/screenGeometry";
import { applyLidAngle, lidHinge, type LidHinge } from "./lidHinge";
import { screenNormal, screenWorldGeometry } from "./screenCorners";
import { findScreenMesh } from "./screenMesh";

interface ChassisPart {
  material: MeshStandardMaterial;
  rest: { color: Color; roughness: number; metalness: number };
}

export interface DeviceRig {
  root: Object3D;
  screen: Mesh | null;
  reflection: Mesh<Mesh["geometry"], MeshPhysicalMaterial> | null;
  hinge: LidHinge | null;
  chassis: ChassisPart[];
}

/** The unlit, opaque black the screen is drawn in. */
export function screenMaterial(): MeshBasicMaterial {
  return new MeshBasicMaterial({ color: 0x000000, toneMapped: false, name: "framewell-screen" });
}

/** Prepares a model's scene graph (taken over: pass a clone of a shared graph). */
export function rigDevice(root: Object3D, modelId: string, log: (line: string) => void = console.warn): DeviceRig {
  root.updateWorldMatrix(true, true);
  const screen = findScreenMesh(root, modelId, log);
  const chassis: ChassisPart[] = [];
  root.traverse((node) => {
    const mesh = node as Mesh;
    if (!mesh.isMesh) return;
    mesh.castShadow = true;
    mesh.receiveShadow = true;
    if (mesh === screen) return;
    const own = (Array.isArray(mesh.material) ? mesh.material : [mesh.material]).map((m: Material) => {
      const copy = m.clone();
      if (copy instanceof MeshStandardMaterial) {
        chassis.push({ material: copy, rest: { color: copy.color.clone(), roughness: copy.roughness, metalness: copy.metalness } });
      }
      return copy;
    });
    mesh.material = Array.isArray(mesh.material) ? own : own[0];
  });
  let hinge: LidHinge | null = null;
  let reflection: DeviceRig["reflection"] = null;
  if (screen) {
    hinge = lidHinge(screen, screenNormal(screen));
    screen.material = screenMaterial();
    screen.castShadow = false;
    reflection = new Mesh(screen.geometry, new MeshPhysicalMaterial({
      color: 0x000000, transparent: true, depthWrite: false, roughness: 0.15, metalness: 0,
      polygonOffset: true, polygonOffsetFactor: -2, polygonOffsetUnits: -2,
    }));
    reflection.name = "framewell-screen-reflection";
    reflection.renderOrder = 1;
    screen.add(reflection);
  }
  return { root, screen, reflection, hinge, chassis };
}

/** Lid angle, chassis tint and screen reflection of the settings. */
export function applyDeviceSettings(rig: DeviceRig, settings: SceneSettings, lidAngleDeg: number): void {
  if (rig.hinge) applyLidAngle(rig.hinge, lidAngleDeg);
  const chassis = settings.modelMaterial;
  const tint = new Color(chassis.tint);
  for (const part of rig.chassis) {
    part.material.color.copy(part.rest.color);
    part.material.roughness = part.rest.roughness;
    part.material.metalness = part.rest.metalness;
    if (chassis.enabled) {
      part.material.color.lerp(tint, Math.min(1, Math.max(0, chassis.tintStrength)));
      part.material.roughness = chassis.roughness;
      part.material.metalness = chassis.metalness;
    }
  }
  if (rig.reflection) {
    const r = settings.screenReflection;
    rig.reflection.visible = r.enabled && r.reflectionIntensity > 0;
    rig.reflection.material.opacity = r.reflectionIntensity;
    rig.reflection.material.clearcoat = r.clearcoat;
    rig.reflection.material.clearcoatRoughness = r.clearcoatRoughness;
  }
}

/** The screen's world geometry with the rig placed (its world matrices are brought up to date). */
export function rigScreenGeometry(rig: DeviceRig): ScreenGeometry | null {
  if (!rig.screen) return null;
  rig.root.updateWorldMatrix(true, true);
  const right = new Vector3(1, 0, 0).transformDirection(rig.root.matrixWorld);
  return screenWorldGeometry(rig.screen, right);
}
