import { afterEach, describe, expect, it, vi } from "vitest";
import { fetchProjectJson, payloadRefusal, ProjectRefused, recordRefusal } from "./documentBounds";

const many = (n: number) => Array.from({ length: n }, (_, i) => ({ id: i, type: "text", from: 0, durationInFrames: 1, row: 0 }));

describe("recordRefusal", () => {
  it.each([
    ["a usual document", { compositionFps: 60, durationInFrames: 600, customDimensions: { width: 3840, height: 2160 }, overlays: many(3) }, null],
    ["the largest canvas", { customDimensions: { width: 8192, height: 8192 } }, null],
    ["24 hours at 240 fps", { compositionFps: 240, durationInFrames: 240 * 86400 }, null],
    ["values of other types, left to the reader", { compositionFps: "1e9", durationInFrames: null, overlays: "x" }, null],
    ["fps 1e9", { compositionFps: 1e9 }, "the frame rate 1000000000 fps is above 240 fps"],
    ["fps infinite", { compositionFps: Infinity }, "the frame rate Infinity fps is above 240 fps"],
    ["2^53 frames", { durationInFrames: 2 ** 53 }, "the length of 9007199254740992 frames is longer than 24 hours"],
    ["a billion-pixel canvas", { customDimensions: { width: 40000, height: 25000 } }, "the canvas of 40000 × 25000 pixels is larger than 16384 pixels a side or 67108864 pixels"],
    ["a canvas too wide", { customDimensions: { width: 100000, height: 1 } }, "the canvas of 100000 × 1 pixels is larger than 16384 pixels a side or 67108864 pixels"],
    ["too many overlays", { overlays: many(10001) }, "10001 overlays are more than 10000"],
    ["too many rows", { timelineRows: Array(10001).fill({}) }, "10001 timeline rows are more than 10000"],
    ["an overlay lasting 2^53 frames", { overlays: [{ id: 0, type: "video", from: 0, durationInFrames: 2 ** 53, row: 0 }] },
      "an item's length of 9007199254740992 frames is longer than 24 hours"],
    ["an overlay ending past 24 hours", { overlays: [{ id: 0, type: "video", from: 3_000_000, durationInFrames: 3_000_000, row: 0 }] },
      "an item's end of 6000000 frames is longer than 24 hours"],
    ["a note starting at NaN", { notes: [{ from: NaN, durationInFrames: 1 }] }, "an item's start of NaN frames is longer than 24 hours"],
  ])("%s", (_name, record, cause) => {
    expect(recordRefusal(record)).toBe(cause);
  });

  it("measures the length at the document's own rate", () => {
    expect(recordRefusal({ compositionFps: 30, durationInFrames: 30 * 86400 + 1 })).toBe(
      "the length of 2592001 frames is longer than 24 hours");
  });

  it("words the editor's message", () => {
    expect(new ProjectRefused("the frame rate 1000000000 fps is above 240 fps").message).toBe(
      "This project could not be opened: the frame rate 1000000000 fps is above 240 fps");
  });
});

describe("payloadRefusal", () => {
  const recordings = (n: number) => Array.from({ length: n }, (_, i) => ({ filePath: `/b/recording/r${i}.mp4`, width: 640, height: 360 }));
  it.each([
    ["a usual recording", { width: 1920, height: 1080, duration: 65.4, extraRecordings: recordings(2), sourceAreas: [] }, null],
    ["sizes missing", { type: "recording" }, null],
    ["a 1e9-pixel recording", { width: 1e9, height: 1 }, "the recording of 1000000000 × 1 pixels is larger than 16384 pixels a side or 67108864 pixels"],
    ["a year of recording", { width: 1920, height: 1080, duration: 31536000 }, "the length of 31536000 seconds is longer than 24 hours"],
    ["200,000 extra recordings", { extraRecordings: recordings(200000) }, "200000 recordings are more than 64"],
    ["too many source areas", { sourceAreas: Array(65).fill({}) }, "65 source areas are more than 64"],
    ["too many extra images", { extraImages: Array(65).fill({}) }, "65 extra images are more than 64"],
  ])("%s", (_name, payload, cause) => {
    expect(payloadRefusal(payload)).toBe(cause);
  });
});

describe("fetchProjectJson", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("refuses a file by its length before reading its body", async () => {
    let read = false;
    const body = new ReadableStream({ pull: () => void (read = true) }, { highWaterMark: 0 });
    vi.stubGlobal("fetch", async () => new Response(body, { headers: { "Content-Length": String(2 ** 40) } }));
    await expect(fetchProjectJson("asset://localhost/m.json")).rejects.toThrow("1099511627776 bytes are more than 67108864");
    expect(read).toBe(false);
  });

  it("reads a file within the cap, and names a failed answer", async () => {
    vi.stubGlobal("fetch", async () => new Response('{"a":1}', { headers: { "Content-Length": "7" } }));
    expect(await fetchProjectJson("asset://localhost/m.json")).toEqual({ a: 1 });
    vi.stubGlobal("fetch", async () => new Response("", { status: 404 }));
    await expect(fetchProjectJson("asset://localhost/m.json")).rejects.toThrow("HTTP 404");
  });
});
