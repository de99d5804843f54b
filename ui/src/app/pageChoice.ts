// Which page index.html renders, read once from the query when the page starts.

export type PageId =
  | "render"
  | "file-browser"
  | "settings"
  | "recording-destination"
  | "editor"
  | "welcome"
  | "ai-setup"
  | "ai-agent"
  | "capture-widget";

const WINDOW_PAGES: ReadonlySet<string> = new Set([
  "file-browser",
  "settings",
  "recording-destination",
  "editor",
  "welcome",
  "ai-setup",
  "ai-agent",
]);

/** `render` = "true" wins over `window`; an unknown or missing `window` is the capture widget. */
export function choosePage(search: string): PageId {
  const query = new URLSearchParams(search);
  if (query.get("render") === "true") return "render";
  const page = query.get("window");
  return page !== null && WINDOW_PAGES.has(page) ? (page as PageId) : "capture-widget";
}

/** "render", else the `window` value as given, else "main". Crash reporting runs for "editor". */
export function windowKind(search: string): string {
  const query = new URLSearchParams(search);
  if (query.get("render") === "true") return "render";
  return query.get("window") ?? "main";
}
