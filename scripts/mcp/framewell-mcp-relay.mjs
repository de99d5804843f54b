// One Framewell MCP server behind a private Unix socket: short-lived callers share the server and
// its selected instance. Requests from all connections go to the child one at a time.
import { spawn } from "node:child_process";
import { chmodSync, lstatSync, realpathSync, unlinkSync } from "node:fs";
import { createServer } from "node:net";
import { dirname, isAbsolute, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";

import { positive } from "./bridge-settings.mjs";
import { lineSplitter } from "./line-splitter.mjs";

const SOCKET_ROOT = "/tmp";
const MAX_SOCKET_BYTES = 100;
const MAX_LINE_BYTES = 16 * 1024 * 1024;
const SHUTTING_DOWN = "Framewell MCP relay is shutting down";
const USAGE = [
  `Usage: node framewell-mcp-relay.mjs --socket ${SOCKET_ROOT}/<name>.sock [--server <path>]`,
  "",
  `  --socket  Required, absolute Unix-socket path under ${SOCKET_ROOT}.`,
  "  --server  Optional stdio MCP server path (defaults to framewell-mcp.mjs).",
].join("\n");

const say = (text) => process.stderr.write(`framewell-mcp-relay: ${text}\n`);

function parseArgs(argv) {
  const out = { socket: null, server: join(dirname(fileURLToPath(import.meta.url)), "framewell-mcp.mjs"), help: false };
  for (let i = 0; i < argv.length; i += 1) {
    const arg = argv[i];
    if (arg === "--help" || arg === "-h") out.help = true;
    else if (arg === "--socket" || arg === "--server") {
      const value = argv[i + 1];
      if (value === undefined || value.startsWith("--")) throw new Error(`${arg} needs a value`);
      out[arg.slice(2)] = value;
      i += 1;
    } else throw new Error(`unknown argument ${arg}`);
  }
  if (!out.help && out.socket === null) throw new Error("--socket is required");
  return out;
}

const within = (path, root) => path === root || path.startsWith(`${root}/`);

// Checked at start and again before every removal of the socket file, so that a folder swapped for
// a link meanwhile cannot point the removal elsewhere.
function checkSocketPath(path) {
  if (!isAbsolute(path)) throw new Error("relay socket path must be absolute");
  if (path.split("/").some((part) => part === "." || part === "..") || normalize(path) !== path) {
    throw new Error("relay socket path must be canonical (no '.' or '..' components)");
  }
  if (Buffer.byteLength(path, "utf8") > MAX_SOCKET_BYTES) throw new Error("relay socket path is too long for a portable Unix socket");
  let parent;
  try {
    parent = realpathSync(dirname(path));
  } catch {
    throw new Error(`relay socket must be inside ${SOCKET_ROOT}`);
  }
  if (!within(parent, realpathSync(SOCKET_ROOT))) throw new Error(`relay socket must be inside ${SOCKET_ROOT}`);
}

function removeSocket(path) {
  checkSocketPath(path);
  let stat;
  try {
    stat = lstatSync(path);
  } catch (error) {
    if (error.code === "ENOENT") return;
    throw error;
  }
  if (!stat.isSocket()) throw new Error(`refusing to unlink non-socket path: ${path}`);
  unlinkSync(path);
}

function run(options) {
  const graceMs = positive(process.env.FRAMEWELL_MCP_RELAY_SHUTDOWN_MS, 5000);
  const connections = new Set();
  const queue = []; // { message, line, connection, isRequest }
  let active = null; // { id, connection, resolve }
  let shuttingDown = false;
  let childGone = false;
  let childStartFailed = false;
  let status = 0;

  const child = spawn(process.execPath, [options.server], { stdio: ["pipe", "pipe", "pipe"], env: process.env });
  child.stderr.pipe(process.stderr);
  const childExited = new Promise((resolve) => child.once("exit", resolve));
  child.on("error", () => {
    childStartFailed = true;
    childGone = true;
    for (const item of queue.splice(0)) if (item.isRequest) answerError(item.connection, item.message.id, -32603, "Framewell MCP child failed to start");
    shutdown(1);
  });
  child.stdin.on("error", () => {});

  const write = (connection, text) => {
    if (!connection.destroyed && connection.writable) connection.write(`${text}\n`);
  };
  const answerError = (connection, id, code, message) => write(connection, JSON.stringify({ jsonrpc: "2.0", id, error: { code, message } }));

  const failActive = (text) => {
    const waiting = active;
    active = null;
    if (waiting) {
      answerError(waiting.connection, waiting.id, -32603, text);
      waiting.resolve();
    }
  };

  const childLines = lineSplitter((raw) => {
    const line = raw.trim();
    if (line.length === 0) return;
    if (!active) {
      say(`unexpected MCP child output: ${line}`);
      return;
    }
    let parsed;
    try {
      parsed = JSON.parse(line);
    } catch {
      failActive("Framewell MCP child emitted invalid JSON");
      return;
    }
    if (!parsed || typeof parsed !== "object" || !("id" in parsed) || JSON.stringify(parsed.id) !== JSON.stringify(active.id)) {
      failActive(`Framewell MCP child replied with unexpected id ${JSON.stringify(parsed?.id)}`);
      return;
    }
    const waiting = active;
    active = null;
    write(waiting.connection, line);
    waiting.resolve();
  });
  child.stdout.setEncoding("utf8");
  child.stdout.on("data", (chunk) => childLines.push(chunk));

  child.on("exit", (code, signal) => {
    childGone = true;
    const how = signal ?? code;
    if (!shuttingDown) say(`child exited (${how})`);
    failActive(`Framewell MCP child exited (${how})`);
    if (!shuttingDown) shutdown(code === 0 ? 0 : 1);
  });

  const writeChild = (line) => new Promise((resolve, reject) => {
    if (childGone || !child.stdin.writable) return reject(new Error("Framewell MCP child is not available"));
    if (child.stdin.write(`${line}\n`)) resolve();
    else child.stdin.once("drain", resolve);
  });

  let pumping = false;
  async function pump() {
    if (pumping) return;
    pumping = true;
    while (queue.length > 0 && !shuttingDown) {
      const item = queue.shift();
      if (!item.isRequest) {
        await writeChild(item.line).catch(() => {});
        continue;
      }
      const done = new Promise((resolve) => {
        active = { id: item.message.id, connection: item.connection, resolve };
      });
      try {
        await writeChild(item.line);
      } catch (error) {
        failActive(error.message);
      }
      await done;
    }
    pumping = false;
  }

  function onLine(connection, raw) {
    const line = raw.trim();
    if (line.length === 0) return;
    let message;
    try {
      message = JSON.parse(line);
    } catch {
      return answerError(connection, null, -32700, "parse error");
    }
    if (!message || typeof message !== "object" || Array.isArray(message)) return answerError(connection, null, -32600, "invalid request");
    const isRequest = "id" in message;
    if (shuttingDown || childGone) {
      if (isRequest) answerError(connection, message.id, -32603, SHUTTING_DOWN);
      return;
    }
    queue.push({ message, line, connection, isRequest });
    pump();
  }

  const server = createServer((connection) => {
    connections.add(connection);
    connection.setEncoding("utf8");
    const splitter = lineSplitter((line) => onLine(connection, line));
    connection.on("data", (chunk) => {
      if (Buffer.byteLength(splitter.push(chunk), "utf8") > MAX_LINE_BYTES) {
        splitter.clear();
        answerError(connection, null, -32600, "request line is too large");
        connection.end();
      }
    });
    connection.on("error", () => {});
    connection.on("close", () => connections.delete(connection));
  });

  async function shutdown(code) {
    status = Math.max(status, code);
    if (shuttingDown) return;
    shuttingDown = true;
    server.close();
    for (const item of queue.splice(0)) if (item.isRequest) answerError(item.connection, item.message.id, -32603, SHUTTING_DOWN);
    const graceEnd = Date.now() + graceMs;
    while (active && Date.now() < graceEnd) await new Promise((r) => setTimeout(r, 20));
    if (!childStartFailed && child.exitCode === null && child.signalCode === null) {
      child.stdin.end();
      const waitExit = (ms) => Promise.race([childExited.then(() => true), new Promise((r) => setTimeout(() => r(false), ms))]);
      if (!(await waitExit(1000))) {
        child.kill("SIGTERM");
        if (!(await waitExit(1000))) child.kill("SIGKILL");
      }
    }
    failActive(SHUTTING_DOWN);
    for (const connection of connections) connection.destroy();
    try {
      removeSocket(options.socket);
    } catch (error) {
      say(`cleanup: ${error.message}`);
      status = Math.max(status, 1);
    }
    process.exit(status);
  }

  server.on("error", (error) => {
    say(error.message);
    shutdown(1);
  });
  process.umask(0o077);
  server.listen(options.socket, () => {
    try {
      chmodSync(options.socket, 0o600);
    } catch (error) {
      say(`chmod: ${error.message}`);
      shutdown(1);
      return;
    }
    say(`listening on ${options.socket}`);
  });
  for (const signal of ["SIGINT", "SIGTERM"]) process.once(signal, () => shutdown(0));
}

function main() {
  let options;
  try {
    options = parseArgs(process.argv.slice(2));
  } catch (error) {
    say(error.message);
    process.stderr.write(`${USAGE}\n`);
    process.exit(2);
  }
  if (options.help) {
    process.stdout.write(`${USAGE}\n`);
    process.exit(0);
  }
  try {
    removeSocket(options.socket);
  } catch (error) {
    say(error.message);
    process.exit(1);
  }
  run(options);
}

main();
