import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { PerfRecorder } from "../../render/perfRecorder";
import type { PlayerHandle } from "../playback/previewPlayer";
import { DebugLog } from "./debugLog";
import { captureSeconds, NO_PLAYER, PerfCaptureSync } from "./perfCapture";

function fakePlayer(playing = false) {
  const state = { frame: 0, playing };
  const calls: string[] = [];
  const player = {
    play: () => { calls.push("play"); state.playing = true; },
    pause: () => { calls.push("pause"); state.playing = false; },
    seekTo: (f: number) => { calls.push(`seek ${f}`); state.frame = f; },
    isPlaying: () => state.playing,
    getCurrentFrame: () => state.frame,
  } as unknown as PlayerHandle;
  return { player, calls, state };
}

describe("perf capture", () => {
  let written: Record<string, unknown>[];
  let perf: PerfRecorder;
  let log: DebugLog;
  const make = (player: PlayerHandle | null) => new PerfCaptureSync({
    player: () => player, perf, debugLog: log, now: () => Date.now(),
    sleep: (ms) => new Promise((r) => setTimeout(r, ms)),
    write: async (content) => void written.push(JSON.parse(content)),
  });

  beforeEach(() => {
    vi.useFakeTimers({ now: 1_700_000_000_000 });
    vi.spyOn(console, "warn").mockImplementation(() => {});
    written = [];
    perf = new PerfRecorder(null);
    log = new DebugLog(false);
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it.each([[undefined, 10], [0, 1], [0.5, 1], [3.9, 3], [121, 120], ["30", 10], [Number.NaN, 10]])("duration %s → %s s", (given, seconds) => {
    expect(captureSeconds(given)).toBe(seconds);
  });

  it("plays from the start frame with the log on, pauses again, and writes the report", async () => {
    const { player, calls } = fakePlayer(false);
    const capture = make(player);
    const run = capture.handle({ timestamp: 1, duration_seconds: 2.7, start_frame: 30, include_logs: true });
    expect(log.enabled).toBe(true);
    perf.recordFrameTime(0);
    perf.recordFrameTime(16.7);
    perf.recordFrameTime(50);
    log.log({ frame: 31, source: "preview", atMs: 1 });
    await vi.advanceTimersByTimeAsync(2000);
    await run;
    expect(calls).toEqual(["seek 30", "play", "pause"]);
    expect(log.enabled).toBe(false);
    expect(perf.isEnabled).toBe(false);
    expect(written).toHaveLength(1);
    expect(written[0]).toMatchObject({
      version: 1, durationSeconds: 2, startFrame: 30, wasPlaying: false,
      perf: { framePacing: { samples: 2, jank_count: 1 } }, logs: [{ frame: 31, source: "preview" }],
    });
    expect(typeof written[0].capturedAtMs).toBe("number");
  });

  it("keeps a playing preview playing, and leaves logs out unless asked", async () => {
    const { player, calls } = fakePlayer(true);
    const run = make(player).handle({ timestamp: 2 });
    await vi.advanceTimersByTimeAsync(10_000);
    await run;
    expect(calls).toEqual(["play"]);
    expect(written[0]).toMatchObject({ durationSeconds: 10, startFrame: null, wasPlaying: true, logs: null });
  });

  it("skips a repeated timestamp and a capture in flight", async () => {
    const { player } = fakePlayer();
    const capture = make(player);
    const first = capture.handle({ timestamp: 7, duration_seconds: 1 });
    await capture.handle({ timestamp: 8, duration_seconds: 1 });
    await vi.advanceTimersByTimeAsync(1000);
    await first;
    await capture.handle({ timestamp: 7, duration_seconds: 1 });
    expect(written).toHaveLength(1);
    expect(console.warn).toHaveBeenCalledWith("[PerfCaptureSync] capture already in flight; skipping");
    expect(vi.mocked(console.warn).mock.calls.filter((c) => c[0] === "[PerfCaptureSync] capture already in flight; skipping")).toHaveLength(2);
    const next = capture.handle({ timestamp: 9, duration_seconds: 1 });
    await vi.advanceTimersByTimeAsync(1000);
    await next;
    expect(written).toHaveLength(2);
  });

  it("writes the error without a player, and ignores requests that are not objects", async () => {
    const capture = make(null);
    for (const payload of [null, [1], "x", 3]) await capture.handle(payload);
    expect(written).toEqual([]);
    await capture.handle({ timestamp: 1 });
    expect(written).toEqual([{ version: 1, capturedAtMs: 1_700_000_000_000, error: NO_PLAYER }]);
  });
});
