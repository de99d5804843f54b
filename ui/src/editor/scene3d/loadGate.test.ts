// The scene's readiness waits for its files, and a file that fails never holds it.
import { describe, expect, it, vi } from "vitest";
import { LoadGate } from "./loadGate";
import { cachedLoad, type AssetCache } from "./useAsset";

describe("the load gate", () => {
  it("calls back once every begun load settled, at once when idle", () => {
    const gate = new LoadGate();
    const seen: boolean[] = [];
    gate.onIdleChange = (idle) => seen.push(idle);
    const idle = vi.fn();
    gate.whenIdle(idle);
    expect(idle).toHaveBeenCalledTimes(1);
    const a = gate.begin();
    const b = gate.begin();
    gate.whenIdle(idle);
    a();
    a(); // a second settle is harmless
    expect(idle).toHaveBeenCalledTimes(1);
    b();
    expect(idle).toHaveBeenCalledTimes(2);
    expect(seen).toEqual([false, true]);
  });

  it("shares a load per key and forgets one that failed, so it is tried again", async () => {
    const cache: AssetCache<string> = new Map();
    const load = vi.fn(async (key: string) => {
      if (load.mock.calls.length === 1) throw new Error(`missing ${key}`);
      return key.toUpperCase();
    });
    await expect(cachedLoad(cache, "/x.hdr", load)).rejects.toThrow("missing /x.hdr");
    await Promise.resolve();
    expect(cache.has("/x.hdr")).toBe(false);
    const again = cachedLoad(cache, "/x.hdr", load);
    expect(cachedLoad(cache, "/x.hdr", load)).toBe(again);
    await expect(again).resolves.toBe("/X.HDR");
    expect(load).toHaveBeenCalledTimes(2);
  });
});
