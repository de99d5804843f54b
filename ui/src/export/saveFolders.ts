// Where the export save dialogs open: the folder last chosen for that kind of file (in any editor:
// the core keeps it and hands it over with the editor payload), else the user's videos folder
// (videos) or pictures folder (images).
import type { SaveDialogSpec } from "./exportSettings";

export type SaveKind = "video" | "image";

export const SAVE_FOLDER_KEYS: Record<SaveKind, string> = {
  video: "framewell:export-folder-video",
  image: "framewell:export-folder-image",
};

/** The page API's directory numbers of the user's videos and pictures folders. */
export const USER_FOLDER_DIRECTORY: Record<SaveKind, number> = { video: 10, image: 8 };

type Storage = Pick<globalThis.Storage, "getItem" | "setItem">;

const folderOf = (path: string): string | null => {
  const cut = path.lastIndexOf("/");
  return cut > 0 ? path.slice(0, cut) : cut === 0 ? "/" : null;
};

export function rememberedFolder(storage: Storage | null, kind: SaveKind): string | null {
  try {
    const value = JSON.parse(storage?.getItem(SAVE_FOLDER_KEYS[kind]) ?? "null");
    return typeof value === "string" && value.startsWith("/") ? value : null;
  } catch {
    return null;
  }
}

/** Remembers the folder of a chosen destination for the next dialog of its kind. */
export function rememberFolder(storage: Storage | null, kind: SaveKind, chosen: string): void {
  const folder = chosen.startsWith("/") ? folderOf(chosen) : null;
  if (!folder) return;
  try {
    storage?.setItem(SAVE_FOLDER_KEYS[kind], JSON.stringify(folder));
  } catch {
    // Storage may be full or unavailable; the standard folder serves next time.
  }
}

/**
 * Takes the folders the core remembers across editors (the payload's appSettings.exportFolders,
 * updated at every choice) as this page's own.
 */
export function takeRememberedFolders(storage: Storage | null, payload: unknown): void {
  const folders = (payload as { appSettings?: { exportFolders?: unknown } } | null)?.appSettings?.exportFolders;
  if (typeof folders !== "object" || folders === null) return;
  for (const kind of ["video", "image"] as const) {
    const folder = (folders as Record<string, unknown>)[kind];
    if (typeof folder !== "string" || !folder.startsWith("/")) continue;
    try {
      storage?.setItem(SAVE_FOLDER_KEYS[kind], JSON.stringify(folder));
    } catch {
      // As above.
    }
  }
}

export interface SaveFolderEnv {
  storage: Storage | null;
  /** The user's folder of a directory number; may fail. */
  userFolder(directory: number): Promise<string>;
  show(spec: SaveDialogSpec): Promise<string | null>;
}

/**
 * Shows the save dialog of `kind` in its folder (the proposed name kept) and remembers the folder
 * chosen. Without any folder known the dialog gets the bare name.
 */
export async function saveInFolder(env: SaveFolderEnv, kind: SaveKind, spec: SaveDialogSpec): Promise<string | null> {
  let folder = rememberedFolder(env.storage, kind);
  if (!folder) folder = await env.userFolder(USER_FOLDER_DIRECTORY[kind]).catch((error) => {
    console.warn("[export] no standard folder for the save dialog:", error);
    return null;
  });
  const name = spec.defaultPath.split("/").pop() ?? spec.defaultPath;
  const defaultPath = folder ? `${folder.replace(/\/+$/, "")}/${name}` : spec.defaultPath;
  const chosen = await env.show({ ...spec, defaultPath });
  if (chosen) rememberFolder(env.storage, kind, chosen);
  return chosen;
}
