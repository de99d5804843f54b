// Path pieces of recordings and the window titles of editors.
import { IMAGE_EXTENSIONS, VIDEO_EXTENSIONS } from "../app/fileKinds";

/** "\" when the path contains one, else "/". */
export function separatorOf(path: string): string {
  return path.includes("\\") ? "\\" : "/";
}

/** The folder that holds path, or null when it has none (its only separator is the first character). */
export function parentOf(path: string): string | null {
  const sep = separatorOf(path);
  const trimmed = path.length > 1 && path.endsWith(sep) ? path.slice(0, -1) : path;
  const index = trimmed.lastIndexOf(sep);
  return index <= 0 ? null : trimmed.slice(0, index);
}

/** "<folder of the video>/recording-<n>.mp4" with the video path's own separator. */
export function extraRecordingPath(videoPath: string, n: number): string {
  const sep = separatorOf(videoPath);
  const folder = parentOf(videoPath) ?? "";
  return `${folder}${sep}recording-${n}.mp4`;
}

function components(path: string): string[] {
  return path.split(/[/\\]/);
}

function stripExtension(name: string, extensions: string[]): string {
  const dot = name.lastIndexOf(".");
  if (dot < 0) return name;
  return extensions.includes(name.slice(dot + 1).toLowerCase()) ? name.slice(0, dot) : name;
}

const two = (n: number) => String(n).padStart(2, "0");

export function recordingTitle(path: string): string {
  const parts = components(path);
  const bundle = [...parts].reverse().find((part) => part.endsWith(".framewell"));
  if (bundle) return bundle.slice(0, -".framewell".length);
  const last = parts[parts.length - 1];
  if (last === "") return "Recording";
  return stripExtension(last, VIDEO_EXTENSIONS);
}

export function screenshotTitle(path: string | null | undefined, now: Date = new Date()): string {
  if (!path) {
    const date = `${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}`;
    const time = `${two(now.getHours())}-${two(now.getMinutes())}-${two(now.getSeconds())}`;
    return `Screenshot ${date} ${time}`;
  }
  const parts = components(path);
  return stripExtension(parts[parts.length - 1], IMAGE_EXTENSIONS) || "Screenshot";
}

/** The window title sent with an editor payload. */
export function editorTitle(payload: Record<string, unknown>): string {
  const text = (value: unknown) => (typeof value === "string" && value !== "" ? value : null);
  if (payload.type === "recording") {
    const path = text(payload.filePath) ?? text(payload.data);
    return path ? recordingTitle(path) : "Framewell";
  }
  if (payload.type === "screenshot") {
    return screenshotTitle(text(payload.sourceFilePath) ?? text(payload.filePath));
  }
  return "Framewell";
}
