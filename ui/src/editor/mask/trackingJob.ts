// One tracking pass at a time: starts the core's job, polls its status every 150 ms while it is
// queued or running, and ends in a review of the checked result or in a message. The user's mask
// is never touched here; a result is only offered.
import { checkTrackingResult, reviewText, TRACK_TEXTS, type TrackingRequest, type TrackingResult } from "./tracking";

export const POLL_INTERVAL_MS = 150;

export type TrackingState =
  | { kind: "idle" }
  | { kind: "running"; phase: string; progress: number }
  | { kind: "review"; result: TrackingResult; text: string }
  | { kind: "message"; text: string; error: boolean };

export interface TrackingDeps {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  /** Runs `run` after `ms`; answers a function that cancels it. */
  later?(run: () => void, ms: number): () => void;
}

const errorText = (error: unknown) => (error instanceof Error ? error.message : typeof error === "string" ? error : String(error));

const defaultLater = (run: () => void, ms: number) => {
  const timer = setTimeout(run, ms);
  return () => clearTimeout(timer);
};

interface Status {
  jobId?: unknown;
  phase?: unknown;
  progress?: unknown;
  result?: unknown;
  error?: unknown;
}

export class MaskTrackingRun {
  private jobId: string | null = null;
  private active = false;
  private disposed = false;
  private cancelTimer: (() => void) | null = null;
  private request: TrackingRequest | null = null;
  private unchanged: () => boolean = () => true;

  constructor(private readonly deps: TrackingDeps, private readonly onState: (state: TrackingState) => void) {}

  get running(): boolean {
    return this.active;
  }

  /** Starts a pass; `unchanged` tells whether the clip, its source and the mask are as they were at the start. */
  async start(request: TrackingRequest, unchanged: () => boolean): Promise<void> {
    if (this.active || this.disposed) return;
    this.active = true;
    this.request = request;
    this.unchanged = unchanged;
    this.jobId = null;
    this.onState({ kind: "running", phase: "queued", progress: 0 });
    let answer: unknown;
    try {
      answer = await this.deps.invoke("start_media_mask_tracking", { request });
    } catch (error) {
      this.finish({ kind: "message", text: errorText(error) || TRACK_TEXTS.failed, error: true });
      return;
    }
    const status = (typeof answer === "string" ? { jobId: answer, phase: "queued" } : (answer ?? {})) as Status;
    if (typeof status.jobId !== "string" || status.jobId === "") {
      this.finish({ kind: "message", text: TRACK_TEXTS.failed, error: true });
      return;
    }
    this.jobId = status.jobId;
    if (this.disposed) {
      void this.cancelJob();
      return;
    }
    this.take(status);
  }

  /** "Stop tracking": cancels the job and keeps the mask. */
  async stop(): Promise<void> {
    if (!this.active) return;
    await this.cancelJob();
    this.finish({ kind: "message", text: TRACK_TEXTS.cancelled, error: false });
  }

  /** Leaving the editor: a running job is cancelled and nothing more is reported. */
  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    if (this.active) void this.cancelJob();
    this.cancelTimer?.();
    this.active = false;
  }

  private async cancelJob(): Promise<void> {
    this.cancelTimer?.();
    this.cancelTimer = null;
    const jobId = this.jobId;
    if (!jobId) return;
    try {
      await this.deps.invoke("cancel_media_mask_tracking", { jobId });
    } catch (error) {
      console.warn("[media-mask] cancel failed:", errorText(error));
    }
  }

  private finish(state: TrackingState): void {
    this.cancelTimer?.();
    this.cancelTimer = null;
    this.active = false;
    if (!this.disposed) this.onState(state);
  }

  private schedule(): void {
    const later = this.deps.later ?? defaultLater;
    this.cancelTimer = later(() => void this.poll(), POLL_INTERVAL_MS);
  }

  private async poll(): Promise<void> {
    this.cancelTimer = null;
    if (!this.active || this.disposed || !this.jobId) return;
    let status: Status;
    try {
      status = ((await this.deps.invoke("get_media_mask_tracking_status", { jobId: this.jobId })) ?? {}) as Status;
    } catch (error) {
      this.finish({ kind: "message", text: errorText(error), error: true });
      return;
    }
    if (!this.active || this.disposed) return;
    this.take(status);
  }

  private take(status: Status): void {
    const phase = typeof status.phase === "string" ? status.phase : "";
    if (phase === "queued" || phase === "running") {
      const progress = typeof status.progress === "number" && Number.isFinite(status.progress) ? Math.max(0, Math.min(1, status.progress)) : 0;
      this.onState({ kind: "running", phase, progress });
      this.schedule();
      return;
    }
    if (phase === "cancelled") return this.finish({ kind: "message", text: TRACK_TEXTS.cancelled, error: false });
    if (phase === "completed" && this.request) {
      if (!this.unchanged()) return this.finish({ kind: "message", text: TRACK_TEXTS.changedWhileRunning, error: false });
      const checked = checkTrackingResult(status.result, this.request);
      if ("error" in checked) {
        console.warn(`[media-mask] tracking result refused: ${checked.error}`);
        return this.finish({ kind: "message", text: TRACK_TEXTS.failed, error: true });
      }
      return this.finish({ kind: "review", result: checked.result, text: reviewText(checked.result) });
    }
    const error = typeof status.error === "string" && status.error !== "" ? status.error : TRACK_TEXTS.failed;
    this.finish({ kind: "message", text: error, error: true });
  }
}
