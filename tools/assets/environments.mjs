#!/usr/bin/env node
// node environments.mjs --catalogue <scene.json> --out <dir> --scratch <dir> --panoramas <tool>
// node environments.mjs --lighting <dir>
//
// The first form writes the 3D scene's environments into <dir>: "hdr/<id>.hdr" (1024 x 512 Radiance
// lighting), "<id>.webp" (2048 x 1024 background) and "<id>-thumb.webp" (256 x 128) through the
// native panorama tool, and "README.md". The second writes "potsdamer_platz_1k.hdr" into <dir>.
import { spawnSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { encodeRadiance, halve } from "./radiance.mjs";
import { SCENE_NOTES, renderPanorama } from "./scenes.mjs";

function options(argv) {
  const out = {};
  for (let i = 0; i < argv.length; i += 2) out[argv[i].replace(/^--/, "")] = argv[i + 1];
  return out;
}

function environments({ catalogue, out, scratch, panoramas }) {
  const ids = JSON.parse(readFileSync(catalogue, "utf8")).environments;
  mkdirSync(join(out, "hdr"), { recursive: true });
  mkdirSync(scratch, { recursive: true });
  for (const id of ids) {
    const full = renderPanorama(id, 2048);
    writeFileSync(join(scratch, `${id}.hdr`), encodeRadiance(2048, 1024, full));
    writeFileSync(join(out, "hdr", `${id}.hdr`), encodeRadiance(1024, 512, halve(2048, 1024, full)));
  }
  const run = spawnSync(panoramas, ["--in", scratch, "--out", out, "--ids", ids.join(",")], { stdio: "inherit" });
  if (run.status !== 0) throw new Error(`environments: ${panoramas} failed`);
  const lines = [
    "# Environments",
    "",
    "Panoramas of the 3D scene, drawn by Framewell's own generator (tools/assets/environments.mjs",
    "and scenes.mjs); no photograph is used. Each id has a 2048 x 1024 background picture",
    '"<id>.webp", a 256 x 128 tile "<id>-thumb.webp" and 1024 x 512 Radiance lighting "hdr/<id>.hdr".',
    "They are part of Framewell and distributed under its terms.",
    "",
    ...ids.map((id) => `- ${id}: ${SCENE_NOTES[id]}`),
    "",
  ];
  writeFileSync(join(out, "README.md"), lines.join("\n"));
}

function lighting(dir) {
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, "potsdamer_platz_1k.hdr"), encodeRadiance(1024, 512, renderPanorama("potsdamer_platz", 1024)));
}

try {
  const o = options(process.argv.slice(2));
  if (o.lighting) lighting(o.lighting);
  else if (o.catalogue && o.out && o.scratch && o.panoramas) environments(o);
  else throw new Error("usage: environments.mjs --catalogue <json> --out <dir> --scratch <dir> --panoramas <tool> | --lighting <dir>");
} catch (error) {
  console.error(`environments.mjs: ${error instanceof Error ? error.message : error}`);
  process.exit(1);
}
