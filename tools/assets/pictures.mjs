#!/usr/bin/env node
// node pictures.mjs root|menubar|icons --out <dir> --svg <dir> --logo <logo.svg>
//
// Renders the project's own SVG drawings to PNG with Debian's rsvg-convert:
//   root     "framewell-icon.png", "applications-folder.png", "enable-framewell.png",
//            "add-framewell-manually.png" (the bundle's root pictures)
//   menubar  "<name>@4x.png" white on transparent, at the menu bar's sizes
//   icons    the packaging icons "32x32.png", "128x128.png", "128x128@2x.png"
import { spawnSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";

function render(svg, png, width, height) {
  const run = spawnSync("rsvg-convert", ["--format", "png", "-w", String(width), "-h", String(height), "-o", png, svg], {
    stdio: ["ignore", "inherit", "inherit"],
  });
  if (run.error) throw new Error(`rsvg-convert: ${run.error.message} (install librsvg2-bin)`);
  if (run.status !== 0) throw new Error(`rsvg-convert failed on ${svg}`);
}

const MENUBAR = { apple: [456, 568], spotlight: [608, 568], battery: [872, 412], wifi: [676, 488], controlcenter: [608, 548] };

function main() {
  const [set, ...rest] = process.argv.slice(2);
  const o = {};
  for (let i = 0; i < rest.length; i += 2) o[rest[i].replace(/^--/, "")] = rest[i + 1];
  if (!o.out) throw new Error("usage: pictures.mjs root|menubar|icons --out <dir> --svg <dir> --logo <svg>");
  mkdirSync(o.out, { recursive: true });
  if (set === "root") {
    render(o.logo, join(o.out, "framewell-icon.png"), 512, 512);
    render(join(o.svg, "applications-folder.svg"), join(o.out, "applications-folder.png"), 512, 512);
    render(join(o.svg, "enable-framewell.svg"), join(o.out, "enable-framewell.png"), 640, 300);
    render(join(o.svg, "add-framewell-manually.svg"), join(o.out, "add-framewell-manually.png"), 640, 300);
  } else if (set === "menubar") {
    for (const [name, [w, h]] of Object.entries(MENUBAR)) render(join(o.svg, `${name}.svg`), join(o.out, `${name}@4x.png`), w, h);
  } else if (set === "icons") {
    for (const [file, size] of [["32x32.png", 32], ["128x128.png", 128], ["128x128@2x.png", 256]]) {
      render(o.logo, join(o.out, file), size, size);
    }
  } else {
    throw new Error(`pictures.mjs: unknown set "${set}"`);
  }
}

try {
  main();
} catch (error) {
  console.error(`pictures.mjs: ${error instanceof Error ? error.message : error}`);
  process.exit(1);
}
