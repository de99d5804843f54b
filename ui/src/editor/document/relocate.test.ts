import { describe, expect, it } from "vitest";
import { bundleOfPath, relocateOverlays, relocateValue } from "./relocate";

const asset = (p: string) => "asset://localhost/" + encodeURIComponent(p);

describe("relocateValue", () => {
  const from = "/home/u/A.framewell";
  const to = "/home/u/Moved Here/B.framewell";
  it.each([
    ["plain path under the bundle", "/home/u/A.framewell/recording/v.mp4", "/home/u/Moved Here/B.framewell/recording/v.mp4"],
    ["the bundle itself", "/home/u/A.framewell", "/home/u/Moved Here/B.framewell"],
    ["a sibling whose name only starts alike", "/home/u/A.framewell2/recording/v.mp4", "/home/u/A.framewell2/recording/v.mp4"],
    ["a path elsewhere", "/tmp/other.wav", "/tmp/other.wav"],
    ["an asset URL", asset("/home/u/A.framewell/recording/a b.wav"), asset("/home/u/Moved Here/B.framewell/recording/a b.wav")],
    ["an asset URL of a sibling", asset("/home/u/A.framewell2/v.mp4"), asset("/home/u/A.framewell2/v.mp4")],
    ["a label", "System Audio", "System Audio"],
    ["a data URL", "data:image/png;base64,AAAA", "data:image/png;base64,AAAA"],
  ])("%s", (_name, value, expected) => {
    expect(relocateValue(value, from, to)).toBe(expected);
  });

  it("accepts a bundle path with a trailing slash", () => {
    expect(relocateValue("/a/X.framewell/f.wav", "/a/X.framewell/", "/b/X.framewell")).toBe("/b/X.framewell/f.wav");
  });
});

describe("bundleOfPath", () => {
  it.each([
    ["/h/A.framewell/recording/v.mp4", "/h/A.framewell"],
    ["/h/A.framewell2/recording/v.mp4", null],
    ["/h/x.framewell/in/B.framewell/v.mp4", "/h/x.framewell/in/B.framewell"],
    ["/tmp/v.mp4", null],
  ])("%s -> %s", (path, bundle) => {
    expect(bundleOfPath(path)).toBe(bundle);
  });
});

describe("relocateOverlays", () => {
  const old = "/h/A.framewell";
  const now = "/n/A.framewell";
  it("rewrites every media field of own overlays and leaves imported ones to their bundle", () => {
    const overlays = [
      {
        id: 0, type: "video", src: asset(old + "/recording/v.mp4"), content: asset(old + "/recording/v.mp4"),
        styles: { _cameraVideos: [{ url: asset(old + "/recording/cam.mp4") }] },
      },
      {
        id: 1, type: "sound", src: asset(old + "/recording/mic.wav"), sourcePath: old + "/recording/mic.wav",
        originalSourcePath: old + "/recording/mic.wav",
        voiceCleanup: { enhancedPath: old + "/recording/mic-cleaned.wav", enhancedSrc: asset(old + "/recording/mic-cleaned.wav") },
      },
      { id: 2, type: "video", src: asset("/h/C.framewell/recording/v.mp4"), _mediaBundlePath: "/h/C.framewell", _linkGroup: "imported-1-0" },
      { id: 3, type: "video", src: asset("/h/D.framewell/v.mp4"), _linkGroup: "imported-2-0" },
    ];
    const out = relocateOverlays(overlays, old, now, (b) => (b === "/h/C.framewell" ? "/n/C.framewell" : null));
    expect(out[0].src).toBe(asset(now + "/recording/v.mp4"));
    expect(out[0].content).toBe(asset(now + "/recording/v.mp4"));
    expect((out[0].styles as any)._cameraVideos[0].url).toBe(asset(now + "/recording/cam.mp4"));
    expect(out[1].sourcePath).toBe(now + "/recording/mic.wav");
    expect(out[1].originalSourcePath).toBe(now + "/recording/mic.wav");
    expect((out[1].voiceCleanup as any).enhancedPath).toBe(now + "/recording/mic-cleaned.wav");
    expect((out[1].voiceCleanup as any).enhancedSrc).toBe(asset(now + "/recording/mic-cleaned.wav"));
    expect(out[2].src).toBe(asset("/n/C.framewell/recording/v.mp4"));
    expect(out[2]._mediaBundlePath).toBe("/n/C.framewell");
    expect(out[3]).toBe(overlays[3]);
  });

  it("changes nothing when the bundle did not move", () => {
    const overlays = [{ id: 0, src: asset(old + "/v.mp4") }];
    expect(relocateOverlays(overlays, old, old + "/")).toEqual(overlays);
  });
});
