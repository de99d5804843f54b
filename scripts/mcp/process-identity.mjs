// Whether a registered process is still the process that registered. Its identity is the pid and the
// time the process started (/proc/<pid>/stat): a process that started before the registration was
// written is the registrant, whatever its executable is called now (a moved or rebuilt build folder);
// one that started later holds a reused pid. The executable is only a hint, compared where start
// times cannot be read. State is discarded only on positive evidence: anything that cannot be
// checked counts as alive.
import { execFile } from "node:child_process";
import { readFile, readlink, realpath } from "node:fs/promises";
import { basename } from "node:path";

const CACHE_MS = 1000;
const COMM_LENGTH = 15; // Linux cuts a process's command name to 15 characters
const CLOCK_TICKS_PER_SECOND = 100; // USER_HZ, the unit of /proc/<pid>/stat start times on Linux
// Start times are whole clock ticks after a boot time in whole seconds: allow for both roundings.
const START_SLACK_MS = 2000;

// Whether a process of that pid exists (signal 0; a process of another user counts).
export function signalZero(pid) {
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

let bootTimeMs;
async function readBootTimeMs() {
  if (bootTimeMs === undefined) {
    const line = (await readFile("/proc/stat", "utf8")).split("\n").find((l) => l.startsWith("btime "));
    bootTimeMs = line ? Number(line.slice(6)) * 1000 : null;
  }
  return bootTimeMs;
}

// When pid started, in milliseconds since 1970; null when it cannot be read.
export async function readProcStartMs(pid) {
  try {
    const stat = await readFile(`/proc/${pid}/stat`, "utf8");
    // The command name (field 2) may hold blanks and parentheses: count fields after its last ")".
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    const ticks = Number(fields[19]); // field 22 of the whole line
    const boot = await readBootTimeMs();
    if (!Number.isFinite(ticks) || boot === null || !Number.isFinite(boot)) return null;
    return boot + (ticks * 1000) / CLOCK_TICKS_PER_SECOND;
  } catch {
    return null;
  }
}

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

// The identity test with its probes replaceable (tests give their own readExe, psName and startMs).
// `registeredAtMs` is when the process wrote the record (an instance's "startedAtMs", a lock
// token's time); without one only the executable is compared.
export function createProcessIdentity({ readExe = readProcExe, psName = psCommand, exists = signalZero,
  startMs = readProcStartMs } = {}) {
  const probes = { readExe, psName, cache: new Map() };
  return async function processIsStill(pid, executable, registeredAtMs) {
    if (!Number.isInteger(pid) || pid <= 0) return false;
    if (!exists(pid)) return false;
    const started = typeof registeredAtMs === "number" && registeredAtMs > 0 ? await startMs(pid) : null;
    if (started !== null) return started <= registeredAtMs + START_SLACK_MS;
    if (typeof executable !== "string" || executable.length === 0) return true;
    const running = await runningExecutable(pid, probes);
    if (running.exe === null) return true;
    return sameExecutable(running.exe, executable, running.fromPs);
  };
}

export const processIsStill = createProcessIdentity();
