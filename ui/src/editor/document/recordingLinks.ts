// Links restored recording overlays to the pointer and key data of their bundle: each bundle's
// project info and data are read once; a failure leaves its overlays as they were.
import { bundleOfPath, urlToPath } from "./relocate";
import type { Json, Overlay } from "./savedState";

/** The page's command call, as the loader and the links take it. */
export type Invoke = (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;

const CAMERA_CONTENT = "__camera_overlay__";

/** A recording's screen video, or a zoom or sound that belongs to a recording. */
export function isRecordingOverlay(o: Overlay): boolean {
  if (o.type === "video") return o.content !== CAMERA_CONTENT && (o.isImportedMedia !== true || typeof o._importedFromBundlePath === "string");
  if (o.type === "zoom") return true;
  return o.type === "sound" && typeof o._linkGroup === "string" && o._linkGroup.startsWith("recording-");
}

/** The bundle of an overlay: the ".framewell" prefix of src or sourcePath, its import origin, else the open bundle. */
export function overlayBundle(o: Overlay, openBundle: string | null): string | null {
  for (const key of ["src", "sourcePath"] as const) {
    const path = typeof o[key] === "string" ? urlToPath(o[key] as string) : null;
    const bundle = path ? bundleOfPath(path) : null;
    if (bundle) return bundle;
  }
  if (typeof o._importedFromBundlePath === "string" && o._importedFromBundlePath) return o._importedFromBundlePath;
  return openBundle;
}

interface Link {
  _recordingId: string;
  _recordingCursorData: Json;
  _recordingSourceAreas: unknown;
  _recordingWidth: unknown;
  _recordingHeight: unknown;
}

async function linkFor(invoke: Invoke, bundle: string): Promise<Link> {
  const info = ((await invoke("load_framewell_project", { path: bundle })) ?? {}) as Json;
  const cursorPath = typeof info.cursorPath === "string" ? info.cursorPath : `${bundle}/recording/cursors.json`;
  const keyPath = typeof info.keyPath === "string" ? info.keyPath : `${bundle}/recording/keys.json`;
  const cursor = ((await invoke("load_cursor_data", { path: cursorPath })) ?? {}) as Json;
  const keys = ((await invoke("load_key_data", { path: keyPath })) ?? {}) as Json;
  return {
    _recordingId: typeof info.recordingId === "string" && info.recordingId ? info.recordingId : `legacy:${bundle}`,
    _recordingCursorData: {
      positions: Array.isArray(cursor.positions) ? cursor.positions : [],
      keyEvents: Array.isArray(keys.events) ? keys.events : [],
      width: cursor.width ?? info.width ?? null,
      height: cursor.height ?? info.height ?? null,
    },
    _recordingSourceAreas: info.sourceAreas ?? null,
    _recordingWidth: info.width ?? null,
    _recordingHeight: info.height ?? null,
  };
}

export async function linkRecordings(
  overlays: Overlay[],
  openBundle: string | null,
  invoke: Invoke,
  log: (line: string, detail?: unknown) => void = console.warn,
): Promise<Overlay[]> {
  const links = new Map<string, Promise<Link | null>>();
  const linkOf = (bundle: string) => {
    let link = links.get(bundle);
    if (!link) {
      link = linkFor(invoke, bundle).catch((error) => {
        log("[Timeline import] Cannot hydrate recording", { bundle, error: error instanceof Error ? error.message : error });
        return null;
      });
      links.set(bundle, link);
    }
    return link;
  };
  return Promise.all(
    overlays.map(async (o) => {
      if (!isRecordingOverlay(o) || o._recordingCursorData) return o;
      const bundle = overlayBundle(o, openBundle);
      const link = bundle ? await linkOf(bundle) : null;
      return link ? { ...o, ...link } : o;
    }),
  );
}
