// The 3D scene settings of the mock-up: their defaults, the bokeh presets and the lists of named
// choices. Lengths in metres, angles in degrees, colours as CSS texts.
import { DESK_TEXTURES, ENVIRONMENT_IDS } from "../../catalogue/scene";

export type Vec3 = [number, number, number];

export const BACKGROUND_TYPES = ["studio", "bokeh", "environment", "custom"] as const;
export type BackgroundType = (typeof BACKGROUND_TYPES)[number];
export const GLOW_MODES = ["auto", "manual"] as const;
export type GlowMode = (typeof GLOW_MODES)[number];

/** A desk prop of older projects: kept as stored, only listed and removed. */
export type DeskProp = Record<string, unknown> & { id?: string | number };

export interface SceneSettings {
  bokeh: {
    enabled: boolean; preset: string; sphereCount: number; spread: number; depthMin: number; depthMax: number;
    sizeMin: number; sizeMax: number; intensity: number; seed: number; sizeBias: number;
  };
  background: {
    type: BackgroundType; environmentPreset: string; customImagePath: string | null; blur: number; brightness: number;
    rotation: number; rotationX: number;
    studio: {
      color: string; glowMode: GlowMode; glowColor: string; glowIntensity: number; glowSize: number;
      planeRoughness: number; planeReflectivity: number; shadowStrength: number; rimLight: boolean;
    };
  };
  deskSurface: {
    enabled: boolean; preset: string; size: number; depth: number; heightOffset: number; offsetX: number; offsetZ: number;
    roughness: number; grainStrength: number; tint: string; brightness: number; rotation: number; thickness: number;
    edgeRadius: number; frameEnabled: boolean; apronHeight: number; apronDepth: number; legsEnabled: boolean;
    legHeight: number; legThickness: number; legSpread: number; legSplay: number; frameTint: string;
  };
  deskProps: DeskProp[];
  modelTransform: { position: Vec3; rotation: Vec3; scale: number };
  modelMaterial: { enabled: boolean; tint: string; tintStrength: number; roughness: number; metalness: number };
  screenGlow: {
    enabled: boolean; mode: GlowMode; color: string; intensity: number; distance: number; decay: number;
    positionOffset: Vec3; size: number;
  };
  screenEffects: { blurPx: number; brightness: number; opacity: number };
  lighting: {
    key: { enabled: boolean; color: string; intensity: number; position: Vec3 };
    environmentIntensity: number; contactShadowOpacity: number;
  };
  fog: { enabled: boolean; color: string; near: number; far: number };
  lens: {
    aperture: number; focalLength: number; fstop: number; focalDepth: number; maxBlur: number; fringe: number;
    highlightThreshold: number; highlightGain: number; pentagonBokeh: boolean; autofocus: boolean;
  };
  screenReflection: { enabled: boolean; reflectionIntensity: number; clearcoat: number; clearcoatRoughness: number };
  postProcessing: {
    bloom: { enabled: boolean; intensity: number; luminanceThreshold: number; luminanceSmoothing: number };
    vignette: { enabled: boolean; offset: number; darkness: number };
    chromaticAberration: { enabled: boolean; offset: number };
    noise: { enabled: boolean; opacity: number };
  };
  backgroundColor: string;
}

/** A fresh copy of the default scene settings. */
export function defaultSceneSettings(): SceneSettings {
  return {
    bokeh: {
      enabled: true, preset: "office", sphereCount: 100, spread: 2.8, depthMin: -1.5, depthMax: -6, sizeMin: 0.02,
      sizeMax: 0.15, intensity: 0.05, seed: 523, sizeBias: 0,
    },
    background: {
      type: "environment", environmentPreset: "artist-workshop", customImagePath: null, blur: 0, brightness: 1,
      rotation: 45, rotationX: -15,
      studio: {
        color: "#1a1a1c", glowMode: "auto", glowColor: "#ffffff", glowIntensity: 3.5, glowSize: 1.8,
        planeRoughness: 0.25, planeReflectivity: 0.85, shadowStrength: 0.7, rimLight: true,
      },
    },
    deskSurface: {
      enabled: true, preset: "wood-table", size: 2, depth: 0.9, heightOffset: -0.01, offsetX: 0, offsetZ: 0,
      roughness: 0.8, grainStrength: 0.85, tint: "#ffffff", brightness: 1, rotation: 0, thickness: 0.04,
      edgeRadius: 0.006, frameEnabled: false, apronHeight: 0.025, apronDepth: 0.03, legsEnabled: false,
      legHeight: 0.68, legThickness: 0.045, legSpread: 0.36, legSplay: 3, frameTint: "#8f5738",
    },
    deskProps: [],
    modelTransform: { position: [0, 0, 0], rotation: [0, 0, 0], scale: 1 },
    modelMaterial: { enabled: false, tint: "#92926f", tintStrength: 0.72, roughness: 0.48, metalness: 0.82 },
    screenGlow: {
      enabled: false, mode: "auto", color: "#ffffff", intensity: 1.5, distance: 1.5, decay: 2,
      positionOffset: [0, 0, 0.025], size: 0.45,
    },
    screenEffects: { blurPx: 0, brightness: 1, opacity: 1 },
    lighting: {
      key: { enabled: true, color: "#ffffff", intensity: 1.5, position: [10, 10, 10] },
      environmentIntensity: 0.35, contactShadowOpacity: 0.75,
    },
    fog: { enabled: false, color: "#5a3726", near: 0.7, far: 1.8 },
    lens: {
      aperture: 7, focalLength: 50, fstop: 7, focalDepth: 1, maxBlur: 0.3, fringe: 0.7, highlightThreshold: 0.5,
      highlightGain: 2, pentagonBokeh: false, autofocus: true,
    },
    screenReflection: { enabled: true, reflectionIntensity: 0.25, clearcoat: 0.5, clearcoatRoughness: 1 },
    postProcessing: {
      bloom: { enabled: true, intensity: 0.1, luminanceThreshold: 0.85, luminanceSmoothing: 0.4 },
      vignette: { enabled: true, offset: 0.4, darkness: 0.6 },
      chromaticAberration: { enabled: true, offset: 0.0005 },
      noise: { enabled: true, opacity: 0.12 },
    },
    backgroundColor: "#e8dcc8",
  };
}

export interface BokehPreset {
  backgroundColor: string;
  sphereCount: number;
  spread: number;
  depthMax: number;
  sizeMin: number;
  sizeMax: number;
}

/** Applying one also sets intensity 0.05 and depthMin -1.5. */
export const BOKEH_PRESETS: Readonly<Record<string, BokehPreset>> = {
  office: { backgroundColor: "#e8dcc8", sphereCount: 100, spread: 2.8, depthMax: -6, sizeMin: 0.02, sizeMax: 0.15 },
  window: { backgroundColor: "#c9dae8", sphereCount: 200, spread: 2.8, depthMax: -6, sizeMin: 0.02, sizeMax: 0.18 },
  nature: { backgroundColor: "#5a7d6a", sphereCount: 150, spread: 3.5, depthMax: -7, sizeMin: 0.015, sizeMax: 0.2 },
  lake: { backgroundColor: "#7a9bb5", sphereCount: 130, spread: 3.2, depthMax: -7, sizeMin: 0.02, sizeMax: 0.2 },
  neon: { backgroundColor: "#2a2a4a", sphereCount: 160, spread: 3.5, depthMax: -7, sizeMin: 0.015, sizeMax: 0.2 },
};

export const BOKEH_PRESET_KEYS = Object.keys(BOKEH_PRESETS);

/** The spheres' colours of each bokeh preset (office as the stored projects know it). */
export const BOKEH_PALETTES: Readonly<Record<string, readonly string[]>> = {
  office: ["#e8a44a", "#d4863c", "#c27835", "#e8c88a", "#b86e30", "#dea860", "#f0d48a", "#c99050", "#a86228", "#d4b070"],
  // Warm window light turning to sky blue.
  window: ["#f2c58a", "#e8b070", "#f6dcae", "#d9c7a6", "#bcd0e0", "#9fbfdc", "#86aed6", "#c4d8ea", "#e6ecf2", "#a8c6e4"],
  nature: ["#7fb069", "#5e9a4c", "#a8c686", "#3f7a3a", "#cbe0a0", "#8fbf6a", "#4e8c50", "#b6d69a", "#6aa85c", "#2f6b3a"],
  lake: ["#5b8db8", "#7aa7cf", "#3f729e", "#a2c4e0", "#2d5f8a", "#8fb9dc", "#4f86b4", "#c0d8ec", "#6c9cc6", "#1f4f7a"],
  neon: ["#ff4fa3", "#d94cff", "#a04dff", "#ff79c6", "#7b5cff", "#ff5ec4", "#c86bff", "#f29bff", "#8f4dd9", "#ff3d8b"],
};

/** The palette of a bokeh preset; office for an unknown one. */
export const bokehPalette = (preset: string): readonly string[] => BOKEH_PALETTES[preset] ?? BOKEH_PALETTES.office;

export interface EnvironmentPreset {
  id: string;
  label: string;
  description: string;
  /** Rotation and rotationX (degrees) the environment looks right at. */
  rotation?: number;
  rotationX?: number;
}

export const ENVIRONMENTS: readonly EnvironmentPreset[] = [
  { id: "artist-workshop", label: "Artist workshop", description: "Bright studio with canvases and tools", rotation: 45, rotationX: -15 },
  { id: "brown-photostudio", label: "Photo studio", description: "Warm brown photo studio" },
  { id: "london-hall", label: "London hall", description: "Grand hall with large windows" },
  { id: "christmas-studio", label: "Christmas studio", description: "Warm studio with festive decor" },
  { id: "ninomaru-teien", label: "Japanese garden", description: "Ninomaru Teien — classical garden" },
  { id: "blue-grotto", label: "Blue grotto", description: "Underwater cave with blue light" },
  { id: "cave-wall", label: "Cave wall", description: "Dim stone cave interior" },
];

export interface StudioColor {
  id: string;
  label: string;
  color: string;
}

export const STUDIO_COLORS: readonly StudioColor[] = [
  { id: "pure-white", label: "Pure white", color: "#f6f6f6" },
  { id: "off-white", label: "Off white", color: "#ece6dc" },
  { id: "charcoal", label: "Charcoal", color: "#1f2024" },
  { id: "midnight", label: "Midnight", color: "#0c1424" },
  { id: "blush", label: "Blush", color: "#f0d8d2" },
];

export interface DeskSurfacePreset {
  id: string;
  label: string;
  texture: string;
  textureRepeat: number;
}

export const DESK_SURFACES: Readonly<Record<string, DeskSurfacePreset>> = {
  "wood-table": { id: "wood-table", label: "Wood table", texture: DESK_TEXTURES["wood-table"], textureRepeat: 1.5 },
};

/** The "cozy-desk" scene preset: a patch over the current scene settings. */
export const COZY_DESK_PRESET = {
  background: { type: "environment", environmentPreset: "artist-workshop", brightness: 0.85, rotation: 45, rotationX: -15, blur: 0 },
  deskSurface: { depth: 1.2, roughness: 0.75 },
  lens: { aperture: 2.2, fstop: 2.2, focalLength: 42, maxBlur: 0.45, highlightGain: 2.6, autofocus: true },
  postProcessing: {
    bloom: { enabled: true, intensity: 0.16, luminanceThreshold: 0.8, luminanceSmoothing: 0.45 },
    vignette: { enabled: true, offset: 0.35, darkness: 0.75 },
    chromaticAberration: { enabled: true, offset: 0.0006 },
    noise: { enabled: true, opacity: 0.16 },
  },
  backgroundColor: "#2a2118",
} as const;

export const SCENE_PRESETS: Readonly<Record<string, unknown>> = { "cozy-desk": COZY_DESK_PRESET };
export const ENVIRONMENT_PRESETS: readonly string[] = ENVIRONMENT_IDS;
export const DESK_SURFACE_PRESETS: readonly string[] = ["wood-table"];
