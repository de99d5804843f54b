// The file browser's own local storage: favourites, notes and the sort key. A value that is missing or
// does not parse reads as empty; the next change writes a sound one over it.
import { DEFAULT_SORT, isSortKey, type SortKey } from "./libraryItems";

export const FAVOURITES_KEY = "framewell-favourites";
export const NOTES_KEY = "framewell-notes";
export const SORT_KEY = "framewell-library-sort";

export type Notes = Record<string, string>;

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

function readJson(key: string): unknown {
  try {
    const raw = storage()?.getItem(key);
    return raw == null ? null : JSON.parse(raw);
  } catch {
    return null;
  }
}

function write(key: string, value: string): void {
  try {
    const store = storage();
    if (!store) throw new Error("local storage is not available");
    store.setItem(key, value);
  } catch (error) {
    console.error(`[Library] Failed to store ${key}:`, error);
  }
}

export function readFavourites(): string[] {
  const value = readJson(FAVOURITES_KEY);
  return Array.isArray(value) ? value.filter((path): path is string => typeof path === "string") : [];
}

export function writeFavourites(paths: readonly string[]): void {
  write(FAVOURITES_KEY, JSON.stringify(paths));
}

export function readNotes(): Notes {
  const value = readJson(NOTES_KEY);
  if (!value || typeof value !== "object" || Array.isArray(value)) return {};
  return Object.fromEntries(Object.entries(value).filter((entry): entry is [string, string] => typeof entry[1] === "string"));
}

export function writeNotes(notes: Notes): void {
  write(NOTES_KEY, JSON.stringify(notes));
}

export function readSort(): SortKey {
  try {
    const raw = storage()?.getItem(SORT_KEY);
    return isSortKey(raw) ? raw : DEFAULT_SORT;
  } catch {
    return DEFAULT_SORT;
  }
}

export function writeSort(sort: SortKey): void {
  write(SORT_KEY, sort);
}

/** The notes with `path`'s note set to `text` trimmed; a note of blanks removes it. */
export function withNote(notes: Notes, path: string, text: string): Notes {
  const next = { ...notes };
  const trimmed = text.trim();
  if (trimmed === "") delete next[path];
  else next[path] = trimmed;
  return next;
}

/** The favourites and notes without `path`. */
export function withoutItem(favourites: readonly string[], notes: Notes, path: string): { favourites: string[]; notes: Notes } {
  const rest = { ...notes };
  delete rest[path];
  return { favourites: favourites.filter((p) => p !== path), notes: rest };
}
