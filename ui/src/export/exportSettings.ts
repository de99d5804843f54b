// The export dialog's choices and arithmetic: output sizes, frame rates, lengths, file names.

export interface Size {
  width: number;
  height: number;
}

export type ResolutionValue = "native" | "7680x4320" | "3840x2160" | "2560x1440" | "1920x1080" | "1280x720" | "854x480" | "custom";
export type ImageFormat = "png" | "jpeg" | "webp";
export type ColorSpace = "srgb" | "display-p3";

export const RESOLUTIONS: { value: ResolutionValue; label: string; height?: number }[] = [
  { value: "native", label: "Project Native" },
  { value: "7680x4320", label: "8K (7680x4320)", height: 4320 },
  { value: "3840x2160", label: "4K (3840x2160)", height: 2160 },
  { value: "2560x1440", label: "1440p (2560x1440)", height: 1440 },
  { value: "1920x1080", label: "1080p (1920x1080)", height: 1080 },
  { value: "1280x720", label: "720p (1280x720)", height: 720 },
  { value: "854x480", label: "480p (854x480)", height: 480 },
  { value: "custom", label: "Custom" },
];

export const FRAME_RATES = [
  { value: 24, label: "24 FPS (Cinema)" },
  { value: 30, label: "30 FPS (Standard)" },
  { value: 60, label: "60 FPS (Smooth)" },
] as const;

export const IMAGE_FORMATS: { value: ImageFormat; label: string }[] = [
  { value: "png", label: "PNG (Lossless)" },
  { value: "jpeg", label: "JPEG (Smaller)" },
  { value: "webp", label: "WebP (Lossless)" },
];

export const COLOR_SPACES: { value: ColorSpace; label: string }[] = [
  { value: "srgb", label: "sRGB" },
  { value: "display-p3", label: "Display P3" },
];

export const CUSTOM_LIMITS = { width: 15360, height: 8640 } as const;

/** A custom width or height entry: 1..max; an entry that does not parse becomes 1. */
export function customDimension(entry: string, max: number): number {
  const n = Number.parseInt(entry, 10);
  return Number.isFinite(n) ? Math.min(max, Math.max(1, n)) : 1;
}

/** The output size of a resolution choice for a canvas (presets keep the canvas aspect). */
export function outputSize(value: ResolutionValue, canvas: Size, custom: Size): Size {
  if (value === "native") return { ...canvas };
  if (value === "custom") return { ...custom };
  const height = RESOLUTIONS.find((r) => r.value === value)?.height ?? 1080;
  return { width: Math.round(height * (canvas.width / canvas.height)), height };
}

/** What the export makes, shown in the dialog beside the canvas it is drawn from. */
export const outputSizeText = (size: Size): string => `Output: ${size.width}x${size.height}`;

/** A choice as shown: the native size, or the preset's name with the computed size. */
export function resolutionLabel(value: ResolutionValue, canvas: Size, custom: Size): string {
  const choice = RESOLUTIONS.find((r) => r.value === value);
  if (!choice) return value;
  if (value === "native") return `Project Native (${canvas.width}x${canvas.height})`;
  if (value === "custom") return "Custom";
  const size = outputSize(value, canvas, custom);
  return `${choice.label.split("(")[0].trim()} (${size.width}x${size.height})`;
}

/** The dialog's frame rate: the project's when it is 24, 30 or 60, else 60. */
export function defaultFps(projectFps: number): number {
  return projectFps === 24 || projectFps === 30 || projectFps === 60 ? projectFps : 60;
}

/** The largest overlay end, else the project's duration, at least 1 frame. */
export function compositionFrames(overlays: readonly { from: number; durationInFrames: number }[], projectDuration: number): number {
  const end = overlays.reduce((max, o) => Math.max(max, (Number(o.from) || 0) + (Number(o.durationInFrames) || 0)), 0);
  return Math.max(1, end > 0 ? end : Math.round(projectDuration) || 0);
}

/** Output frames for a composition length at the project's rate, exported at the chosen rate. */
export function outputFrames(length: number, projectFps: number, chosenFps: number): number {
  const seconds = length / (projectFps > 0 ? projectFps : chosenFps);
  return Math.max(1, Math.round(seconds * chosenFps));
}

/** A still's frame: rounded and clamped to 0..length-1. */
export function stillFrame(frame: number, length: number): number {
  return Math.min(Math.max(0, length - 1), Math.max(0, Math.round(Number.isFinite(frame) ? frame : 0)));
}

/** A still's quality: 0..1, 0.9 when missing. */
export function stillQuality(quality: number | undefined | null): number {
  return typeof quality === "number" && Number.isFinite(quality) ? Math.min(1, Math.max(0, quality)) : 0.9;
}

export function extensionOf(format: ImageFormat): string {
  return format === "jpeg" ? "jpg" : format;
}

const two = (n: number) => String(n).padStart(2, "0");

/** "<YYYY>-<MM>-<DD>_<hh>-<mm>-<ss>" in local time. */
export function localStamp(date: Date): string {
  return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}_${two(date.getHours())}-${two(date.getMinutes())}-${two(date.getSeconds())}`;
}

/** The ISO time with every colon and full stop a hyphen and T an underscore. */
export function isoStamp(date: Date): string {
  return date.toISOString().replace(/[:.]/g, "-").replace("T", "_");
}

export interface SaveDialogSpec {
  title: string;
  defaultPath: string;
  filters: { name: string; extensions: string[] }[];
}

/** The system save dialog for an export of a video or an image of a format. */
export function exportSaveDialog(kind: "video" | "image", format: ImageFormat, date: Date): SaveDialogSpec {
  const ext = kind === "video" ? "mp4" : extensionOf(format);
  return {
    title: kind === "video" ? "Save Video" : "Save Image",
    defaultPath: `${kind}_${localStamp(date)}.${ext}`,
    filters: [{ name: kind === "video" ? "Video" : "Image", extensions: [ext] }],
  };
}

/** The file name the core writes: "export_<iso stamp>.<ext>". */
export function coreOutputName(kind: "video" | "image", format: ImageFormat, date: Date): string {
  return `export_${isoStamp(date)}.${kind === "video" ? "mp4" : extensionOf(format)}`;
}
