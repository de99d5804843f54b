// Where a media clip stands in its source: the source frame at a composition frame, the source
// segment in effect, the source's size and last frame, and the local file a clip plays.
import type { Overlay } from "../document/savedState";
import { frozenSourceFrame } from "../composition/mediaClipStyle";
import { urlToPath } from "../document/relocate";
import { mapClipFrame, readSpeed, usableSegments } from "../timeline/segmentMapping";

const num = (value: unknown): number | null => (typeof value === "number" && Number.isFinite(value) ? value : null);

const stylesOf = (overlay: Overlay): Record<string, unknown> =>
  (overlay.styles && typeof overlay.styles === "object" ? overlay.styles : {}) as Record<string, unknown>;

/** The clip's segments as the drawing reads them: a frozen clip holds one frame. */
function effectiveSegments(overlay: Overlay, fps: number): unknown {
  const frozen = frozenSourceFrame(overlay.freezeAtTime, fps);
  return frozen !== null ? [{ startFrame: frozen, endFrame: frozen + 1, speed: 1 }] : overlay.segments;
}

/** The source frame a clip shows at composition frame `frame` (clamped into the clip); 0 for images. */
export function clipSourceFrame(overlay: Overlay, frame: number, fps: number): number {
  if (overlay.type !== "video") return 0;
  const offset = Math.max(0, Math.min(Math.max(0, overlay.durationInFrames - 1), Math.floor(frame - overlay.from)));
  const trimBefore = Math.round((num(overlay.videoStartTime) ?? 0) * fps);
  const mapped = mapClipFrame({ frame: offset, fps, rate: readSpeed(overlay.speed), trimBefore, segments: effectiveSegments(overlay, fps) });
  return Math.max(0, mapped.sourceFrame);
}

/**
 * The last source frame of the segment that holds `sourceFrame` (segments end before their
 * `endFrame`); a clip without segments is one segment from round(videoStartTime x fps) lasting
 * round(durationInFrames x speed) frames. Null for images.
 */
export function sourceSegmentEnd(overlay: Overlay, sourceFrame: number, fps: number): number | null {
  if (overlay.type !== "video") return null;
  const segments = usableSegments(effectiveSegments(overlay, fps));
  let end: number;
  if (segments.length > 0) {
    const holding = segments.find((s) => sourceFrame >= s.startFrame && sourceFrame < s.endFrame) ?? segments[segments.length - 1];
    end = holding.endFrame - 1;
  } else {
    const start = Math.round((num(overlay.videoStartTime) ?? 0) * fps);
    end = start + Math.round(overlay.durationInFrames * readSpeed(overlay.speed)) - 1;
  }
  const last = lastSourceFrame(overlay, fps);
  return last === null ? end : Math.min(end, last);
}

/** The file's last frame from `mediaSrcDuration` (seconds); 0 for images, null when unknown. */
export function lastSourceFrame(overlay: Overlay, fps: number): number | null {
  if (overlay.type !== "video") return 0;
  const seconds = num(overlay.mediaSrcDuration);
  return seconds !== null && seconds > 0 ? Math.max(0, Math.ceil(seconds * fps) - 1) : null;
}

/** The source picture's size in pixels as the clip records it; null when unknown. */
export function recordedSourceSize(overlay: Overlay): { width: number; height: number } | null {
  const styles = stylesOf(overlay);
  const width = num(styles.importedSourceWidth);
  const height = num(styles.importedSourceHeight);
  return width !== null && height !== null && width > 0 && height > 0 ? { width, height } : null;
}

/** The local file a clip plays (asset address, file address or absolute path); null otherwise. */
export function localMediaPath(overlay: Overlay): string | null {
  for (const value of [overlay.src, overlay.content]) {
    if (typeof value !== "string" || value.trim() === "") continue;
    const path = urlToPath(value.trim());
    if (path && path.startsWith("/")) return path;
  }
  return null;
}

/** What a tracked result depends on besides the mask: the clip's file and its timing. */
export function sourceSignature(overlay: Overlay): string {
  return JSON.stringify([overlay.type, overlay.src, overlay.segments ?? null, overlay.speed ?? null, overlay.videoStartTime ?? null, overlay.freezeAtTime ?? null]);
}
