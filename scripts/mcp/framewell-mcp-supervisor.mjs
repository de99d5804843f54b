// Sits in the MCP server's place under an AI client: forwards every line both ways and restarts the
// server when its source files change, replaying the client's initialize so the client stays put.
import { spawn } from "node:child_process";
import { watch } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

import { positive } from "./bridge-settings.mjs";
import { lineSplitter } from "./line-splitter.mjs";

const OWN_ID = "framewell-supervisor-initialize";
const DRAIN_LIMIT_MS = 20000;
const DRAIN_STEP_MS = 25;

const say = (text) => process.stderr.write(`[framewell-mcp-supervisor] ${text}\n`);

function parseArgs(argv) {
  const out = { server: join(dirname(fileURLToPath(import.meta.url)), "framewell-mcp.mjs"), watch: true };
  for (let i = 0; i < argv.length; i += 1) {
    const arg = argv[i];
    if (arg === "--server") {
      if (argv[i + 1] === undefined) throw new Error("--server needs a path");
      out.server = argv[i + 1];
      i += 1;
    } else if (arg === "--no-watch") out.watch = false;
    else throw new Error(`unknown argument ${arg}`);
  }
  return out;
}

function lines(stream, onLine) {
  const splitter = lineSplitter(onLine);
  stream.setEncoding("utf8");
  stream.on("data", (chunk) => splitter.push(chunk));
  return () => splitter.flush();
}

const parse = (line) => {
  try {
    return JSON.parse(line);
  } catch {
    return undefined;
  }
};

function main() {
  let options;
  try {
    options = parseArgs(process.argv.slice(2));
  } catch (error) {
    say(error.message);
    process.exit(2);
  }
  const debounceMs = positive(process.env.FRAMEWELL_MCP_SUPERVISOR_DEBOUNCE_MS, 400);
  const pending = new Set();
  let initializeParams = null;
  let initializedSeen = false;
  let child = null;
  let restarting = false;
  let restartAgain = null;
  let closing = false;
  let held = null; // client lines kept while the server is being replaced
  const toClient = (text) => process.stdout.write(`${text}\n`);

  function startChild() {
    const started = spawn(process.execPath, [options.server], { stdio: ["pipe", "pipe", "inherit"], env: process.env });
    started.stdin.on("error", () => {});
    lines(started.stdout, (line) => {
      const message = parse(line);
      if (message && typeof message === "object" && "id" in message) {
        if (message.id === OWN_ID) return;
        pending.delete(message.id);
      }
      toClient(line);
    });
    started.on("exit", () => {
      if (child === started && !closing && !restarting) restart("the server exited");
    });
    child = started;
  }

  async function restart(reason) {
    if (restarting) {
      restartAgain = reason;
      return;
    }
    restarting = true;
    const drainEnd = Date.now() + DRAIN_LIMIT_MS;
    while (pending.size > 0 && Date.now() < drainEnd) await new Promise((r) => setTimeout(r, DRAIN_STEP_MS));
    if (closing) return;
    const old = child;
    held = [];
    if (old && old.exitCode === null && old.signalCode === null) {
      const gone = new Promise((r) => old.once("exit", r));
      old.kill("SIGTERM");
      await gone;
    }
    startChild();
    if (initializeParams !== null) {
      child.stdin.write(`${JSON.stringify({ jsonrpc: "2.0", id: OWN_ID, method: "initialize", params: initializeParams })}\n`);
      if (initializedSeen) child.stdin.write(`${JSON.stringify({ jsonrpc: "2.0", method: "notifications/initialized" })}\n`);
    }
    // What the client sent while the server was being replaced goes to the new one, in order.
    for (const line of held) child.stdin.write(`${line}\n`);
    held = null;
    toClient(JSON.stringify({ jsonrpc: "2.0", method: "notifications/tools/list_changed" }));
    say(`reloaded: ${reason}`);
    restarting = false;
    if (restartAgain !== null) {
      const next = restartAgain;
      restartAgain = null;
      restart(next);
    }
  }

  startChild();

  const flush = lines(process.stdin, (line) => {
    const message = parse(line);
    if (message && typeof message === "object" && !Array.isArray(message)) {
      if (message.method === "initialize") initializeParams = message.params ?? {};
      if (message.method === "notifications/initialized") initializedSeen = true;
      if ("id" in message && message.method !== undefined) pending.add(message.id);
    }
    if (held !== null) held.push(line);
    else child.stdin.write(`${line}\n`);
  });
  process.stdin.on("end", () => {
    flush();
    closing = true;
    if (child) child.kill("SIGTERM");
    process.exit(0);
  });

  if (options.watch) {
    let timer = null;
    try {
      const watcher = watch(dirname(options.server), { recursive: true }, (_event, name) => {
        const file = name === null || name === undefined ? null : String(name);
        if (file !== null && !file.endsWith(".mjs")) return;
        clearTimeout(timer);
        timer = setTimeout(() => restart(file === null ? "source changed" : `${file} changed`), debounceMs);
      });
      watcher.on("error", (error) => say(`not watching for changes: ${error.message}`));
    } catch (error) {
      say(`not watching for changes: ${error.message}`);
    }
  }
}

main();
