// The client side of the agent bridge: live instances, the selected one, one call in flight per
// instance (a promise queue here, the lock folder across processes), request files and polling.
// The small files of one call (request, reply, lock) are read and written with synchronous calls:
// each takes microseconds on a local folder, where a trip through the thread pool takes far more.
import { readFileSync, renameSync, statSync, writeFileSync } from "node:fs";
import { readdir, readFile, rm } from "node:fs/promises";
import { join } from "node:path";

import { acquireBridgeLock, sweepReleasedLocks } from "./bridge-lock.mjs";
import { BRIDGE_POLL_MIN_MS, nextPollInterval } from "./bridge-settings.mjs";
import { processIsStill, signalZero } from "./process-identity.mjs";
import { awaitReply } from "./reply-watch.mjs";
import { duplicateInstanceWarning } from "./instance-hygiene.mjs";

const SELECTION_QUEUE = "__selection__";
// How long one discovery answers for the calls after it while nothing it read has changed.
export const DISCOVERY_REUSE_MS = 1000;

export const notRunningText = (id) =>
  `Framewell instance '${id}' is not running. Call framewell_list_instances for live IDs.`;

function publicRecord(instance, selectedId) {
  return {
    instanceId: instance.instanceId,
    pid: instance.pid,
    startedAtMs: instance.startedAtMs,
    version: instance.version,
    executable: instance.executable,
    backgroundAgent: instance.backgroundAgent,
    selected: instance.instanceId === selectedId,
  };
}

function liveRecord(folderName, instanceDir, doc) {
  if (doc === null || typeof doc !== "object") return null;
  if (doc.instanceId !== folderName) return null;
  if (!Number.isInteger(doc.pid) || doc.pid <= 0) return null;
  if (typeof doc.requestPath !== "string" || doc.requestPath.length === 0) return null;
  if (typeof doc.responsePath !== "string" || doc.responsePath.length === 0) return null;
  return {
    instanceId: doc.instanceId,
    pid: doc.pid,
    startedAtMs: typeof doc.startedAtMs === "number" ? doc.startedAtMs : 0,
    version: typeof doc.version === "string" ? doc.version : null,
    executable: typeof doc.executable === "string" ? doc.executable : null,
    backgroundAgent: doc.backgroundAgent === true,
    requestPath: doc.requestPath,
    responsePath: doc.responsePath,
    instanceDir,
  };
}

async function readJson(path) {
  try {
    return JSON.parse(await readFile(path, "utf8"));
  } catch {
    return undefined;
  }
}

function readJsonNow(path) {
  try {
    return JSON.parse(readFileSync(path, "utf8"));
  } catch {
    return undefined;
  }
}

// What changes when a file or folder is replaced, written or (for a folder) gains or loses an entry;
// null when it cannot be read.
function changeStamp(path) {
  try {
    const s = statSync(path, { bigint: true });
    return `${s.ino}:${s.mtimeNs}:${s.ctimeNs}:${s.nlink}:${s.size}`;
  } catch {
    return null;
  }
}

export function createBridgeClient(settings, { identity = processIsStill } = {}) {
  const state = {
    selectedId: settings.selectedInstanceId,
    queues: new Map(), // key -> tail promise
    releases: new Map(), // instanceId -> a per-call lock release still to run (see releaseAfterReply)
    exclusive: null, // { instanceId, release, timer }
    exclusivePending: null, // promise of a running acquisition
    seq: 0,
    maxQueueWaitMs: 0,
    maxLockWaitMs: 0,
    // The last discovery: { atMs, folderStamp, stamps (instanceId -> stamp of its record), live }.
    discovery: null,
    // The last discovery was read or checked in this turn of the event loop: nothing else ran since.
    discoveryCheckedThisTurn: false,
    discoveryCheckedAtMs: 0, // when it was last read or checked, ms since 1970
  };
  const instancesDir = join(settings.bridgeDir, "instances");

  async function inspect(folderName) {
    const instanceDir = join(instancesDir, folderName);
    const stamp = changeStamp(join(instanceDir, "instance.json"));
    const doc = await readJson(join(instanceDir, "instance.json"));
    if (doc === undefined) return null; // unreadable or half-written: left alone
    const record = liveRecord(folderName, instanceDir, doc);
    if (record && (await identity(record.pid, record.executable, record.startedAtMs))) return { ...record, stamp };
    const pid = doc && typeof doc === "object" ? doc.pid : undefined;
    const executable = doc && typeof doc === "object" && typeof doc.executable === "string" ? doc.executable : null;
    const startedAtMs = doc && typeof doc === "object" && typeof doc.startedAtMs === "number" ? doc.startedAtMs : undefined;
    if (!(await identity(pid, executable, startedAtMs))) {
      await rm(instanceDir, { recursive: true, force: true }).catch(() => {});
    }
    return null;
  }

  // Marks the last discovery as checked until the current turn of the event loop ends.
  function checkedThisTurn() {
    if (state.discoveryCheckedThisTurn) return;
    state.discoveryCheckedThisTurn = true;
    state.discoveryCheckedAtMs = Date.now();
    setImmediate(() => {
      state.discoveryCheckedThisTurn = false;
    });
  }

  // The last discovery while it still holds: young enough, the instances folder and every live
  // record unchanged, every live process still there; checked once per turn of the event loop (the
  // steps of one call before its request goes out share one check). Null otherwise.
  function reusableDiscovery() {
    const last = state.discovery;
    if (last === null || Date.now() - last.atMs > DISCOVERY_REUSE_MS) return null;
    if (state.discoveryCheckedThisTurn) return last.live;
    if (changeStamp(instancesDir) !== last.folderStamp) return null;
    for (const instance of last.live) {
      if (changeStamp(join(instance.instanceDir, "instance.json")) !== last.stamps.get(instance.instanceId)) return null;
      if (!signalZero(instance.pid)) return null;
    }
    checkedThisTurn();
    return last.live;
  }

  async function discoverLiveInstances() {
    const reusable = reusableDiscovery();
    if (reusable !== null) return [...reusable];
    const atMs = Date.now();
    const folderStamp = changeStamp(instancesDir);
    const live = await discoverFromDisk();
    // Stamped before reading: a change made while reading shows as a changed stamp next time.
    const stamps = new Map(live.map((i) => [i.instanceId, i.stamp]));
    for (const instance of live) delete instance.stamp;
    const changed = changeStamp(instancesDir) !== folderStamp; // retired folders, or a peer meanwhile
    state.discovery = folderStamp === null || changed ? null : { atMs, folderStamp, stamps, live };
    if (state.discovery !== null) checkedThisTurn();
    return [...live];
  }

  // The live instances as the last discovery found them when it was read or checked at or after
  // `sinceMs` (ms since 1970) and is still young enough to be reused; else a discovery now. What a
  // call reports beside its answer rests on the discovery that call made.
  async function liveInstancesSince(sinceMs) {
    const last = state.discovery;
    if (last !== null && state.discoveryCheckedAtMs >= sinceMs && Date.now() - last.atMs <= DISCOVERY_REUSE_MS) {
      return [...last.live];
    }
    return discoverLiveInstances();
  }

  async function discoverFromDisk() {
    let names;
    try {
      names = (await readdir(instancesDir, { withFileTypes: true })).filter((e) => e.isDirectory()).map((e) => e.name);
    } catch (error) {
      if (error.code === "ENOENT") return [];
      throw error;
    }
    let live = (await Promise.all(names.map(inspect))).filter(Boolean);
    if (settings.executableFilter !== null) live = live.filter((i) => i.executable === settings.executableFilter);
    return live.sort((a, b) => a.startedAtMs - b.startedAtMs || a.instanceId.localeCompare(b.instanceId));
  }

  async function requireSelectedInstance() {
    const live = await discoverLiveInstances();
    if (state.selectedId !== null) {
      const found = live.find((i) => i.instanceId === state.selectedId);
      if (found) return found;
      if (settings.executableFilter !== null && live.length === 1) {
        state.selectedId = live[0].instanceId;
        return live[0];
      }
      throw new Error(`Selected Framewell instance '${state.selectedId}' is not running. Call framewell_list_instances, then framewell_select_instance with a live instanceId.`);
    }
    if (live.length === 1) {
      state.selectedId = live[0].instanceId;
      return live[0];
    }
    if (live.length === 0) throw new Error("No live Framewell app instance was found. Start Framewell, then call framewell_list_instances.");
    throw new Error(`Multiple live Framewell instances were found (${live.length}). Call framewell_list_instances, then framewell_select_instance before using project_open, recording_*, or editor_* tools.`);
  }

  async function requireInstanceById(id) {
    const wanted = typeof id === "string" ? id.trim() : "";
    if (wanted.length === 0) return requireSelectedInstance();
    const found = (await discoverLiveInstances()).find((i) => i.instanceId === wanted);
    if (!found) throw new Error(notRunningText(wanted));
    return found;
  }

  function enqueueBridgeOperation(key, operation) {
    const queuedAt = Date.now();
    const previous = state.queues.get(key) ?? Promise.resolve();
    const run = previous.then(() => {
      state.maxQueueWaitMs = Math.max(state.maxQueueWaitMs, Date.now() - queuedAt);
      return operation();
    });
    const tail = run.then(() => {}, () => {});
    state.queues.set(key, tail);
    tail.then(() => {
      if (state.queues.get(key) === tail) state.queues.delete(key);
    });
    return run;
  }

  async function releaseExclusive() {
    const held = state.exclusive;
    if (!held) return;
    state.exclusive = null;
    clearInterval(held.timer);
    await held.release();
  }

  async function ensureExclusiveBridgeLock(instance) {
    while (state.exclusivePending) {
      const pending = state.exclusivePending;
      await pending.catch(() => {});
      if (state.exclusivePending === pending) state.exclusivePending = null;
    }
    if (state.exclusive && state.exclusive.instanceId !== instance.instanceId) await releaseExclusive();
    if (state.exclusive) {
      if (await state.exclusive.release.heartbeat()) return;
      await releaseExclusive();
    }
    const acquisition = (async () => {
      const release = await acquireBridgeLock(instance, settings, identity);
      const beatMs = Math.min(30000, Math.max(1000, Math.floor(settings.staleLockMs / 3)));
      const timer = setInterval(() => release.heartbeat(), beatMs);
      timer.unref();
      state.exclusive = { instanceId: instance.instanceId, release, timer };
    })();
    state.exclusivePending = acquisition;
    try {
      await acquisition;
    } finally {
      if (state.exclusivePending === acquisition) state.exclusivePending = null;
    }
  }

  function timeoutText(instance, command) {
    const hint = command.startsWith("recording-")
      ? "is the Framewell app running?"
      : "is Framewell running with an editor window open?";
    return `Timed out waiting for Framewell instance ${instance.instanceId} — ${hint}`;
  }

  // Gives a call's lock back once its caller has the answer: in the check phase of this turn of the
  // event loop, so after the reply that the answer's promise chain writes (freeing the lock folder is
  // a metadata write of the file system, which can take a millisecond on a busy disk). The next call
  // on the instance waits for it.
  function releaseAfterReply(instanceId, release) {
    const done = new Promise((resolve) => {
      setImmediate(() => release().then(resolve, resolve));
    });
    state.releases.set(instanceId, done);
    done.then(() => {
      if (state.releases.get(instanceId) === done) state.releases.delete(instanceId);
    });
  }

  async function bridgeCallUnqueued(instanceId, command, args, timeoutMs) {
    const instance = await requireInstanceById(instanceId);
    const pendingRelease = state.releases.get(instance.instanceId);
    if (pendingRelease) await pendingRelease;
    const lockStarted = Date.now();
    let release = null;
    if (settings.exclusive) await ensureExclusiveBridgeLock(instance);
    else release = await acquireBridgeLock(instance, settings, identity);
    state.maxLockWaitMs = Math.max(state.maxLockWaitMs, Date.now() - lockStarted);
    try {
      const seq = ++state.seq;
      const id = `mcp-${instance.instanceId}-${process.pid}-${Date.now()}-${seq}`;
      const temp = `${instance.requestPath}.${process.pid}.${seq}.tmp`;
      writeFileSync(temp, JSON.stringify({ id, command, args: args ?? {} }), { mode: 0o600 });
      const deadline = Date.now() + timeoutMs;
      // The reply is read as soon as it is renamed into place; the poll schedule stays as the fallback.
      const response = await awaitReply(instance.responsePath, () => {
        const found = readJsonNow(instance.responsePath);
        return found && typeof found === "object" && found.id === id ? found : undefined;
      }, {
        deadline,
        firstWaitMs: BRIDGE_POLL_MIN_MS,
        nextWait: nextPollInterval,
        // The request goes out once the watch is in place, so that no early reply is missed.
        beforeFirstRead: () => renameSync(temp, instance.requestPath),
      });
      if (response === undefined) throw new Error(timeoutText(instance, command));
      if (response.ok === true) return response.result;
      throw new Error(typeof response.error === "string" && response.error.length > 0 ? response.error : "Framewell returned an error");
    } finally {
      if (release) releaseAfterReply(instance.instanceId, release);
    }
  }

  async function queueKeyFor(instanceId) {
    const explicit = typeof instanceId === "string" ? instanceId.trim() : "";
    if (explicit.length > 0) return explicit;
    if (state.selectedId !== null && settings.executableFilter === null) return state.selectedId;
    return (await requireSelectedInstance()).instanceId;
  }

  async function bridgeCallForInstance(instanceId, command, args, timeoutMs = settings.timeoutMs) {
    const key = await queueKeyFor(instanceId);
    const explicit = typeof instanceId === "string" && instanceId.trim().length > 0;
    // Without an explicit id the selection is revalidated inside the queue.
    return enqueueBridgeOperation(key, () => bridgeCallUnqueued(explicit ? key : "", command, args, timeoutMs));
  }

  const bridgeCall = (command, args, timeoutMs) => bridgeCallForInstance("", command, args, timeoutMs);

  async function listFramewellInstances() {
    const live = await discoverLiveInstances();
    if (state.selectedId === null && live.length === 1) state.selectedId = live[0].instanceId;
    const selectedLive = live.some((i) => i.instanceId === state.selectedId);
    return {
      warning: duplicateInstanceWarning(live),
      selectedInstanceId: selectedLive ? state.selectedId : null,
      requestedInstanceId: state.selectedId,
      selectionRequired: live.length > 1 && !selectedLive,
      instances: live.map((i) => publicRecord(i, state.selectedId)),
    };
  }

  function selectFramewellInstance(instanceId) {
    const wanted = typeof instanceId === "string" ? instanceId.trim() : "";
    return enqueueBridgeOperation(wanted.length > 0 ? wanted : SELECTION_QUEUE, async () => {
      if (wanted.length === 0) throw new Error("instanceId must be a non-empty string");
      const found = (await discoverLiveInstances()).find((i) => i.instanceId === wanted);
      if (!found) throw new Error(notRunningText(wanted));
      if (state.exclusivePending) await state.exclusivePending.catch(() => {});
      if (state.exclusive && state.exclusive.instanceId !== wanted) await releaseExclusive();
      state.selectedId = wanted;
      return { selectedInstanceId: wanted, instance: publicRecord(found, wanted) };
    });
  }

  // Settles once every queue has drained (calls queued meanwhile included), every call's lock is
  // given back and the released lock folders are gone.
  async function settleQueues() {
    while (state.queues.size > 0 || state.releases.size > 0) {
      await Promise.all([...state.queues.values(), ...state.releases.values()]);
    }
    sweepReleasedLocks();
  }

  // Gives back the calls' locks and an exclusive lock and removes the released lock folders: the
  // last step before exit.
  async function releaseLocks() {
    await Promise.all([...state.releases.values()]);
    await releaseExclusive();
    sweepReleasedLocks();
  }

  return {
    settings,
    discoverLiveInstances,
    liveInstancesSince,
    requireSelectedInstance,
    requireInstanceById,
    enqueueBridgeOperation,
    bridgeCall,
    bridgeCallForInstance,
    listFramewellInstances,
    selectFramewellInstance,
    settleQueues,
    releaseExclusiveLock: releaseLocks,
    pendingExclusive: () => state.exclusivePending,
    exclusiveInstanceId: () => state.exclusive?.instanceId ?? null,
    selectedInstanceId: () => state.selectedId,
    setSelectedInstanceId: (id) => {
      state.selectedId = id;
    },
    waitStats: () => ({ queueWaitMs: state.maxQueueWaitMs, lockWaitMs: state.maxLockWaitMs }),
    resetWaitStats: () => {
      state.maxQueueWaitMs = 0;
      state.maxLockWaitMs = 0;
    },
  };
}
