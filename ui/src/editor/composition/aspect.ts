// Output aspect presets of the editor canvas and snapping of a media size to the nearest one.

export type AspectPreset = "16:9" | "4:3" | "1:1" | "4:5" | "9:16";
export type AspectSetting = AspectPreset | "original" | "custom";

/** Canvas size of each preset, in snapping order (the first wins a tie). */
export const ASPECT_PRESETS: ReadonlyArray<{ key: AspectPreset; width: number; height: number }> = [
  { key: "16:9", width: 1280, height: 720 },
  { key: "4:3", width: 1440, height: 1080 },
  { key: "1:1", width: 1080, height: 1080 },
  { key: "4:5", width: 1080, height: 1350 },
  { key: "9:16", width: 1080, height: 1920 },
];

const EPSILON = 1e-12;

/** The preset whose ratio is nearest in log distance; "16:9" for a missing or non-positive size. */
export function snapAspect(width: number | undefined | null, height: number | undefined | null): AspectPreset {
  if (!Number.isFinite(width) || !Number.isFinite(height) || !(width! > 0) || !(height! > 0)) return "16:9";
  const ratio = width! / height!;
  let best = ASPECT_PRESETS[0];
  let bestDistance = Infinity;
  for (const preset of ASPECT_PRESETS) {
    const distance = Math.abs(Math.log(ratio / (preset.width / preset.height)));
    if (distance < bestDistance - EPSILON) {
      best = preset;
      bestDistance = distance;
    }
  }
  return best.key;
}

export function presetCanvas(key: AspectPreset): { width: number; height: number } {
  const preset = ASPECT_PRESETS.find((p) => p.key === key) ?? ASPECT_PRESETS[0];
  return { width: preset.width, height: preset.height };
}

type Area = { width?: number; height?: number } | null | undefined;

/** The captured area's size: selectionArea, else selection.area, else the video's own size. */
export function captureSize(
  payload: { selectionArea?: Area; selection?: { area?: Area } | null },
  video: { width: number; height: number },
): { width: number; height: number } {
  for (const area of [payload.selectionArea, payload.selection?.area]) {
    if (area && (area.width ?? 0) > 0 && (area.height ?? 0) > 0) return { width: area.width!, height: area.height! };
  }
  return video;
}

/** The canvas of an aspect setting: presets, the media's size for "original", customDimensions for "custom". */
export function canvasSize(
  aspect: unknown,
  custom: { width: number; height: number } | null | undefined,
  media: { width: number; height: number } | null | undefined,
): { width: number; height: number } {
  const valid = (s: { width: number; height: number } | null | undefined) => s && s.width > 0 && s.height > 0 ? { width: s.width, height: s.height } : null;
  if (aspect === "original") return valid(media) ?? { width: 1280, height: 720 };
  if (aspect === "custom") return valid(custom) ?? { width: 1280, height: 720 };
  const preset = ASPECT_PRESETS.find((p) => p.key === aspect);
  return preset ? { width: preset.width, height: preset.height } : { width: 1920, height: 1080 };
}

/** The header's aspect menu, in its order: setting, label, description. */
export const ASPECT_MENU: ReadonlyArray<{ key: AspectSetting; label: string; description: string }> = [
  { key: "16:9", label: "16:9", description: "Widescreen" },
  { key: "4:3", label: "4:3", description: "Classic" },
  { key: "9:16", label: "9:16", description: "Vertical" },
  { key: "1:1", label: "1:1", description: "Square" },
  { key: "4:5", label: "4:5", description: "Portrait" },
  { key: "original", label: "Original", description: "Source size" },
  { key: "custom", label: "Custom", description: "Custom size" },
];

/** Custom width and height as typed: an empty or invalid entry becomes 1280 (width) or 720 (height). */
export function customDimensions(width: string, height: string): { width: number; height: number } {
  const read = (text: string, fallback: number) => {
    const n = Number(text.trim());
    return text.trim() !== "" && Number.isFinite(n) && n >= 1 ? Math.round(n) : fallback;
  };
  return { width: read(width, 1280), height: read(height, 720) };
}
