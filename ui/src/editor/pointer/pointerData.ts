// Pointer and key data of the recording under the first video: loaded again whenever that video's
// source changes; an answer for an older source is dropped.
import type { Invoke } from "../document/loader";
import { urlToPath } from "../document/relocate";
import type { Overlay } from "../document/savedState";

export interface PointerSample {
  x: number;
  y: number;
  timestamp: number;
  eventType: string;
  cursorType?: string;
}
export interface KeyEvent {
  timestamp: number;
  eventType?: string;
  keyCode?: number;
  keyChar?: string;
  modifiers?: unknown;
}
export interface PointerData {
  folder: string;
  positions: PointerSample[];
  keys: KeyEvent[];
  width: number | null;
  height: number | null;
}

/** The source of the first VIDEO overlay that is not a camera clip, or null. */
export function firstVideoSource(overlays: Overlay[]): string | null {
  const video = overlays.find((o) => o.type === "video" && o.content !== "__camera_overlay__");
  const src = video && typeof video.src === "string" ? video.src : null;
  return src || null;
}

/** The folder of a media source given as a path, an asset URL or a file URL. */
export function sourceFolder(src: string): string | null {
  const path = urlToPath(src) ?? (src.startsWith("/") ? src : null);
  if (!path) return null;
  const slash = path.lastIndexOf("/");
  return slash <= 0 ? "/" : path.slice(0, slash);
}

const list = (value: unknown): Record<string, unknown>[] =>
  Array.isArray(value) ? value.filter((v): v is Record<string, unknown> => !!v && typeof v === "object") : [];

export class PointerLoader {
  private source: string | null = null;
  private generation = 0;

  constructor(
    private readonly invoke: Invoke,
    private readonly done: (data: PointerData | null, outcome: "loaded" | "failed" | "none") => void,
    private readonly log: (line: string, detail?: unknown) => void = console.warn,
  ) {}

  /** Called with every document; loads only when the first video's source changed. */
  update(overlays: Overlay[]): void {
    const src = firstVideoSource(overlays);
    if (src === this.source) return;
    this.source = src;
    const generation = ++this.generation;
    const folder = src ? sourceFolder(src) : null;
    this.done(null, "none");
    if (!folder) return;
    void this.load(folder, generation);
  }

  private async load(folder: string, generation: number): Promise<void> {
    let cursor: Record<string, unknown>;
    try {
      cursor = ((await this.invoke("load_cursor_data", { path: `${folder}/cursors.json` })) ?? {}) as Record<string, unknown>;
    } catch (error) {
      if (generation === this.generation) {
        this.log("[editor] pointer data not loaded:", error);
        this.done(null, "failed");
      }
      return;
    }
    if (generation !== this.generation) return;
    let keys: KeyEvent[] = [];
    try {
      const answer = ((await this.invoke("load_key_data", { path: `${folder}/keys.json` })) ?? {}) as Record<string, unknown>;
      keys = list(answer.events).map((e) => ({
        timestamp: Number(e.timestamp) || 0, eventType: typeof e.event_type === "string" ? e.event_type : undefined,
        keyCode: typeof e.key_code === "number" ? e.key_code : undefined, keyChar: typeof e.key_char === "string" ? e.key_char : undefined,
        modifiers: e.modifiers,
      }));
    } catch (error) {
      this.log("[editor] key data not loaded:", error);
    }
    if (generation !== this.generation) return;
    const positions = list(cursor.positions).map((p) => ({
      x: Number(p.x) || 0, y: Number(p.y) || 0, timestamp: Number(p.timestamp) || 0,
      eventType: typeof p.event_type === "string" && p.event_type ? p.event_type : "position",
      cursorType: typeof p.cursor_type === "string" ? p.cursor_type : undefined,
    }));
    const size = (v: unknown) => (typeof v === "number" && v > 0 ? v : null);
    this.done({ folder, positions, keys, width: size(cursor.width), height: size(cursor.height) }, "loaded");
  }
}
