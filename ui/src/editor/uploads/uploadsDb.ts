// The browser database of uploaded media, "VideoEditorDB": full records in "userMedia" and the same
// records without in-page payloads in "userMediaMetadata".
import { idbRequest } from "../document/browserDb";

export const UPLOADS_DB = "VideoEditorDB";
export const UPLOADS_DB_VERSION = 5;
export const MEDIA_STORE = "userMedia";
export const METADATA_STORE = "userMediaMetadata";
const INDEXES = ["userId", "type", "createdAt"] as const;
/** Thumbnails longer than this (characters) stay out of the metadata store. */
export const METADATA_THUMBNAIL_LIMIT = 131072;

export type MediaType = "image" | "video" | "audio";

export interface MediaRecord {
  id: string;
  userId: string;
  name: string;
  type: MediaType;
  /** Asset URL of the stored file. */
  serverPath: string;
  filePath: string;
  size: number;
  lastModified: number;
  /** A data URL for images, else empty. */
  thumbnail: string;
  /** Seconds, 0 when unknown. */
  duration: number;
  width?: number;
  height?: number;
  /** Milliseconds since the epoch. */
  createdAt: number;
  /** The bundle the file was uploaded into. */
  projectScope?: string | null;
  /** Path of a separate audio file (a video imported with its audio apart). */
  audioFilePath?: string;
  audioServerPath?: string;
  fileBlob?: Blob;
  audioFileBlob?: Blob;
}

export interface MetadataRecord extends Omit<MediaRecord, "fileBlob" | "audioFileBlob"> {
  hasFileBlob: boolean;
  hasAudioFileBlob: boolean;
  hasThumbnailPayload: boolean;
}

/** The record without in-page file payloads, as the metadata store keeps it. */
export function metadataOf(record: MediaRecord): MetadataRecord {
  const { fileBlob, audioFileBlob, ...rest } = record;
  const thumbnail = typeof rest.thumbnail === "string" ? rest.thumbnail : "";
  return {
    ...rest,
    thumbnail: thumbnail.length <= METADATA_THUMBNAIL_LIMIT ? thumbnail : "",
    hasFileBlob: fileBlob != null,
    hasAudioFileBlob: audioFileBlob != null,
    hasThumbnailPayload: thumbnail.length > 0,
  };
}

function createStore(db: IDBDatabase, name: string): IDBObjectStore {
  const store = db.createObjectStore(name, { keyPath: "id" });
  for (const index of INDEXES) store.createIndex(index, index, { unique: false });
  return store;
}

function upgrade(request: IDBOpenDBRequest): void {
  const db = request.result;
  if (!db.objectStoreNames.contains(MEDIA_STORE)) createStore(db, MEDIA_STORE);
  if (db.objectStoreNames.contains(METADATA_STORE)) return;
  const metadata = createStore(db, METADATA_STORE);
  // A store added by this upgrade is filled from every full record.
  const full = request.transaction!.objectStore(MEDIA_STORE);
  full.openCursor().onsuccess = (event) => {
    const cursor = (event.target as IDBRequest<IDBCursorWithValue | null>).result;
    if (!cursor) return;
    metadata.put(metadataOf(cursor.value as MediaRecord));
    cursor.continue();
  };
}

function openAt(factory: IDBFactory, version?: number): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const request = version === undefined ? factory.open(UPLOADS_DB) : factory.open(UPLOADS_DB, version);
    request.onupgradeneeded = () => upgrade(request);
    request.onsuccess = () => resolve(request.result);
    request.onerror = (event) => {
      event.preventDefault();
      reject(request.error);
    };
    request.onblocked = () => reject(new Error("database blocked by another connection"));
  });
}

/** Every record an existing database still yields, full records first, metadata for the rest. */
async function salvage(factory: IDBFactory): Promise<MediaRecord[]> {
  const found = new Map<string, MediaRecord>();
  let db: IDBDatabase;
  try {
    db = await openAt(factory);
  } catch {
    return [];
  }
  try {
    for (const name of [MEDIA_STORE, METADATA_STORE]) {
      if (!db.objectStoreNames.contains(name)) continue;
      try {
        const all = await idbRequest(db.transaction(name, "readonly").objectStore(name).getAll());
        for (const value of all as MediaRecord[]) {
          if (value && typeof value.id === "string" && !found.has(value.id)) found.set(value.id, stripFlags(value));
        }
      } catch (error) {
        console.warn(`[uploads] could not read ${name} of the old database:`, error);
      }
    }
  } finally {
    db.close();
  }
  return [...found.values()];
}

function stripFlags(value: MediaRecord): MediaRecord {
  const { hasFileBlob: _f, hasAudioFileBlob: _a, hasThumbnailPayload: _t, ...rest } = value as MediaRecord & Partial<MetadataRecord>;
  return rest as MediaRecord;
}

/** A file still lying in a bundle's uploads folder. */
export interface UploadFile {
  path: string;
  size: number;
  lastModified: number;
}

export interface RescueSources {
  /** The files of the bundle's "uploads" folder, for records the old database no longer yields. */
  listUploadFiles?: () => Promise<UploadFile[]>;
  /** A record for one such file. */
  recordForFile?: (file: UploadFile) => MediaRecord | null;
}

function deleteDatabase(factory: IDBFactory): Promise<void> {
  return new Promise((resolve, reject) => {
    const request = factory.deleteDatabase(UPLOADS_DB);
    request.onsuccess = () => resolve();
    request.onerror = () => reject(request.error);
    request.onblocked = () => reject(new Error("database deletion blocked"));
  });
}

async function putAll(db: IDBDatabase, records: readonly MediaRecord[]): Promise<void> {
  if (records.length === 0) return;
  const tx = db.transaction([MEDIA_STORE, METADATA_STORE], "readwrite");
  for (const record of records) {
    tx.objectStore(MEDIA_STORE).put(record);
    tx.objectStore(METADATA_STORE).put(metadataOf(record));
  }
  await new Promise<void>((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error);
    tx.onabort = () => reject(tx.error ?? new Error("transaction aborted"));
  });
}

/**
 * Opens the uploads database at version 5. A database that refuses with a version error is rebuilt:
 * its readable records are copied into the new database, and files of the bundle's uploads folder that
 * no copied record names get fresh records.
 */
export async function openUploadsDb(factory: IDBFactory = indexedDB, sources: RescueSources = {}): Promise<IDBDatabase> {
  try {
    return await openAt(factory, UPLOADS_DB_VERSION);
  } catch (error) {
    if ((error as DOMException | null)?.name !== "VersionError") throw new Error("Could not open IndexedDB", { cause: error });
  }
  const kept = await salvage(factory);
  try {
    await deleteDatabase(factory);
  } catch (error) {
    throw new Error("Could not clear IndexedDB to resolve version conflict", { cause: error });
  }
  let db: IDBDatabase;
  try {
    db = await openAt(factory, UPLOADS_DB_VERSION);
  } catch (error) {
    throw new Error("Could not open IndexedDB after clearing", { cause: error });
  }
  const named = new Set(kept.map((r) => r.filePath));
  let rebuilt: MediaRecord[] = [];
  if (sources.listUploadFiles && sources.recordForFile) {
    try {
      const files = await sources.listUploadFiles();
      rebuilt = files.filter((f) => !named.has(f.path)).map(sources.recordForFile).filter((r): r is MediaRecord => r !== null);
    } catch (error) {
      console.warn("[uploads] could not list the bundle's uploads:", error);
    }
  }
  await putAll(db, [...kept, ...rebuilt]);
  return db;
}

/** Stores a record in both stores. */
export function putMedia(db: IDBDatabase, record: MediaRecord): Promise<void> {
  return putAll(db, [record]);
}

export async function deleteMedia(db: IDBDatabase, id: string): Promise<void> {
  const tx = db.transaction([MEDIA_STORE, METADATA_STORE], "readwrite");
  tx.objectStore(MEDIA_STORE).delete(id);
  tx.objectStore(METADATA_STORE).delete(id);
  await new Promise<void>((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error);
  });
}

/** The metadata records of one user. */
export async function listMedia(db: IDBDatabase, userId: string): Promise<MetadataRecord[]> {
  const index = db.transaction(METADATA_STORE, "readonly").objectStore(METADATA_STORE).index("userId");
  return (await idbRequest(index.getAll(userId))) as MetadataRecord[];
}

export const USER_ID_KEY = "videoEditorUserId";

/** The user id kept in local storage; "temp-" and a fresh UUID when local storage is unavailable. */
export function uploadsUserId(storage: Storage | null = safeLocalStorage()): string {
  try {
    if (!storage) throw new Error("no local storage");
    const kept = storage.getItem(USER_ID_KEY);
    if (kept) return kept;
    const id = crypto.randomUUID();
    storage.setItem(USER_ID_KEY, id);
    return id;
  } catch {
    return `temp-${crypto.randomUUID()}`;
  }
}

function safeLocalStorage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

function inside(path: string, folder: string): boolean {
  const base = folder.endsWith("/") ? folder : `${folder}/`;
  return path.startsWith(base);
}

/**
 * Whether a record is listed for the open bundle: without a bundle only unscoped records; with one,
 * records scoped to it, or unscoped records whose file lies inside the bundle folder.
 */
export function inScope(record: Pick<MediaRecord, "projectScope" | "filePath">, bundle: string | null): boolean {
  const scope = record.projectScope || null;
  if (!bundle) return scope === null;
  if (scope !== null) return scope === bundle;
  return typeof record.filePath === "string" && inside(record.filePath, bundle);
}
