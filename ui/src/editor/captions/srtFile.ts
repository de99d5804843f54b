// Choosing and reading an SRT file through a page file input (the web view shows the GTK file
// chooser). Name and size are checked before the file is read, the encoding before it is parsed.
export const SRT_FILE_TEXTS = {
  extension: "File must have .srt extension",
  tooLarge: "File size too large. SRT files should be under 1MB.",
  notUtf8: "File must be UTF-8 text",
} as const;

export const UPLOAD_SRT = "Upload SRT File";
export const SRT_FILTER_NAME = "Standard SubRip subtitle format (.srt)";
/** Largest file read, in bytes (1 MiB). */
export const SRT_MAX_BYTES = 1024 * 1024;

export type SrtRead = { ok: true; name: string; text: string } | { ok: false; name: string; error: string };

/** The refusal of a file by name and size, or null. */
export function checkSrtFile(name: string, size: number): string | null {
  if (!name.toLowerCase().endsWith(".srt")) return SRT_FILE_TEXTS.extension;
  if (size > SRT_MAX_BYTES) return SRT_FILE_TEXTS.tooLarge;
  return null;
}

/** The UTF-8 text of the bytes, or null when they are not UTF-8. */
export function decodeUtf8(bytes: ArrayBuffer): string | null {
  try {
    return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  } catch {
    return null;
  }
}

/** Opens the file chooser; the chosen file, or null when it is cancelled. */
export function chooseSrtFile(): Promise<File | null> {
  return new Promise((resolve) => {
    const input = document.createElement("input");
    input.type = "file";
    input.accept = ".srt";
    input.title = UPLOAD_SRT;
    input.style.display = "none";
    const done = (file: File | null) => {
      input.remove();
      resolve(file);
    };
    input.addEventListener("change", () => done(input.files?.[0] ?? null), { once: true });
    input.addEventListener("cancel", () => done(null), { once: true });
    document.body.append(input);
    input.click();
  });
}

/** A chosen file's text: refused by name and size before it is read, and unless it is UTF-8. */
export async function readSrtFile(file: File): Promise<SrtRead> {
  const refused = checkSrtFile(file.name, file.size);
  if (refused) return { ok: false, name: file.name, error: refused };
  const text = decodeUtf8(await file.arrayBuffer());
  return text === null ? { ok: false, name: file.name, error: SRT_FILE_TEXTS.notUtf8 } : { ok: true, name: file.name, text };
}
