import { describe, expect, it } from "vitest";
import {
  allWallpaperPaths,
  defaultBackgroundImage,
  platformOf,
  shownName,
  thumbnailPath,
  wallpaperList,
} from "./wallpapers";

describe("wallpaper list", () => {
  it("holds 88 entries on a Mac with sonoma.webp once, and the 81 general ones elsewhere", () => {
    const mac = wallpaperList("macos");
    expect(mac).toHaveLength(88);
    expect(mac.slice(0, 8).map((w) => w.name)).toEqual([
      "macOS Tahoe Dark",
      "macOS Tahoe Light",
      "macOS Sequoia Blue Orange",
      "macOS Sequoia Blue",
      "macOS Sonoma",
      "macOS Ventura Light",
      "macOS Ventura Dark",
      "macOS Big Sur Chroma Blue",
    ]);
    expect(mac.filter((w) => w.path === "/wallpapers/sonoma.webp")).toEqual([
      { name: "macOS Sonoma", path: "/wallpapers/sonoma.webp" },
    ]);
    for (const platform of ["windows", "other"] as const) {
      const list = wallpaperList(platform);
      expect(list).toHaveLength(81);
      expect(list[0]).toEqual({ name: "Abstract 1", path: "/wallpapers/abstract-1.webp" });
      expect(list.at(-1)).toEqual({ name: "Radial Sky Blue", path: "/wallpapers/radial-sky-blue.webp" });
    }
    expect(new Set(mac.map((w) => w.path)).size).toBe(88);
    expect(allWallpaperPaths()).toHaveLength(88);
  });

  it("names twelve JPEG files and WebP for the rest", () => {
    const paths = allWallpaperPaths();
    expect(paths.filter((p) => p.endsWith(".jpg")).sort()).toEqual(
      [
        "04-macos-ventura-dark",
        "chroma-red",
        "hello-blue",
        "hello-green",
        "hello-grey",
        "hello-orange",
        "hello-purple",
        "hello-red",
        "hello-yellow",
        "sequoia-blue",
        "sequoia-blue-orange",
        "sonoma-dark",
      ]
        .map((n) => `/wallpapers/${n}.jpg`)
        .sort(),
    );
    expect(paths.every((p) => /^\/wallpapers\/[^/]+\.(jpg|webp)$/.test(p))).toBe(true);
  });

  it.each([
    ["mt.-fuji2", "Mt. Fuji2"],
    ["10-7", "7"],
    ["big-sur-light-", "Big Sur Light "],
    ["the-beach-6-dragged", "The Beach 6 Dragged"],
    ["35238390255-b7955451bd-o", "B7955451bd O"],
    ["cosmos02", "Cosmos02"],
  ])("shows %s as %j", (name, shown) => {
    expect(shownName(name)).toBe(shown);
  });

  it("finds thumbnails by substitution", () => {
    expect(thumbnailPath("/wallpapers/chroma-red.jpg")).toBe("/wallpapers/thumbnails/chroma-red.jpg");
    expect(thumbnailPath("/wallpapers/abstract-1.webp")).toBe("/wallpapers/thumbnails/abstract-1.jpg");
  });

  it.each([
    ["MacIntel", "macos"],
    ["Win32", "windows"],
    ["Linux x86_64", "other"],
    ["", "other"],
  ])("reads the platform %j as %s", (text, platform) => {
    expect(platformOf(text)).toBe(platform);
  });

  it("starts new projects on the list's first wallpaper", () => {
    expect(defaultBackgroundImage("other")).toBe("url(/wallpapers/abstract-1.webp)");
    expect(defaultBackgroundImage("macos")).toBe("url(/wallpapers/tahoe-dark.webp)");
  });
});
