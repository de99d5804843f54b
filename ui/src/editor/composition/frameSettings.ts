// The frame settings in force at a composition frame: those of the lowest-row screen video that
// covers it (cameras and screen replacements excluded), merged key by key over the project values.
import { stylesOf } from "./compositionLayers";
import { isCamera } from "./canvasLayout";
import type { Json, Overlay } from "../document/savedState";

export interface FrameSettings {
  backgroundImage: string;
  backgroundColor: string;
  /** Canvas pixels. */
  canvasPadding: number;
  /** Pixels. */
  mediaBorderRadius: number;
  mediaShadow: string;
  [key: string]: unknown;
}


/** The clip whose background settings hold at the frame, or null. */
export function frameClipAt(overlays: readonly Overlay[], frame: number): Overlay | null {
  let best: Overlay | null = null;
  for (const o of overlays) {
    if (o.type !== "video" || isCamera(o) || stylesOf(o)._screenReplacement === true || o._screenReplacement === true) continue;
    if (frame < o.from || frame >= o.from + o.durationInFrames) continue;
    if (!best || o.row < best.row) best = o;
  }
  return best;
}

/** A clip's own settings; values of the wrong type are left out so the project value holds. */
export function ownSettings(o: Overlay | null): Partial<FrameSettings> {
  const raw = o && o.backgroundSettings && typeof o.backgroundSettings === "object" ? (o.backgroundSettings as Json) : null;
  if (!raw) return {};
  const out: Json = {};
  for (const [key, value] of Object.entries(raw)) {
    if (value === undefined || value === null) continue;
    if ((key === "canvasPadding" || key === "mediaBorderRadius") && !(typeof value === "number" && Number.isFinite(value))) continue;
    if ((key === "backgroundImage" || key === "backgroundColor" || key === "mediaShadow") && typeof value !== "string") continue;
    out[key] = value;
  }
  return out as Partial<FrameSettings>;
}

export function frameSettingsAt(overlays: readonly Overlay[], frame: number, project: FrameSettings): FrameSettings {
  return { ...project, ...ownSettings(frameClipAt(overlays, frame)) };
}
