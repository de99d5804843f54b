// The editor's debug log: one entry per presented preview frame (and whatever else a module logs)
// while debug logging is on. The debug overlay shows and exports it; performance captures switch
// it on for their duration.

export interface DebugEntry {
  frame: number;
  source: string;
  atMs: number;
  data?: Record<string, unknown>;
}

export interface DebugLogState {
  count: number;
  minFrame: number | null;
  maxFrame: number | null;
  sources: string[];
  durationSec: number;
}

export const MAX_DEBUG_ENTRIES = 20_000;
export const DEBUG_LOGGING_KEY = "framewell:debug-logging";

export class DebugLog {
  private list: DebugEntry[] = [];
  private on: boolean;
  private listeners = new Set<(enabled: boolean) => void>();

  constructor(enabled = false) {
    this.on = enabled;
  }

  get enabled(): boolean {
    return this.on;
  }

  setEnabled(enabled: boolean): void {
    if (enabled === this.on) return;
    this.on = enabled;
    for (const listener of [...this.listeners]) listener(enabled);
  }

  onEnabledChange(listener: (enabled: boolean) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  log(entry: DebugEntry): void {
    if (!this.on || !Number.isFinite(entry.frame)) return;
    this.list.push(entry);
    if (this.list.length > MAX_DEBUG_ENTRIES) this.list.splice(0, this.list.length - MAX_DEBUG_ENTRIES);
  }

  clear(): void {
    this.list = [];
  }

  entries(): DebugEntry[] {
    return [...this.list];
  }

  state(): DebugLogState {
    const list = this.list;
    if (list.length === 0) return { count: 0, minFrame: null, maxFrame: null, sources: [], durationSec: 0 };
    let min = Infinity;
    let max = -Infinity;
    const sources = new Set<string>();
    for (const e of list) {
      min = Math.min(min, e.frame);
      max = Math.max(max, e.frame);
      sources.add(e.source);
    }
    return {
      count: list.length, minFrame: min, maxFrame: max, sources: [...sources],
      durationSec: Math.max(0, (list[list.length - 1].atMs - list[0].atMs) / 1000),
    };
  }
}

/** "● <n> entries" or "○ idle". */
export function statusText(state: DebugLogState): string {
  return state.count > 0 ? `● ${state.count} entries` : "○ idle";
}

/** "frame <n>", "frames <a>–<b>", or "nothing yet". */
export function rangeText(state: DebugLogState): string {
  if (state.minFrame === null || state.maxFrame === null) return "nothing yet";
  return state.minFrame === state.maxFrame ? `frame ${state.minFrame}` : `frames ${state.minFrame}–${state.maxFrame}`;
}

function storedEnabled(): boolean {
  try {
    return typeof localStorage !== "undefined" && localStorage.getItem(DEBUG_LOGGING_KEY) === "true";
  } catch {
    return false;
  }
}

let pageLog: DebugLog | null = null;

/** The page's debug log; on from the start when "framewell:debug-logging" is "true" in local storage. */
export function editorDebugLog(): DebugLog {
  pageLog ??= new DebugLog(storedEnabled());
  return pageLog;
}
