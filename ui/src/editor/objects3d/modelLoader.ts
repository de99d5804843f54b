// Loads model files (GLB or glTF) for the 3D objects, once per source per page. The file is
// fetched first so that its references can be checked (buffers and images only inside its
// folder); then three.js parses it. A failure logs "[DeskProps] failed to load prop '<source>':"
// and is reported as the source's load status; it is not remembered, so a later call tries again.
import { LoadingManager, type Object3D } from "three";
import { GLTFLoader } from "three/examples/jsm/loaders/GLTFLoader.js";
import { assetUrl } from "../../api";
import { setLoadStatus } from "./loadStatus";
import { modelUrl } from "./modelAccess";
import { gltfJson, gltfReferenceProblem, sourceKind } from "./sourceRule";

const loads = new Map<string, Promise<Object3D>>();

/** The folder part of a path or URL, with its trailing slash. */
const folderOf = (path: string) => path.slice(0, path.lastIndexOf("/") + 1);

// Relative references of a local file resolve against this marker and are then mapped to the
// asset address of the file beside the model (the asset URL encodes the whole path in one segment).
const LOCAL_BASE = "framewell-model-folder/";

function loaderFor(source: string): { loader: GLTFLoader; base: string } {
  if (sourceKind(source) !== "local") return { loader: new GLTFLoader(), base: folderOf(source) };
  const folder = folderOf(source);
  const manager = new LoadingManager();
  manager.setURLModifier((url) => (url.startsWith(LOCAL_BASE) ? assetUrl(folder + decodeURIComponent(url.slice(LOCAL_BASE.length))) : url));
  return { loader: new GLTFLoader(manager), base: LOCAL_BASE };
}

async function fetchAndParse(source: string): Promise<Object3D> {
  const url = await modelUrl(source);
  const answer = await fetch(url);
  if (!answer.ok) throw new Error(`HTTP ${answer.status} for ${source}`);
  const data = await answer.arrayBuffer();
  const problem = gltfReferenceProblem(gltfJson(data));
  if (problem) throw new Error(problem);
  const { loader, base } = loaderFor(source);
  const gltf = await loader.parseAsync(data, base);
  return gltf.scene;
}

/** The source's model (shared: callers clone it); rejects when it cannot be loaded. */
export function loadModel(source: string): Promise<Object3D> {
  let pending = loads.get(source);
  if (pending) return pending;
  setLoadStatus({ source, status: "loading" });
  pending = fetchAndParse(source).then(
    (scene) => {
      setLoadStatus({ source, status: "ready" });
      return scene;
    },
    (error: unknown) => {
      const message = error instanceof Error ? error.message : String(error);
      console.warn(`[DeskProps] failed to load prop '${source}':`, message);
      setLoadStatus({ source, status: "error", message });
      loads.delete(source);
      throw error;
    },
  );
  loads.set(source, pending);
  return pending;
}
