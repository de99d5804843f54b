// Every file that the catalogues name, with the rules that tie a folder to its list. The interface
// build checks them against the generated assets, so a listed name without a file, or a wallpaper
// in no list, fails the build by name.
import { readdirSync, statSync } from "node:fs";
import { join } from "node:path";
import { CURSOR_KINDS, CURSOR_THEMES } from "./cursors";
import { DEFAULT_LIGHTING, DESK_TEXTURES, DEVICE_MODELS, ENVIRONMENT_IDS, MENU_BAR_ICONS, REFERENCE_PROPS, environmentFiles, menuBarIcon } from "./scene";
import { allWallpaperPaths, thumbnailPath } from "./wallpapers";

/** Bundle paths ("/wallpapers/…") that must exist. */
export function cataloguePaths(): string[] {
  const wallpapers = allWallpaperPaths();
  return [
    ...wallpapers,
    ...wallpapers.map(thumbnailPath),
    ...CURSOR_THEMES.flatMap((theme) => CURSOR_KINDS.map((kind) => `/cursors/${theme.id}/${kind}.svg`)),
    ...Object.values(DEVICE_MODELS),
    ...Object.values(REFERENCE_PROPS),
    ...ENVIRONMENT_IDS.flatMap((id) => Object.values(environmentFiles(id))),
    DEFAULT_LIGHTING,
    ...Object.values(DESK_TEXTURES),
    ...MENU_BAR_ICONS.map((name) => menuBarIcon(name).path),
    "/enable-framewell.png",
    "/add-framewell-manually.png",
    "/applications-folder.png",
    "/framewell-icon.png",
    "/licenses/README.md",
  ];
}

function filesBelow(root: string, folder: string): string[] {
  const out: string[] = [];
  const walk = (relative: string) => {
    for (const name of readdirSync(join(root, relative)).sort()) {
      const path = `${relative}/${name}`;
      if (statSync(join(root, path)).isDirectory()) walk(path);
      else out.push(path);
    }
  };
  walk(folder);
  return out;
}

/** The faults of an asset folder against the catalogues, one text each; empty when it matches. */
export function catalogueFaults(assetRoot: string): string[] {
  const faults: string[] = [];
  const exists = (path: string) => {
    try {
      return statSync(join(assetRoot, path)).isFile();
    } catch {
      return false;
    }
  };
  for (const path of cataloguePaths()) {
    if (!exists(path)) faults.push(`${path} is listed but has no file`);
  }
  const listed = new Set(cataloguePaths());
  let wallpapers: string[] = [];
  try {
    wallpapers = filesBelow(assetRoot, "/wallpapers");
  } catch {
    return faults;
  }
  for (const path of wallpapers) {
    if (!listed.has(path)) faults.push(`${path} is in no wallpaper list`);
  }
  return faults;
}
