import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { catalogueFaults, cataloguePaths } from "./bundleFiles";

let root: string;
afterEach(() => rmSync(root, { recursive: true, force: true }));

function assetFolder(paths: string[]): string {
  root = mkdtempSync(join(tmpdir(), "framewell-catalogue-"));
  for (const path of paths) {
    mkdirSync(dirname(join(root, path)), { recursive: true });
    writeFileSync(join(root, path), "");
  }
  return root;
}

describe("asset catalogue check", () => {
  it("passes a folder holding exactly the listed files", () => {
    expect(catalogueFaults(assetFolder(cataloguePaths()))).toEqual([]);
  });

  it("names a listed file that is missing and a wallpaper that no list holds", () => {
    const paths = cataloguePaths().filter((p) => p !== "/cursors/macos-classic/beachball.svg");
    const faults = catalogueFaults(assetFolder([...paths, "/wallpapers/stray.webp"]));
    expect(faults).toEqual([
      "/cursors/macos-classic/beachball.svg is listed but has no file",
      "/wallpapers/stray.webp is in no wallpaper list",
    ]);
  });
});
