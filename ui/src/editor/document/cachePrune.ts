// Trims the bundle's render cache a while after the project opened.
import type { Invoke } from "./loader";

export const CACHE_PRUNE_DELAY_MS = 5000;
export const CACHE_MAX_AGE_SECONDS = 2592000;
export const CACHE_MAX_TOTAL_BYTES = 10 * 1024 * 1024 * 1024;

/** Runs `cache_prune` for bundle after the delay; answers a function that cancels it. */
export function schedulePrune(invoke: Invoke, bundle: string, log: (line: string, detail?: unknown) => void = console.info): () => void {
  const timer = setTimeout(() => {
    invoke("cache_prune", { bundle, maxAgeSeconds: CACHE_MAX_AGE_SECONDS, maxTotalBytes: CACHE_MAX_TOTAL_BYTES }).catch((error) =>
      log("[editor] cache prune skipped:", error instanceof Error ? error.message : error),
    );
  }, CACHE_PRUNE_DELAY_MS);
  return () => clearTimeout(timer);
}
