// Whether a registered process is still the program that registered. State is discarded only on
// positive evidence: anything that cannot be checked counts as alive.
import { execFile } from "node:child_process";
import { readlink, realpath } from "node:fs/promises";
import { basename } from "node:path";

const CACHE_MS = 1000;
const COMM_LENGTH = 15; // Linux cuts a process's command name to 15 characters

function signalZero(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (error) {
    return error.code === "EPERM";
  }
}

function psCommand(pid) {
  return new Promise((resolve) => {
    execFile("/bin/ps", ["-ww", "-p", String(pid), "-o", "comm="], { timeout: 5000 }, (error, stdout) => {
      const text = error ? "" : String(stdout).trim();
      resolve(text.length > 0 ? text : null);
    });
  });
}

const readProcExe = (pid) => readlink(`/proc/${pid}/exe`);

// The running executable of pid: /proc/<pid>/exe where it reads (a replaced binary reads
// "<path> (deleted)"), else the name that ps reports. Null when neither answers.
async function runningExecutable(pid, probes) {
  const cached = probes.cache.get(pid);
  if (cached && Date.now() - cached.at <= CACHE_MS) return cached;
  let entry = { at: Date.now(), exe: null, fromPs: false };
  try {
    entry.exe = (await probes.readExe(pid)).replace(/ \(deleted\)$/, "");
  } catch {
    const name = await probes.psName(pid);
    if (name !== null) entry = { at: Date.now(), exe: name, fromPs: true };
  }
  probes.cache.set(pid, entry);
  return entry;
}

async function resolved(path) {
  try {
    return await realpath(path);
  } catch {
    return path;
  }
}

// Whether the running executable matches the registered one.
export async function sameExecutable(running, registered, fromPs) {
  if (running.startsWith("/") && registered.startsWith("/")) {
    return running === registered || running === (await resolved(registered));
  }
  const a = basename(running);
  const b = basename(registered);
  if (fromPs && !running.includes("/")) return a.slice(0, COMM_LENGTH) === b.slice(0, COMM_LENGTH);
  return a === b;
}

// The identity test with its probes replaceable (tests give their own readExe and psName).
export function createProcessIdentity({ readExe = readProcExe, psName = psCommand, exists = signalZero } = {}) {
  const probes = { readExe, psName, cache: new Map() };
  return async function processIsStill(pid, executable) {
    if (!Number.isInteger(pid) || pid <= 0) return false;
    if (!exists(pid)) return false;
    if (typeof executable !== "string" || executable.length === 0) return true;
    const running = await runningExecutable(pid, probes);
    if (running.exe === null) return true;
    return sameExecutable(running.exe, executable, running.fromPs);
  };
}

export const processIsStill = createProcessIdentity();
