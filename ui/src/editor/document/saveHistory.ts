// The save history as the Settings panel shows it (the bundle's saves, or the browser-database
// autosave without a bundle): listing, loading, deleting, and clearing automatic saves while
// manual saves stay.
import type { Invoke } from "./loader";
import { loadSaveData } from "./loader";
import type { Json } from "./savedState";

export interface SaveEntry {
  /** Unix ms; also the save's key. */
  timestamp: number;
  manual: boolean;
  sizeBytes: number;
  label?: string | null;
}

export const HISTORY_ERRORS = {
  list: "Failed to load save history",
  load: "Failed to load save",
  remove: "Failed to delete save",
  clear: "Failed to clear saves",
  vanished: "Save no longer exists on disk",
} as const;

const DAY_MS = 24 * 60 * 60 * 1000;
const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

const plural = (n: number, unit: string) => `${n} ${unit}${n === 1 ? "" : "s"} ago`;

/** Relative within the last 24 hours ("just now", "5 minutes ago", "3 hours ago"), else "MMM d, h:mm a". */
export function whenText(timestamp: number, now = Date.now()): string {
  const age = now - timestamp;
  if (age >= 0 && age < DAY_MS) {
    const minutes = Math.floor(age / 60000);
    if (minutes < 1) return "just now";
    if (minutes < 60) return plural(minutes, "minute");
    return plural(Math.floor(minutes / 60), "hour");
  }
  const d = new Date(timestamp);
  const hour = d.getHours() % 12 === 0 ? 12 : d.getHours() % 12;
  const minute = String(d.getMinutes()).padStart(2, "0");
  return `${MONTHS[d.getMonth()]} ${d.getDate()}, ${hour}:${minute} ${d.getHours() < 12 ? "AM" : "PM"}`;
}

/** "<n> B", "<n.n> KB" or "<n.n> MB". */
export function sizeText(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

function asEntries(answer: unknown): SaveEntry[] {
  if (!Array.isArray(answer)) return [];
  return answer
    .filter((e): e is Record<string, unknown> => !!e && typeof e === "object" && typeof (e as SaveEntry).timestamp === "number")
    .map((e) => ({ timestamp: e.timestamp as number, manual: e.manual === true, sizeBytes: Number(e.sizeBytes) || 0, label: (e.label as string | null) ?? null }));
}

/** Where a history's saves live: the bundle's "saves" folder, or the browser database without one. */
export interface SaveSource {
  /** The raw listing: entries with timestamp, manual, sizeBytes and label. */
  list(): Promise<unknown>;
  /** The save's document, null when it is gone. */
  load(timestamp: number): Promise<Json | null>;
  remove(timestamp: number): Promise<void>;
}

export function bundleSaves(invoke: Invoke, bundle: string): SaveSource {
  return {
    list: () => invoke("list_project_saves", { path: bundle }),
    load: (timestamp) => loadSaveData(invoke, bundle, timestamp),
    remove: async (timestamp) => void (await invoke("delete_project_save", { path: bundle, timestamp })),
  };
}

/** Newest first. */
export async function listSaves(source: SaveSource): Promise<SaveEntry[]> {
  try {
    return asEntries(await source.list()).sort((a, b) => b.timestamp - a.timestamp);
  } catch (error) {
    throw new Error(HISTORY_ERRORS.list, { cause: error });
  }
}

/** The save's document; a save that vanished gives "Save no longer exists on disk". */
export async function loadSave(source: SaveSource, timestamp: number): Promise<Json> {
  let data: Json | null;
  try {
    data = await source.load(timestamp);
  } catch (error) {
    throw new Error(HISTORY_ERRORS.load, { cause: error });
  }
  if (!data) throw new Error(HISTORY_ERRORS.vanished);
  return data;
}

export async function deleteSave(source: SaveSource, timestamp: number): Promise<void> {
  try {
    await source.remove(timestamp);
  } catch (error) {
    throw new Error(HISTORY_ERRORS.remove, { cause: error });
  }
}

/** Deletes every automatic save; manual saves are kept. Answers the saves left. */
export async function clearAutosaves(source: SaveSource, saves: readonly SaveEntry[]): Promise<SaveEntry[]> {
  const kept: SaveEntry[] = [];
  let failed: unknown = null;
  for (const save of saves) {
    if (save.manual) {
      kept.push(save);
      continue;
    }
    try {
      await source.remove(save.timestamp);
    } catch (error) {
      failed ??= error;
      kept.push(save);
    }
  }
  if (failed !== null) throw new Error(HISTORY_ERRORS.clear, { cause: failed });
  return kept;
}
