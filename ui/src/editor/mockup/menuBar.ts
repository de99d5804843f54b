// The menu bar drawn along the top of the device's screen: its size and items, the theme, the
// clock text and the application name taken from the source area the pointer last clicked.
import { menuBarIcon, type MenuBarIcon } from "../../catalogue/scene";

export const MENU_ITEMS = ["File", "Edit", "View", "Window", "Help"] as const;
/** Right-hand icons in drawing order (the clock follows them). */
export const STATUS_ICONS: readonly MenuBarIcon[] = ["battery", "wifi", "spotlight", "controlcenter"];
export const FALLBACK_APP_NAME = "Finder";
export const MAX_APP_NAME = 28;
export const MENU_TEXT = { light: "#0b0b0b", dark: "#f3f3f4" } as const;

/** Proportions of the bar's height. */
export const MENU_METRICS = { font: 0.55, nameFont: 0.58, icon: 0.62, logo: 0.74, sidePadding: 0.7, topPadding: 0.32 } as const;

export const menuBarHeight = (surfaceHeight: number, notchHeightPercent: number): number =>
  Math.max(12, Math.round(surfaceHeight * ((Number.isFinite(notchHeightPercent) ? notchHeightPercent : 0) / 100) * 0.8));

export const menuBarOpacity = (blend: number): number => Math.max(0, (blend - 0.6) / 0.4);

export { menuBarIcon };

/** "light" or "dark": "auto" is light when the background is a 3- or 6-digit hex colour of luminance above 0.6. */
export function menuBarTheme(theme: string | undefined, background: string | undefined): "light" | "dark" {
  if (theme === "light" || theme === "dark") return theme;
  const hex = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec((background ?? "").trim());
  if (!hex) return "dark";
  const digits = hex[1].length === 3 ? [...hex[1]].map((d) => d + d).join("") : hex[1];
  const [r, g, b] = [0, 2, 4].map((i) => parseInt(digits.slice(i, i + 2), 16));
  return (0.299 * r + 0.587 * g + 0.114 * b) / 255 > 0.6 ? "light" : "dark";
}

/** A window's name as the menu bar shows it: no leading "(n) ", the last of " — ", " - ", " | ", " · " parts, at most 28 characters. */
export function cleanAppName(name: string): string {
  let text = name.replace(/^\(\d+\)\s/, "").trim();
  for (const separator of [" — ", " - ", " | ", " · "]) {
    if (text.includes(separator)) {
      const parts = text.split(separator).map((p) => p.trim()).filter((p) => p !== "");
      if (parts.length > 0) text = parts[parts.length - 1];
      break;
    }
  }
  const chars = [...text];
  return chars.length > MAX_APP_NAME ? `${chars.slice(0, MAX_APP_NAME - 1).join("")}…` : text;
}

export interface MenuSourceArea {
  name?: string;
  /** Absolute coordinates of the area (pointer space), when the areas have them. */
  x?: number;
  y?: number;
  width?: number;
  height?: number;
}

export interface MenuClick {
  /** Milliseconds of the recording. */
  timestamp: number;
  x: number;
  y: number;
  eventType?: string;
}

const CLICK_EVENTS = new Set(["click", "mousedown", "left_click"]);
const located = (a: MenuSourceArea): a is Required<MenuSourceArea> =>
  [a.x, a.y, a.width, a.height].every((v) => typeof v === "number" && Number.isFinite(v));

/** The application name at a time: the override, else the area last clicked at or before it (starting with the first area), else "Finder". */
export function menuBarAppName(override: string | undefined, areas: readonly MenuSourceArea[], clicks: readonly MenuClick[], timeMs: number): string {
  if (override && override.trim() !== "") return override;
  let current = areas.find((a) => typeof a.name === "string" && a.name.trim() !== "") ?? null;
  if (areas.some(located)) {
    const sorted = [...clicks].filter((c) => c.timestamp <= timeMs && CLICK_EVENTS.has(String(c.eventType ?? "").toLowerCase())).sort((a, b) => a.timestamp - b.timestamp);
    for (const click of sorted) {
      const hit = areas.find((a) => located(a) && click.x >= a.x && click.x < a.x + a.width && click.y >= a.y && click.y < a.y + a.height);
      if (hit && typeof hit.name === "string" && hit.name.trim() !== "") current = hit;
    }
  }
  const name = current?.name ? cleanAppName(current.name) : "";
  return name !== "" ? name : FALLBACK_APP_NAME;
}

/** The clock: short weekday, day of the month, short month and 12-hour time with two-digit minutes, in the locale. */
export function menuBarClock(date: Date, locale?: string): string {
  const part = (options: Intl.DateTimeFormatOptions) => new Intl.DateTimeFormat(locale, options).format(date);
  const time = part({ hour: "numeric", minute: "2-digit", hour12: true });
  return [part({ weekday: "short" }), part({ day: "numeric" }), part({ month: "short" }), time].join(" ");
}
