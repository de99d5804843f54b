// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { invoke } from "../../api";
import { installFakeCore, type FakeCore } from "../../testing/fakeCore";
import { TRACK_TEXTS, type TrackingRequest } from "./tracking";
import { MaskTrackingRun, type TrackingState } from "./trackingJob";

const QUAD = [{ x: 0.2, y: 0.2 }, { x: 0.8, y: 0.2 }, { x: 0.8, y: 0.8 }, { x: 0.2, y: 0.8 }];
const REQUEST: TrackingRequest = {
  mediaPath: "/m.mp4", sourceFps: 30, startFrame: 0, endFrame: 90, initialPoints: QUAD, sampleEveryFrames: 1, maxKeyframes: 240,
  minimumConfidence: 0.3, maxConsecutiveMisses: 8, trackingLevel: "accurate", allowReacquisition: false, maxDecodeDimension: 960, maxDecodedFrames: 14400,
};
const status = (phase: string, more: Record<string, unknown> = {}) => ({ jobId: "mask-track-1-1", phase, currentSourceFrame: 0, startFrame: 0, endFrame: 90, decodedFrames: 0, progress: 0, ...more });
const RESULT = {
  ok: true, cancelled: false, completed: true, endedEarly: false, hitFrameLimit: false, sourceWidth: 640, sourceHeight: 360, sourceFps: 30,
  startFrame: 0, requestedEndFrame: 90, lastTrackedSourceFrame: 90, decodedFrames: 91, trackedFrames: 90,
  keyframes: [{ sourceFrame: 0, points: QUAD }, { sourceFrame: 90, points: QUAD }], confidenceByKeyframe: [1, 0.9], reacquisitionFrames: [], lostAtSourceFrame: null,
};

let core: FakeCore;
let states: TrackingState[];
let run: MaskTrackingRun;

/** The core's job answers these statuses to successive polls, the last one from then on. */
function fakeJob(answers: unknown[]) {
  core.handle("start_media_mask_tracking", () => status("queued"));
  let polls = 0;
  core.handle("get_media_mask_tracking_status", () => answers[Math.min(polls++, answers.length - 1)]);
  core.handle("cancel_media_mask_tracking", () => status("running"));
}

beforeEach(() => {
  vi.useFakeTimers();
  core = installFakeCore("editor-1");
  states = [];
  run = new MaskTrackingRun({ invoke: (cmd, args) => invoke(cmd, args) }, (s) => states.push(s));
});
afterEach(() => {
  run.dispose();
  core.uninstall();
  vi.useRealTimers();
});

const last = () => states[states.length - 1];

describe("a tracking pass", () => {
  it("polls every 150 ms while the job runs, then offers the checked result for review", async () => {
    fakeJob([status("running", { progress: 0.25 }), status("running", { progress: 0.75 }), status("completed", { progress: 1, result: RESULT })]);
    await run.start(REQUEST, () => true);
    expect(core.callsOf("start_media_mask_tracking")[0].args).toEqual({ request: REQUEST });
    await vi.advanceTimersByTimeAsync(149);
    expect(core.callsOf("get_media_mask_tracking_status")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(core.callsOf("get_media_mask_tracking_status")[0].args).toEqual({ jobId: "mask-track-1-1" });
    expect(last()).toEqual({ kind: "running", phase: "running", progress: 0.25 });
    await vi.advanceTimersByTimeAsync(300);
    expect(core.callsOf("get_media_mask_tracking_status")).toHaveLength(3);
    expect(last()).toMatchObject({ kind: "review", text: "Tracked 2 poses. Review before applying." });
    await vi.advanceTimersByTimeAsync(1000);
    expect(core.callsOf("get_media_mask_tracking_status")).toHaveLength(3);
    expect(run.running).toBe(false);
  });

  it.each([
    ["a failed job with the core's text", [status("failed", { error: "could not open the video" })], "could not open the video", true],
    ["a failed job without a text", [status("failed")], TRACK_TEXTS.failed, true],
    ["a result that fails its check", [status("completed", { result: { ...RESULT, confidenceByKeyframe: [1] } })], TRACK_TEXTS.failed, true],
    ["a job cancelled elsewhere", [status("cancelled")], TRACK_TEXTS.cancelled, false],
  ])("ends %s in a message", async (_name, answers, text, error) => {
    fakeJob(answers);
    await run.start(REQUEST, () => true);
    await vi.advanceTimersByTimeAsync(150);
    expect(last()).toEqual({ kind: "message", text, error });
  });

  it("shows a refused start and a status error as the core words them", async () => {
    core.handle("start_media_mask_tracking", () => {
      throw new Error("command start_media_mask_tracking is not available yet");
    });
    await run.start(REQUEST, () => true);
    expect(last()).toEqual({ kind: "message", text: "command start_media_mask_tracking is not available yet", error: true });
    core.handle("start_media_mask_tracking", () => status("queued"));
    core.handle("get_media_mask_tracking_status", () => {
      throw new Error("unknown or expired media mask tracking job: mask-track-1-1");
    });
    await run.start(REQUEST, () => true);
    await vi.advanceTimersByTimeAsync(150);
    expect(last()).toEqual({ kind: "message", text: "unknown or expired media mask tracking job: mask-track-1-1", error: true });
  });

  it("discards a result when the source or mask changed while it ran", async () => {
    fakeJob([status("completed", { result: RESULT })]);
    await run.start(REQUEST, () => false);
    await vi.advanceTimersByTimeAsync(150);
    expect(last()).toEqual({ kind: "message", text: TRACK_TEXTS.changedWhileRunning, error: false });
  });

  it("stops on request: cancels the job, keeps the mask and polls no more", async () => {
    fakeJob([status("running", { progress: 0.5 })]);
    await run.start(REQUEST, () => true);
    await vi.advanceTimersByTimeAsync(150);
    await run.stop();
    expect(core.callsOf("cancel_media_mask_tracking")[0].args).toEqual({ jobId: "mask-track-1-1" });
    expect(last()).toEqual({ kind: "message", text: TRACK_TEXTS.cancelled, error: false });
    await vi.advanceTimersByTimeAsync(600);
    expect(core.callsOf("get_media_mask_tracking_status")).toHaveLength(1);
  });

  it("cancels a running job when the editor is left, and reports nothing after", async () => {
    fakeJob([status("running")]);
    await run.start(REQUEST, () => true);
    const seen = states.length;
    run.dispose();
    await vi.advanceTimersByTimeAsync(600);
    expect(core.callsOf("cancel_media_mask_tracking")).toHaveLength(1);
    expect(core.callsOf("get_media_mask_tracking_status")).toHaveLength(0);
    expect(states).toHaveLength(seen);
  });
});
