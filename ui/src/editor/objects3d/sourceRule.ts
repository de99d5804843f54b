// Which model sources the page may open, and how. Built-ins need no file; bundle paths
// ("/models/…", "/textures/…") are served by the built-in scheme; any other absolute path is a
// local file, opened to the page (its folder, through `allow_asset_access_for_path`) only when it
// names an existing ".glb" or ".gltf" file. A glTF may name its buffers and images only by
// relative paths inside its own folder (or embed them as data: URIs).
import { builtinName } from "./catalogue";

export type SourceKind = "builtin" | "bundled" | "local";

const BUNDLE_ROOTS = ["/models/", "/textures/"];
const MODEL_FILE = /\.(glb|gltf)$/i;

export const isModelFileName = (path: string): boolean => MODEL_FILE.test(path);

export function sourceKind(source: string): SourceKind | null {
  if (builtinName(source) !== null) return "builtin";
  if (!source.startsWith("/")) return null;
  return BUNDLE_ROOTS.some((root) => source.startsWith(root)) ? "bundled" : "local";
}

const segments = (path: string) => path.split(/[\\/]+/);

export interface OpenDeps {
  /** `local_path_exists`. */
  exists(path: string): Promise<boolean>;
  /** `allow_asset_access_for_path`: opens the folder holding the path; rejects with its refusal. */
  grant(path: string): Promise<void>;
}

/** Opens a local model file to the page; rejects with the reason it may not be opened. */
export async function openLocalModel(path: string, deps: OpenDeps): Promise<void> {
  if (!path.startsWith("/") || segments(path).includes("..")) throw new Error(`not an absolute model path: ${path}`);
  if (!isModelFileName(path)) throw new Error(`not a GLB or GLTF file: ${path}`);
  const found = await deps.exists(path).catch(() => false);
  if (!found) throw new Error(`model file not found: ${path}`);
  await deps.grant(path);
}

/** Null when the reference stays inside the model's folder, else why it does not. */
export function referenceProblem(uri: string): string | null {
  if (uri.startsWith("data:")) return null;
  let decoded: string;
  try {
    decoded = decodeURIComponent(uri);
  } catch {
    return `malformed reference '${uri}'`;
  }
  if (decoded === "" || /^[a-z][a-z0-9+.-]*:/i.test(decoded) || decoded.startsWith("/") || decoded.startsWith("\\")) {
    return `reference '${uri}' is not a relative path inside the model's folder`;
  }
  let depth = 0;
  for (const part of segments(decoded)) {
    if (part === "..") depth--;
    else if (part !== "." && part !== "") depth++;
    if (depth < 0) return `reference '${uri}' leaves the model's folder`;
  }
  return null;
}

/** The first reference of a glTF document's buffers and images that leaves its folder, else null. */
export function gltfReferenceProblem(json: unknown): string | null {
  if (typeof json !== "object" || json === null) return "not a glTF document";
  const doc = json as { buffers?: unknown; images?: unknown };
  for (const list of [doc.buffers, doc.images]) {
    if (list === undefined) continue;
    if (!Array.isArray(list)) return "not a glTF document";
    for (const item of list) {
      const uri = (item as { uri?: unknown } | null)?.uri;
      if (uri === undefined) continue;
      if (typeof uri !== "string") return "a buffer or image reference is not a text";
      const problem = referenceProblem(uri);
      if (problem) return problem;
    }
  }
  return null;
}

const GLB_MAGIC = 0x46546c67;
const JSON_CHUNK = 0x4e4f534a;

/** The JSON document of a ".gltf" text or a GLB container. */
export function gltfJson(data: ArrayBuffer): unknown {
  const view = new DataView(data);
  if (data.byteLength >= 20 && view.getUint32(0, true) === GLB_MAGIC) {
    const length = view.getUint32(12, true);
    if (view.getUint32(16, true) !== JSON_CHUNK || 20 + length > data.byteLength) throw new Error("GLB without a JSON chunk");
    return JSON.parse(new TextDecoder().decode(new Uint8Array(data, 20, length)));
  }
  return JSON.parse(new TextDecoder().decode(new Uint8Array(data)));
}
