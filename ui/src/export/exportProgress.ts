// Export progress: the shared record, the mapping of the core's progress answers and completion
// events onto it, and the dialog's time text.

export type ExportPhase = "preparing" | "rendering" | "encoding" | "complete" | "error";

export interface ExportProgress {
  currentFrame: number;
  totalFrames: number;
  percentage: number;
  phase: ExportPhase;
  message: string;
  fps?: number;
  etaSeconds?: number;
  warmingUp?: boolean;
  warmupEtaSeconds?: number;
  error?: string;
}

export const IDLE_PROGRESS: ExportProgress = { currentFrame: 0, totalFrames: 0, percentage: 0, phase: "preparing", message: "Idle" };

/** The core's `BrowserRenderProgress` as the page reads it. */
export interface BrowserRenderProgress {
  active?: boolean;
  stage?: string;
  current_frame?: number;
  total_frames?: number;
  percentage?: number;
  fps?: number;
  error?: string | null;
}

export interface CompletionPayload {
  sessionId?: number;
  stage?: string;
  currentFrame?: number;
  totalFrames?: number;
  error?: string | null;
}

/** The two checks of a finished render: an error stage, or a stop before the last frame. */
export function finishedRenderError(stage: string | undefined, error: string | null | undefined, current: number, total: number): string | null {
  if (stage === "error") return error || "Browser render failed";
  if (current < total && stage !== "complete") return `Browser render stopped early at frame ${current}/${total} during '${stage ?? "unknown"}'`;
  return null;
}

/** The progress after a completion payload; throws its failure. */
export function completionProgress(payload: CompletionPayload, expectedFrames: number, audioPending: boolean): ExportProgress {
  const total = payload.totalFrames ?? expectedFrames;
  const current = payload.currentFrame ?? 0;
  const failure = finishedRenderError(payload.stage, payload.error, current, total);
  if (failure) throw new Error(failure);
  return audioPending
    ? { currentFrame: current, totalFrames: total, percentage: 99.5, phase: "encoding", message: "Finalizing video..." }
    : { currentFrame: current, totalFrames: total, percentage: 100, phase: "complete", message: "Render complete!" };
}

/** The progress for a progress answer and whether the render has ended; throws a finished render's failure. */
export function mapRenderProgress(answer: BrowserRenderProgress, expectedFrames: number, audioPending: boolean): { progress: ExportProgress; ended: boolean } {
  const total = answer.total_frames ?? expectedFrames;
  const current = answer.current_frame ?? 0;
  const active = answer.active !== false;
  const stage = answer.stage ?? "rendering";
  if (!active) {
    const failure = finishedRenderError(stage, answer.error, current, total);
    if (failure) throw new Error(failure);
  }
  let phase: ExportPhase = stage === "error" || stage === "complete" || stage === "encoding" || stage === "preparing" ? stage : "rendering";
  if (audioPending && (phase === "complete" || !active)) phase = "encoding";
  const fps = typeof answer.fps === "number" && answer.fps > 0 ? answer.fps : undefined;
  const rate = fps ? ` (${fps.toFixed(1)} fps)` : "";
  const message =
    stage === "waiting-for-unlock" ? "Export paused — unlock your Mac to continue"
      : phase === "encoding" ? `Finalizing video${rate}`
        : phase === "preparing" ? `Initializing renderer${rate}`
          : `Rendering frame ${current} of ${total}${rate}`;
  const paused = stage === "waiting-for-unlock";
  const done = (stage === "complete" || !active) && !audioPending;
  const progress: ExportProgress = {
    currentFrame: current, totalFrames: total, phase, message,
    percentage: done ? 100 : Math.min(Number(answer.percentage) || 0, 99.5),
  };
  if (fps) progress.fps = fps;
  if (fps && !paused && phase !== "complete" && phase !== "error") progress.etaSeconds = (total - current) / fps;
  return { progress, ended: !active };
}

/** "<h>h <m>m", "<m>m <s>s" or "<s>s", the seconds rounded up. */
export function formatEta(seconds: number): string {
  const total = Math.ceil(seconds);
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  if (h > 0) return `${h}h ${m}m`;
  if (m > 0) return `${m}m ${s}s`;
  return `${s}s`;
}

/** The dialog's time text for a progress record and whether the estimate is steady yet. */
export function timeText(progress: ExportProgress, steady: boolean): string | null {
  if (progress.phase === "encoding") return "finalizing";
  if (progress.message === "Export paused — unlock your Mac to continue") return null;
  const eta = progress.etaSeconds;
  if (eta === undefined) return null;
  if (!steady) return "estimating";
  if (!Number.isFinite(eta) || eta < 0) return "calculating";
  return `${formatEta(eta)} remaining`;
}

/**
 * The dialog's steadiness of the estimate: the first reading is remembered with its time; a
 * reading 1000 ms or more later within 10 s of it makes the text steady for the rest of the export.
 */
export class SteadyEstimate {
  private remembered: { eta: number; atMs: number } | null = null;
  steady = false;

  observe(eta: number | undefined, nowMs: number): boolean {
    if (this.steady) return true;
    if (eta === undefined || !Number.isFinite(eta) || eta < 0) {
      this.remembered = null;
      return false;
    }
    const seen = this.remembered;
    if (seen && nowMs - seen.atMs >= 1000 && Math.abs(eta - seen.eta) < 10) this.steady = true;
    else if (!seen || nowMs - seen.atMs >= 1000) this.remembered = { eta, atMs: nowMs };
    return this.steady;
  }
}
