// Pointer samples of one recording: sorted samples and clicks, positions at a time, interaction
// waypoints and the position snapped between them. Times in recording ms; x, y of samples in the
// recording's pixels, answers in 0..1 of the recording.
import type { PointerSample } from "./pointerData";

export interface PointerAt {
  x: number;
  y: number;
  cursorType: string | undefined;
  isClicking: boolean;
}

export interface Waypoint {
  timestamp: number;
  x: number;
  y: number;
  kind: "start" | "end" | "click" | "pause";
}

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

/** The list in time order (stable); sorted only when it is not already. */
export function sortedByTime<S extends { timestamp: number }>(list: S[]): S[] {
  for (let i = 1; i < list.length; i++) {
    if (list[i].timestamp < list[i - 1].timestamp) {
      return list.map((s, k) => ({ s, k })).sort((a, b) => a.s.timestamp - b.s.timestamp || a.k - b.k).map(({ s }) => s);
    }
  }
  return list;
}

/** Samples with finite numbers, in time order, each with an event type. */
export function sortedSamples(samples: readonly PointerSample[]): PointerSample[] {
  const usable = samples.filter((s) => s && finite(s.timestamp) && finite(s.x) && finite(s.y));
  return sortedByTime(usable.map((s) => (s.eventType ? s : { ...s, eventType: "position" })));
}

const ease = (t: number) => (t < 0.5 ? 2 * t * t : -1 + (4 - 2 * t) * t);

export class PointerStore {
  cursorPositions: PointerSample[] = [];
  clickEvents: PointerSample[] = [];
  recordingWidth: number | null = null;
  recordingHeight: number | null = null;
  loaded = false;
  /** Counts loads and clears, so that derived tables know when to rebuild. */
  revision = 0;
  private waypoints = new Map<number, Waypoint[]>();

  loadCursorData(positions: readonly PointerSample[], width: number | null, height: number | null): void {
    this.revision++;
    this.cursorPositions = sortedSamples(positions);
    this.clickEvents = this.cursorPositions.filter((s) => s.eventType === "mouseDown" || s.eventType === "mouseUp");
    this.recordingWidth = finite(width) && width > 0 ? width : null;
    this.recordingHeight = finite(height) && height > 0 ? height : null;
    this.loaded = this.cursorPositions.length > 0;
    this.waypoints.clear();
  }

  clear(): void {
    this.loadCursorData([], null, null);
  }

  private nx(x: number): number {
    return this.recordingWidth ? x / this.recordingWidth : x;
  }
  private ny(y: number): number {
    return this.recordingHeight ? y / this.recordingHeight : y;
  }

  /** Index of the last sample at or before ms, -1 when none. */
  private lastAtOrBefore(list: PointerSample[], ms: number): number {
    let lo = 0;
    let hi = list.length - 1;
    let found = -1;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      if (list[mid].timestamp <= ms) {
        found = mid;
        lo = mid + 1;
      } else hi = mid - 1;
    }
    return found;
  }

  private typeNear(i: number): string | undefined {
    const list = this.cursorPositions;
    for (let d = 0; d < list.length; d++) {
      if (i - d >= 0 && list[i - d].cursorType) return list[i - d].cursorType;
      if (i + d < list.length && list[i + d].cursorType) return list[i + d].cursorType;
      if (i - d < 0 && i + d >= list.length) break;
    }
    return undefined;
  }

  isClickingAt(ms: number): boolean {
    const i = this.lastAtOrBefore(this.clickEvents, ms);
    return i >= 0 && this.clickEvents[i].eventType === "mouseDown";
  }

  /** Linear between samples; the first before the first sample, the last after the last. */
  getCursorAtMs(ms: number): PointerAt | null {
    const list = this.cursorPositions;
    if (list.length === 0) return null;
    const i = this.lastAtOrBefore(list, ms);
    let x: number;
    let y: number;
    let cursorType: string | undefined;
    if (i < 0 || i === list.length - 1) {
      const s = list[i < 0 ? 0 : i];
      x = s.x;
      y = s.y;
      cursorType = s.cursorType ?? this.typeNear(i < 0 ? 0 : i);
    } else {
      const a = list[i];
      const b = list[i + 1];
      const span = b.timestamp - a.timestamp;
      const t = span > 0 ? (ms - a.timestamp) / span : 0;
      x = a.x + (b.x - a.x) * t;
      y = a.y + (b.y - a.y) * t;
      cursorType = a.cursorType ?? b.cursorType ?? this.typeNear(i);
    }
    return { x: this.nx(x), y: this.ny(y), cursorType, isClicking: this.isClickingAt(ms) };
  }

  getCursorAtFrame(frame: number, fps: number): PointerAt | null {
    return this.getCursorAtMs((frame / fps) * 1000);
  }

  /** The "mouseDown" samples from fromMs to toMs, x and y normalised. */
  getClicksInRange(fromMs: number, toMs: number): PointerSample[] {
    const out: PointerSample[] = [];
    const list = this.clickEvents;
    for (let i = this.lastAtOrBefore(list, fromMs - 1e-9) + 1; i < list.length && list[i].timestamp <= toMs; i++) {
      const s = list[i];
      if (s.eventType === "mouseDown" && s.timestamp >= fromMs) out.push({ ...s, x: this.nx(s.x), y: this.ny(s.y) });
    }
    return out;
  }

  /** Start, end, clicks and pauses for snap strength s (0..1); x, y in samples' pixels. Cached per strength. */
  getInteractionWaypoints(strength: number): Waypoint[] {
    const s = Math.min(1, Math.max(0, finite(strength) ? strength : 0));
    const cached = this.waypoints.get(s);
    if (cached) return cached;
    const list = this.cursorPositions;
    const raw: Waypoint[] = [];
    if (list.length) {
      const at = (p: PointerSample, kind: Waypoint["kind"]): Waypoint => ({ timestamp: p.timestamp, x: p.x, y: p.y, kind });
      raw.push(at(list[0], "start"), at(list[list.length - 1], "end"));
      for (const p of list) if (p.eventType === "mouseDown") raw.push(at(p, "click"));
      const radius = 2 + (1 - s) * 20;
      const hold = 50 + (1 - s) * 200;
      let first = 0;
      for (let i = 1; i <= list.length; i++) {
        const p = list[i];
        const stays = p && Math.hypot(p.x - list[first].x, p.y - list[first].y) <= radius;
        if (stays) continue;
        if (list[i - 1].timestamp - list[first].timestamp >= hold) raw.push(at(list[(first + i - 1) >> 1], "pause"));
        first = i;
      }
    }
    raw.sort((a, b) => a.timestamp - b.timestamp || (a.kind === "click" ? 0 : 1) - (b.kind === "click" ? 0 : 1));
    const kept: Waypoint[] = [];
    for (const w of raw) {
      if (w.kind === "click") {
        while (kept.length && kept[kept.length - 1].kind !== "click" && w.timestamp - kept[kept.length - 1].timestamp < 50) kept.pop();
        kept.push(w);
      } else if (!kept.length || w.timestamp - kept[kept.length - 1].timestamp >= 50) kept.push(w);
    }
    this.waypoints.set(s, kept);
    return kept;
  }

  /** The position eased between the waypoints around ms. */
  getCursorAtMsSnapped(ms: number, strength: number): PointerAt | null {
    const raw = this.getCursorAtMs(ms);
    const points = this.getInteractionWaypoints(strength);
    if (!raw || points.length === 0) return raw;
    if (ms <= points[0].timestamp) return { ...raw, x: this.nx(points[0].x), y: this.ny(points[0].y) };
    const last = points[points.length - 1];
    if (ms >= last.timestamp) return { ...raw, x: this.nx(last.x), y: this.ny(last.y) };
    let i = 0;
    while (i + 1 < points.length && points[i + 1].timestamp <= ms) i++;
    const a = points[i];
    const b = points[i + 1];
    const span = b.timestamp - a.timestamp;
    const t = ease(span > 0 ? (ms - a.timestamp) / span : 1);
    return { ...raw, x: this.nx(a.x + (b.x - a.x) * t), y: this.ny(a.y + (b.y - a.y) * t) };
  }
}

/** The primary recording's store. */
export const primaryPointerStore = new PointerStore();

// ---- keys ----

export interface KeyRecord {
  timestamp: number;
  eventType?: string;
  keyCode?: number;
  keyChar?: string;
  modifiers?: unknown;
}

export const KEY_SHOW_MS = 2000;
export const KEY_RUN_GAP_MS = 1500;
export const KEY_MAX_SHOWN = 30;

const typed = (e: KeyRecord) => e.eventType === "keyDown" && typeof e.keyChar === "string" && e.keyChar !== "";

export class KeyStore {
  keyEvents: KeyRecord[] = [];
  loaded = false;
  /** As the pointer store's. */
  revision = 0;

  loadKeyData(events: readonly KeyRecord[]): void {
    this.revision++;
    this.keyEvents = sortedByTime(events.filter((e) => e && finite(e.timestamp)));
    this.loaded = true;
  }

  clear(): void {
    this.revision++;
    this.keyEvents = [];
    this.loaded = false;
  }

  private lastAtOrBefore(ms: number): number {
    let lo = 0;
    let hi = this.keyEvents.length - 1;
    let found = -1;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      if (this.keyEvents[mid].timestamp <= ms) {
        found = mid;
        lo = mid + 1;
      } else hi = mid - 1;
    }
    return found;
  }

  /** The run of typed keys shown at ms, oldest first: none 2000 ms after the last one. */
  getActiveKeysAtMs(ms: number): { keys: { keyChar: string; modifiers: unknown }[] } {
    let i = this.lastAtOrBefore(ms);
    while (i >= 0 && !typed(this.keyEvents[i])) i--;
    if (i < 0 || ms - this.keyEvents[i].timestamp > KEY_SHOW_MS) return { keys: [] };
    const run: KeyRecord[] = [this.keyEvents[i]];
    let previous = this.keyEvents[i].timestamp;
    for (let j = i - 1; j >= 0 && run.length < KEY_MAX_SHOWN; j--) {
      const e = this.keyEvents[j];
      if (!typed(e)) continue;
      if (previous - e.timestamp > KEY_RUN_GAP_MS) break;
      run.push(e);
      previous = e.timestamp;
    }
    return { keys: run.reverse().map((e) => ({ keyChar: e.keyChar!, modifiers: e.modifiers })) };
  }

  /** Whether the first event at or after fromMs is a "keyDown" no later than toMs. */
  getKeyActivityInRange(fromMs: number, toMs: number): boolean {
    const i = this.lastAtOrBefore(fromMs - 1e-9) + 1;
    const e = this.keyEvents[i];
    return !!e && e.eventType === "keyDown" && e.timestamp <= toMs;
  }
}

export const primaryKeyStore = new KeyStore();
