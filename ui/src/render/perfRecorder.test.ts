import { describe, expect, it } from "vitest";
import { percentile, PerfRecorder } from "./perfRecorder";

describe("performance recorder", () => {
  it.each([
    [[1, 2, 3, 4], 0.5, 3],
    [[1, 2, 3, 4], 0.99, 4],
    [[5], 0.95, 5],
    [[], 0.5, 0],
    [Array.from({ length: 100 }, (_, i) => i + 1), 0.95, 96],
  ])("percentile of %j at %f is %f", (values, q, expected) => {
    expect(percentile(values, q)).toBe(expected);
  });

  it("records nothing until started and reports null when empty", () => {
    const perf = new PerfRecorder(null);
    perf.recordTimer("a", 1);
    perf.incrementCounter("b");
    expect(perf.report()).toBeNull();
  });

  it("reports counters, timers from the last 512 durations and frame pacing", () => {
    const perf = new PerfRecorder(null);
    perf.start();
    perf.incrementCounter("Main.render");
    perf.incrementCounter("Main.render", 2);
    for (let i = 0; i < 600; i++) perf.recordTimer("t", i < 88 ? 1000 : 1);
    for (const t of [0, 16, 32, 60, 76]) perf.recordFrameTime(t);
    const report = perf.report() as { counters: unknown; timers: { t: Record<string, number> }; framePacing: Record<string, number> };
    expect(report.counters).toEqual({ "Main.render": 3 });
    // The 88 slow durations fell out of the ring; count, total and max remember them.
    expect(report.timers.t).toEqual({ count: 600, total_ms: 88512, mean_ms: 147.52, p50_ms: 1, p95_ms: 1, p99_ms: 1, max_ms: 1000 });
    expect(report.framePacing).toEqual({ samples: 4, mean_ms: 19, mean_fps: 52.6, p50_ms: 16, p95_ms: 28, p99_ms: 28, max_ms: 28, jank_count: 1 });
  });
});
