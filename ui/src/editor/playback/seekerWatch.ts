// Page-wide watches of the frame seekers: memory pressure from the core sheds their caches (not
// on render pages); hiding or unloading the page destroys every live seeker.
import { listen } from "../../api";
import { isRenderWindow } from "../pendingRender";
import { pagePool, type SeekerPool } from "./seekerPool";

/** Level "warn" or "critical" of a "system-memory-pressure" payload sheds every seeker. */
export function onMemoryPressure(payload: unknown, pool: SeekerPool = pagePool): boolean {
  const level = (payload as { level?: unknown } | null)?.level;
  if (level !== "warn" && level !== "critical") return false;
  pool.shedForMemoryPressure();
  return true;
}

let installed = false;

/** Installs the watches once per page. */
export function installSeekerWatch(pool: SeekerPool = pagePool): void {
  if (installed) return;
  installed = true;
  if (!isRenderWindow()) {
    void listen("system-memory-pressure", (event) => void onMemoryPressure(event.payload, pool)).catch((error) =>
      console.warn("[VideoFrameSeeker] memory pressure watch not installed:", error),
    );
  }
  const destroyAll = () => pool.destroyAll();
  window.addEventListener("pagehide", destroyAll);
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "hidden") destroyAll();
  });
}
