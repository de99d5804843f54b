// Waiting for the reply file of one bridge call. A watch on the reply's folder (inotify underneath)
// reads the file as soon as it is renamed into place; the bridge's polling schedule reads it anyway,
// so a watch that is missed or cannot be made only costs time. The first read happens once the watch
// is in place, so a reply that arrived while it was being set up is found as well.
import { watch } from "node:fs";
import { basename, dirname } from "node:path";

// A watch of one wait: made for it and closed after it. `onChange()` runs for every event on the
// reply file (or an event without a name). Answers the function that ends the watch.
export function watchOnce(responsePath, onChange) {
  const name = basename(responsePath);
  let watcher;
  try {
    watcher = watch(dirname(responsePath), { persistent: false }, (event, file) => {
      if (file === null || file === name) onChange();
    });
  } catch {
    return () => {}; // no watch: polling alone
  }
  watcher.on("error", () => {});
  return () => watcher.close();
}

// Watches kept across waits: one per folder, shared by the waits on it, closed once no wait has used
// it for `idleMs` (ms) or when `closeAll` retires it. Saves making and closing a watch per call.
// `watchReply` has the form of `watchOnce`. Main thread only.
export function createReplyWatches({ idleMs = 2000 } = {}) {
  const folders = new Map(); // folder -> { watcher, waits (Set of listeners), idleSinceMs, timer, retired }

  function close(folder, entry) {
    if (folders.get(folder) === entry) folders.delete(folder);
    entry.retired = true;
    clearTimeout(entry.timer);
    entry.watcher.close();
  }

  // Closes the watch once it has been idle for `idleMs`; one timer at a time, re-armed for the rest.
  function closeWhenIdle(folder, entry) {
    if (entry.timer !== null) return;
    const check = () => {
      entry.timer = null;
      if (entry.waits.size > 0) return;
      const left = entry.idleSinceMs + idleMs - Date.now();
      if (left <= 0) close(folder, entry);
      else arm(left);
    };
    const arm = (ms) => {
      entry.timer = setTimeout(check, ms);
      entry.timer.unref();
    };
    arm(idleMs);
  }

  function open(folder) {
    const entry = { watcher: null, waits: new Set(), idleSinceMs: 0, timer: null, retired: false };
    entry.watcher = watch(folder, { persistent: false }, (event, file) => {
      for (const listener of entry.waits) listener(file);
    });
    // A broken watch is closed; the next wait makes a new one, and polling covers the wait meanwhile.
    entry.watcher.on("error", () => close(folder, entry));
    folders.set(folder, entry);
    return entry;
  }

  function watchReply(responsePath, onChange) {
    const folder = dirname(responsePath);
    const name = basename(responsePath);
    let entry = folders.get(folder);
    if (entry === undefined) {
      try {
        entry = open(folder);
      } catch {
        return () => {}; // no watch: polling alone
      }
    }
    const listener = (file) => {
      if (file === null || file === name) onChange();
    };
    entry.waits.add(listener);
    return () => {
      entry.waits.delete(listener);
      if (entry.waits.size > 0) return;
      if (entry.retired) {
        close(folder, entry);
        return;
      }
      entry.idleSinceMs = Date.now();
      closeWhenIdle(folder, entry);
    };
  }

  // Retires every watch (the folders may have been replaced): idle ones close now, busy ones once
  // their last wait ends; later waits make new ones.
  function closeAll() {
    for (const [folder, entry] of folders) {
      folders.delete(folder);
      entry.retired = true;
      if (entry.waits.size === 0) close(folder, entry);
    }
  }

  return { watchReply, closeAll };
}

// Calls `read()` until it answers something other than undefined or `deadline` (ms since 1970)
// passes; answers that value, or undefined at the deadline. Between reads it waits for a change of
// the reply file or for the current poll interval (`firstWaitMs`, then `nextWait(previous)`).
// `beforeFirstRead` (optional, awaited) runs once the watch is in place: the step that sends the
// request, so that even the quickest reply is watched for. `watchReply` makes the watch (default
// `watchOnce`; a `createReplyWatches` one to keep watches across waits).
export async function awaitReply(responsePath, read, { deadline, firstWaitMs, nextWait, beforeFirstRead, watchReply = watchOnce }) {
  let changed = false; // a change came since the last read began
  let wake = null;
  const endWatch = watchReply(responsePath, () => {
    changed = true;
    if (wake) wake();
  });
  try {
    if (beforeFirstRead) await beforeFirstRead();
    let wait = firstWaitMs;
    for (;;) {
      changed = false;
      const found = await read();
      if (found !== undefined) return found;
      const left = deadline - Date.now();
      if (left <= 0) return undefined;
      if (!changed) {
        await new Promise((resolve) => {
          const timer = setTimeout(resolve, Math.min(wait, left));
          wake = () => {
            clearTimeout(timer);
            resolve();
          };
        });
        wake = null;
      }
      wait = nextWait(wait);
    }
  } finally {
    endWatch();
  }
}
