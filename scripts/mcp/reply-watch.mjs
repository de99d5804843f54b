// Waiting for the reply file of one bridge call. A watch on the reply's folder (inotify underneath)
// reads the file as soon as it is renamed into place; the bridge's polling schedule reads it anyway,
// so a watch that is missed or cannot be made only costs time. The first read happens once the watch
// is in place, so a reply that arrived while it was being set up is found as well.
import { watch } from "node:fs";
import { basename, dirname } from "node:path";

// Calls `read()` until it answers something other than undefined or `deadline` (ms since 1970)
// passes; answers that value, or undefined at the deadline. Between reads it waits for a change of
// the reply file or for the current poll interval (`firstWaitMs`, then `nextWait(previous)`).
// `beforeFirstRead` (optional, awaited) runs once the watch is in place: the step that sends the
// request, so that even the quickest reply is watched for.
export async function awaitReply(responsePath, read, { deadline, firstWaitMs, nextWait, beforeFirstRead }) {
  const name = basename(responsePath);
  let changed = false; // a change came since the last read began
  let wake = null;
  const notify = () => {
    changed = true;
    if (wake) wake();
  };
  let watcher = null;
  try {
    watcher = watch(dirname(responsePath), { persistent: false }, (event, file) => {
      if (file === null || file === name) notify();
    });
    watcher.on("error", () => {});
  } catch {
    watcher = null; // no watch: polling alone
  }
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
    watcher?.close();
  }
}
