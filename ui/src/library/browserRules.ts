// Small rules of the file browser: the hover preview's range, the next poster batch, the save
// history popup's place and texts, and request ids for opening an item.
import type { LibraryItem } from "./libraryItems";

export interface PreviewRange {
  /** Seconds. */
  start: number;
  /** Seconds. */
  end: number;
  /** Playback rate, 0.1..16. */
  speed: number;
}

/** Where a recording's hover preview plays: six seconds of preview at its speed from its start. */
export function previewRange(item: Pick<LibraryItem, "preview_start_secs" | "preview_end_secs" | "preview_speed">): PreviewRange {
  const finite = (v: number | null | undefined): v is number => typeof v === "number" && Number.isFinite(v);
  const start = Math.max(0, finite(item.preview_start_secs) ? item.preview_start_secs : 0);
  const speed = finite(item.preview_speed) && item.preview_speed > 0 ? Math.min(16, Math.max(0.1, item.preview_speed)) : 1;
  const span = start + 6 * speed;
  const end = Math.max(start, Math.min(finite(item.preview_end_secs) ? item.preview_end_secs : span, span));
  return { start, end, speed };
}

/** A canvas of at most 640 pixels wide with the video's aspect (height at least 1). */
export function previewCanvasSize(videoWidth: number, videoHeight: number): { width: number; height: number } {
  const width = Math.max(1, Math.min(640, Math.round(videoWidth) || 640));
  const height = videoWidth > 0 && videoHeight > 0 ? Math.max(1, Math.round((width * videoHeight) / videoWidth)) : Math.max(1, Math.round(width * 0.5625));
  return { width, height };
}

export const POSTER_BATCH = 12;

/** Up to 12 visible items that have no poster and were not asked for yet, in list order. */
export function nextPosterBatch(
  items: readonly LibraryItem[],
  visible: ReadonlySet<string>,
  generated: ReadonlyMap<string, string>,
  requested: ReadonlySet<string>,
): string[] {
  const batch: string[] = [];
  for (const item of items) {
    if (batch.length >= POSTER_BATCH) break;
    if (!item.path || !visible.has(item.path) || item.poster_path || generated.has(item.path) || requested.has(item.path)) continue;
    batch.push(item.path);
  }
  return batch;
}

export const POPUP_WIDTH = 224;
const POPUP_FLIP = 260;

/** The save history popup's place: below the button, or above when there is room only there. */
export function popupPlacement(
  button: { left: number; right: number; top: number; bottom: number },
  window: { width: number; height: number },
): { left: number; top?: number; bottom?: number } {
  const left = Math.max(8, Math.min(button.right - POPUP_WIDTH, window.width - POPUP_WIDTH - 8));
  const below = window.height - button.bottom;
  const above = button.top;
  if (below < POPUP_FLIP && above > POPUP_FLIP) return { left, bottom: window.height - button.top + 4 };
  return { left, top: button.bottom + 4 };
}

const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
const two = (n: number) => String(n).padStart(2, "0");

/** Hour and minute for today, else short month, day, hour and minute. */
export function saveTimeText(timestamp: number, now = new Date()): string {
  const d = new Date(timestamp);
  const time = `${two(d.getHours())}:${two(d.getMinutes())}`;
  const today = d.getFullYear() === now.getFullYear() && d.getMonth() === now.getMonth() && d.getDate() === now.getDate();
  return today ? time : `${MONTHS[d.getMonth()]} ${d.getDate()}, ${time}`;
}

/** "<n> B", whole "<n> KB", or "<n.n> MB". */
export function saveSizeText(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${Math.round(bytes / 1024)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

/** A random UUID, else the current time in ms, a hyphen and random hexadecimal digits. */
export function makeRequestId(): string {
  try {
    if (typeof crypto !== "undefined" && typeof crypto.randomUUID === "function") return crypto.randomUUID();
  } catch {
    // fall through to the time-based form
  }
  return `${Date.now()}-${Math.floor(Math.random() * 0x100000000).toString(16)}`;
}
