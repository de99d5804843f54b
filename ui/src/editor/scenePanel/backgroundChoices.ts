// The choices the scene panel's Background section offers: the background kinds with their tab
// labels, the studio colours, the bokeh presets' labels and the environments' names.
import { environmentFiles } from "../../catalogue/scene";
import type { BackgroundType } from "../mockup/sceneDefaults";

export const BACKGROUND_TABS: readonly { type: BackgroundType; label: string }[] = [
  { type: "studio", label: "Studio" },
  { type: "bokeh", label: "Bokeh" },
  { type: "environment", label: "Photo" },
  { type: "custom", label: "Image" },
];

export const STUDIO_COLOURS: readonly { id: string; label: string; color: string }[] = [
  { id: "pure-white", label: "Pure white", color: "#f6f6f6" },
  { id: "off-white", label: "Off white", color: "#ece6dc" },
  { id: "charcoal", label: "Charcoal", color: "#1f2024" },
  { id: "midnight", label: "Midnight", color: "#0c1424" },
  { id: "blush", label: "Blush", color: "#f0d8d2" },
];

export const BOKEH_LABELS: Readonly<Record<string, string>> = { office: "Office", window: "Window", nature: "Nature", lake: "Lake", neon: "Neon" };

export interface EnvironmentChoice {
  id: string;
  label: string;
  description: string;
  thumbnail: string;
}

const ENVIRONMENT_TEXTS: Readonly<Record<string, [string, string]>> = {
  "artist-workshop": ["Artist workshop", "Bright studio with canvases and tools"],
  "brown-photostudio": ["Photo studio", "Warm brown photo studio"],
  "london-hall": ["London hall", "Grand hall with large windows"],
  "christmas-studio": ["Christmas studio", "Warm studio with festive decor"],
  "ninomaru-teien": ["Japanese garden", "Ninomaru Teien — classical garden"],
  "blue-grotto": ["Blue grotto", "Underwater cave with blue light"],
  "cave-wall": ["Cave wall", "Dim stone cave interior"],
};

export function environmentChoice(id: string): EnvironmentChoice {
  const [label, description] = ENVIRONMENT_TEXTS[id] ?? [id, ""];
  return { id, label, description, thumbnail: environmentFiles(id).thumbnail };
}

/** The image kinds "Choose background image" offers. */
export const BACKGROUND_IMAGE_EXTENSIONS = ["png", "jpg", "jpeg", "webp", "gif", "bmp", "avif"];
