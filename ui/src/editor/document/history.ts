// Undo and redo of the editor document. The history keeps a baseline (the document as last
// committed), up to HISTORY_LIMIT past states and the future states. Changes are observed as they
// happen and committed as one step at each user press, so a drag is one step.
import type { EditorDocument } from "./savedState";

export const HISTORY_LIMIT = 100;

/** The part of a document that undo restores: everything but selection, length and playhead. */
export type HistoryState = Omit<EditorDocument, "selectedOverlayId" | "selectedOverlayIds" | "durationInFrames" | "currentFrame">;

export function historyState(doc: EditorDocument): HistoryState {
  const { selectedOverlayId: _s, selectedOverlayIds: _ss, durationInFrames: _d, currentFrame: _c, ...rest } = doc;
  return structuredClone(rest);
}

const same = (a: HistoryState, b: HistoryState) => JSON.stringify(a) === JSON.stringify(b);

export class DocumentHistory {
  private baseline: HistoryState;
  private current: HistoryState;
  private past: HistoryState[] = [];
  private future: HistoryState[] = [];
  private interacted = false;
  private editDepth = 0;

  constructor(doc: EditorDocument) {
    this.baseline = historyState(doc);
    this.current = this.baseline;
  }

  /** Loading a project or a saved state starts a fresh history at that document. */
  reset(doc: EditorDocument): void {
    this.baseline = historyState(doc);
    this.current = this.baseline;
    this.past = [];
    this.future = [];
    this.interacted = false;
  }

  /** Records the document as it is now; before the first interaction it becomes the baseline. */
  observe(doc: EditorDocument): void {
    this.current = historyState(doc);
    if (!this.interacted) this.baseline = this.current;
  }

  /** Commits pending changes as one step (at a user press, or at the start of a programmatic edit). */
  commit(): void {
    this.interacted = true;
    if (same(this.current, this.baseline)) return;
    this.past.push(this.baseline);
    if (this.past.length > HISTORY_LIMIT) this.past.shift();
    this.future = [];
    this.baseline = this.current;
  }

  /** Runs a programmatic edit: pending changes commit once at its start; nested edits count as one. */
  edit<T>(run: () => T): T {
    if (this.editDepth === 0) this.commit();
    this.editDepth++;
    try {
      return run();
    } finally {
      this.editDepth--;
    }
  }

  canUndo(): boolean {
    return this.past.length > 0 || !same(this.current, this.baseline);
  }

  canRedo(): boolean {
    return this.future.length > 0 && same(this.current, this.baseline);
  }

  /** The state to apply, or null when there is nothing to undo. */
  undo(): HistoryState | null {
    this.commit();
    const previous = this.past.pop();
    if (!previous) return null;
    this.future.push(this.baseline);
    this.baseline = previous;
    this.current = previous;
    return structuredClone(previous);
  }

  redo(): HistoryState | null {
    if (!this.canRedo()) return null;
    const next = this.future.pop()!;
    this.past.push(this.baseline);
    this.baseline = next;
    this.current = next;
    return structuredClone(next);
  }

  get depth(): { past: number; future: number } {
    return { past: this.past.length, future: this.future.length };
  }
}

/**
 * Commits at each pointer press, key press, input event and keyboard click of the window. While
 * a pointer is held, keys and input do not commit; release, cancel or blur ends the press.
 * Returns a function that detaches.
 */
export function commitOnInteraction(win: Window, history: Pick<DocumentHistory, "commit">): () => void {
  let pointerHeld = false;
  const press = () => {
    pointerHeld = true;
    history.commit();
  };
  const release = () => {
    pointerHeld = false;
  };
  const keyOrInput = () => {
    if (!pointerHeld) history.commit();
  };
  const click = (event: Event) => {
    if ((event as MouseEvent).detail === 0 && !pointerHeld) history.commit();
  };
  const pairs: [string, EventListener][] = [
    ["pointerdown", press], ["pointerup", release], ["pointercancel", release], ["blur", release],
    ["keydown", keyOrInput], ["input", keyOrInput], ["click", click],
  ];
  for (const [name, fn] of pairs) win.addEventListener(name, fn, true);
  return () => {
    for (const [name, fn] of pairs) win.removeEventListener(name, fn, true);
  };
}

/**
 * Undo and redo requests of the window: the menu relay's "framewell:document-history" event
 * (which carries Ctrl+Z and Ctrl+Shift+Z) and Ctrl+Y as a key. One press, one step.
 */
export function listenForHistoryRequests(win: Window, eventName: string, run: (action: "undo" | "redo") => void): () => void {
  const fromRelay = (event: Event) => {
    const detail = (event as CustomEvent).detail;
    if (detail === "undo" || detail === "redo") run(detail);
  };
  const fromKey = (event: KeyboardEvent) => {
    if (event.ctrlKey && !event.shiftKey && !event.altKey && event.key.toLowerCase() === "y" && !event.repeat) {
      event.preventDefault();
      run("redo");
    }
  };
  win.addEventListener(eventName, fromRelay);
  win.addEventListener("keydown", fromKey);
  return () => {
    win.removeEventListener(eventName, fromRelay);
    win.removeEventListener("keydown", fromKey);
  };
}
