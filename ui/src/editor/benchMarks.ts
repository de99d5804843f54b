// Loading milestones of the editor: performance marks "bench:<name>" and the window event
// "bench:milestone" {name, t} (t in ms since the page's time origin).
export type Milestone = "editorMounted" | "videoMetadataReady" | "cursorDataLoaded" | "autoZoomGenerated" | "fullyInteractive";

const PREFIX = "bench:";

/** Forgets the marks of an earlier load of this page. */
export function clearBenchMarks(perf: Performance = performance): void {
  for (const entry of perf.getEntriesByType("mark")) if (entry.name.startsWith(PREFIX)) perf.clearMarks(entry.name);
}

export function benchMark(name: Milestone, win: Window = window): void {
  const perf = win.performance;
  perf.mark(`${PREFIX}${name}`);
  win.dispatchEvent(new CustomEvent(`${PREFIX}milestone`, { detail: { name, t: perf.now() } }));
}
