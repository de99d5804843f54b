// A restored sound whose voice clean-up points at a cleaned file that no longer exists plays its
// original file again, or marks the clean-up as failed when the original is gone too.
import { urlToPath } from "./relocate";
import type { Overlay, Json } from "./savedState";

export const RESTORED_NOTE = "Cleaned microphone file was missing, so Framewell restored the original mic audio.";
export const MISSING_NOTE = "Cleaned microphone file is missing.";

const CLEANED_NAME = /-cleaned(-[^/]*)?\.wav$/;

function pathOf(value: unknown): string | null {
  return typeof value === "string" ? urlToPath(value) : null;
}

/** Checks every sound's clean-up output; exists answers whether a path exists. */
export async function checkCleanedAudio(overlays: Overlay[], exists: (path: string) => Promise<boolean>, toUrl: (path: string) => string): Promise<Overlay[]> {
  const out: Overlay[] = [];
  for (const overlay of overlays) {
    const cleanup = overlay.voiceCleanup as Json | undefined;
    const cleaned = pathOf(overlay.sourcePath) ?? pathOf(overlay.src);
    if (overlay.type !== "sound" || !cleanup || typeof cleanup !== "object" || !cleaned || !CLEANED_NAME.test(cleaned) || (await exists(cleaned))) {
      out.push(overlay);
      continue;
    }
    const original = pathOf(overlay.originalSourcePath);
    if (original && (await exists(original))) {
      out.push({
        ...overlay, src: toUrl(original), sourcePath: original,
        voiceCleanup: { ...cleanup, enabled: false, status: "idle", error: RESTORED_NOTE },
      });
    } else {
      out.push({ ...overlay, voiceCleanup: { ...cleanup, status: "error", error: MISSING_NOTE } });
    }
  }
  return out;
}
