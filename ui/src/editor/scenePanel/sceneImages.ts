// The user's own background pictures a stored mock-up state names (the global scene settings and
// each segment's), so that a reopened project grants them to the asset protocol again.
import type { Json } from "../document/savedState";

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

function customImage(scene: unknown): string | null {
  const background = isRecord(scene) ? scene.background : null;
  const path = isRecord(background) ? background.customImagePath : null;
  return typeof path === "string" && path.startsWith("/") ? path : null;
}

/** Absolute custom background image paths of a stored `mockup3d`, once each. */
export function sceneImagePaths(mockup3d: Json | undefined): string[] {
  if (!isRecord(mockup3d)) return [];
  const scenes = [mockup3d.sceneSettings, ...(Array.isArray(mockup3d.viewSegments) ? mockup3d.viewSegments : [])
    .map((s) => (isRecord(s) && isRecord(s.visualSettings) ? s.visualSettings.sceneSettings : null))];
  return [...new Set(scenes.map(customImage).filter((p): p is string => p !== null))];
}
