import { describe, expect, it } from "vitest";
import { buildFirstTimeline, cameraBox, fitMedia, type FirstTimelineInput, type ProbedCamera } from "./firstTimeline";

const canvas = { width: 1280, height: 720 };
const media = { url: "asset://localhost/v", width: 1920, height: 1080, duration: 4, startOffsetMs: 0 };
const base: FirstTimelineInput = { kind: "recording", canvas, padding: 80, media, nowMs: 1700000000000 };
const cam = (i: number): ProbedCamera => ({
  url: `asset://localhost/cam${i}`, path: `/b/cam${i}.mp4`, fileName: `cam${i}.mp4`, width: 640, height: 480, duration: 4,
  timelineStartMs: 0, trimStartMs: 0,
});

describe("fitMedia", () => {
  it.each([
    ["same ratio fills exactly", { width: 2240, height: 1120 }, 80, { left: 80, top: 80, width: 1120, height: 560 }],
    ["within 0.01 of the free ratio fills", { width: 2001, height: 1000 }, 80, { left: 80, top: 80, width: 1120, height: 560 }],
    ["a tall media is pillar-boxed", { width: 1000, height: 1000 }, 80, { left: 360, top: 80, width: 560, height: 560 }],
    ["no padding", { width: 1920, height: 1080 }, 0, { left: 0, top: 0, width: 1280, height: 720 }],
  ])("%s", (_name, size, padding, box) => {
    expect(fitMedia(size, canvas, padding)).toEqual(box);
  });
});

describe("buildFirstTimeline", () => {
  it("builds screen, audio, microphone and camera in one link group", () => {
    const out = buildFirstTimeline({
      ...base,
      audio: { url: "asset://localhost/a", path: "/b/audio.wav", duration: 4 },
      mic: { url: "asset://localhost/m", path: "/b/audio-mic.wav", duration: null },
      cameras: [{ ...cam(1), timelineStartMs: 500, trimStartMs: 250, activeDurationMs: 2000 }],
    });
    expect(out.map((o) => [o.id, o.type, o.row, o.content])).toEqual([
      [0, "video", 0, "asset://localhost/v"],
      [1, "sound", 1, "System Audio"],
      [2, "sound", 2, "Microphone"],
      [3, "video", 3, "__camera_overlay__"],
    ]);
    expect(new Set(out.map((o) => o._linkGroup))).toEqual(new Set(["recording-1700000000000"]));
    expect(out[0]).toMatchObject({ durationInFrames: 240, segments: [{ startFrame: 0, endFrame: 240, speed: 1 }] });
    expect(out[2].durationInFrames).toBe(240); // microphone falls back to the system-audio length
    expect(out[3]).toMatchObject({ from: 30, durationInFrames: 120, videoStartTime: 0.25, segments: [{ startFrame: 15, endFrame: 135, speed: 1 }] });
    expect(out[3].styles).toMatchObject({ zIndex: 110, objectFit: "cover", _aspectChoice: "source", _followsZoom: true });
  });

  it("leaves out audio tracks whose files do not exist", () => {
    expect(buildFirstTimeline({ ...base, cameras: [cam(1)] }).map((o) => [o.id, o.row])).toEqual([[0, 0], [3, 1]]);
  });

  it("places five cameras in the corners and the fifth above the first", () => {
    const out = buildFirstTimeline({ ...base, cameras: [1, 2, 3, 4, 5].map(cam) });
    const boxes = out.filter((o) => o.content === "__camera_overlay__").map((o) => [o.left, o.top, o.width, o.height, (o.styles as any).zIndex]);
    // width round(1280 x 0.3) = 384, height 384 / (4/3) = 288, margin round(38.4) = 38
    expect(boxes).toEqual([
      [858, 394, 384, 288, 110],
      [858, 38, 384, 288, 111],
      [38, 38, 384, 288, 112],
      [38, 394, 384, 288, 113],
      [858, 394 - 288 - 38, 384, 288, 114],
    ]);
    expect(cameraBox(0, null, canvas).height).toBe(288);
  });

  it("starts three areas at one moment when the extras began 120 and 300 ms late", () => {
    const out = buildFirstTimeline({
      ...base,
      media: { ...media, duration: 10 },
      sourceAreas: [
        { name: "Editor", x: 0, y: 0, width: 800, height: 600, recordingIndex: 0, absX: 0, absY: 0 },
        { x: 0, y: 0, width: 400, height: 300, recordingIndex: 1, absX: 900, absY: 0 },
        { name: "Chat", x: 0, y: 0, width: 400, height: 600, recordingIndex: 2, absX: 1400, absY: 0 },
      ],
      extras: [
        { url: "asset://localhost/e1", width: 400, height: 300, startOffsetMs: 120 },
        { url: "asset://localhost/e2", width: 400, height: 600, startOffsetMs: 300 },
      ],
      cursorUnionBox: { width: 1800, height: 600 },
      audio: { url: "asset://localhost/a", path: "/b/audio.wav", duration: 10 },
    });
    const videos = out.filter((o) => o.type === "video");
    expect(videos.map((o) => [o.name, o.row, o.src, o.videoStartTime, o.durationInFrames])).toEqual([
      ["Editor", 0, "asset://localhost/v", 0.3, 582],
      ["Window 2", 1, "asset://localhost/e1", 0.18, 582],
      ["Chat", 2, "asset://localhost/e2", 0, 582],
    ]);
    // Laid out in one row, left to right, centred on the tallest.
    expect(videos[0].left!).toBeLessThan(videos[1].left as number);
    expect(videos[1].left!).toBeLessThan(videos[2].left as number);
    expect((videos[1].top as number) + (videos[1].height as number) / 2).toBeCloseTo((videos[0].top as number) + (videos[0].height as number) / 2);
    expect(videos[2].styles).toMatchObject({ objectFit: "fill", volume: 0, _recordingIndex: 2, _cursorTimeOffsetMs: 300 });
    expect((videos[2].styles as any)._cursorArea.nx).toBeCloseTo(1400 / 1800);
    const sound = out.find((o) => o.type === "sound")!;
    expect(sound).toMatchObject({ startFromSound: 0.3, durationInFrames: 582, styles: { volume: 0 } });
  });

  it("keeps the relative positions of areas from one recording", () => {
    const out = buildFirstTimeline({
      ...base,
      padding: 0,
      sourceAreas: [
        { x: 0, y: 0, width: 640, height: 360, recordingIndex: 0 },
        { x: 640, y: 360, width: 640, height: 360, recordingIndex: 0 },
      ],
    });
    expect(out.map((o) => [o.left, o.top, o.width, o.height])).toEqual([[0, 0, 640, 360], [640, 360, 640, 360]]);
  });

  it.each([
    ["a single still", undefined, [[0, "image", 200]]],
    ["a still with two areas", [{ x: 0, y: 0, width: 10, height: 10 }, { x: 20, y: 0, width: 10, height: 10 }], [[0, "image", 200], [1, "image", 200]]],
  ])("%s lasts 200 frames", (_name, sourceAreas, expected) => {
    const out = buildFirstTimeline({ ...base, kind: "image", sourceAreas, cameras: [cam(1)] });
    expect(out.map((o) => [o.id, o.type, o.durationInFrames])).toEqual(expected);
  });
});
