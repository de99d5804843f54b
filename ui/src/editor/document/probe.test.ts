import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { probeMedia } from "./probe";

function fakeElement(answer: { event?: "loadedmetadata" | "error"; width?: number; height?: number; duration?: number }) {
  const listeners: Record<string, () => void> = {};
  const el = {
    videoWidth: answer.width ?? 0, videoHeight: answer.height ?? 0, duration: answer.duration ?? Number.NaN,
    muted: false, preload: "", _src: "", released: false,
    addEventListener: (name: string, fn: () => void) => void (listeners[name] = fn),
    removeAttribute: () => void (el.released = true),
    load: () => {},
    set src(v: string) {
      el._src = v;
      if (answer.event) queueMicrotask(() => listeners[answer.event!]());
    },
    get src() { return el._src; },
  };
  return el;
}

describe("probeMedia", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());
  const fallback = { width: 1280, height: 720, duration: 10 };

  it.each([
    ["metadata gives the file's own values", { event: "loadedmetadata", width: 1920, height: 1080, duration: 4 }, { width: 1920, height: 1080, duration: 4, probed: true }],
    ["an endless length keeps the fallback length", { event: "loadedmetadata", width: 640, height: 480, duration: Infinity }, { width: 640, height: 480, duration: 10, probed: true }],
    ["an error answers the fallback", { event: "error" }, { ...fallback, probed: false }],
  ] as const)("%s", async (_name, answer, expected) => {
    const el = fakeElement(answer);
    const result = probeMedia("asset://localhost/v", fallback, { create: () => el as never });
    await vi.runAllTimersAsync();
    expect(await result).toEqual(expected);
    expect(el.muted && el.preload === "metadata" && el.released).toBe(true);
  });

  it("answers the fallback after 5000 ms without metadata", async () => {
    const lines: string[] = [];
    let settled = false;
    const result = probeMedia("asset://localhost/v", fallback, { create: () => fakeElement({}) as never, log: (l) => lines.push(l) });
    void result.then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(4999);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await result).toEqual({ ...fallback, probed: false });
    expect(lines).toEqual(["Video metadata timeout"]);
  });
});
