// File names and media types of uploaded and dropped files.
import type { MediaType } from "./uploadsDb";

const MIME_BY_EXTENSION: Record<string, string> = {
  jpg: "image/jpeg", jpeg: "image/jpeg", png: "image/png", gif: "image/gif", webp: "image/webp", bmp: "image/bmp",
  svg: "image/svg+xml", heic: "image/heic", heif: "image/heif",
  mp4: "video/mp4", m4v: "video/x-m4v", mov: "video/quicktime", webm: "video/webm", mkv: "video/x-matroska", avi: "video/x-msvideo",
  mp3: "audio/mpeg", wav: "audio/wav", wave: "audio/wav", m4a: "audio/mp4", aac: "audio/aac", flac: "audio/flac",
  ogg: "audio/ogg", oga: "audio/ogg", opus: "audio/opus", weba: "audio/webm",
};

export function extensionOf(name: string): string {
  const base = name.split("/").pop() ?? name;
  const dot = base.lastIndexOf(".");
  return dot > 0 ? base.slice(dot + 1).toLowerCase() : "";
}

export function baseName(path: string): string {
  return path.split("/").pop() ?? path;
}

/** The MIME type of a recognised media extension, else null. */
export function mimeForName(name: string): string | null {
  return MIME_BY_EXTENSION[extensionOf(name)] ?? null;
}

/** "image", "video" or "audio" for a MIME type, else null. */
export function mediaTypeOf(mime: string): MediaType | null {
  if (mime.startsWith("image/")) return "image";
  if (mime.startsWith("video/")) return "video";
  if (mime.startsWith("audio/")) return "audio";
  return null;
}

/** The container an audio track copied without re-encoding goes into, by its codec name ("aac", "mp3", "flac", …). */
export function audioOnlyContainer(codec: string): { extension: string; mime: string } {
  const c = codec.toLowerCase();
  if (c === "aac") return { extension: "m4a", mime: "audio/mp4" };
  if (c === "mp3") return { extension: "mp3", mime: "audio/mpeg" };
  if (c === "flac") return { extension: "flac", mime: "audio/flac" };
  return { extension: "webm", mime: "audio/webm" };
}

/** "<source name without extension>-audio.<extension>". */
export function audioOnlyName(sourceName: string, codec: string): string {
  const base = baseName(sourceName);
  const dot = base.lastIndexOf(".");
  const stem = dot > 0 ? base.slice(0, dot) : base;
  return `${stem}-audio.${audioOnlyContainer(codec).extension}`;
}
