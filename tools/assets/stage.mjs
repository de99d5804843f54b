#!/usr/bin/env node
// node stage.mjs --root <dir> --folder <name> --stage <dir> [--stamp <file>] -- CMD ARGS… [-- CMD ARGS…]
//
// Runs asset generators into an empty staging folder and only then puts the result in place, so a
// half-written asset folder never reaches the interface build. "@STAGE@" in an argument stands for
// the staging folder. --folder "." publishes the staged files into the root itself, one rename each.
// A failing step fails the whole run, naming the folder and the step; the old folder stays.
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";

function parse(argv) {
  const options = { steps: [] };
  let i = 0;
  for (; i < argv.length && argv[i] !== "--"; i += 2) {
    const name = argv[i].replace(/^--/, "");
    if (!["root", "folder", "stage", "stamp"].includes(name) || i + 1 >= argv.length) {
      throw new Error(`stage.mjs: unexpected argument "${argv[i]}"`);
    }
    options[name] = argv[i + 1];
  }
  let step = null;
  for (; i < argv.length; i++) {
    if (argv[i] === "--") options.steps.push((step = []));
    else step.push(argv[i]);
  }
  if (!options.root || !options.folder || !options.stage || !options.steps.length || options.steps.some((s) => !s.length)) {
    throw new Error("usage: stage.mjs --root <dir> --folder <name> --stage <dir> [--stamp <file>] -- CMD… [-- CMD…]");
  }
  return options;
}

function main() {
  const options = parse(process.argv.slice(2));
  const root = resolve(options.root);
  const label = options.folder === "." ? `${root}/` : `${root}/${options.folder}/`;
  const stage = resolve(options.stage);
  rmSync(stage, { recursive: true, force: true });
  mkdirSync(stage, { recursive: true });
  for (const [command, ...args] of options.steps) {
    const run = spawnSync(command, args.map((a) => a.replaceAll("@STAGE@", stage)), { stdio: "inherit" });
    if (run.error || run.status !== 0) {
      const why = run.error ? run.error.message : run.signal ? `signal ${run.signal}` : `exit status ${run.status}`;
      rmSync(stage, { recursive: true, force: true });
      console.error(`asset generator for ${label} failed: ${[command, ...args].join(" ")}: ${why}`);
      process.exit(1);
    }
  }
  mkdirSync(root, { recursive: true });
  if (options.folder === ".") {
    for (const name of readdirSync(stage)) renameSync(join(stage, name), join(root, name));
    rmSync(stage, { recursive: true, force: true });
  } else {
    const target = join(root, options.folder);
    const old = `${stage}.old`;
    rmSync(old, { recursive: true, force: true });
    if (existsSync(target)) renameSync(target, old);
    renameSync(stage, target);
    rmSync(old, { recursive: true, force: true });
  }
  if (options.stamp) writeFileSync(options.stamp, "");
}

try {
  main();
} catch (error) {
  console.error(error instanceof Error ? error.message : String(error));
  process.exit(1);
}
