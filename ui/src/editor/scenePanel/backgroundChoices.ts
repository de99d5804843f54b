// The choices the scene panel's Background section offers beyond the scene defaults' lists: the
// background kinds with their tab labels, the bokeh presets' labels, each environment's
// thumbnail, and the picture kinds of "Choose background image".
import { environmentFiles } from "../../catalogue/scene";
import { ENVIRONMENTS, type BackgroundType, type EnvironmentPreset } from "../mockup/sceneDefaults";

export const BACKGROUND_TABS: readonly { type: BackgroundType; label: string }[] = [
  { type: "studio", label: "Studio" },
  { type: "bokeh", label: "Bokeh" },
  { type: "environment", label: "Photo" },
  { type: "custom", label: "Image" },
];

export const BOKEH_LABELS: Readonly<Record<string, string>> = { office: "Office", window: "Window", nature: "Nature", lake: "Lake", neon: "Neon" };

export interface EnvironmentChoice extends EnvironmentPreset {
  thumbnail: string;
}

export const ENVIRONMENT_CHOICES: readonly EnvironmentChoice[] = ENVIRONMENTS.map((e) => ({ ...e, thumbnail: environmentFiles(e.id).thumbnail }));

/** What choosing an environment sets: it, and the rotation it looks right at when it has one. */
export function environmentPatch(env: EnvironmentPreset): { environmentPreset: string; rotation?: number; rotationX?: number } {
  return {
    environmentPreset: env.id,
    ...(env.rotation !== undefined && { rotation: env.rotation }),
    ...(env.rotationX !== undefined && { rotationX: env.rotationX }),
  };
}

export const BACKGROUND_IMAGE_EXTENSIONS = ["png", "jpg", "jpeg", "webp", "gif", "bmp", "avif"];
