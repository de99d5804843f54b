// The library listing as the file browser shows it: item records, sort keys, filters, search and the
// texts of a card (relative date, size, duration, name).
import { sizeText } from "../editor/document/saveHistory";

/** One element of the `list_framewell_files` answer (the fields the browser reads). */
export interface LibraryItem {
  path: string;
  name?: string | null;
  item_type: string;
  thumbnail_path?: string | null;
  poster_path?: string | null;
  source_names?: string[] | null;
  duration_secs?: number | null;
  preview_start_secs?: number | null;
  preview_end_secs?: number | null;
  preview_speed?: number | null;
  /** Unix seconds. */
  created_at?: number | null;
  /** Unix seconds. */
  edited_at?: number | null;
  /** Bytes. */
  file_size?: number | null;
  width?: number | null;
  height?: number | null;
}

export type SortKey = "edited" | "newest" | "oldest" | "name" | "name-desc" | "duration" | "size";
export const DEFAULT_SORT: SortKey = "newest";

export const SORT_OPTIONS: readonly { key: SortKey; label: string }[] = [
  { key: "edited", label: "Last edited" },
  { key: "newest", label: "Newest first" },
  { key: "oldest", label: "Oldest first" },
  { key: "name", label: "Name A–Z" },
  { key: "name-desc", label: "Name Z–A" },
  { key: "duration", label: "Longest first" },
  { key: "size", label: "Largest first" },
];

export type FilterKey = "all" | "recording" | "screenshot";
export const FILTERS: readonly { key: FilterKey; label: string }[] = [
  { key: "all", label: "All" },
  { key: "recording", label: "Recordings" },
  { key: "screenshot", label: "Screenshots" },
];

export function isSortKey(value: unknown): value is SortKey {
  return SORT_OPTIONS.some((option) => option.key === value);
}

const num = (value: number | null | undefined): number => (typeof value === "number" && Number.isFinite(value) ? value : 0);

/** Natural order: numbers by value, case and accents ignored. */
const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });
const plainOrder = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

/** The last component of a path or an asset address, decoded. */
export function baseName(path: string): string {
  let text = path;
  const asset = /^(?:asset:\/\/localhost\/|https?:\/\/asset\.localhost\/)(.*)$/.exec(text);
  if (asset) {
    try {
      text = decodeURIComponent(asset[1]);
    } catch {
      text = asset[1];
    }
  }
  const trimmed = text.replace(/[/\\]+$/, "");
  return trimmed.slice(Math.max(trimmed.lastIndexOf("/"), trimmed.lastIndexOf("\\")) + 1);
}

/** The name a person reads: the item's name, else its file name. */
export function itemName(item: Pick<LibraryItem, "name" | "path">): string {
  const name = typeof item.name === "string" ? item.name.trim() : "";
  return name !== "" ? name : baseName(item.path ?? "");
}

function compareNames(a: LibraryItem, b: LibraryItem): number {
  return collator.compare(itemName(a), itemName(b)) || plainOrder(a.path, b.path);
}

/** Sorted copy; an unknown key sorts as "newest". Ties: natural name order, then path. */
export function sortItems(items: readonly LibraryItem[], key: string): LibraryItem[] {
  const by = (value: (item: LibraryItem) => number, descending: boolean) => (a: LibraryItem, b: LibraryItem) =>
    (descending ? value(b) - value(a) : value(a) - value(b)) || compareNames(a, b);
  const edited = (item: LibraryItem) => num(item.edited_at) || num(item.created_at);
  const compare: Record<SortKey, (a: LibraryItem, b: LibraryItem) => number> = {
    edited: by(edited, true),
    newest: by((item) => num(item.created_at), true),
    oldest: by((item) => num(item.created_at), false),
    name: compareNames,
    "name-desc": (a, b) => -compareNames(a, b),
    duration: by((item) => num(item.duration_secs), true),
    size: by((item) => num(item.file_size), true),
  };
  return [...items].sort(compare[isSortKey(key) ? key : DEFAULT_SORT]);
}

export function matchesFilter(item: LibraryItem, filter: FilterKey): boolean {
  return filter === "all" || item.item_type === filter;
}

const MONTH_DAY: Intl.DateTimeFormatOptions = { month: "short", day: "numeric" };
const DAY_MS = 24 * 60 * 60 * 1000;

/** Whole calendar days since `createdAt` (Unix seconds): "Today", "Yesterday", "<n>d ago", else the date. */
export function relativeDate(createdAt: number | null | undefined, now = new Date()): string {
  if (typeof createdAt !== "number" || !Number.isFinite(createdAt) || createdAt <= 0) return "";
  const created = new Date(createdAt * 1000);
  const midnight = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
  const days = Math.round((midnight(now) - midnight(created)) / DAY_MS);
  if (days <= 0) return "Today";
  if (days === 1) return "Yesterday";
  if (days < 7) return `${days}d ago`;
  const options = created.getFullYear() === now.getFullYear() ? MONTH_DAY : { ...MONTH_DAY, year: "numeric" as const };
  return created.toLocaleDateString(undefined, options);
}

/** "<n> B", "<n.n> KB" or "<n.n> MB". */
export const fileSizeText = sizeText;

/** "m:ss". */
export function durationText(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, "0")}`;
}

/** The lower-cased text a search looks in. */
export function searchText(item: LibraryItem, note: string | undefined, now = new Date()): string {
  const kind = item.item_type === "recording" ? "video recording" : "image screenshot";
  const sources = Array.isArray(item.source_names) ? item.source_names.filter((s) => typeof s === "string") : [];
  return [itemName(item), ...sources, note ?? "", kind, relativeDate(item.created_at, now)].join(" ").toLowerCase();
}

/** The search's terms: trimmed, lower-cased, split at blanks. */
export function searchTerms(search: string): string[] {
  const trimmed = search.trim().toLowerCase();
  return trimmed === "" ? [] : trimmed.split(/\s+/);
}

export function matchesSearch(item: LibraryItem, terms: readonly string[], note: string | undefined, now = new Date()): boolean {
  if (terms.length === 0) return true;
  const text = searchText(item, note, now);
  return terms.every((term) => text.includes(term));
}

/** The answer's object entries; a missing path reads as "" (opening it says so). */
export function asLibraryItems(answer: unknown): LibraryItem[] {
  if (!Array.isArray(answer)) return [];
  return answer
    .filter((entry): entry is Record<string, unknown> => !!entry && typeof entry === "object" && !Array.isArray(entry))
    .map((entry) => ({ ...entry, path: typeof entry.path === "string" ? entry.path : "" }) as LibraryItem);
}
