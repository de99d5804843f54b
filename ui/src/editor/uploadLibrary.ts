// The page's uploads: one database connection, the user id, and storing, listing and deleting
// records with their files.
import { invoke } from "../api";
import { importUpload, type ImportMode } from "./uploadImport";
import { deleteMedia, inScope, listMedia, openUploadsDb, putMedia, uploadsUserId, type MediaRecord, type MetadataRecord } from "./uploadsDb";

let opened: Promise<IDBDatabase> | null = null;

/** The uploads database, opened once per page. */
export function uploadsDb(): Promise<IDBDatabase> {
  opened ??= openUploadsDb(indexedDB).catch((error) => {
    opened = null;
    throw error;
  });
  return opened;
}

/** The records of this user listed for `bundle`, newest first. */
export async function listUploads(bundle: string | null): Promise<MetadataRecord[]> {
  const all = await listMedia(await uploadsDb(), uploadsUserId());
  return all.filter((r) => inScope(r, bundle)).sort((a, b) => b.createdAt - a.createdAt);
}

/** Stores the file and its record. */
export async function addUpload(file: File, mode: ImportMode, bundle: string | null): Promise<MediaRecord> {
  const record = await importUpload(file, mode, { bundle, userId: uploadsUserId() });
  await putMedia(await uploadsDb(), record);
  return record;
}

/** Removes the file and its record. */
export async function removeUpload(record: Pick<MediaRecord, "id" | "filePath" | "projectScope">): Promise<void> {
  await invoke("delete_upload_media_from_disk", { filePath: record.filePath, ...(record.projectScope ? { bundlePath: record.projectScope } : {}) });
  await deleteMedia(await uploadsDb(), record.id);
}
