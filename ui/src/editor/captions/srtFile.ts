// Choosing and reading an SRT file: the shell's open dialog, then the file through the asset
// scheme. Name, size and encoding are checked before the text is parsed.
import { assetUrl, invoke } from "../../api";
import { baseName } from "../uploadNaming";

export const SRT_FILE_TEXTS = {
  extension: "File must have .srt extension",
  tooLarge: "File size too large. SRT files should be under 1MB.",
  notUtf8: "File must be UTF-8 text",
  unreadable: "Could not read the SRT file",
} as const;

export const UPLOAD_SRT = "Upload SRT File";
export const SRT_FILTER_NAME = "Standard SubRip subtitle format (.srt)";
/** Largest file read, in bytes (1 MiB). */
export const SRT_MAX_BYTES = 1024 * 1024;

export type SrtRead = { ok: true; name: string; text: string } | { ok: false; name: string; error: string };

/** The refusal of a file by name and size, or null. */
export function checkSrtFile(name: string, size: number | null): string | null {
  if (!name.toLowerCase().endsWith(".srt")) return SRT_FILE_TEXTS.extension;
  if (size !== null && size > SRT_MAX_BYTES) return SRT_FILE_TEXTS.tooLarge;
  return null;
}

/** The UTF-8 text of the bytes, or null when they are not UTF-8. */
export function decodeUtf8(bytes: ArrayBuffer | Uint8Array): string | null {
  try {
    return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  } catch {
    return null;
  }
}

/** Opens the file chooser; the chosen path, or null when cancelled. */
export async function chooseSrtPath(): Promise<string | null> {
  const picked = await invoke("plugin:dialog|open", { multiple: false, title: UPLOAD_SRT, filters: [{ name: SRT_FILTER_NAME, extensions: ["srt"] }] });
  const path = Array.isArray(picked) ? picked[0] : picked;
  return typeof path === "string" && path !== "" ? path : null;
}

/** Reads a chosen file: refused by name before reading, by size before decoding. */
export async function readSrtPath(path: string): Promise<SrtRead> {
  const name = baseName(path);
  const byName = checkSrtFile(name, null);
  if (byName) return { ok: false, name, error: byName };
  let bytes: ArrayBuffer;
  try {
    await invoke("allow_asset_access_for_path", { path });
    const answer = await fetch(assetUrl(path));
    if (!answer.ok) throw new Error(`HTTP ${answer.status}`);
    const declared = Number(answer.headers.get("content-length"));
    if (declared > SRT_MAX_BYTES) return { ok: false, name, error: SRT_FILE_TEXTS.tooLarge };
    bytes = await answer.arrayBuffer();
  } catch (error) {
    return { ok: false, name, error: `${SRT_FILE_TEXTS.unreadable}: ${error instanceof Error ? error.message : String(error)}` };
  }
  return readSrtBytes(name, bytes);
}

/** A page File or fetched bytes as SRT text, with the same checks. */
export function readSrtBytes(name: string, bytes: ArrayBuffer | Uint8Array): SrtRead {
  const refused = checkSrtFile(name, bytes.byteLength);
  if (refused) return { ok: false, name, error: refused };
  const text = decodeUtf8(bytes);
  return text === null ? { ok: false, name, error: SRT_FILE_TEXTS.notUtf8 } : { ok: true, name, text };
}
