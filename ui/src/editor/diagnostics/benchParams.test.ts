import { describe, expect, it } from "vitest";
import { benchParams } from "./benchParams";

const C = { fps: 30, durationInFrames: 900, canvasWidth: 1920, canvasHeight: 1080 };

describe("bench mode parameters", () => {
  it.each([
    ["playback-lag", { play_ms: 200000, settle_frames: 0 }, { playMs: 120000, settleFrames: 1 }],
    ["playback-lag", {}, { playMs: 60000, sampleIntervalMs: 100, settleFrames: 5, startFrame: 150, preSeekFrame: 899, rendererMode: null }],
    ["playback-lag", { start_frame: 700, sample_interval_ms: 3, play_ms: 1500.9 }, { startFrame: 700, preSeekFrame: 0, sampleIntervalMs: 16, playMs: 1500 }],
    ["playback-lag", { play_ms: "60000", settle_frames: null }, { playMs: 60000, settleFrames: 5 }],
    ["seek-latency", { cycles: 51 }, { cycles: 50 }],
    ["seek-latency", {}, { seekTimeoutMs: 2500, settleFrames: 3, cycles: 1, frames: [0, 224, 449, 674, 899], waitAllSurfaces: true, preSeekFrame: null }],
    ["seek-latency", { frames: [10.7, -5, 5000, "x"], seek_timeout_ms: 50, wait_all_surfaces: false }, { frames: [10, 0, 899], seekTimeoutMs: 100, waitAllSurfaces: false }],
    ["playback-stress", { cycles: 0, play_ms: 99999, preplay_delay_ms: -1, settle_frames: 21 }, { cycles: 1, playMs: 30000, preplayDelayMs: 0, settleFrames: 20 }],
    ["playback-stress", {}, { cycles: 6, playMs: 1200, settleFrames: 2, startFrame: 0, reload: false }],
    ["timeline-edit-stress", {}, { cycles: 8, playMs: 900, settleFrames: 3, operationDelayMs: 16, scrubSpan: 150, scrubStep: 10, trimFrames: 15, checkHoverPreview: true }],
    ["timeline-edit-stress", { cycles: 41, operation_delay_ms: 251, trim_frames: 500 }, { cycles: 40, operationDelayMs: 250, trimFrames: 60 }],
    ["mockup-3d-seek-stress", {}, { settleFrames: 4, cycles: 80, mockupWithZoom: true, stressKind: "seek", segmentFrom: 27, segmentDuration: 70 }],
    ["mockup-3d-seek-stress", { cycles: 300, segment_duration: 5, mockup_preview_dpr: 0.01, mockup_stress_kind: "lifecycle" }, { cycles: 250, segmentDuration: 20, previewDpr: 0.1, stressKind: "lifecycle" }],
    ["mockup-3d-layout-smoke", {}, { step: "prepare-2d", outsideFrame: 0, insideFrame: 62 }],
    ["render-smoke", {}, { outputHeight: 720, outputWidth: 1280, outputFps: 30, durationFrames: 60, sourceStartFrame: 0 }],
    ["render-smoke", { output_height: 4 }, { outputHeight: 16 }],
    ["recording-edit-matrix", { play_ms: 100 }, { playMs: 350 }],
    ["recording-edit-matrix", { play_ms: 1000 }, { playMs: 900 }],
    ["outcome", {}, { startFrame: 0, sampleStride: 15, sampleCount: 60 }],
    ["outcome", { start_frame: 600, sample_stride: 100, sample_count: 5000 }, { startFrame: 600, sampleStride: 100, sampleCount: 2000 }],
  ])("%s %j", (mode, request, expected) => {
    expect(benchParams(mode, request, C)).toMatchObject(expected);
  });
});
