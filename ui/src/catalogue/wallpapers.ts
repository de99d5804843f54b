// The wallpaper list: the only way pages know the bundle's wallpapers. Platform entries first
// (shown only on their platform), then the general ones, each path once.
import catalogue from "./wallpapers.json";

export type Platform = "macos" | "windows" | "other";

export interface Wallpaper {
  /** Shown name. */
  name: string;
  /** Bundle path, "/wallpapers/<file>". */
  path: string;
}

const JPEG = new Set(catalogue.jpeg);

/** "macos" when the platform text contains "mac", "windows" when it contains "win", else "other". */
export function platformOf(platformText: string): Platform {
  const text = platformText.toLowerCase();
  if (text.includes("mac")) return "macos";
  if (text.includes("win")) return "windows";
  return "other";
}

/** The platform of this page's browser. */
export function currentPlatform(): Platform {
  return platformOf(typeof navigator === "undefined" ? "" : navigator.platform ?? "");
}

/** Leading digits and a hyphen dropped; each hyphen-separated part capitalised; joined by blanks. */
export function shownName(name: string): string {
  return name
    .replace(/^\d+-/, "")
    .split("-")
    .map((part) => part.charAt(0).toUpperCase() + part.slice(1))
    .join(" ");
}

/** "/wallpapers/<name>.jpg" for the JPEG names, ".webp" for the others. */
export function generalPath(name: string): string {
  return `/wallpapers/${name}.${JPEG.has(name) ? "jpg" : "webp"}`;
}

/** Every wallpaper a platform offers, in order, without repeated paths. */
export function wallpaperList(platform: Platform = currentPlatform()): Wallpaper[] {
  const entries: Wallpaper[] = [
    ...catalogue.platform.filter((entry) => entry.platform === platform).map(({ name, path }) => ({ name, path })),
    ...catalogue.general.map((name) => ({ name: shownName(name), path: generalPath(name) })),
  ];
  const seen = new Set<string>();
  return entries.filter((entry) => !seen.has(entry.path) && seen.add(entry.path) !== undefined);
}

/** The thumbnail of a wallpaper path: "/wallpapers/" becomes "/wallpapers/thumbnails/", ".webp" ".jpg". */
export function thumbnailPath(path: string): string {
  return path.replace("/wallpapers/", "/wallpapers/thumbnails/").replace(/\.webp$/, ".jpg");
}

/** The background of new projects: the first wallpaper of this platform's list. */
export function defaultBackgroundImage(platform: Platform = currentPlatform()): string {
  return `url(${wallpaperList(platform)[0].path})`;
}

/** Every wallpaper file of the bundle, over all platforms (for the build's check). */
export function allWallpaperPaths(): string[] {
  const platforms: Platform[] = ["macos", "windows", "other"];
  return [...new Set(platforms.flatMap((platform) => wallpaperList(platform).map((entry) => entry.path)))];
}
