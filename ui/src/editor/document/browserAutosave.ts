// The saves of a project without a bundle: one automatic save per project key in the browser
// database's "autosave" store, {id: the project key, editorState, timestamp (Unix ms)}. The save
// history lists, loads and deletes it like a bundle's automatic save. Main thread.
import { openLegacy, readLegacyAutosave } from "./legacyAutosave";
import type { Json } from "./savedState";
import type { SaveEntry, SaveSource } from "./saveHistory";

export const NO_INDEXED_DB = "IndexedDB not supported";

const factoryOr = (factory: IDBFactory | undefined): IDBFactory => {
  if (!factory) throw new Error(NO_INDEXED_DB);
  return factory;
};

/** Runs `work` in one transaction of the autosave store and waits until it is committed. */
async function inAutosaveStore<T>(factory: IDBFactory | undefined, mode: IDBTransactionMode, work: (store: IDBObjectStore) => IDBRequest<T>): Promise<T> {
  const db = await openLegacy(factoryOr(factory));
  try {
    const tx = db.transaction("autosave", mode);
    const request = work(tx.objectStore("autosave"));
    await new Promise<void>((resolve, reject) => {
      tx.oncomplete = () => resolve();
      tx.onerror = () => reject(tx.error ?? request.error);
      tx.onabort = () => reject(tx.error ?? new Error("transaction aborted"));
    });
    return request.result;
  } finally {
    db.close();
  }
}

/** Replaces the project's browser save with the serialised record `data`. */
export async function writeBrowserAutosave(key: string, data: string, factory: IDBFactory | undefined = globalThis.indexedDB, now = Date.now()): Promise<void> {
  const editorState = JSON.parse(data) as Json;
  await inAutosaveStore(factory, "readwrite", (store) => store.put({ id: key, editorState, timestamp: now }));
}

interface StoredAutosave {
  id: string;
  editorState?: unknown;
  timestamp?: unknown;
}

const timestampOf = (record: StoredAutosave) => (typeof record.timestamp === "number" && Number.isFinite(record.timestamp) ? record.timestamp : 0);

/** The project's browser save as a history entry (none or one; always automatic). */
async function entries(key: string, factory: IDBFactory | undefined): Promise<SaveEntry[]> {
  const record = (await inAutosaveStore(factory, "readonly", (store) => store.get(key))) as StoredAutosave | undefined;
  if (!record || record.editorState === undefined) return [];
  const text = typeof record.editorState === "string" ? record.editorState : JSON.stringify(record.editorState);
  return [{ timestamp: timestampOf(record), manual: false, sizeBytes: new TextEncoder().encode(text).length, label: null }];
}

/** Deletes the project's browser save when it is still the one written at `timestamp`. */
async function remove(key: string, timestamp: number, factory: IDBFactory | undefined): Promise<void> {
  await inAutosaveStore(factory, "readwrite", (store) => {
    const request = store.get(key);
    request.onsuccess = () => {
      const record = request.result as StoredAutosave | undefined;
      if (record && timestampOf(record) === timestamp) store.delete(key);
    };
    return request;
  });
}

/** The save history of a project without a bundle; a save replaced since it was listed reads as gone. */
export function browserSaves(key: string, factory: IDBFactory | undefined = globalThis.indexedDB): SaveSource {
  return {
    list: () => entries(key, factory),
    load: async (timestamp) => {
      const [entry] = await entries(key, factory);
      return entry?.timestamp === timestamp ? readLegacyAutosave(key, factoryOr(factory)) : null;
    },
    remove: (timestamp) => remove(key, timestamp, factory),
  };
}

/**
 * The writer the saver uses without a bundle, or null (after logging "IndexedDB not supported")
 * when the page has no database: then only bundle saves work.
 */
export function browserSaveWriter(key: string, factory: IDBFactory | undefined = globalThis.indexedDB, log: (line: string) => void = console.warn): ((data: string) => Promise<void>) | null {
  if (!factory) {
    log(NO_INDEXED_DB);
    return null;
  }
  return (data) => writeBrowserAutosave(key, data, factory);
}

// The project key of the page's editor while it has no bundle; the Settings panel's history reads it.
let pageKey: string | null = null;

export function setPageProjectKey(key: string | null): void {
  pageKey = key;
}

export function pageProjectKey(): string | null {
  return pageKey;
}
