// The automatic window crop of one clip: load its picture, analyse it, and write the result into
// the clip's styles. Failures leave the clip as it was and are only logged.
import type { AutoWindowCropConfig, Json, Overlay } from "../document/savedState";
import { analyseFrame, cropFromAnalysis, type CropResult, type FrameAnalysis } from "./analysis";
import { loadCropFrame, type LoadedFrame, type NormalisedArea } from "./media";

export interface CropRequest {
  src: string;
  mediaType: "video" | "image";
  config: AutoWindowCropConfig;
  /** Source size expected when the media does not say. */
  width: number;
  height: number;
  /** Corner fits needed for a radius: 3, or 1 for one source area. */
  minCorners?: number;
  sourceArea?: NormalisedArea | null;
}

export interface Detection {
  result: CropResult | null;
  analysis: FrameAnalysis;
  loaded: LoadedFrame;
}

export type FrameLoader = typeof loadCropFrame;

/** Runs the analysis on a request; null on failure (logged). */
export async function detectWithDetails(request: CropRequest, load: FrameLoader = loadCropFrame): Promise<Detection | null> {
  try {
    const loaded = await load(request.src, request.mediaType, request.sourceArea ?? null);
    const analysis = analyseFrame(loaded.frame, request.config, { scale: loaded.scale, minCorners: request.minCorners ?? 3 });
    const source = { width: loaded.sourceWidth || request.width, height: loaded.sourceHeight || request.height };
    return { result: cropFromAnalysis(analysis, loaded.scale, source), analysis, loaded };
  } catch (error) {
    console.warn("[auto-crop]", error instanceof Error ? error.message : String(error));
    return null;
  }
}

export async function detectWindowCrop(request: CropRequest, load?: FrameLoader): Promise<CropResult | null> {
  return (await detectWithDetails(request, load))?.result ?? null;
}

/** The clip with a crop result applied: crop fields, source size and, for a radius, its display radius. */
export function applyCrop(overlay: Overlay, result: CropResult): Overlay {
  const styles: Json = { ...((overlay.styles as Json) ?? {}) };
  Object.assign(styles, {
    cropEnabled: true, cropX: result.cropX, cropY: result.cropY, cropWidth: result.cropWidth, cropHeight: result.cropHeight, clipPath: result.clipPath,
  });
  if (!styles._sourceArea) {
    styles.importedSourceWidth = result.sourceWidth;
    styles.importedSourceHeight = result.sourceHeight;
  }
  if (result.detectedBorderRadius !== null) {
    const width = Number(overlay.width) || result.sourceWidth;
    const height = Number(overlay.height) || result.sourceHeight;
    const factor = Math.min(width / result.sourceWidth, height / result.sourceHeight);
    styles.borderRadius = `${Math.round(result.detectedBorderRadius * factor * 100) / 100}px`;
    styles._autoDetectedBorderRadius = true;
    styles._detectedSourceBorderRadius = result.detectedBorderRadius;
  }
  return { ...overlay, styles };
}

/** Removes what a crop wrote (for "Re-run Detection" before a new result). */
export function clearCrop(overlay: Overlay, mediaBorderRadius: number): Overlay {
  const styles: Json = { ...((overlay.styles as Json) ?? {}) };
  for (const key of ["cropEnabled", "cropX", "cropY", "cropWidth", "cropHeight", "clipPath", "_detectedSourceBorderRadius"]) delete styles[key];
  if (styles._autoDetectedBorderRadius) styles.borderRadius = `${mediaBorderRadius}px`;
  delete styles._autoDetectedBorderRadius;
  return { ...overlay, styles };
}
