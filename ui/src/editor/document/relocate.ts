// Rewrites media paths of a restored document from the bundle it was saved in to the one now open.
// "Under a bundle" is by whole path components: "/x/A.framewell/f" is under "/x/A.framewell",
// "/x/A.framewell2/f" is not. Asset URLs are decoded, rewritten and encoded again.

const ASSET_PREFIX = "asset://localhost/";

function trimSlash(path: string): string {
  return path.length > 1 ? path.replace(/\/+$/, "") : path;
}

/** The path of an asset or file URL, the text itself for a plain absolute path, else null. */
export function urlToPath(value: string): string | null {
  if (value.startsWith(ASSET_PREFIX)) {
    try {
      return decodeURIComponent(value.slice(ASSET_PREFIX.length));
    } catch {
      return null;
    }
  }
  if (value.startsWith("file://")) {
    try {
      return decodeURIComponent(new URL(value).pathname);
    } catch {
      return null;
    }
  }
  return value.startsWith("/") ? value : null;
}

export function isUnder(path: string, root: string): boolean {
  const base = trimSlash(root);
  if (!base.startsWith("/")) return false;
  return path === base || path.startsWith(base === "/" ? "/" : base + "/");
}

/** The path moved from under oldRoot to under newRoot, or null when it is not under oldRoot. */
export function movePath(path: string, oldRoot: string, newRoot: string): string | null {
  if (!isUnder(path, oldRoot)) return null;
  return trimSlash(newRoot) + path.slice(trimSlash(oldRoot).length);
}

/** Rewrites one stored value (plain path or asset URL), keeping its form; others are returned as is. */
export function relocateValue(value: unknown, oldRoot: string, newRoot: string): unknown {
  if (typeof value !== "string") return value;
  if (value.startsWith(ASSET_PREFIX)) {
    const path = urlToPath(value);
    const moved = path === null ? null : movePath(path, oldRoot, newRoot);
    return moved === null ? value : ASSET_PREFIX + encodeURIComponent(moved);
  }
  if (value.startsWith("/")) return movePath(value, oldRoot, newRoot) ?? value;
  return value;
}

/** The bundle a path lies in: the prefix ending in ".framewell" (a whole component), else null. */
export function bundleOfPath(path: string): string | null {
  const parts = path.split("/");
  for (let i = parts.length - 1; i > 0; i--) {
    if (parts[i].endsWith(".framewell") && parts[i] !== ".framewell") return parts.slice(0, i + 1).join("/");
  }
  return null;
}

type Json = Record<string, unknown>;

const URL_KEYS = ["src", "audioSrc", "content", "sourcePath", "originalSourcePath"] as const;
const CLEANUP_KEYS = ["enhancedPath", "enhancedSrc"] as const;

function rewriteOverlay(overlay: Json, oldRoot: string, newRoot: string): Json {
  const out: Json = { ...overlay };
  for (const key of URL_KEYS) if (key in out) out[key] = relocateValue(out[key], oldRoot, newRoot);
  const cleanup = out.voiceCleanup;
  if (cleanup && typeof cleanup === "object" && !Array.isArray(cleanup)) {
    const next: Json = { ...(cleanup as Json) };
    for (const key of CLEANUP_KEYS) if (key in next) next[key] = relocateValue(next[key], oldRoot, newRoot);
    out.voiceCleanup = next;
  }
  const styles = out.styles;
  if (styles && typeof styles === "object" && Array.isArray((styles as Json)._cameraVideos)) {
    out.styles = {
      ...(styles as Json),
      _cameraVideos: ((styles as Json)._cameraVideos as unknown[]).map((cam) =>
        cam && typeof cam === "object" ? { ...(cam as Json), url: relocateValue((cam as Json).url, oldRoot, newRoot) } : cam,
      ),
    };
  }
  return out;
}

function isImported(overlay: Json): boolean {
  return typeof overlay._mediaBundlePath === "string" ||
    (typeof overlay._linkGroup === "string" && overlay._linkGroup.startsWith("imported-"));
}

/**
 * Relocates every overlay saved under savedBundle to openBundle. Imported overlays are rebased
 * against their own bundle (`_mediaBundlePath`), given by `rebase` (old bundle -> bundle now).
 */
export function relocateOverlays(
  overlays: Json[],
  savedBundle: string | undefined | null,
  openBundle: string | undefined | null,
  rebase: (mediaBundle: string) => string | null = () => null,
): Json[] {
  return overlays.map((overlay) => {
    if (isImported(overlay)) {
      const own = typeof overlay._mediaBundlePath === "string" ? overlay._mediaBundlePath : null;
      const target = own ? rebase(own) : null;
      if (!own || !target || target === own) return overlay;
      return { ...rewriteOverlay(overlay, own, target), _mediaBundlePath: target };
    }
    if (!savedBundle || !openBundle || trimSlash(savedBundle) === trimSlash(openBundle)) return overlay;
    return rewriteOverlay(overlay, savedBundle, openBundle);
  });
}
