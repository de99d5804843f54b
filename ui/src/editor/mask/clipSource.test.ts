import { describe, expect, it } from "vitest";
import type { Overlay } from "../document/savedState";
import { clipSourceFrame, localMediaPath, sourceSegmentEnd } from "./clipSource";

const video = (more: Partial<Overlay> = {}): Overlay => ({ id: 1, type: "video", from: 30, durationInFrames: 100, row: 0, ...more });

describe("where a clip stands in its source", () => {
  it.each([
    ["the clip's first frame before it starts", video(), 10, 0, 99],
    ["a trimmed clip without segments", video({ videoStartTime: 2 }), 40, 130, 219],
    ["a clip at double speed", video({ speed: 2 }), 40, 20, 199],
    ["the second segment", video({ segments: [{ startFrame: 0, endFrame: 100, speed: 2 }, { startFrame: 300, endFrame: 400, speed: 1 }] }), 90, 310, 399],
    ["the file's end before the segment's", video({ mediaSrcDuration: 1 }), 50, 20, 59],
    ["a frozen clip", video({ freezeAtTime: 0.5 }), 60, 30, 30],
  ])("finds the source frame and its segment's end for %s", (_name, overlay, frame, sourceFrame, end) => {
    const at = clipSourceFrame(overlay, frame, 60);
    expect(at).toBe(sourceFrame);
    expect(sourceSegmentEnd(overlay, at, 60)).toBe(end);
  });

  it("has frame 0 and no segment for an image", () => {
    const image: Overlay = { id: 2, type: "image", from: 0, durationInFrames: 60, row: 0 };
    expect(clipSourceFrame(image, 30, 60)).toBe(0);
    expect(sourceSegmentEnd(image, 0, 60)).toBeNull();
  });

  it.each([
    ["asset://localhost/%2Fhome%2Fme%2Fclip%20one.mp4", "/home/me/clip one.mp4"],
    ["file:///tmp/clip.mp4", "/tmp/clip.mp4"],
    ["/tmp/clip.mp4", "/tmp/clip.mp4"],
    ["blob:framewell://localhost/1234", null],
    ["https://example.com/clip.mp4", null],
    ["", null],
  ])("reads the local file of %s", (src, path) => {
    expect(localMediaPath(video({ src }))).toBe(path);
  });
});
