// The parameters of the editor's bench modes: whole numbers clamped into their ranges, with
// defaults taken from the composition where they depend on it.
import { numberOf, textOf, type BenchRequest } from "../../app/benchRequest";

export interface BenchComposition {
  fps: number;
  durationInFrames: number;
  canvasWidth: number;
  canvasHeight: number;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

function whole(request: BenchRequest, key: string, min: number, max: number, fallback: number): number {
  const v = numberOf(request[key]);
  return clamp(v === null ? Math.floor(fallback) : Math.floor(v), min, max);
}

const flag = (request: BenchRequest, key: string, fallback = false) => (typeof request[key] === "boolean" ? (request[key] as boolean) : fallback);

function optionalWhole(request: BenchRequest, key: string, min: number, max: number): number | null {
  const v = numberOf(request[key]);
  return v === null ? null : clamp(Math.floor(v), min, max);
}

function frameList(request: BenchRequest, key: string, last: number): number[] | null {
  const v = request[key];
  if (!Array.isArray(v)) return null;
  const frames = v.filter((f): f is number => typeof f === "number" && Number.isFinite(f)).map((f) => clamp(Math.floor(f), 0, last));
  return frames.length > 0 ? frames : null;
}

export type BenchParams = Record<string, unknown>;

/** The parameters of `mode` read from the request; null for a mode without parameters of its own. */
export function benchParams(mode: string, request: BenchRequest, c: BenchComposition): BenchParams {
  const fps = Math.max(1, c.fps);
  const last = Math.max(0, c.durationInFrames - 1);
  const frame = (key: string, fallback: number) => whole(request, key, 0, last, fallback);
  const rendererMode = textOf(request.renderer_mode);
  switch (mode) {
    case "playback-lag": {
      const startFrame = frame("start_frame", 5 * fps);
      return {
        playMs: whole(request, "play_ms", 1000, 120_000, 60_000),
        sampleIntervalMs: whole(request, "sample_interval_ms", 16, 1000, 100),
        settleFrames: whole(request, "settle_frames", 1, 30, 5),
        startFrame,
        preSeekFrame: frame("pre_seek_frame", startFrame >= c.durationInFrames / 2 ? 0 : last),
        rendererMode,
      };
    }
    case "seek-latency": {
      const spread = [0, Math.floor(last / 4), Math.floor(last / 2), Math.floor((3 * last) / 4), last];
      return {
        seekTimeoutMs: whole(request, "seek_timeout_ms", 100, 30_000, 2500),
        settleFrames: whole(request, "settle_frames", 1, 30, 3),
        cycles: whole(request, "cycles", 1, 50, 1),
        frames: frameList(request, "frames", last) ?? [...new Set(spread)],
        disableZoom: flag(request, "disable_zoom"),
        disableCursor: flag(request, "disable_cursor"),
        waitAllSurfaces: flag(request, "wait_all_surfaces", true),
        preSeekFrame: optionalWhole(request, "pre_seek_frame", 0, last),
        rendererMode,
      };
    }
    case "playback-stress":
      return {
        cycles: whole(request, "cycles", 1, 100, 6),
        playOnly: flag(request, "play_only"),
        waitReadyBeforePlay: flag(request, "wait_ready_before_play"),
        useContextPlay: flag(request, "use_context_play"),
        preplayDelayMs: whole(request, "preplay_delay_ms", 0, 2000, 0),
        playMs: whole(request, "play_ms", 100, 30_000, 1200),
        settleFrames: whole(request, "settle_frames", 1, 20, 2),
        startFrame: frame("start_frame", 0),
        reload: flag(request, "reload"),
      };
    case "timeline-edit-stress":
      return {
        cycles: whole(request, "cycles", 1, 40, 8),
        playMs: whole(request, "play_ms", 100, 10_000, 900),
        settleFrames: whole(request, "settle_frames", 1, 20, 3),
        operationDelayMs: whole(request, "operation_delay_ms", 0, 250, 16),
        scrubSpan: whole(request, "scrub_span", 1, Math.max(1, last), Math.min(5 * fps, last)),
        scrubStep: whole(request, "scrub_step", 1, Math.max(1, last), Math.max(1, Math.round(fps / 3))),
        trimFrames: whole(request, "trim_frames", 1, 2 * fps, Math.min(Math.round(fps / 2), 2 * fps)),
        checkHoverPreview: flag(request, "check_hover_preview", true),
      };
    case "mockup-3d-seek-stress": {
      const segmentFrom = frame("segment_from", Math.max(24, Math.round(0.9 * fps)));
      const dpr = numberOf(request.mockup_preview_dpr);
      const grace = numberOf(request.mockup_canvas_grace_ms);
      return {
        settleFrames: whole(request, "settle_frames", 1, 30, 4),
        cycles: whole(request, "cycles", 0, 250, 80),
        continueAfterContextLoss: flag(request, "continue_after_context_loss"),
        mockupWithZoom: flag(request, "mockup_with_zoom", true),
        stressKind: request.mockup_stress_kind === "lifecycle" ? "lifecycle" : "seek",
        previewDpr: dpr === null ? null : Math.max(0.1, dpr),
        preserveDrawingBuffer: flag(request, "mockup_preserve_drawing_buffer"),
        canvasGraceMs: grace === null ? null : Math.max(0, Math.floor(grace)),
        segmentFrom,
        segmentDuration: Math.max(20, Math.floor(numberOf(request.segment_duration) ?? Math.max(Math.round(2.2 * fps), 70))),
        seekFrames: frameList(request, "seek_frames", last),
        operationDelayMs: Math.max(0, Math.floor(numberOf(request.operation_delay_ms) ?? 0)),
      };
    }
    case "mockup-3d-layout-smoke": {
      const segmentFrom = frame("segment_from", Math.max(24, Math.round(0.9 * fps)));
      const segmentDuration = Math.max(20, Math.floor(numberOf(request.segment_duration) ?? Math.max(Math.round(2.2 * fps), 70)));
      return {
        step: textOf(request.mockup_step) ?? "prepare-2d",
        segmentFrom,
        segmentDuration,
        outsideFrame: frame("outside_frame", 0),
        insideFrame: frame("inside_frame", segmentFrom + Math.floor(segmentDuration / 2)),
        mockupFrame: optionalWhole(request, "mockup_frame", 0, last),
        mockupWithZoom: flag(request, "mockup_with_zoom", true),
      };
    }
    case "render-smoke": {
      const outputHeight = Math.max(16, Math.floor(numberOf(request.output_height) ?? Math.min(720, c.canvasHeight)));
      const aspect = c.canvasHeight > 0 ? c.canvasWidth / c.canvasHeight : 16 / 9;
      return {
        renderer: textOf(request.renderer),
        outputHeight,
        outputWidth: Math.max(16, Math.floor(numberOf(request.output_width) ?? Math.round((outputHeight * aspect) / 2) * 2)),
        outputFps: Math.max(1, Math.floor(numberOf(request.output_fps) ?? fps)),
        durationFrames: Math.max(1, Math.floor(numberOf(request.duration_frames) ?? 2 * fps)),
        sourceStartFrame: frame("source_start_frame", 0),
        includeAudio: flag(request, "include_audio"),
      };
    }
    case "recording-edit-matrix":
      return { scenarioId: textOf(request.scenario_id), playMs: whole(request, "play_ms", 350, 900, 600) };
    case "outcome": {
      const startFrame = frame("start_frame", 0);
      const stride = Math.max(1, Math.floor(numberOf(request.sample_stride) ?? Math.round(fps / 2)));
      return {
        startFrame,
        sampleStride: stride,
        sampleCount: whole(request, "sample_count", 1, 2000, Math.max(1, Math.ceil((c.durationInFrames - startFrame) / stride))),
      };
    }
    default:
      return {};
  }
}
