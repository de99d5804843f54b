// Finding the display of a device model: every mesh is scored and the best one is the screen.
// +10 when its material is emissive (an emissive map, or an emissive colour with a channel above
// 0.1), +5 when its name or an ancestor's contains a screen word, +3 when its material's name
// does, plus 2 x its bounding box's two largest extents multiplied over the largest such product.
import { Box3, Vector3, type Material, type Mesh, type Object3D } from "three";

const SCREEN_WORDS = ["screen", "display", "monitor", "lcd", "panel", "lid"];

const namesScreen = (name: string | undefined) => {
  const lower = (name ?? "").toLowerCase();
  return SCREEN_WORDS.some((word) => lower.includes(word));
};

const materialsOf = (mesh: Mesh): Material[] => (Array.isArray(mesh.material) ? mesh.material : [mesh.material]).filter(Boolean);

function isEmissive(material: Material): boolean {
  const m = material as Material & { emissive?: { r: number; g: number; b: number }; emissiveMap?: unknown };
  if (m.emissiveMap) return true;
  return !!m.emissive && (m.emissive.r > 0.1 || m.emissive.g > 0.1 || m.emissive.b > 0.1);
}

function nameOrAncestorNamesScreen(mesh: Object3D): boolean {
  for (let node: Object3D | null = mesh; node; node = node.parent) if (namesScreen(node.name)) return true;
  return false;
}

/** The product of the two largest extents of the mesh's own (local) bounding box. */
function faceArea(mesh: Mesh): number {
  const geometry = mesh.geometry;
  if (!geometry) return 0;
  if (!geometry.boundingBox) geometry.computeBoundingBox();
  const size = (geometry.boundingBox ?? new Box3()).getSize(new Vector3());
  const [a, b] = [size.x, size.y, size.z].sort((x, y) => y - x);
  return Number.isFinite(a * b) ? a * b : 0;
}

export interface ScoredMesh {
  mesh: Mesh;
  score: number;
  /** Emissive or named like a screen: the area alone never identifies a screen. */
  marked: boolean;
}

/** Every mesh under root with its score, in traversal order. */
export function scoreScreenMeshes(root: Object3D): ScoredMesh[] {
  const meshes: Mesh[] = [];
  root.traverse((node) => {
    if ((node as Mesh).isMesh) meshes.push(node as Mesh);
  });
  const areas = meshes.map(faceArea);
  const largest = Math.max(0, ...areas);
  return meshes.map((mesh, i) => {
    const materials = materialsOf(mesh);
    let score = 0;
    if (materials.some(isEmissive)) score += 10;
    if (nameOrAncestorNamesScreen(mesh)) score += 5;
    if (materials.some((m) => namesScreen(m.name))) score += 3;
    const marked = score > 0;
    if (largest > 0) score += (2 * areas[i]) / largest;
    return { mesh, score, marked };
  });
}

/**
 * The screen mesh of a device model: the highest score wins (the first on a tie). Logs
 * "[MacBookModel] model=<id>: could not identify a screen mesh" and answers null when no mesh is
 * emissive or named like a screen (the largest panel alone would blacken the chassis).
 */
export function findScreenMesh(root: Object3D, modelId: string, log: (line: string) => void = console.warn): Mesh | null {
  let best: ScoredMesh | null = null;
  for (const scored of scoreScreenMeshes(root)) if (scored.marked && (!best || scored.score > best.score)) best = scored;
  if (!best) log(`[MacBookModel] model=${modelId}: could not identify a screen mesh`);
  return best?.mesh ?? null;
}
