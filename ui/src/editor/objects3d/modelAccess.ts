// The address a model source is loaded from: bundle paths as they are, local files through the
// asset protocol once the source rule has opened their folder. Each local file is opened once
// per page; a refusal is not remembered, so a later attempt asks again.
import { assetUrl, invoke } from "../../api";
import { openLocalModel, sourceKind, type OpenDeps } from "./sourceRule";

const opened = new Map<string, Promise<void>>();

export const coreOpenDeps: OpenDeps = {
  exists: async (path) => (await invoke<boolean>("local_path_exists", { path })) === true,
  grant: async (path) => void (await invoke("allow_asset_access_for_path", { path })),
};

/** Opens a local source to the page (no-op for built-ins and bundle paths); rejects with the reason. */
export function openModelSource(source: string, deps: OpenDeps = coreOpenDeps): Promise<void> {
  if (sourceKind(source) !== "local") return Promise.resolve();
  let pending = opened.get(source);
  if (!pending) {
    pending = openLocalModel(source, deps);
    opened.set(source, pending);
    pending.catch(() => opened.delete(source));
  }
  return pending;
}

/** The URL to fetch a model file from; rejects when the source may not be opened. */
export async function modelUrl(source: string): Promise<string> {
  const kind = sourceKind(source);
  if (kind === "bundled") return source;
  if (kind !== "local") throw new Error(`not a model file: ${source}`);
  await openModelSource(source);
  return assetUrl(source);
}
