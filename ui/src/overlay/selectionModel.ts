// The selection overlay's behaviour without the DOM: the target under the pointer, drawn areas and
// their handles, the list of sources, recording, keys and the core's pointer events. The view
// renders `state` after every change (`onChange`). Page coordinates are points from the display's
// top left; desktop coordinates add the display's origin.
import { invoke } from "../api";
import type { OverlayQuery } from "./overlayQuery";

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface Point {
  x: number;
  y: number;
}

export type TargetKind = "window" | "display" | "area";

export interface Target {
  kind: TargetKind;
  title: string;
  app_name: string;
  /** Desktop points. */
  bounds: Rect;
  owner_pid: number;
}

export interface SelectionResult {
  selection_type: "area" | "window";
  area: Rect;
  target_id: null;
  full_display?: true;
}

export interface Source {
  selection: SelectionResult;
  name: string;
}

export type Handle = "nw" | "n" | "ne" | "e" | "se" | "s" | "sw" | "w";
export const HANDLES: Handle[] = ["nw", "n", "ne", "e", "se", "s", "sw", "w"];

export interface OverlayState {
  phase: "selecting" | "recording";
  target: Target | null;
  panelVisible: boolean;
  /** Drawn rectangle in page points, or none. */
  pending: Rect | null;
  /** The selection box while drawing, page points. */
  drawing: Rect | null;
  sources: Source[];
  /** Outlines of window sources and of the pending area, desktop points. */
  outlines: Rect[];
  /** The rectangle whose handles show, desktop points, or none. */
  handlesOn: Rect | null;
  recordingRequested: boolean;
  /** Faint outlines of recorded sources on this display, page points (after "recording-started"). */
  recordedOutlines: Rect[];
  /** The icon shown on the panel: a data URL, or none (the letter icon). */
  icon: string | null;
}

/** Rectangles closer than this in x, y, width and height count as one source. */
export const SAME_SOURCE = 20;
/** The top band of a display that offers the whole display. */
export const FULL_DISPLAY_BAND = 220;
export const WINDOW_QUERY_INTERVAL_MS = 100;
export const MIN_AREA = 10;
/** How long after the page's own press or release the core's report of the button is taken as the same change. */
export const PAGE_BUTTON_ECHO_MS = 500;

export function sameRect(a: Rect, b: Rect): boolean {
  return (
    Math.abs(a.x - b.x) < SAME_SOURCE &&
    Math.abs(a.y - b.y) < SAME_SOURCE &&
    Math.abs(a.width - b.width) < SAME_SOURCE &&
    Math.abs(a.height - b.height) < SAME_SOURCE
  );
}

function roundRect(r: Rect): Rect {
  return { x: Math.round(r.x), y: Math.round(r.y), width: Math.round(r.width), height: Math.round(r.height) };
}

function span(a: Point, b: Point): Rect {
  return { x: Math.min(a.x, b.x), y: Math.min(a.y, b.y), width: Math.abs(a.x - b.x), height: Math.abs(a.y - b.y) };
}

function overlaps(a: Rect, b: Rect): boolean {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

export function sourceName(target: Target): string {
  if (target.kind === "display") return "Full Display";
  if (target.kind === "area") return "Screen Area";
  return target.app_name || target.title || "Window";
}

export function selectionOf(target: Target): SelectionResult {
  const selection: SelectionResult = {
    selection_type: target.kind === "window" ? "window" : "area",
    area: { ...target.bounds },
    target_id: null,
  };
  if (target.kind === "display") selection.full_display = true;
  return selection;
}

/** Moves the edges `handle` names by (dx, dy); width and height stay at least 2. */
export function dragHandle(start: Rect, handle: Handle, dx: number, dy: number): Rect {
  let left = start.x;
  let top = start.y;
  let right = start.x + start.width;
  let bottom = start.y + start.height;
  if (handle.includes("w")) left = Math.min(start.x + dx, right - 2);
  if (handle.includes("e")) right = Math.max(right + dx, left + 2);
  if (handle.includes("n")) top = Math.min(start.y + dy, bottom - 2);
  if (handle.includes("s")) bottom = Math.max(bottom + dy, top + 2);
  return { x: left, y: top, width: right - left, height: bottom - top };
}

interface CaptureTargetAnswer {
  title?: string;
  app_name?: string;
  owner_pid?: number;
  bounds?: Rect | null;
}

export interface CursorPayload {
  x: number | null;
  y: number | null;
  displayIndex: number;
  pressed: boolean;
}

export interface AgentKey {
  phase: string;
  keyCode?: number;
  keyChar?: string;
}

export class SelectionOverlay {
  state: OverlayState = {
    phase: "selecting",
    target: null,
    panelVisible: false,
    pending: null,
    drawing: null,
    sources: [],
    outlines: [],
    handlesOn: null,
    recordingRequested: false,
    recordedOutlines: [],
    icon: null,
  };
  private drawStart: Point | null = null;
  private handleDrag: { handle: Handle; start: Point; rect: Rect } | null = null;
  private adjusting = -1;  // index of the adjusted source, -1 for the pending area or none
  private lastQuery = -Infinity;
  private lastPressed = false;
  /** When the page's own pointer events last pressed or released the button. */
  private pageButtonAt = Number.NEGATIVE_INFINITY;
  private icons = new Map<number, string | null>();
  private iconPid = 0;

  constructor(
    readonly query: OverlayQuery,
    private readonly onChange: () => void = () => undefined,
    private readonly now: () => number = () => Date.now(),
  ) {}

  private changed(): void {
    this.onChange();
  }

  private toDesktop(r: Rect): Rect {
    return { ...r, x: r.x + this.query.displayX, y: r.y + this.query.displayY };
  }

  private toPage(r: Rect): Rect {
    return { ...r, x: r.x - this.query.displayX, y: r.y - this.query.displayY };
  }

  /** Whether `target` is already among the sources. */
  isSource(target: Target | null = this.state.target): boolean {
    return !!target && this.state.sources.some((s) => sameRect(s.selection.area, target.bounds));
  }

  /** Holes of the dark layer, page points: every source, the pending area, the target window. */
  holes(): Rect[] {
    const holes = this.state.sources.map((s) => this.toPage(s.selection.area));
    if (this.state.pending) holes.push(this.state.pending);
    const target = this.state.target;
    if (target && target.kind === "window" && !this.isSource(target)) holes.push(this.toPage(target.bounds));
    return holes;
  }

  pointerMove(p: Point): void {
    if (this.state.recordingRequested) return;
    if (this.handleDrag) {
      this.continueHandleDrag(p);
      return;
    }
    if (this.drawStart) {
      this.state.drawing = span(this.drawStart, p);
      this.changed();
      return;
    }
    if (p.y < FULL_DISPLAY_BAND && !this.state.pending) {
      if (this.state.target?.kind !== "display") {
        const { displayWidth: width, displayHeight: height } = this.query;
        this.setTarget({
          kind: "display",
          title: "Full Display",
          app_name: "Full Display",
          bounds: roundRect({ x: this.query.displayX, y: this.query.displayY, width, height }),
          owner_pid: 0,
        });
      }
      return;
    }
    if (this.state.target?.kind === "display") this.setTarget(null);
    if (this.state.pending) return;
    const at = this.now();
    if (at - this.lastQuery < WINDOW_QUERY_INTERVAL_MS) return;
    this.lastQuery = at;
    void this.queryWindow({ x: p.x + this.query.displayX, y: p.y + this.query.displayY });
  }

  private async queryWindow(desktop: Point): Promise<void> {
    let answer: CaptureTargetAnswer | null = null;
    try {
      answer = await invoke<CaptureTargetAnswer | null>("get_window_under_cursor", { x: desktop.x, y: desktop.y });
    } catch {
      answer = null;
    }
    if (this.state.recordingRequested || this.state.pending || this.drawStart) return;
    if (this.state.target?.kind === "display") return;
    if (!answer || !answer.bounds) {
      this.setTarget(null);
      return;
    }
    this.setTarget({
      kind: "window",
      title: answer.title ?? "",
      app_name: answer.app_name ?? "",
      bounds: answer.bounds,
      owner_pid: answer.owner_pid ?? 0,
    });
  }

  private setTarget(target: Target | null): void {
    this.state.target = target;
    this.state.panelVisible = target !== null;
    if (target?.kind === "window") this.showIcon(target.owner_pid);
    else this.state.icon = null;
    this.changed();
  }

  private showIcon(pid: number): void {
    if (pid === this.iconPid && this.icons.has(pid)) {
      this.state.icon = this.icons.get(pid) ?? null;
      return;
    }
    this.iconPid = pid;
    if (this.icons.has(pid)) {
      this.state.icon = this.icons.get(pid) ?? null;
      return;
    }
    this.state.icon = null;
    if (pid === 0) return;
    invoke<string>("get_app_icon", { pid }).then(
      (url) => this.iconArrived(pid, url),
      () => this.iconArrived(pid, null),
    );
  }

  private iconArrived(pid: number, url: string | null): void {
    this.icons.set(pid, url);
    if (this.iconPid === pid && this.state.target?.owner_pid === pid) {
      this.state.icon = url;
      this.changed();
    }
  }

  /** A press the page saw itself; the core's poll reports the same button a tick or more later. */
  pagePointerDown(p: Point, handle?: Handle): void {
    this.pageButtonAt = this.now();
    this.pointerDown(p, handle);
  }

  pagePointerUp(p: Point): void {
    this.pageButtonAt = this.now();
    this.pointerUp(p);
  }

  pointerDown(p: Point, handle?: Handle): void {
    if (this.state.recordingRequested) return;
    if (handle && this.state.handlesOn) {
      this.handleDrag = { handle, start: p, rect: this.toPage(this.state.handlesOn) };
      return;
    }
    if (this.state.pending) this.state.outlines = this.state.outlines.filter((o) => !sameRect(o, this.toDesktop(this.state.pending!)));
    this.state.pending = null;
    this.state.handlesOn = null;
    this.adjusting = -1;
    this.drawStart = p;
    this.state.drawing = { x: p.x, y: p.y, width: 0, height: 0 };
    this.state.panelVisible = false;
    this.changed();
  }

  pointerUp(p: Point): void {
    if (this.state.recordingRequested) return;
    if (this.handleDrag) {
      this.endHandleDrag(p);
      return;
    }
    if (!this.drawStart) return;
    const rect = span(this.drawStart, p);
    this.drawStart = null;
    this.state.drawing = null;
    if (rect.width > MIN_AREA && rect.height > MIN_AREA) {
      this.state.pending = rect;
      this.state.outlines.push(this.toDesktop(rect));
      this.state.target = { kind: "area", title: "Screen Area", app_name: "", bounds: roundRect(this.toDesktop(rect)), owner_pid: 0 };
      this.state.icon = null;
      this.state.panelVisible = true;
    }
    this.changed();
  }

  pointerLeave(): void {
    if (this.drawStart || this.handleDrag || this.state.recordingRequested) return;
    this.setTarget(null);
  }

  /** "overlay-cursor": the core's pointer for this display. */
  cursor(payload: CursorPayload): void {
    if (payload.displayIndex !== this.query.displayIndex || payload.x === null || payload.y === null) return;
    const p = { x: payload.x, y: payload.y };
    // A change the page's own events already handled is an echo: acting on it again would restart
    // the drawing at a later point, or leave it drawing so that Enter is ignored.
    const echo = this.now() - this.pageButtonAt < PAGE_BUTTON_ECHO_MS;
    if (payload.pressed && !this.lastPressed) {
      this.lastPressed = true;
      if (echo) this.pointerMove(p);
      else this.pointerDown(p);
    } else if (!payload.pressed && this.lastPressed) {
      this.lastPressed = false;
      if (echo) this.pointerMove(p);
      else this.pointerUp(p);
    } else {
      this.pointerMove(p);
    }
  }

  add(): void {
    const target = this.state.target;
    if (!target || this.isSource(target) || this.state.recordingRequested) return;
    this.append(target);
    this.state.pending = null;
    this.state.panelVisible = false;
    this.changed();
  }

  private append(target: Target): void {
    const source = { selection: selectionOf(target), name: sourceName(target) };
    this.state.sources.push(source);
    if (target.kind === "window") this.state.outlines.push({ ...target.bounds });
    void invoke("add_video_source", { selection: source.selection, name: source.name }).catch((error) =>
      console.error("Failed to add video source:", error),
    );
  }

  record(): void {
    const target = this.state.target;
    if (!target || this.state.recordingRequested) return;
    this.state.recordingRequested = true;
    if (!this.isSource(target)) this.append(target);
    this.state.pending = null;
    this.state.panelVisible = false;
    this.state.handlesOn = null;
    this.changed();
    const source = { selection: selectionOf(target), name: sourceName(target) };
    void invoke("overlay_record_now", { source }).catch((error) => console.error("Failed to record source:", error));
  }

  adjust(): void {
    const target = this.state.target;
    if (!target || target.kind !== "area") return;
    if (this.state.pending) {
      this.adjusting = -1;
      this.state.handlesOn = this.toDesktop(this.state.pending);
    } else {
      this.adjusting = this.state.sources.findIndex(
        (s) => Math.abs(s.selection.area.x - target.bounds.x) < SAME_SOURCE && Math.abs(s.selection.area.y - target.bounds.y) < SAME_SOURCE,
      );
      if (this.adjusting < 0) return;
      this.state.handlesOn = { ...this.state.sources[this.adjusting].selection.area };
    }
    this.state.panelVisible = false;
    this.changed();
  }

  private continueHandleDrag(p: Point): void {
    const drag = this.handleDrag!;
    const rect = dragHandle(drag.rect, drag.handle, p.x - drag.start.x, p.y - drag.start.y);
    const desktop = this.toDesktop(rect);
    const before = this.state.handlesOn;
    if (this.state.pending) this.state.pending = rect;
    if (before) this.state.outlines = this.state.outlines.map((o) => (sameRect(o, before) ? desktop : o));
    this.state.handlesOn = desktop;
    if (this.state.target) this.state.target = { ...this.state.target, bounds: desktop };
    this.changed();
  }

  private endHandleDrag(p: Point): void {
    this.continueHandleDrag(p);
    this.handleDrag = null;
    const rounded = roundRect(this.state.handlesOn!);
    if (this.adjusting >= 0) this.state.sources[this.adjusting].selection.area = rounded;
    if (this.state.target) this.state.target = { ...this.state.target, bounds: rounded };
    this.state.handlesOn = null;
    this.state.panelVisible = true;
    this.changed();
  }

  /** Keys of the page; answers whether the key was handled. */
  key(key: string, repeat = false): boolean {
    if (key === "Escape") {
      this.escape();
      return true;
    }
    if (key === "Enter" && !repeat && !this.drawStart && !this.handleDrag) {
      this.record();
      return true;
    }
    return false;
  }

  agentKey(event: AgentKey): void {
    if (event.phase !== "down") return;
    if (event.keyCode === 53) this.key("Escape");
    else if (event.keyCode === 36) this.key("Enter");
    else if (event.keyChar === "\u001b") this.key("Escape");
    else if (event.keyChar === "\r" || event.keyChar === "\n") this.key("Enter");
  }

  private escape(): void {
    this.drawStart = null;
    this.handleDrag = null;
    void invoke("close_overlay").catch((error) => console.error("Failed to close overlay:", error));
  }

  recordingStarted(): void {
    this.state.recordingRequested = true;
    this.state.phase = "recording";
    this.state.panelVisible = false;
    this.state.drawing = null;
    this.state.handlesOn = null;
    this.state.outlines = [];
    const display = { x: this.query.displayX, y: this.query.displayY, width: this.query.displayWidth, height: this.query.displayHeight };
    this.state.recordedOutlines = this.state.sources
      .map((s) => s.selection.area)
      .filter((area) => overlaps(area, display))
      .map((area) => this.toPage(area));
    this.drawStart = null;
    this.handleDrag = null;
    this.changed();
  }

  /** The first animation frame: keep the keyboard on this overlay. */
  focusOnce(): void {
    if (this.state.recordingRequested) return;
    void invoke("focus_selection_overlay").catch((error) => console.error("Failed to focus selection overlay:", error));
  }
}
