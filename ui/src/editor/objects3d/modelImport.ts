// Choosing a model file for the object panel: the shell's open dialog ("Choose 3D Model", GLB or
// glTF), the chosen file's folder opened to the page (the user picked it), and its load started
// so the panel can show the load status.
import { invoke } from "../../api";
import { setLoadStatus } from "./loadStatus";

export const MODEL_DIALOG = { title: "Choose 3D Model", filters: [{ name: "3D models", extensions: ["glb", "gltf"] }] } as const;

/** The chosen file's path, or null when the dialog was cancelled. */
export async function chooseModelFile(): Promise<string | null> {
  const chosen = await invoke("plugin:dialog|open", { multiple: false, directory: false, ...MODEL_DIALOG, filters: [...MODEL_DIALOG.filters] });
  const path = Array.isArray(chosen) ? chosen[0] : chosen;
  return typeof path === "string" && path !== "" ? path : null;
}

/** Opens the file's folder to the page and starts loading it; failures end as its load status. */
export async function openChosenModel(path: string): Promise<void> {
  try {
    await invoke("allow_asset_access_for_path", { path });
  } catch (error) {
    setLoadStatus({ source: path, status: "error", message: error instanceof Error ? error.message : String(error) });
    return;
  }
  setLoadStatus({ source: path, status: "loading" });
  void import("./modelLoader").then((m) => m.loadModel(path)).catch(() => {});
}
