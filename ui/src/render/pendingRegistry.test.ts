import { describe, expect, it } from "vitest";
import { PendingRegistry } from "./pendingRegistry";

describe("pending-render registry", () => {
  const clocked = () => {
    let now = 0;
    return { registry: new PendingRegistry(() => now), advance: (ms: number) => (now += ms) };
  };

  it("names handles by generation, sequence and label", () => {
    const { registry } = clocked();
    expect(registry.delay()).toBe("0:1:render");
    registry.newFrame();
    expect(registry.delay("video:main")).toBe("1:2:video:main");
  });

  it("runs the waiters when the last handle is released and keeps statistics per label", () => {
    const { registry, advance } = clocked();
    const a = registry.delay("video:1");
    const b = registry.delay("video:2");
    const c = registry.delay("image");
    let idle = 0;
    registry.onIdle(() => idle++);
    advance(10);
    registry.continue(a);
    registry.continue(c);
    expect(idle).toBe(0);
    expect(registry.pendingLabels()).toEqual(["video:2"]);
    advance(20);
    registry.continue(b);
    registry.continue(b);
    expect(idle).toBe(1);
    expect(registry.statsText()).toBe("image: 1x avg 10.0ms max 10.0ms; video: 2x avg 20.0ms max 30.0ms");
  });

  it("ignores a handle of an earlier frame after a frame change", () => {
    const { registry } = clocked();
    const stale = registry.delay("video");
    registry.onIdle(() => {
      throw new Error("a waiter of the older frame ran");
    });
    registry.newFrame();
    const fresh = registry.delay("video");
    registry.continue(stale);
    registry.continue("nonsense");
    registry.continue(42);
    expect(registry.size).toBe(1);
    expect(registry.stats.size).toBe(0);
    registry.continue(fresh);
    expect(registry.size).toBe(0);
    expect(registry.statsText()).toMatch(/^video: 1x/);
  });

  it("reports none without statistics", () => {
    expect(new PendingRegistry().statsText()).toBe("none");
  });
});
