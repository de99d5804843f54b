// The editor header's list of recent renders, newest first, kept while the editor page lives.

export interface RecentRender {
  path: string;
  timestamp: number;
  id: string;
  status: "success" | "error";
  error?: string;
}

/** The file name of an entry (its last path component). */
export function fileNameOf(path: string): string {
  return path.split("/").filter(Boolean).pop() ?? path;
}

/** An entry's age in words with its suffix ("5 minutes ago"). */
export function ageInWords(timestampMs: number, nowMs: number): string {
  const seconds = Math.max(0, Math.round((nowMs - timestampMs) / 1000));
  const unit = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"} ago`;
  if (seconds < 60) return "less than a minute ago";
  const minutes = Math.round(seconds / 60);
  if (minutes < 60) return unit(minutes, "minute");
  const hours = Math.round(minutes / 60);
  if (hours < 24) return `about ${unit(hours, "hour")}`;
  return unit(Math.round(hours / 24), "day");
}

export function newRenderId(): string {
  return typeof crypto !== "undefined" && typeof crypto.randomUUID === "function" ? crypto.randomUUID() : `${Date.now()}-${Math.random()}`;
}
