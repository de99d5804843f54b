#!/usr/bin/env node
// node fonts.mjs --fonts <fonts.json> --out <dir>
//
// The interface's font files from Debian's font packages: TTF entries are copied unchanged, WOFF2
// entries are compressed from the package's TTF or OTF with Debian's woff2_compress.
import { spawnSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, readFileSync, renameSync } from "node:fs";
import { basename, extname, join } from "node:path";

function main() {
  const args = process.argv.slice(2);
  const o = {};
  for (let i = 0; i < args.length; i += 2) o[args[i].replace(/^--/, "")] = args[i + 1];
  if (!o.fonts || !o.out) throw new Error("usage: fonts.mjs --fonts <json> --out <dir>");
  const { fonts } = JSON.parse(readFileSync(o.fonts, "utf8"));
  mkdirSync(o.out, { recursive: true });
  for (const font of fonts) {
    if (!existsSync(font.source)) throw new Error(`${font.source} is missing (install ${font.package})`);
    const target = join(o.out, font.file);
    if (extname(font.file) === ".woff2") {
      // woff2_compress writes "<input stem>.woff2" beside its input.
      const input = join(o.out, `${basename(font.file, ".woff2")}.source${extname(font.source)}`);
      copyFileSync(font.source, input);
      const run = spawnSync("woff2_compress", [input], { stdio: ["ignore", "ignore", "inherit"] });
      if (run.error) throw new Error(`woff2_compress: ${run.error.message} (install woff2)`);
      if (run.status !== 0) throw new Error(`woff2_compress failed on ${font.source}`);
      renameSync(input.replace(/\.[^.]+$/, ".woff2"), target);
      spawnSync("rm", ["-f", input]);
    } else {
      copyFileSync(font.source, target);
    }
  }
}

try {
  main();
} catch (error) {
  console.error(`fonts.mjs: ${error instanceof Error ? error.message : error}`);
  process.exit(1);
}
