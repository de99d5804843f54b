// The widget's global shortcuts: the recording and screenshot chords, and "Escape" while the
// selection overlays are up. Every registration and release runs after the previous one.
import { registerShortcuts, unregisterShortcuts, type ShortcutState, type Unlisten } from "../api";
import { normalizeShortcuts, sameChord } from "../app/chords";

export type ShortcutAction = "recording" | "screenshot";

/** The (action, chord) pairs to register; a chord equal to an earlier pair's is left out. */
export function shortcutPairs(shortcuts: unknown): [ShortcutAction, string][] {
  const normalized = normalizeShortcuts(shortcuts);
  const pairs: [ShortcutAction, string][] = [];
  for (const action of ["recording", "screenshot"] as const) {
    const chord = normalized[action];
    if (!pairs.some(([, earlier]) => sameChord(earlier, chord))) pairs.push([action, chord]);
  }
  return pairs;
}

interface Registered {
  chord: string;
  stop: Unlisten;
}

export class WidgetShortcuts {
  private chain: Promise<void> = Promise.resolve();
  private actions: Registered[] = [];
  private escape: Registered | null = null;
  private closed = false;

  constructor(
    private readonly onAction: (action: ShortcutAction) => void,
    private readonly onEscape: () => void,
  ) {}

  /** Resolves once every registration asked for so far has run. */
  settled(): Promise<void> {
    return this.chain;
  }

  private enqueue(task: () => Promise<void>): Promise<void> {
    this.chain = this.chain.then(task).catch((error: unknown) => console.error("[shortcuts]", error));
    return this.chain;
  }

  private static async release(entry: Registered): Promise<void> {
    entry.stop();
    try {
      await unregisterShortcuts([entry.chord]);
    } catch (error) {
      console.error("[shortcuts] Failed to unregister shortcut:", error);
    }
  }

  private static async register(chord: string, onPress: () => void): Promise<Registered | null> {
    try {
      const stop = await registerShortcuts([chord], (_shortcut, state: ShortcutState) => {
        if (state === "Pressed") onPress();
      });
      return { chord, stop };
    } catch (error) {
      console.error(`[shortcuts] Failed to register shortcut ${chord}:`, error);
      return null;
    }
  }

  /** Replaces the recording and screenshot registrations. */
  apply(shortcuts: unknown): Promise<void> {
    const pairs = shortcutPairs(shortcuts);
    return this.enqueue(async () => {
      if (this.closed) return;
      const previous = this.actions;
      this.actions = [];
      for (const entry of previous) await WidgetShortcuts.release(entry);
      for (const [action, chord] of pairs) {
        const entry = await WidgetShortcuts.register(chord, () => this.onAction(action));
        if (entry) this.actions.push(entry);
      }
    });
  }

  /** Holds "Escape" while active is true. */
  setEscape(active: boolean): Promise<void> {
    return this.enqueue(async () => {
      if (this.closed) return;
      if (active && !this.escape) {
        this.escape = await WidgetShortcuts.register("Escape", this.onEscape);
      } else if (!active && this.escape) {
        const entry = this.escape;
        this.escape = null;
        await WidgetShortcuts.release(entry);
      }
    });
  }

  /** Releases everything; later calls do nothing. */
  close(): Promise<void> {
    return this.enqueue(async () => {
      this.closed = true;
      const all = [...this.actions, ...(this.escape ? [this.escape] : [])];
      this.actions = [];
      this.escape = null;
      for (const entry of all) await WidgetShortcuts.release(entry);
    });
  }
}
