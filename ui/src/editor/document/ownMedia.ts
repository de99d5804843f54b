// Whether a restored document still shows the recording's own media, and adding the first
// timeline to one that does not.
import { presetCanvas, type AspectPreset } from "../composition/aspect";
import type { Size } from "../firstTimeline";
import { urlToPath } from "./relocate";
import type { EditorDocument, Overlay } from "./savedState";

/** The recording's (or still's) own media: its page URL and, for files, its path. */
export interface OwnMedia {
  url: string;
  path: string | null;
}

/** True when a video or image overlay's src or content is the own media (same URL or same file). */
export function holdsOwnMedia(overlays: Overlay[], own: OwnMedia): boolean {
  return overlays.some((overlay) => {
    if (overlay.type !== "video" && overlay.type !== "image") return false;
    return [overlay.src, overlay.content].some((value) => {
      if (typeof value !== "string" || value === "") return false;
      if (value === own.url) return true;
      return own.path !== null && urlToPath(value) === own.path;
    });
  });
}

/** The canvas a document's aspect setting gives; "original" and an unset custom size use the media's. */
export function documentCanvas(doc: EditorDocument, media: Size): Size {
  if (doc.aspectRatio === "original") return { width: media.width, height: media.height };
  if (doc.aspectRatio === "custom") {
    const custom = doc.customDimensions;
    return custom && custom.width > 0 && custom.height > 0 ? { ...custom } : { width: media.width, height: media.height };
  }
  return presetCanvas(doc.aspectRatio as AspectPreset);
}

/**
 * The restored document with the first timeline's overlays added: their ids follow the highest id
 * in use and their rows follow the last row in use, so nothing restored moves or changes.
 */
export function withFirstTimeline(doc: EditorDocument, built: Overlay[]): EditorDocument {
  const idBase = doc.overlays.length ? Math.max(...doc.overlays.map((o) => o.id)) + 1 : 0;
  const rowBase = doc.overlays.length ? Math.max(0, ...doc.overlays.map((o) => o.row + 1)) : 0;
  const added = built.map((o) => ({ ...o, id: o.id + idBase, row: o.row + rowBase }));
  const overlays = [...doc.overlays, ...added];
  return { ...doc, overlays, durationInFrames: Math.max(1, ...overlays.map((o) => o.from + o.durationInFrames)) };
}
