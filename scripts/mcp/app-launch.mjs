// Recording tools need a running application. On macOS the server starts it as a background
// agent; elsewhere the user starts it.
import { execFile } from "node:child_process";
import { readFile, stat } from "node:fs/promises";
import { dirname, join, isAbsolute } from "node:path";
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
