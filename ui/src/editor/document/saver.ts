// Saving an editor document into its bundle: automatic saves every AUTOSAVE_INTERVAL_MS when the
// text changed, manual saves always. Until loading has finished an automatic save writes nothing
// and reports success, so an early close cannot replace the newest save with a half-loaded one.
// Without a bundle both go to the browser-database fallback when the page has one.
import { serialiseDocument, type EditorDocument } from "./savedState";

export const AUTOSAVE_INTERVAL_MS = 15000;
export const SUSPEND_ROOT_PREFIX = ".framewell-documentation-working-";

export type WriteSave = (args: { path: string; data: string; manual: boolean; label: string | null }) => Promise<unknown>;
/** Stores the serialised record where a project without a bundle keeps it. */
export type WriteFallback = (data: string) => Promise<unknown>;

export interface SuspendAnswer {
  suspended: boolean;
  automaticSaveInFlight: boolean;
  awaitedAutomaticSave: boolean;
}

/** Whether automatic saves of this bundle may be suspended (an immediate child of a working root). */
export function maySuspend(bundle: string | null): boolean {
  if (!bundle || !bundle.startsWith("/")) return false;
  const parts = bundle.replace(/\/+$/, "").split("/");
  const parent = parts[parts.length - 2] ?? "";
  return parent.startsWith(SUSPEND_ROOT_PREFIX) && parent.length > SUSPEND_ROOT_PREFIX.length;
}

export class ProjectSaver {
  private loaded = false;
  private lastText: string | null = null;
  private inFlight: Promise<boolean> | null = null;
  private suspended = false;
  private timer: ReturnType<typeof setInterval> | null = null;

  constructor(
    private bundle: string | null,
    private readonly current: () => EditorDocument,
    private readonly write: WriteSave,
    private readonly log: (line: string, detail?: unknown) => void = console.warn,
    private readonly fallback: WriteFallback | null = null,
  ) {}

  /** Writes the text to the bundle, else to the fallback; null when there is nowhere to write. */
  private store(data: string, manual: boolean, label: string | null): Promise<unknown> | null {
    if (this.bundle) return this.write({ path: this.bundle, data, manual, label });
    return this.fallback ? this.fallback(data) : null;
  }

  /**
   * Loading finished. A document restored from a save is, as applied, the base of "unchanged";
   * a new project's first timeline is not saved yet, so its first automatic save writes it.
   */
  markLoaded(doc: EditorDocument, restored = true): void {
    this.lastText = restored ? serialiseDocument(doc) : null;
    this.loaded = true;
  }

  get isLoaded(): boolean {
    return this.loaded;
  }

  /** A new project or bundle: back to not loaded, suspension lifted. */
  setBundle(bundle: string | null): void {
    this.bundle = bundle;
    this.loaded = false;
    this.lastText = null;
    this.suspended = false;
  }

  /** One automatic save; answers whether it succeeded (also when nothing needed writing). */
  autosave(): Promise<boolean> {
    if (!this.loaded || this.suspended || (!this.bundle && !this.fallback)) return Promise.resolve(true);
    if (this.inFlight) return this.inFlight;
    const text = serialiseDocument(this.current());
    if (text === this.lastText) return Promise.resolve(true);
    this.inFlight = Promise.resolve()
      .then(() => this.store(text, false, null))
      .then(() => {
        this.lastText = text;
        return true;
      })
      .catch((error) => {
        this.log("[Autosave] Save failed:", error);
        return false;
      })
      .finally(() => {
        this.inFlight = null;
      });
    return this.inFlight;
  }

  /** A manual save writes whatever the document holds; answers false on failure. */
  async save(label: string | null = null): Promise<boolean> {
    const text = serialiseDocument(this.current());
    try {
      const stored = this.store(text, true, label);
      if (!stored) return false;
      await stored;
      if (this.loaded) this.lastText = text;
      return true;
    } catch (error) {
      this.log("[Save] Save failed:", error);
      return false;
    }
  }

  start(intervalMs = AUTOSAVE_INTERVAL_MS): void {
    this.stop();
    this.timer = setInterval(() => void this.autosave(), intervalMs);
  }

  stop(): void {
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
  }

  /** Suspends or resumes automatic saves; rejects where the bundle rule does not allow it. */
  async setAutosaveSuspended(suspend: boolean): Promise<SuspendAnswer> {
    if (!suspend) {
      this.suspended = false;
      return { suspended: false, automaticSaveInFlight: this.inFlight !== null, awaitedAutomaticSave: false };
    }
    if (!maySuspend(this.bundle)) {
      throw new Error(`automatic saves may only be suspended for a bundle that is an immediate child of a ${SUSPEND_ROOT_PREFIX}* root`);
    }
    const bundle = this.bundle;
    const running = this.inFlight;
    if (running) await running;
    if (this.bundle !== bundle) {
      this.suspended = false;
      throw new Error("the editor bundle changed before automatic-save suspension completed");
    }
    this.suspended = true;
    return { suspended: true, automaticSaveInFlight: running !== null, awaitedAutomaticSave: running !== null };
  }
}
