// Recording tools need a running application. On macOS the server starts it as a background
// agent; elsewhere the user starts it.
import { execFile, spawn } from "node:child_process";
import { access, constants, readdir, readFile, stat } from "node:fs/promises";
import { homedir } from "node:os";
import { delimiter, dirname, join, isAbsolute } from "node:path";
import { fileURLToPath } from "node:url";
import { setTimeout as sleep } from "node:timers/promises";

const APP_PATH_FILE = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "..", ".app-path");
const UNAVAILABLE = "The Framewell app registered with this MCP runtime is no longer available; reconnect MCP from the installed Framewell app";

async function registeredApplication(settings) {
  if (settings.appPath !== null) return settings.appPath;
  try {
    return (await readFile(APP_PATH_FILE, "utf8")).trim();
  } catch (error) {
    if (error.code === "ENOENT") return "Framewell";
    throw error;
  }
}

async function checkBundle(application) {
  if (application === "Framewell") return;
  if (!isAbsolute(application) || !application.endsWith(".app")) throw new Error(UNAVAILABLE);
  const info = await stat(application).catch(() => null);
  if (!info || !info.isDirectory()) throw new Error(UNAVAILABLE);
}

function openInBackground(application) {
  return new Promise((resolve, reject) => {
    execFile("/usr/bin/open", ["-g", "-a", application, "--args", "--framewell-background-agent"], { timeout: 10000 },
      (error) => (error ? reject(error) : resolve()));
  });
}

// Resolves the instance a recording tool reaches, starting the application when none is live.
export async function ensureRecordingInstance(client, instanceId = "") {
  const wanted = typeof instanceId === "string" ? instanceId.trim() : "";
  const live = await client.discoverLiveInstances();
  if (live.length === 0) {
    if (client.settings.platform !== "darwin") throw new Error("Start Framewell before recording");
    if (wanted.length > 0) throw new Error(`Requested Framewell instance '${wanted}' is not running`);
    client.setSelectedInstanceId(null);
    const application = await registeredApplication(client.settings);
    await checkBundle(application);
    await openInBackground(application);
    const deadline = Date.now() + 15000;
    while ((await client.discoverLiveInstances()).length === 0) {
      if (Date.now() >= deadline) break;
      await sleep(200);
    }
  }
  return client.requireInstanceById(wanted);
}

// The folders searched for desktop entries: the user's data folder first, then the system ones.
export function applicationFolders(env = process.env) {
  const dataHome = env.XDG_DATA_HOME && env.XDG_DATA_HOME.length > 0 ? env.XDG_DATA_HOME : join(env.HOME ?? homedir(), ".local", "share");
  const dataDirs = (env.XDG_DATA_DIRS && env.XDG_DATA_DIRS.length > 0 ? env.XDG_DATA_DIRS : "/usr/local/share:/usr/share")
    .split(":").filter((d) => d.length > 0);
  return [join(dataHome, "applications"), ...dataDirs.map((d) => join(d, "applications"))];
}

// The [Desktop Entry] group's keys of a desktop entry text.
function desktopEntryKeys(text) {
  const keys = new Map();
  let inEntry = false;
  for (const raw of text.split("\n")) {
    const line = raw.trim();
    if (line.startsWith("[")) {
      inEntry = line === "[Desktop Entry]";
      continue;
    }
    const at = line.indexOf("=");
    if (!inEntry || line.startsWith("#") || at <= 0) continue;
    const key = line.slice(0, at).trim();
    if (!keys.has(key)) keys.set(key, line.slice(at + 1).trim());
  }
  return keys;
}

// The argument vector of an Exec line: quoting undone, field codes (%f, %U, …) removed, "%%" kept as "%".
export function execArguments(exec) {
  const words = [];
  let word = "";
  let quoted = false;
  let started = false;
  for (let i = 0; i < exec.length; i += 1) {
    const c = exec[i];
    if (quoted) {
      if (c === "\\" && i + 1 < exec.length) word += exec[++i];
      else if (c === '"') quoted = false;
      else word += c;
    } else if (c === '"') {
      quoted = true;
      started = true;
    } else if (c === " " || c === "\t") {
      if (started) words.push(word);
      word = "";
      started = false;
    } else {
      word += c;
      started = true;
    }
  }
  if (started) words.push(word);
  return words
    .map((w) => w.replace(/%(.)/g, (m, code) => (code === "%" ? "%" : "")))
    .filter((w, i) => w.length > 0 || i === 0);
}

// The desktop entry whose Name, or file name without ".desktop", equals `app` ignoring case:
// {path, argv}, or null. Entries that are hidden or have no Exec line are skipped.
export async function findDesktopEntry(app, env = process.env) {
  const wanted = app.toLowerCase();
  for (const folder of applicationFolders(env)) {
    let names;
    try {
      names = (await readdir(folder)).filter((n) => n.endsWith(".desktop")).sort();
    } catch {
      continue;
    }
    for (const name of names) {
      const path = join(folder, name);
      let keys;
      try {
        keys = desktopEntryKeys(await readFile(path, "utf8"));
      } catch {
        continue;
      }
      const matches = name.slice(0, -".desktop".length).toLowerCase() === wanted || (keys.get("Name") ?? "").toLowerCase() === wanted;
      if (!matches || keys.get("Hidden") === "true" || !keys.get("Exec")) continue;
      const argv = execArguments(keys.get("Exec"));
      if (argv.length > 0 && argv[0].length > 0) return { path, argv };
    }
  }
  return null;
}

// An executable named `name` on PATH, or null.
async function onPath(name, env) {
  if (name.length === 0 || name.includes("/")) return null;
  for (const dir of (env.PATH ?? "").split(delimiter).filter((d) => d.length > 0)) {
    const candidate = join(dir, name);
    try {
      await access(candidate, constants.X_OK);
      if ((await stat(candidate)).isFile()) return candidate;
    } catch {
      // not here
    }
  }
  return null;
}

// Starts the application named `app` detached, its output discarded: its desktop entry, else the
// program of that name (lower-cased) on PATH. Fails when neither exists.
export async function openApplication(app, env = process.env) {
  const entry = await findDesktopEntry(app, env);
  const argv = entry ? entry.argv : [await onPath(app.toLowerCase(), env)];
  if (!argv[0]) throw new Error(`No desktop entry or program named ${app} was found`);
  const child = spawn(argv[0], argv.slice(1), { detached: true, stdio: "ignore", env });
  await new Promise((resolve, reject) => {
    child.once("spawn", resolve);
    child.once("error", reject);
  });
  child.unref();
  return { argv, desktopEntry: entry?.path ?? null };
}
