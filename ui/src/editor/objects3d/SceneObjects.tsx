// The timeline's 3D objects inside the mock-up scene: each "model-3d" item shows its built-in or
// loaded model while the frame lies in its range, with its transform, pivot and material. Objects
// that occlude the screen are drawn a second time on the foreground layer above the projected
// composition (see ScreenForeground). Loads hold the scene's readiness until they settle; a
// failed one is left out.
import { useEffect, useMemo, useState } from "react";
import { Box3, MeshStandardMaterial, Vector3, type Material, type Mesh, type Object3D } from "three";
import { useLoadGate } from "../scene3d/loadGate";
import { useSceneInfo } from "../scene3d/SceneInfo";
import { buildBuiltin } from "./builtinShapes";
import { builtinName, findBuiltin } from "./catalogue";
import { loadModel } from "./modelLoader";
import { activeAt, DEFAULT_MATERIAL, isModel3D, readObject, type Model3DObject, type ObjectMaterial } from "./objectRecord";
import { OCCLUDER_LAYER, ScreenForeground } from "./ScreenForeground";

const DEG = Math.PI / 180;

/** The object's model, unstyled: a fresh built-in, or a copy of the loaded file's scene. */
function useBaseModel(source: string): Object3D | null {
  const gate = useLoadGate();
  const [model, setModel] = useState<Object3D | null>(null);
  useEffect(() => {
    setModel(null);
    const name = builtinName(source);
    if (name !== null) {
      try {
        const own = new MeshStandardMaterial({ color: findBuiltin(name)?.color ?? DEFAULT_MATERIAL.color, roughness: DEFAULT_MATERIAL.roughness, metalness: DEFAULT_MATERIAL.metalness });
        const built = buildBuiltin(name, own);
        setModel(built);
        return () => built.traverse((o) => (o as Mesh).geometry?.dispose());
      } catch (error) {
        console.warn(error instanceof Error ? error.message : String(error));
        return;
      }
    }
    let live = true;
    const settle = gate?.begin();
    loadModel(source)
      .then((scene) => live && setModel(scene.clone(true)), () => {})
      .finally(() => settle?.());
    return () => {
      live = false;
      settle?.();
    };
  }, [source]);
  return model;
}

const ORIGINAL = "framewellOriginalMaterial";

/** Puts the object's material on every mesh: its own settings, or the model's own materials at its opacity. */
function applyMaterial(model: Object3D, material: ObjectMaterial): Material[] {
  const made: Material[] = [];
  const own = new MeshStandardMaterial({
    color: material.color, roughness: material.roughness, metalness: material.metalness,
    opacity: material.opacity, transparent: material.opacity < 1,
  });
  made.push(own);
  model.traverse((node) => {
    const mesh = node as Mesh;
    if (!mesh.isMesh) return;
    mesh.userData[ORIGINAL] ??= mesh.material;
    mesh.castShadow = true;
    mesh.receiveShadow = true;
    if (!material.useOriginalMaterials) {
      mesh.material = own;
      return;
    }
    const originals = mesh.userData[ORIGINAL] as Material | Material[];
    const faded = (m: Material) => {
      if (material.opacity >= 1) return m;
      const copy = m.clone();
      copy.opacity = m.opacity * material.opacity;
      copy.transparent = true;
      made.push(copy);
      return copy;
    };
    mesh.material = Array.isArray(originals) ? originals.map(faded) : faded(originals);
  });
  return made;
}

/** The offset that puts the model's bottom centre at its origin ("center-bottom"), else none. */
function pivotOffset(model: Object3D, pivot: Model3DObject["pivotMode"]): Vector3 {
  if (pivot !== "center-bottom") return new Vector3();
  model.updateMatrixWorld(true);
  const box = new Box3().setFromObject(model, true);
  if (box.isEmpty()) return new Vector3();
  const center = box.getCenter(new Vector3());
  return new Vector3(-center.x, -box.min.y, -center.z);
}

function ObjectNode({ object, shown }: { object: Model3DObject; shown: boolean }) {
  const base = useBaseModel(object.source);
  const { material, pivotMode, occludesScreen } = object;
  const materialKey = JSON.stringify(material);
  useEffect(() => {
    if (!base) return;
    const made = applyMaterial(base, material);
    return () => made.forEach((m) => m.dispose());
  }, [base, materialKey]);
  const offset = useMemo(() => (base ? pivotOffset(base, pivotMode) : new Vector3()), [base, pivotMode]);
  useEffect(() => {
    base?.traverse((node) => (occludesScreen ? node.layers.enable(OCCLUDER_LAYER) : node.layers.disable(OCCLUDER_LAYER)));
  }, [base, occludesScreen]);
  if (!base) return null;
  const [rx, ry, rz] = object.rotation3D;
  return (
    <group
      name={`model-3d-${object.id}`}
      visible={shown}
      position={object.position}
      rotation={[rx * DEG, ry * DEG, rz * DEG, "XYZ"]}
      scale={object.scale3D}
    >
      <group position={offset}>
        <primitive object={base} />
      </group>
    </group>
  );
}

export function SceneObjects() {
  const { overlays, frame } = useSceneInfo();
  const objects = useMemo(() => overlays.filter(isModel3D).map(readObject), [overlays]);
  const shown = (o: Model3DObject) => o.visible && activeAt(o, frame);
  return (
    <>
      {objects.map((o) => <ObjectNode key={o.id} object={o} shown={shown(o)} />)}
      <ScreenForeground needed={objects.some((o) => o.occludesScreen)} active={objects.some((o) => o.occludesScreen && shown(o))} />
    </>
  );
}

