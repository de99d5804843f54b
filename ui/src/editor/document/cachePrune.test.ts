import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { schedulePrune } from "./cachePrune";

describe("schedulePrune", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("prunes 5000 ms after opening with a 30-day and 10 GiB limit, and only logs a refusal", async () => {
    const calls: unknown[] = [];
    const lines: unknown[] = [];
    schedulePrune(async (cmd, args) => {
      calls.push([cmd, args]);
      throw new Error("not available yet");
    }, "/b/A.framewell", (l, d) => lines.push([l, d]));
    await vi.advanceTimersByTimeAsync(4999);
    expect(calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls).toEqual([["cache_prune", { bundle: "/b/A.framewell", maxAgeSeconds: 2592000, maxTotalBytes: 10737418240 }]]);
    expect(lines).toEqual([["[editor] cache prune skipped:", "not available yet"]]);
  });

  it("does nothing once cancelled", async () => {
    const calls: unknown[] = [];
    schedulePrune(async (cmd) => void calls.push(cmd), "/b/A.framewell")();
    await vi.advanceTimersByTimeAsync(10000);
    expect(calls).toEqual([]);
  });
});
