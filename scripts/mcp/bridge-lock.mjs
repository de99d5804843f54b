// The cross-process lock of one instance's bridge channel: the folder "agent-bridge.lock" with the
// owner token in "owner". Creating a folder is the atomic test-and-set; the ".recovery" folder
// serialises the reclaiming of a dead or stale lock. Taking a free lock and giving it back use
// synchronous calls (microseconds each); waiting and reclaiming stay asynchronous.
import { mkdirSync, readFileSync, renameSync, rmdirSync, rmSync, unlinkSync, writeFileSync } from "node:fs";
import { mkdir, readFile, rm, rmdir, stat, utimes } from "node:fs/promises";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

import { processIsStill } from "./process-identity.mjs";

const RETRY_MS = 50;

export function lockPaths(instanceDir) {
  const lockDir = join(instanceDir, "agent-bridge.lock");
  return { lockDir, ownerFile: join(lockDir, "owner"), recoveryDir: `${lockDir}.recovery` };
}

export function ownerToken() {
  return `${process.pid}-${Date.now()}-${Math.random()}\n${process.execPath}`;
}

async function mtimeMs(path) {
  try {
    return (await stat(path)).mtimeMs;
  } catch {
    return null;
  }
}

async function readText(path) {
  try {
    return await readFile(path, "utf8");
  } catch {
    return null;
  }
}

// Live unless the owner file reads, names another process and that process is positively gone.
async function ownerIsLive(ownerFile, identity) {
  const text = await readText(ownerFile);
  if (text === null) return true;
  const [first, second] = text.split("\n");
  const [pidText, takenText] = first.split("-");
  if (!/^\d+$/.test(pidText)) return true;
  const pid = Number(pidText);
  if (!Number.isSafeInteger(pid) || pid <= 0 || pid === process.pid) return true;
  const executable = second !== undefined && second.trim().length > 0 ? second.trim() : null;
  const takenAtMs = /^\d+$/.test(takenText ?? "") ? Number(takenText) : undefined;
  return identity(pid, executable, takenAtMs);
}

// The activity time of the lock, or null when it vanished.
async function activityTime(paths) {
  return (await mtimeMs(paths.ownerFile)) ?? (await mtimeMs(paths.lockDir));
}

async function isReclaimable(paths, settings, identity) {
  const activity = await activityTime(paths);
  if (activity === null) return false; // gone: the next round simply takes it
  if (Date.now() - activity > settings.staleLockMs) return true;
  return !(await ownerIsLive(paths.ownerFile, identity));
}

// Holding the recovery folder, removes a lock that is still dead or stale. False when the recovery
// folder belongs to someone else this round.
async function recover(paths, settings, identity) {
  try {
    await mkdir(paths.recoveryDir);
  } catch (error) {
    if (error.code !== "EEXIST") return false;
    const made = await mtimeMs(paths.recoveryDir);
    if (made === null || Date.now() - made <= settings.staleRecoveryMs) return false;
    try {
      await rm(paths.recoveryDir, { recursive: true, force: true });
      await mkdir(paths.recoveryDir);
    } catch {
      return false;
    }
  }
  try {
    if (await isReclaimable(paths, settings, identity)) {
      await rm(paths.ownerFile, { force: true }).catch(() => {});
      await rmdir(paths.lockDir).catch(() => {});
    }
  } finally {
    await rmdir(paths.recoveryDir).catch(() => {});
  }
  return true;
}

// Takes the lock of `instance` (record with instanceId and instanceDir) and answers its release
// function, which also carries `heartbeat`.
// `writeOwner` writes the owner file (tests make it fail).
export async function acquireBridgeLock(instance, settings, identity = processIsStill, { writeOwner = writeFileSync } = {}) {
  const paths = lockPaths(instance.instanceDir);
  const deadline = Date.now() + settings.lockTimeoutMs;
  for (;;) {
    let made = false;
    try {
      try {
        mkdirSync(paths.lockDir);
      } catch (error) {
        if (error.code !== "ENOENT") throw error;
        mkdirSync(instance.instanceDir, { recursive: true, mode: 0o700 });
        mkdirSync(paths.lockDir);
      }
      made = true;
      const token = ownerToken();
      await writeOwner(paths.ownerFile, token);
      return makeRelease(paths, token);
    } catch (error) {
      if (made) {
        // A lock without its owner file would hold every peer off until it counts as stale: take it
        // back at once.
        await rm(paths.ownerFile, { force: true }).catch(() => {});
        await rmdir(paths.lockDir).catch(() => {});
        throw error;
      }
      if (error.code !== "EEXIST") throw error;
    }
    if (await isReclaimable(paths, settings, identity)) {
      if (await recover(paths, settings, identity)) continue;
    }
    if (Date.now() >= deadline) {
      throw new Error(`Timed out waiting for another MCP/CLI command to release Framewell instance ${instance.instanceId}`);
    }
    await sleep(RETRY_MS);
  }
}

// Lock folders renamed away by a release and not yet removed: their paths.
const released = new Set();
let releasedSeq = 0;
let sweepScheduled = false;

// Removes the renamed-away lock folders now (main thread, synchronous). Runs on its own in the turn
// after a release, and before a process ends (the bridge client's shutdown calls it).
export function sweepReleasedLocks() {
  sweepScheduled = false;
  for (const away of released) {
    released.delete(away);
    for (const remove of [() => unlinkSync(join(away, "owner")), () => rmdirSync(away)]) {
      try {
        remove();
      } catch {
        // gone already
      }
    }
  }
}

// Frees the lock folder at once: a rename is quick where removing a folder is slow (a tenth of a
// millisecond on ext4), so the folder is renamed to a name no peer looks at and removed in the
// next turn of the event loop, after the reply of the call has gone out.
function freeLockFolder(paths) {
  const away = `${paths.lockDir}.released-${process.pid}-${Date.now()}-${++releasedSeq}`;
  try {
    renameSync(paths.lockDir, away);
  } catch {
    rmSync(paths.ownerFile, { force: true });
    rmdirSync(paths.lockDir);
    return;
  }
  released.add(away);
  if (!sweepScheduled) {
    sweepScheduled = true;
    setImmediate(sweepReleasedLocks);
  }
}

function makeRelease(paths, token) {
  const holds = async () => (await readText(paths.ownerFile)) === token;
  const release = async () => {
    try {
      if (readFileSync(paths.ownerFile, "utf8") !== token) return;
      freeLockFolder(paths);
    } catch {
      // a peer may be removing it too
    }
  };
  release.heartbeat = async () => {
    try {
      if (!(await holds())) return false;
      const now = new Date();
      await utimes(paths.ownerFile, now, now);
      return true;
    } catch {
      return false;
    }
  };
  return release;
}
