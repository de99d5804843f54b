// The browser-database autosave: database "VideoEditorProDB" version 4, store "autosave" keyed by
// the project key. Read once to migrate a project into its bundle; a project without a bundle
// saves there (browserAutosave.ts).
import type { Json } from "./savedState";
import { idbRequest } from "./browserDb";

export const LEGACY_DB_NAME = "VideoEditorProDB";
export const LEGACY_DB_VERSION = 4;
export const MIGRATED_LABEL = "Migrated legacy autosave";

/** "framewell-video-<filePath>" for recordings, "framewell-image-<filePath>" for stills. */
export function projectKey(payload: { type?: unknown; filePath?: unknown }, nowMs = Date.now()): string {
  const kind = payload.type === "recording" ? "video" : "image";
  const file = typeof payload.filePath === "string" && payload.filePath ? payload.filePath : String(nowMs);
  return `framewell-${kind}-${file}`;
}

/** Opens the database, creating its stores on first use; the caller closes it. */
export function openLegacy(factory: IDBFactory): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const open = factory.open(LEGACY_DB_NAME, LEGACY_DB_VERSION);
    open.onupgradeneeded = () => {
      const db = open.result;
      if (!db.objectStoreNames.contains("projects")) {
        const projects = db.createObjectStore("projects", { keyPath: "id" });
        projects.createIndex("name", "name");
        projects.createIndex("lastModified", "lastModified");
      }
      if (!db.objectStoreNames.contains("autosave")) db.createObjectStore("autosave", { keyPath: "id" }).createIndex("timestamp", "timestamp");
    };
    open.onsuccess = () => resolve(open.result);
    open.onerror = () => reject(open.error);
  });
}

/** The editorState stored under key, or null; a page without the database answers null. */
export async function readLegacyAutosave(key: string, factory: IDBFactory | undefined = globalThis.indexedDB, log = console.warn): Promise<Json | null> {
  if (!factory) {
    log("IndexedDB not supported");
    return null;
  }
  const db = await openLegacy(factory);
  try {
    const record = (await idbRequest(db.transaction("autosave", "readonly").objectStore("autosave").get(key))) as Json | undefined;
    let state = record?.editorState;
    if (typeof state === "string") state = JSON.parse(state);
    return state && typeof state === "object" && !Array.isArray(state) ? (state as Json) : null;
  } finally {
    db.close();
  }
}
