// Media of items arriving from another editor or project: every local file they name is copied
// into this bundle, the items are rewritten to the copies and marked as this bundle's, and the
// copies are granted asset access.
import { referencedPaths } from "../document/grants";
import { urlToPath } from "../document/relocate";
import type { Json, Overlay } from "../document/savedState";

type Invoke = (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;

const ASSET_PREFIX = "asset://localhost/";
/** Fields that link an item to its recording; they keep naming the source. */
const LINK_KEYS = new Set(["_recordingId", "_importedFromBundlePath", "_projectBundlePath", "_mediaBundlePath", "_linkGroup"]);

const isBundleFolder = (path: string) => /\.(framewell|screenstudio)\/?$/.test(path);

/** The value with a mapped path replaced, in the same form (asset URL, file URL or plain path). */
function rewrite(value: string, map: Record<string, string>): string {
  const path = urlToPath(value);
  const copy = path === null ? undefined : map[path];
  if (copy === undefined) return value;
  if (value.startsWith(ASSET_PREFIX)) return ASSET_PREFIX + encodeURIComponent(copy);
  if (value.startsWith("file://")) return `file://${encodeURI(copy)}`;
  return copy;
}

function rewriteDeep(value: unknown, map: Record<string, string>): unknown {
  if (typeof value === "string") return rewrite(value, map);
  if (Array.isArray(value)) return value.map((v) => rewriteDeep(v, map));
  if (value && typeof value === "object") {
    const out: Json = {};
    for (const [k, v] of Object.entries(value as Json)) out[k] = LINK_KEYS.has(k) ? v : rewriteDeep(v, map);
    return out;
  }
  return value;
}

/** Copies the items' media into `bundle`; answers the items rewritten and marked. Rejects when the copy fails. */
export async function copyItemMedia(overlays: Overlay[], bundle: string, invoke: Invoke): Promise<Overlay[]> {
  const sourcePaths = referencedPaths(overlays).filter((p) => !isBundleFolder(p));
  const map = sourcePaths.length ? (((await invoke("copy_timeline_import_assets", { bundlePath: bundle, sourcePaths })) ?? {}) as Record<string, string>) : {};
  for (const copy of new Set(Object.values(map))) {
    try {
      await invoke("allow_asset_access_for_path", { path: copy });
    } catch (error) {
      console.warn(`[editor] asset grant failed: ${copy}: ${error instanceof Error ? error.message : String(error)}`);
    }
  }
  return overlays.map((o) => ({ ...(rewriteDeep(o, map) as Overlay), _mediaBundlePath: bundle }));
}
