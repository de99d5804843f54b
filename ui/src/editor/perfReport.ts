// Render times for the page's performance recorder (the global `__perf`, when one runs).
interface PerfRecorder {
  recordTimer?(name: string, ms: number): void;
  incrementCounter?(name: string, by?: number): void;
}

declare global {
  interface Window {
    __perf?: PerfRecorder;
  }
}

/** The composition root's render time: "Main.render.actualDuration" and the count "Main.render". */
export function reportRenderTime(ms: number, win: Window | undefined = typeof window === "undefined" ? undefined : window): void {
  const perf = win?.__perf;
  if (!perf) return;
  perf.recordTimer?.("Main.render.actualDuration", ms);
  perf.incrementCounter?.("Main.render", 1);
}

/** A named time (ms) for the recorder, e.g. "windowFocus.applyTransform". */
export function reportTiming(name: string, ms: number, win: Window | undefined = typeof window === "undefined" ? undefined : window): void {
  win?.__perf?.recordTimer?.(name, ms);
}

/** A named time (ms) and one more count under the same name, e.g. "zoom.applyTransform". */
export function reportTimingAndCount(name: string, ms: number, win: Window | undefined = typeof window === "undefined" ? undefined : window): void {
  const perf = win?.__perf;
  perf?.recordTimer?.(name, ms);
  perf?.incrementCounter?.(name, 1);
}
