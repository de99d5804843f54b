// The editor window's payload: taken once from the core, kept in session storage for a reload.
import { invoke } from "../api";

export const PAYLOAD_STORAGE_KEY = "framewell:editor-payload";

export type EditorPayload = Record<string, unknown> & {
  type?: string;
  filePath?: string;
  width?: number;
  height?: number;
  duration?: number;
  projectDir?: string;
  initialSaveTimestamp?: number;
};

/** The payload from the core, else the copy stored by an earlier load of this page, else null. */
export async function takeEditorPayload(editorId: string, storage: Storage = sessionStorage): Promise<EditorPayload | null> {
  let payload: EditorPayload | null = null;
  try {
    payload = (await invoke<EditorPayload | null>("consume_editor_payload", { editorId })) ?? null;
  } catch (error) {
    console.warn("[editor] consume_editor_payload failed:", error);
  }
  if (payload && typeof payload === "object") {
    storage.setItem(PAYLOAD_STORAGE_KEY, JSON.stringify(payload));
    return payload;
  }
  const stored = storage.getItem(PAYLOAD_STORAGE_KEY);
  if (!stored) return null;
  try {
    const parsed = JSON.parse(stored);
    return parsed && typeof parsed === "object" ? parsed : null;
  } catch {
    return null;
  }
}

/** The bundle: projectDir, else the grandparent of filePath when its name ends ".framewell". */
export function bundlePathOf(payload: EditorPayload): string | null {
  if (typeof payload.projectDir === "string" && payload.projectDir) return payload.projectDir;
  if (typeof payload.filePath !== "string") return null;
  const parts = payload.filePath.split("/");
  const grand = parts.slice(0, -2).join("/");
  return grand.endsWith(".framewell") ? grand : null;
}
