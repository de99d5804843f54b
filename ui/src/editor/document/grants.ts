// Asset access for the media a restored document names. Paths under the open bundle or a library
// root are granted; any other path only when it names an existing video, audio or image file, so
// that a save from elsewhere cannot widen the asset scope to any folder it names.
import { fileExtension, IMAGE_EXTENSIONS, VIDEO_EXTENSIONS } from "../../app/fileKinds";
import { isUnder, urlToPath } from "./relocate";
import type { Json } from "./savedState";

export const AUDIO_EXTENSIONS = ["wav", "mp3", "m4a", "aac", "flac", "ogg", "opus", "aif", "aiff", "caf"];

const MEDIA_KEYS = ["src", "audioSrc", "content", "sourcePath", "originalSourcePath"] as const;

/** Every absolute local path an overlay list refers to, once each, in first-seen order. */
export function referencedPaths(overlays: Json[]): string[] {
  const seen = new Set<string>();
  const add = (value: unknown) => {
    if (typeof value !== "string") return;
    const path = urlToPath(value);
    if (path && path.startsWith("/")) seen.add(path);
  };
  for (const overlay of overlays) {
    for (const key of MEDIA_KEYS) add(overlay[key]);
    const cleanup = overlay.voiceCleanup as Json | undefined;
    if (cleanup && typeof cleanup === "object") {
      add(cleanup.enhancedPath);
      add(cleanup.enhancedSrc);
    }
    const styles = overlay.styles as Json | undefined;
    if (styles && Array.isArray(styles._cameraVideos)) for (const cam of styles._cameraVideos) add((cam as Json)?.url);
    const model = overlay.model as Json | undefined;
    if (overlay.type === "model-3d") add(overlay.modelSrc ?? model?.src);
  }
  return [...seen];
}

export function isMediaFileName(path: string): boolean {
  const ext = fileExtension(path);
  return VIDEO_EXTENSIONS.includes(ext) || AUDIO_EXTENSIONS.includes(ext) || IMAGE_EXTENSIONS.includes(ext);
}

export interface GrantDeps {
  /** Roots whose whole content may be granted: the open bundle and the library roots. */
  roots: string[];
  /** Whether the path names an existing file (`local_path_exists`). */
  exists: (path: string) => Promise<boolean>;
  /** Grants one path (`allow_asset_access_for_path`). */
  grant: (path: string) => Promise<void>;
  log?: (line: string) => void;
}

/** Grants what the rule allows (for the overlays' paths and `more`); answers the paths skipped (their clips show as missing). */
export async function grantReferencedPaths(overlays: Json[], deps: GrantDeps, more: readonly string[] = []): Promise<string[]> {
  const log = deps.log ?? console.warn;
  const skipped: string[] = [];
  for (const path of new Set([...referencedPaths(overlays), ...more])) {
    if (path.split("/").includes("..")) {
      log(`[editor] asset grant skipped: ${path}`);
      skipped.push(path);
      continue;
    }
    const inside = deps.roots.some((root) => root && isUnder(path, root));
    let allowed = inside;
    if (!inside && isMediaFileName(path)) {
      allowed = await deps.exists(path).catch(() => false);
    }
    if (!allowed) {
      log(`[editor] asset grant skipped: ${path}`);
      skipped.push(path);
      continue;
    }
    try {
      await deps.grant(path);
    } catch (error) {
      log(`[editor] asset grant failed: ${path}: ${error instanceof Error ? error.message : String(error)}`);
    }
  }
  return skipped;
}
