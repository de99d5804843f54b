// A drag of timeline items out of this editor window: while the pointer is outside, the core is
// told where it is (at most every 60 ms) so that the editor under it can show the drop outline;
// releasing outside after a move of at least 3 px drops the selection there. Escape cancels.
import type { TimelineTransfer } from "./transferRecord";

type Invoke = (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;

export const HOVER_THROTTLE_MS = 60;
export const MIN_DRAG_PX = 3;
export const TRANSFER_STATUS_EVENT = "timeline-transfer-status";

export interface TransferOutDeps {
  invoke: Invoke;
  /** The record to send, or the text to show when there is nothing to move. */
  build: () => { ok: true; transfer: TimelineTransfer } | { ok: false; error: string };
  /** Whether a point in client coordinates lies inside this window's content. */
  inside: (x: number, y: number) => boolean;
  /** The local transfer state ("timeline-transfer-status" {busy, error}). */
  status: (state: { busy: boolean; error: string | null }) => void;
  now?: () => number;
  setTimer?: (run: () => void, ms: number) => unknown;
  clearTimer?: (timer: unknown) => void;
}

const text = (e: unknown) => (e instanceof Error ? e.message : String(e));

export class TransferGesture {
  private lastSent = -Infinity;
  private pending: unknown = null;
  private latest: { x: number; y: number } | null = null;
  private wasOutside = false;
  private moved = false;
  private ended = false;
  private readonly count: number;
  private readonly built: ReturnType<TransferOutDeps["build"]>;

  constructor(private readonly deps: TransferOutDeps, private readonly start: { x: number; y: number }) {
    this.built = deps.build();
    this.count = this.built.ok ? this.built.transfer.itemCount : 0;
  }

  get active(): boolean {
    return !this.ended;
  }

  move(x: number, y: number): void {
    if (this.ended) return;
    if (Math.abs(x - this.start.x) >= MIN_DRAG_PX || Math.abs(y - this.start.y) >= MIN_DRAG_PX) this.moved = true;
    const outside = !this.deps.inside(x, y);
    if (!outside && !this.wasOutside) return;
    this.wasOutside = outside;
    this.latest = outside ? { x, y } : null;
    this.sendSoon();
  }

  /** The primary button was released at (x, y); answers whether a drop was sent. */
  async end(x: number, y: number): Promise<boolean> {
    if (this.ended) return false;
    this.finish();
    const outside = !this.deps.inside(x, y);
    if (this.wasOutside) await this.preview(null, null, 0);
    if (!outside || !this.moved) return false;
    if (!this.built.ok) {
      this.deps.status({ busy: false, error: this.built.error });
      return false;
    }
    this.deps.status({ busy: true, error: null });
    try {
      await this.deps.invoke("drop_timeline_selection", { clientX: x, clientY: y, transfer: this.built.transfer });
      this.deps.status({ busy: false, error: null });
      return true;
    } catch (e) {
      this.deps.status({ busy: false, error: text(e) });
      return false;
    }
  }

  /** Escape or blur: nothing is dropped and any outline is cleared. */
  cancel(): void {
    if (this.ended) return;
    this.finish();
    void this.preview(null, null, 0);
  }

  private finish() {
    this.ended = true;
    if (this.pending !== null) (this.deps.clearTimer ?? clearTimeout)(this.pending as ReturnType<typeof setTimeout>);
    this.pending = null;
  }

  private sendSoon() {
    if (this.pending !== null) return;
    const now = (this.deps.now ?? Date.now)();
    const wait = Math.max(0, this.lastSent + HOVER_THROTTLE_MS - now);
    const send = () => {
      this.pending = null;
      if (this.ended) return;
      this.lastSent = (this.deps.now ?? Date.now)();
      const at = this.latest;
      void this.preview(at?.x ?? null, at?.y ?? null, this.count);
    };
    if (wait === 0) send();
    else this.pending = (this.deps.setTimer ?? setTimeout)(send, wait);
  }

  private async preview(clientX: number | null, clientY: number | null, itemCount: number) {
    try {
      await this.deps.invoke("preview_timeline_transfer", { clientX, clientY, itemCount });
    } catch (e) {
      console.warn(`[editor-transfer] hover not sent: ${text(e)}`);
    }
  }
}
