// The automatic window crop of a new project: run on a window capture's screen clip, or on each
// window of a recording of several source areas, within 5000 ms; what finishes in time is applied.
import { isCamera } from "../composition/canvasLayout";
import type { EditorDocument, Json, Overlay } from "../document/savedState";
import type { CropResult } from "./analysis";
import { applyCrop, detectWindowCrop, type CropRequest } from "./detect";
import type { NormalisedArea } from "./media";

export const CREATION_LIMIT_MS = 5000;

/** A window capture: the payload's selection names a window (a non-null target_id). */
export function isWindowCapture(payload: Json): boolean {
  const selection = payload.selection;
  return !!selection && typeof selection === "object" && (selection as Json).target_id != null;
}

function sourceArea(o: Overlay): NormalisedArea | null {
  const a = (o.styles as Json | undefined)?._sourceArea as Json | undefined;
  if (!a || ![a.nx, a.ny, a.nw, a.nh].every((v) => typeof v === "number" && Number.isFinite(v))) return null;
  return { nx: a.nx as number, ny: a.ny as number, nw: a.nw as number, nh: a.nh as number };
}

/** The requests of one clip: the screen clip of the recording, its own source area if any. */
export function cropRequest(o: Overlay, doc: EditorDocument): CropRequest | null {
  if ((o.type !== "video" && o.type !== "image") || isCamera(o) || o.isImportedMedia === true || typeof o.src !== "string" || o.src === "") return null;
  const styles = (o.styles as Json | undefined) ?? {};
  const area = sourceArea(o);
  return {
    src: o.src, mediaType: o.type, config: doc.autoWindowCropConfig,
    width: Number(styles.importedSourceWidth) || Number(o.width) || 0, height: Number(styles.importedSourceHeight) || Number(o.height) || 0,
    minCorners: area ? 1 : 3, sourceArea: area,
  };
}

/** The clips of a new project that are analysed: with several windows each window, else a window capture's clip. */
export function creationTargets(doc: EditorDocument, payload: Json): { id: number; request: CropRequest }[] {
  if (!doc.autoWindowCropConfig.enabled) return [];
  const candidates = doc.overlays.flatMap((o) => {
    const request = cropRequest(o, doc);
    return request ? [{ id: o.id, request }] : [];
  });
  const windows = candidates.filter((c) => c.request.sourceArea);
  if (windows.length > 1) return windows;
  return isWindowCapture(payload) ? candidates.slice(0, 1) : [];
}

/** Results that arrive within the limit, by clip id. */
export async function detectAtCreation(
  targets: { id: number; request: CropRequest }[], detect: (r: CropRequest) => Promise<CropResult | null> = detectWindowCrop, limitMs = CREATION_LIMIT_MS,
): Promise<Map<number, CropResult>> {
  const found = new Map<number, CropResult>();
  if (targets.length === 0) return found;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<void>((resolve) => (timer = setTimeout(() => {
    console.warn(`[auto-crop] detection stopped after ${limitMs} ms`);
    resolve();
  }, limitMs)));
  const all = Promise.all(targets.map(async ({ id, request }) => {
    const result = await detect(request);
    if (result) found.set(id, result);
  }));
  await Promise.race([all, limit]);
  clearTimeout(timer);
  return new Map(found);
}

/** The document with the results applied to the clips that are still there. */
export function withCrops(doc: EditorDocument, results: Map<number, CropResult>): EditorDocument {
  if (results.size === 0) return doc;
  return { ...doc, overlays: doc.overlays.map((o) => (results.has(o.id) ? applyCrop(o, results.get(o.id)!) : o)) };
}

/** Runs the creation crop of a fresh document and hands the results to `apply` (not called when none). */
export async function cropNewProject(doc: EditorDocument, payload: Json, apply: (results: Map<number, CropResult>) => void): Promise<void> {
  const targets = creationTargets(doc, payload);
  if (targets.length === 0) return;
  const results = await detectAtCreation(targets);
  console.info(`[auto-crop] window crop at creation: ${results.size} of ${targets.length} clips cropped`);
  if (results.size > 0) apply(results);
}
