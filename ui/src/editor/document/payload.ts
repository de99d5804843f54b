// The editor window's payload: taken once from the core, kept in session storage for a reload.
import { invoke } from "../../api";
import { useRendererPreference } from "../../app/rendererPreference";
import { takeRememberedFolders } from "../../export/saveFolders";

export const PAYLOAD_STORAGE_KEY = "framewell:editor-payload";
export const BENCH_PENDING_KEY = "framewell:bench-open-project-pending";
export const BENCH_ACKNOWLEDGED_KEY = "framewell:bench-open-project-acknowledged";

declare global {
  interface Window {
    __FRAMEWELL_BENCH_OPEN_OWNS_PREVIEW__?: boolean;
    __FRAMEWELL_BENCH_OPEN_READY__?: boolean;
  }
}

/** A bench open request: the bench owns the preview; an unacknowledged request is kept pending. */
export function armBenchOpen(payload: EditorPayload, label: string, storage: Storage = sessionStorage, now = Date.now()): void {
  const requestId = payload.benchOpenRequestId;
  if (typeof requestId !== "string" || requestId === "") return;
  window.__FRAMEWELL_BENCH_OPEN_OWNS_PREVIEW__ = true;
  if (storage.getItem(BENCH_ACKNOWLEDGED_KEY) === requestId) return;
  const text = (v: unknown) => (typeof v === "string" && v ? v : null);
  const projectPath = text(payload.benchProjectPath) ?? text(payload.projectDir) ?? text(payload.filePath);
  storage.setItem(BENCH_PENDING_KEY, JSON.stringify({
    requestId, label: text(payload.benchLabel) ?? label, projectPath, backgroundOnly: payload.backgroundOnly === true, ts: now,
  }));
}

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
  if (payload && typeof payload === "object" && !Array.isArray(payload)) {
    armBenchOpen(payload, editorId, storage);
    useRendererPreference.getState().hydrateFromEditorPayload(payload);
    takeRememberedFolders(typeof localStorage === "undefined" ? null : localStorage, payload);
    storage.setItem(PAYLOAD_STORAGE_KEY, JSON.stringify(payload));
    return payload;
  }
  const stored = storage.getItem(PAYLOAD_STORAGE_KEY);
  if (!stored) return null;
  try {
    const parsed = JSON.parse(stored);
    return parsed && typeof parsed === "object" && !Array.isArray(parsed) ? parsed : null;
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
