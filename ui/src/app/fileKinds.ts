// File kinds by extension, the open-dialog filters and library items made from paths.

export const PROJECT_EXTENSIONS = ["framewell"];
export const VIDEO_EXTENSIONS = [
  "mp4", "mov", "m4v", "webm", "mkv", "avi", "wmv", "mpeg", "mpg", "m2v", "ts", "mts", "m2ts",
  "ogv", "3gp", "3g2", "flv", "f4v", "dv", "divx", "vob", "asf", "mxf", "rm", "rmvb",
];
export const IMAGE_EXTENSIONS = [
  "png", "jpg", "jpeg", "webp", "gif", "bmp", "tif", "tiff", "heic", "heif", "avif", "svg", "ico",
  "icns", "jp2", "j2k",
];

export type FileKind = "project" | "video" | "image";

/** Text after the last "." of the last path component (trailing slashes removed), lower-cased. */
export function fileExtension(path: string): string {
  const trimmed = path.replace(/[/\\]+$/, "");
  const name = trimmed.slice(Math.max(trimmed.lastIndexOf("/"), trimmed.lastIndexOf("\\")) + 1);
  const dot = name.lastIndexOf(".");
  return dot < 0 ? "" : name.slice(dot + 1).toLowerCase();
}

export function fileKind(path: string): FileKind | null {
  const extension = fileExtension(path);
  if (PROJECT_EXTENSIONS.includes(extension)) return "project";
  if (VIDEO_EXTENSIONS.includes(extension)) return "video";
  if (IMAGE_EXTENSIONS.includes(extension)) return "image";
  return null;
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export const OPEN_DIALOG_FILTERS: DialogFilter[] = [
  {
    name: "Framewell, Video, or Image",
    extensions: [...PROJECT_EXTENSIONS, ...VIDEO_EXTENSIONS, ...IMAGE_EXTENSIONS],
  },
  { name: "Framewell Projects", extensions: PROJECT_EXTENSIONS },
  { name: "Video Files", extensions: VIDEO_EXTENSIONS },
  { name: "Image Files", extensions: IMAGE_EXTENSIONS },
];

/** A dialog answer as one path: the first of a list, a non-empty text unchanged, else null. */
export function dialogAnswerPath(answer: unknown): string | null {
  if (Array.isArray(answer)) return answer.length > 0 && typeof answer[0] === "string" ? answer[0] : null;
  return typeof answer === "string" && answer !== "" ? answer : null;
}

export interface LibraryItem {
  item_type: "framewell" | "recording" | "screenshot";
  path: string;
  browse: true;
}

const ITEM_TYPES: Record<FileKind, LibraryItem["item_type"]> = {
  project: "framewell",
  video: "recording",
  image: "screenshot",
};

export function libraryItemFromPath(path: string): LibraryItem | null {
  const kind = fileKind(path);
  return kind ? { item_type: ITEM_TYPES[kind], path, browse: true } : null;
}
