// Performance captures asked for through "perf-capture-request": play the preview for a while
// with frame pacing measured and the debug log on, then write the report.
import type { PerfRecorder } from "../../render/perfRecorder";
import type { PlayerHandle } from "../playback/previewPlayer";
import type { DebugLog } from "./debugLog";
import { errorText, numberOf } from "../../app/benchRequest";

export const PERF_CAPTURE_EVENT = "perf-capture-request";
export const NO_PLAYER = "playerRef not available — is an editor open?";

export interface PerfCaptureDeps {
  player(): PlayerHandle | null;
  perf: PerfRecorder;
  debugLog: DebugLog;
  now(): number;
  sleep(ms: number): Promise<void>;
  write(content: string): Promise<unknown>;
}

/** The capture length in whole seconds, 1..120 (10 when missing). */
export function captureSeconds(value: unknown): number {
  const n = numberOf(value);
  return n === null ? 10 : Math.min(120, Math.max(1, Math.floor(n)));
}

export class PerfCaptureSync {
  private lastTimestamp: unknown = undefined;
  private running = false;

  constructor(private readonly deps: PerfCaptureDeps) {}

  get inFlight(): boolean {
    return this.running;
  }

  async handle(payload: unknown): Promise<void> {
    if (!payload || typeof payload !== "object" || Array.isArray(payload)) {
      console.warn("[PerfCaptureSync] Ignoring a request that is not an object:", payload);
      return;
    }
    const request = payload as Record<string, unknown>;
    if (this.running || (request.timestamp !== undefined && request.timestamp === this.lastTimestamp)) {
      console.warn("[PerfCaptureSync] capture already in flight; skipping");
      return;
    }
    this.lastTimestamp = request.timestamp;
    this.running = true;
    try {
      await this.write(await this.capture(request));
    } catch (error) {
      await this.write({ version: 1, capturedAtMs: this.deps.now(), error: errorText(error) });
    } finally {
      this.running = false;
    }
  }

  private async capture(request: Record<string, unknown>): Promise<Record<string, unknown>> {
    const { perf, debugLog } = this.deps;
    const player = this.deps.player();
    if (!player) return { version: 1, capturedAtMs: this.deps.now(), error: NO_PLAYER };
    const durationSeconds = captureSeconds(request.duration_seconds);
    const start = numberOf(request.start_frame);
    const startFrame = start === null ? null : Math.max(0, Math.floor(start));
    const wasPlaying = player.isPlaying();
    const perfWasOn = perf.isEnabled;
    const logWasOn = debugLog.enabled;
    perf.reset();
    perf.start();
    if (!logWasOn) debugLog.setEnabled(true);
    try {
      if (startFrame !== null) player.seekTo(startFrame);
      player.play();
      await this.deps.sleep(durationSeconds * 1000);
      if (!wasPlaying) player.pause();
      return {
        version: 1, capturedAtMs: this.deps.now(), durationSeconds, startFrame, wasPlaying,
        perf: perf.report(),
        logs: request.include_logs === true ? debugLog.entries() : null,
      };
    } finally {
      if (!perfWasOn) perf.stop();
      if (!logWasOn) debugLog.setEnabled(false);
    }
  }

  private async write(result: Record<string, unknown>): Promise<void> {
    try {
      await this.deps.write(JSON.stringify(result, null, 2));
    } catch (error) {
      console.error("[PerfCaptureSync] Failed to write the capture result:", error);
    }
  }
}
