// Files dropped on the editor window from the desktop: the shell's "framewell://drag-drop" paths
// read through the asset scheme and stored like uploads.
import { assetUrl, invoke } from "../../api";
import { baseName, mimeForName } from "./uploadNaming";
import type { MediaRecord } from "./uploadsDb";

export const DRAG_DROP_EVENT = "framewell://drag-drop";
export const ADDING_MEDIA = "Adding media...";
export const NO_SUPPORTED_MEDIA = "No supported media files found.";
export const DROP_ERRORS = { importFailed: "Could not import dropped media.", readFailed: "Could not read dropped media." } as const;
/** Milliseconds an error line stays. */
export const DROP_ERROR_MS = 4200;

export interface DropPayload {
  paths: string[];
  position?: { x: number; y: number };
  /** Base names of dropped paths that are not regular files. */
  rejected?: string[];
}

export function readDropPayload(payload: unknown): DropPayload {
  const p = (payload ?? {}) as Partial<DropPayload>;
  const strings = (v: unknown) => (Array.isArray(v) ? v.filter((s): s is string => typeof s === "string") : []);
  return { paths: strings(p.paths), rejected: strings(p.rejected), position: p.position };
}

/** The error line for a drop, or null: folders and special files first, then unrecognised types. */
export function dropRejection(drop: DropPayload): string | null {
  if (drop.rejected && drop.rejected.length > 0) return `Unsupported media file: ${drop.rejected[0]}`;
  if (!drop.paths.some((p) => mimeForName(p) !== null)) return NO_SUPPORTED_MEDIA;
  return null;
}

/** A dropped regular file as a page File, its type from its extension. */
export async function readDroppedFile(path: string): Promise<File> {
  const mime = mimeForName(path);
  if (!mime) throw new Error(`Unsupported media file: ${baseName(path)}`);
  await invoke("allow_asset_access_for_path", { path });
  let blob: Blob;
  try {
    const answer = await fetch(assetUrl(path));
    if (!answer.ok) throw new Error(`HTTP ${answer.status}`);
    blob = await answer.blob();
  } catch (error) {
    throw new Error(DROP_ERRORS.readFailed, { cause: error });
  }
  return new File([blob], baseName(path), { type: mime, lastModified: Date.now() });
}

/** Stores every supported dropped file; unsupported ones are skipped. */
export async function importDroppedFiles(drop: DropPayload, add: (file: File) => Promise<MediaRecord>): Promise<MediaRecord[]> {
  const records: MediaRecord[] = [];
  for (const path of drop.paths.filter((p) => mimeForName(p) !== null)) {
    const file = await readDroppedFile(path);
    try {
      records.push(await add(file));
    } catch (error) {
      throw new Error(error instanceof Error && error.message.startsWith("Unsupported") ? error.message : DROP_ERRORS.importFailed, { cause: error });
    }
  }
  return records;
}
