import { describe, expect, it, vi } from "vitest";
import { decodeSprite, PeaksSource, peaksOf, SharedWork, SPRITE_HOLD_POLL_MS, SpriteSource, WAVEFORM_FALLBACK_LOG } from "./stripMedia";

URL.createObjectURL ??= () => "blob:x";

describe("shared sprite work", () => {
  it("runs one generation per key and cancels it when the last requester leaves", async () => {
    const work = new SharedWork<number>();
    const signals: AbortSignal[] = [];
    let finish = (_: number) => {};
    const make = (signal: AbortSignal) => (signals.push(signal), new Promise<number>((r) => (finish = r)));
    const a = work.request("k", make);
    const b = work.request("k", make);
    expect(signals.length).toBe(1);
    a.release();
    expect(signals[0].aborted).toBe(false);
    b.release();
    expect([signals[0].aborted, work.size]).toEqual([true, 0]);
    const c = work.request("k", make);
    finish(3);
    expect(await c.promise).toBe(3);
    work.request("j", make);
    work.cancelAll();
    expect(signals.at(-1)!.aborted).toBe(true);
  });
});

describe("sprite source", () => {
  it("reads the bundle copy first, else makes the sprite once and stores it", async () => {
    const calls: [string, Record<string, unknown>][] = [];
    let stored: unknown = null;
    const invoke = async (command: string, args: Record<string, unknown> = {}) => {
      calls.push([command, args]);
      if (command === "thumbnail_sprite_cache_get") return stored;
      if (command === "thumbnail_sprite_cache_put") stored = { image_bytes: args.imageBytes, meta: args.meta };
      return null;
    };
    const decode = vi.fn(async () => new Uint8Array([137, 80, 78, 71]));
    const sprites = new SpriteSource(invoke as never, decode);
    const request = { bundle: "/b.framewell", src: "asset://v.mp4", durationSec: 100, firstTimestampSec: 0, aspect: 16 / 9, itemWidthPx: 400 };
    const first = await sprites.request(request).promise;
    expect(first!.meta).toMatchObject({ intervalSec: 4, tileCount: 26, cols: 6, format: "image/png" });
    expect(calls.map(([c, a]) => [c, a.key])).toEqual([
      ["thumbnail_sprite_cache_get", "video-thumbnail-asset://v.mp4-4-24"], ["thumbnail_sprite_cache_put", "video-thumbnail-asset://v.mp4-4-24"],
    ]);
    expect(calls[1][1].imageBytes).toEqual([137, 80, 78, 71]);
    // A wider item later does not change the interval chosen for this source and length.
    await sprites.request({ ...request, itemWidthPx: 5 }).promise;
    expect(decode).toHaveBeenCalledTimes(1);
  });
});

describe("sprite decoding", () => {
  // A video element that loads and seeks at once, and a canvas that draws nothing.
  const fakePage = () => {
    const seeks: number[] = [];
    const listeners = new Map<string, () => void>();
    const video = {
      muted: false, preload: "", crossOrigin: "", onloadeddata: null as null | (() => void), onerror: null,
      set src(_: string) {
        queueMicrotask(() => video.onloadeddata?.());
      },
      set currentTime(t: number) {
        seeks.push(t);
        queueMicrotask(() => listeners.get("seeked")?.());
      },
      addEventListener: (type: string, fn: () => void) => listeners.set(type, fn),
      removeEventListener: (type: string) => listeners.delete(type),
      removeAttribute() {},
      load() {},
    };
    const canvas = {
      width: 0, height: 0, getContext: () => ({ drawImage() {} }),
      toBlob: (done: (b: unknown) => void) => done({ arrayBuffer: async () => new Uint8Array([1, 2]).buffer }),
    };
    vi.stubGlobal("document", { createElement: (tag: string) => (tag === "video" ? video : canvas) });
    return seeks;
  };
  const meta = { cols: 2, rows: 1, tileWidth: 16, tileHeight: 9 } as never;

  it("takes no tile while the preview plays and goes on once it stops", async () => {
    vi.useFakeTimers();
    try {
      const seeks = fakePage();
      let playing = true;
      const made = decodeSprite("asset://v.mp4", [0, 4], meta, new AbortController().signal, () => playing);
      await vi.advanceTimersByTimeAsync(SPRITE_HOLD_POLL_MS * 4);
      expect(seeks).toEqual([]);
      playing = false;
      await vi.advanceTimersByTimeAsync(SPRITE_HOLD_POLL_MS);
      expect(await made).toEqual(new Uint8Array([1, 2]));
      expect(seeks).toEqual([0, 4]);
    } finally {
      vi.useRealTimers();
      vi.unstubAllGlobals();
    }
  });

  it("is cancelled while held back", async () => {
    vi.useFakeTimers();
    try {
      fakePage();
      const controller = new AbortController();
      const made = decodeSprite("asset://v.mp4", [0, 4], meta, controller.signal, () => true);
      const failed = expect(made).rejects.toThrow("cancelled");
      controller.abort();
      await vi.advanceTimersByTimeAsync(SPRITE_HOLD_POLL_MS);
      await failed;
    } finally {
      vi.useRealTimers();
      vi.unstubAllGlobals();
    }
  });
});

describe("waveform peaks", () => {
  it("asks the core for WAV peaks at 100 per second and falls back to decoding", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const invoke = vi.fn(async (_c: string, args: Record<string, unknown>) => (String(args.filePath).includes("bad") ? Promise.reject(new Error("x")) : [0.5, 1]));
    const decode = vi.fn(async () => [0.25]);
    const peaks = new PeaksSource(invoke as never, decode);
    expect(await peaks.get({ src: "asset://a.wav", path: "/a.wav", startTimeS: 1, durationS: 0.02 })).toEqual([0.5, 1]);
    expect(invoke.mock.calls[0][1]).toEqual({ filePath: "/a.wav", startTimeS: 1, durationS: 0.02, peaksPerSecond: 100 });
    expect(await peaks.get({ src: "asset://bad.wav", path: "/bad.wav", startTimeS: 0, durationS: 1 })).toEqual([0.25]);
    expect(warn.mock.calls[0][0]).toBe(WAVEFORM_FALLBACK_LOG);
    expect(await peaks.get({ src: "asset://m.m4a", path: "/m.m4a", startTimeS: 0, durationS: 1 })).toEqual([0.25]);
    expect(invoke).toHaveBeenCalledTimes(2);
    decode.mockRejectedValueOnce(new Error("undecodable"));
    expect(await peaks.get({ src: "asset://n.ogg", path: null, startTimeS: 0, durationS: 1 })).toBeNull();
    await peaks.get({ src: "asset://n.ogg", path: null, startTimeS: 0, durationS: 1 });
    expect(decode).toHaveBeenCalledTimes(3); // a failure is not retried for the same range
    warn.mockRestore();
  });

  it("takes the largest magnitude in each hundredth of a second", () => {
    const samples = Float32Array.from({ length: 400 }, (_, i) => (i === 150 ? -0.8 : i === 250 ? 0.3 : 0));
    expect(peaksOf(samples, 10000, 0.01, 0.03)).toEqual([expect.closeTo(0.8, 6), expect.closeTo(0.3, 6), 0]);
  });
});
