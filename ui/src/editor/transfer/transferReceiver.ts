// The receiving side of a transfer or an added recording: each request id runs once, its answer
// goes back through `complete_editor_import`, and a repeat of an id already imported is confirmed
// again without adding anything. A failed import is forgotten so that a retry can run.
import type { EditorDocument, Overlay } from "../document/savedState";
import { insertItems, type Size } from "../timeline/timelineInsert";
import { copyItemMedia } from "../timeline/timelineMedia";
import { validateTransfer } from "./transferRecord";
import { readProjectRows, type ReadDeps } from "../timeline/projectRows";

export const SAME_EDITOR = "Choose a different editor.";
export const SAME_EDITOR_HINT = "Use the timeline to move items within this editor.";
export const NEEDS_BUNDLE = "Save the destination project before adding timeline items.";
export const EMPTY_RECORDING = "The recording contains no timeline items.";

export interface ReceiverDeps extends ReadDeps {
  label: string;
  bundle: string | null;
  document: () => EditorDocument | null;
  /** Applies the import as one undo step. */
  commit: (next: EditorDocument) => void;
  canvas: (doc: EditorDocument) => Size;
  /** The frame and row under a drop point in this window (row null: below the rows). */
  dropAt: (x: number | null, y: number | null, doc: EditorDocument) => { frame: number; row: number | null };
  busy?: (on: boolean) => void;
  failed?: (error: string) => void;
}

const text = (e: unknown) => (e instanceof Error ? e.message : String(e));

export class TransferReceiver {
  private readonly imported = new Set<string>();
  private readonly running = new Set<string>();

  constructor(private readonly deps: ReceiverDeps) {}

  /** "editor-receive-timeline-selection" {requestId, transfer, x, y}. */
  receiveSelection(payload: unknown): Promise<void> {
    const p = (payload ?? {}) as { requestId?: unknown; transfer?: unknown; x?: unknown; y?: unknown };
    const x = typeof p.x === "number" ? p.x : null;
    const y = typeof p.y === "number" ? p.y : null;
    return this.once(p.requestId, async (doc) => {
      const checked = validateTransfer(p.transfer);
      if (!checked.ok) throw new Error(checked.error);
      const t = checked.transfer;
      if (t.sourceWindow === this.deps.label) throw new Error(SAME_EDITOR);
      const bundle = this.bundle();
      const drop = this.deps.dropAt(x, y, doc);
      const overlays = await copyItemMedia(t.overlays, bundle, this.deps.invoke);
      return insertItems(this.deps.document() ?? doc, {
        overlays, scenes: t.scenes, cameraKeyframes: t.cameraKeyframes, recordings: t.recordings,
        fromFps: t.fps, fromSize: t.dimensions, toSize: this.deps.canvas(doc),
        anchorFrame: t.anchorFrame, atFrame: Math.max(0, drop.frame - Math.round(t.grabOffsetFrames * (doc.compositionFps / t.fps))),
        atRow: drop.row, tag: t.id,
      });
    });
  }

  /** "editor-add-recording" {requestId, sourcePath}: the recording's rows appended. */
  addRecording(payload: unknown): Promise<void> {
    const p = (payload ?? {}) as { requestId?: unknown; sourcePath?: unknown };
    return this.once(p.requestId, async (doc) => {
      const bundle = this.bundle();
      const source = typeof p.sourcePath === "string" ? p.sourcePath : "";
      const read = await readProjectRows(source, bundle, doc.compositionFps, this.deps);
      const chosen = read.rows.flatMap((r) => r.overlays);
      if (!chosen.length) throw new Error(EMPTY_RECORDING);
      return this.appendRows(doc, chosen, read.sourceFps, read.sourceDimensions, String(p.requestId));
    });
  }

  /** Appends overlays of another project at their own times, media copied; shared with the import dialog. */
  async appendRows(doc: EditorDocument, overlays: Overlay[], fromFps: number, fromSize: Size, tag: string) {
    const copied = await copyItemMedia(overlays, this.bundle(), this.deps.invoke);
    return insertItems(this.deps.document() ?? doc, {
      overlays: copied, fromFps, fromSize, toSize: this.deps.canvas(doc), anchorFrame: 0, atFrame: 0, atRow: null, tag,
    });
  }

  private bundle(): string {
    if (!this.deps.bundle) throw new Error(NEEDS_BUNDLE);
    return this.deps.bundle;
  }

  private async once(requestId: unknown, run: (doc: EditorDocument) => Promise<ReturnType<typeof insertItems>>): Promise<void> {
    if (typeof requestId !== "string") return;
    if (this.running.has(requestId)) return;
    if (this.imported.has(requestId)) {
      await this.answer(requestId, null);
      return;
    }
    const doc = this.deps.document();
    if (!doc) return;
    this.running.add(requestId);
    this.deps.busy?.(true);
    let error: string | null = null;
    try {
      const result = await run(doc);
      if (!result.ok) error = result.error;
      else {
        this.deps.commit(result.state);
        this.imported.add(requestId);
      }
    } catch (e) {
      error = text(e);
    } finally {
      this.deps.busy?.(false);
    }
    if (error !== null) this.deps.failed?.(error);
    try {
      await this.answer(requestId, error);
    } finally {
      this.running.delete(requestId);
    }
  }

  private async answer(requestId: string, error: string | null) {
    try {
      await this.deps.invoke("complete_editor_import", { requestId, error });
    } catch (e) {
      console.warn(`[editor-transfer] import answer not taken: ${text(e)}`);
    }
  }
}
