// Opening a project's saved state: the chosen or newest bundle save, relocated to the bundle now
// open, its media granted, and applied over a new document.
import { assetUrl } from "../../api";
import { checkCleanedAudio } from "../audio/cleanedAudio";
import { grantReferencedPaths } from "./grants";
import { sceneImagePaths } from "../scenePanel/sceneImages";
import { MIGRATED_LABEL } from "./legacyAutosave";
import { linkRecordings, type Invoke } from "./recordingLinks";
import { relocateOverlays } from "./relocate";
import { applyRecord, type EditorDocument, type Json } from "./savedState";
import { ProjectRefused, recordRefusal } from "../../app/documentBounds";

export type { Invoke };

/** The `data` of the bundle save asked for (0 = newest), or null when there is none. */
export async function loadSaveData(invoke: Invoke, bundle: string, timestamp = 0): Promise<Json | null> {
  const save = (await invoke("load_project_save", { path: bundle, timestamp })) as Json | null;
  if (!save || typeof save !== "object") return null;
  let data = save.data;
  if (typeof data === "string") data = JSON.parse(data);
  return data && typeof data === "object" && !Array.isArray(data) ? (data as Json) : null;
}

export interface RestoreOptions {
  invoke: Invoke;
  bundle: string;
  libraryRoots?: string[];
  resuming?: boolean;
  /** Page URL of a local file; the shell's asset URL by default. */
  toUrl?: (path: string) => string;
  log?: (line: string, detail?: unknown) => void;
}

/** Applies a stored record: relocation, grants, then the checked settings. Throws `ProjectRefused` for a record beyond what an editor can show. */
export async function restoreRecord(base: EditorDocument, record: Json, options: RestoreOptions): Promise<EditorDocument> {
  const refusal = recordRefusal(record);
  if (refusal) throw new ProjectRefused(refusal);
  const log = options.log ?? console.warn;
  const doc = applyRecord(base, record, { resuming: options.resuming, log });
  const saved = typeof record._projectBundlePath === "string" ? record._projectBundlePath : null;
  doc.overlays = relocateOverlays(doc.overlays, saved, options.bundle) as EditorDocument["overlays"];
  doc._projectBundlePath = options.bundle;
  const exists = async (path: string) => (await options.invoke("local_path_exists", { path }).catch(() => true)) === true;
  await grantReferencedPaths(doc.overlays, {
    roots: [options.bundle, ...(options.libraryRoots ?? [])],
    exists,
    grant: async (path) => void (await options.invoke("allow_asset_access_for_path", { path })),
    log,
  }, sceneImagePaths(doc.mockup3d));
  doc.overlays = await checkCleanedAudio(doc.overlays, exists, options.toUrl ?? assetUrl);
  doc.overlays = await linkRecordings(doc.overlays, options.bundle, options.invoke, log);
  return doc;
}

/**
 * The record to open: the asked-for or newest bundle save; without one (and no explicit save asked
 * for) the legacy browser autosave, which is then written into the bundle. Without a bundle only
 * the legacy autosave is read.
 */
export async function loadInitialRecord(
  invoke: Invoke,
  bundle: string | null,
  timestamp: number,
  readLegacy: () => Promise<Json | null>,
  log: (line: string, detail?: unknown) => void = console.warn,
): Promise<Json | null> {
  if (!bundle) return readLegacy();
  const saved = await loadSaveData(invoke, bundle, timestamp);
  if (saved || timestamp > 0) return saved;
  let legacy: Json | null = null;
  try {
    legacy = await readLegacy();
  } catch (error) {
    log("[editor] legacy autosave not read:", error);
  }
  if (!legacy) return null;
  // A record no editor can show is not written into the bundle; the editor refuses it.
  if (recordRefusal(legacy)) return legacy;
  try {
    await invoke("save_project_state", { path: bundle, data: JSON.stringify(legacy), manual: false, label: MIGRATED_LABEL });
  } catch (error) {
    log("[editor] legacy autosave not migrated:", error);
  }
  return legacy;
}
