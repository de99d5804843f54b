// Before playback starts: the preview is mounted and every shown video surface has presented the
// start frame (the presentation marks the surfaces write). The wait is bounded, so a surface that
// never presents delays playback without stopping it.

/** ms before playback starts even though a surface has not presented the start frame. */
export const PRESENT_WAIT_MS = 3000;
const POLL_MS = 16;

/** Whether the preview shows `frame`: every video surface outside a premounted layer has presented it. */
export function surfacesPresent(container: ParentNode, frame: number): boolean {
  for (const surface of container.querySelectorAll("[data-framewell-video-instance]")) {
    if (surface.closest('[data-framewell-premounted="true"]')) continue;
    if (surface.getAttribute("data-framewell-presented-composition-frame") !== String(frame)) return false;
  }
  return true;
}

export interface PresentWaitEnv {
  setTimer(run: () => void, ms: number): unknown;
  clearTimer(handle: unknown): void;
  now(): number;
}

const timers: PresentWaitEnv = {
  // Timers rather than animation frames: hidden editors get no animation frames.
  setTimer: (run, ms) => setTimeout(run, ms),
  clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  now: () => performance.now(),
};

/**
 * Resolves once the container (null until the preview is mounted) shows `frame`, or after
 * `timeoutMs`; rejects with an AbortError when `signal` aborts first.
 */
export function waitUntilPresented(
  container: () => ParentNode | null, frame: number, signal: AbortSignal, timeoutMs = PRESENT_WAIT_MS, env: PresentWaitEnv = timers,
): Promise<void> {
  return new Promise((resolve, reject) => {
    const deadline = env.now() + timeoutMs;
    let handle: unknown = null;
    const abort = () => {
      if (handle !== null) env.clearTimer(handle);
      reject(new DOMException("a newer play or seek came first", "AbortError"));
    };
    if (signal.aborted) return abort();
    signal.addEventListener("abort", abort, { once: true });
    const check = () => {
      handle = null;
      if (signal.aborted) return;
      const root = container();
      if ((root && surfacesPresent(root, frame)) || env.now() >= deadline) {
        signal.removeEventListener("abort", abort);
        resolve();
        return;
      }
      handle = env.setTimer(check, POLL_MS);
    };
    check();
  });
}
