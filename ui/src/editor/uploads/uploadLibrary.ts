// The page's uploads: one database connection, the user id, and storing, listing and deleting
// records with their files.
import { assetUrl, invoke } from "../../api";
import { loadSaveData } from "../document/loader";
import { importUpload, type ImportMode } from "./uploadImport";
import { baseName, mediaTypeOf, mimeForName } from "./uploadNaming";
import { deleteMedia, inScope, listMedia, openUploadsDb, putMedia, uploadsUserId, type MediaRecord, type MetadataRecord, type RescueSources, type UploadFile } from "./uploadsDb";

let opened: Promise<IDBDatabase> | null = null;

/**
 * The files of the bundle's "uploads" folder that its newest save still uses: the page has no
 * folder listing, so a rebuilt database learns of the uploads the project places.
 */
export async function savedUploadFiles(bundle: string): Promise<UploadFile[]> {
  const data = await loadSaveData(invoke, bundle);
  const folder = `${bundle.replace(/\/+$/, "")}/uploads/`;
  const paths = new Set<string>();
  for (const o of Array.isArray(data?.overlays) ? data.overlays : []) {
    const path = (o as { sourcePath?: unknown } | null)?.sourcePath;
    if (typeof path === "string" && path.startsWith(folder) && !path.slice(folder.length).includes("/")) paths.add(path);
  }
  return [...paths].map((path) => ({ path, size: 0, lastModified: 0 }));
}

/** A fresh record for an upload file found again. */
export function rescuedRecord(file: UploadFile, bundle: string, userId: string, now = Date.now()): MediaRecord | null {
  const type = mediaTypeOf(mimeForName(file.path) ?? "");
  if (!type) return null;
  return {
    id: crypto.randomUUID(), userId, name: baseName(file.path), type, serverPath: assetUrl(file.path), filePath: file.path, size: file.size,
    lastModified: file.lastModified, thumbnail: "", duration: 0, createdAt: now, projectScope: bundle,
  };
}

function rescueSources(bundle: string | null): RescueSources {
  if (!bundle) return {};
  const userId = uploadsUserId();
  return { listUploadFiles: () => savedUploadFiles(bundle), recordForFile: (file) => rescuedRecord(file, bundle, userId) };
}

/** The uploads database, opened once per page; a rebuild after a version error looks in `bundle`. */
export function uploadsDb(bundle: string | null = null): Promise<IDBDatabase> {
  opened ??= openUploadsDb(indexedDB, rescueSources(bundle)).catch((error) => {
    opened = null;
    throw error;
  });
  return opened;
}

/** The records of this user listed for `bundle`, newest first. */
export async function listUploads(bundle: string | null): Promise<MetadataRecord[]> {
  const all = await listMedia(await uploadsDb(bundle), uploadsUserId());
  return all.filter((r) => inScope(r, bundle)).sort((a, b) => b.createdAt - a.createdAt);
}

/** Stores the file and its record. */
export async function addUpload(file: File, mode: ImportMode, bundle: string | null): Promise<MediaRecord> {
  const record = await importUpload(file, mode, { bundle, userId: uploadsUserId() });
  await putMedia(await uploadsDb(bundle), record);
  return record;
}

/** Removes the file and its record. */
export async function removeUpload(record: Pick<MediaRecord, "id" | "filePath" | "projectScope">): Promise<void> {
  await invoke("delete_upload_media_from_disk", { filePath: record.filePath, ...(record.projectScope ? { bundlePath: record.projectScope } : {}) });
  await deleteMedia(await uploadsDb(), record.id);
}
