import { describe, expect, it } from "vitest";
import { buildFirstTimeline } from "../firstTimeline";
import { documentCanvas, holdsOwnMedia, withFirstTimeline } from "./ownMedia";
import { newDocument, type Overlay } from "./savedState";

const PATH = "/home/me/Videos/Framewell/Projects/Demo.framewell/recording/recording.mp4";
const URL = "asset://localhost/" + encodeURIComponent(PATH);
const own = { url: URL, path: PATH };

const overlay = (fields: Partial<Overlay>): Overlay => ({ id: 0, type: "video", from: 0, durationInFrames: 60, row: 0, ...fields });

describe("holdsOwnMedia", () => {
  const cases: Array<[string, Overlay[], boolean]> = [
    ["video by asset URL", [overlay({ src: URL })], true],
    ["video by plain path", [overlay({ src: PATH })], true],
    ["image by content", [overlay({ type: "image", content: URL })], true],
    ["video by file URL", [overlay({ src: "file://" + PATH })], true],
    ["no overlays", [], false],
    ["only texts and zooms", [overlay({ type: "text", content: "Hello" }), overlay({ id: 1, type: "zoom" })], false],
    ["a sound of the same file is no screen media", [overlay({ type: "sound", src: URL })], false],
    ["another bundle's recording", [overlay({ src: URL.replace("Demo.framewell", "Other.framewell") })], false],
    ["a camera clip of the recording", [overlay({ src: "asset://localhost/" + encodeURIComponent(PATH.replace("recording.mp4", "camera-1.mp4")), content: "__camera_overlay__" })], false],
    ["a malformed URL", [overlay({ src: "asset://localhost/%zz" })], false],
  ];
  it.each(cases)("%s", (_name, overlays, expected) => {
    expect(holdsOwnMedia(overlays, own)).toBe(expected);
  });
  it("matches a still's data URL", () => {
    const still = { url: "data:image/png;base64,AAAA", path: null };
    expect(holdsOwnMedia([overlay({ type: "image", src: still.url })], still)).toBe(true);
    expect(holdsOwnMedia([overlay({ type: "image", src: "data:image/png;base64,BBBB" })], still)).toBe(false);
  });
});

describe("documentCanvas", () => {
  const media = { width: 1000, height: 500 };
  const cases: Array<[string, Partial<ReturnType<typeof newDocument>>, { width: number; height: number }]> = [
    ["a preset", { aspectRatio: "9:16" }, { width: 1080, height: 1920 }],
    ["original", { aspectRatio: "original" }, media],
    ["custom", { aspectRatio: "custom", customDimensions: { width: 800, height: 600 } }, { width: 800, height: 600 }],
    ["custom without a size", { aspectRatio: "custom", customDimensions: null }, media],
  ];
  it.each(cases)("%s", (_name, fields, expected) => {
    expect(documentCanvas({ ...newDocument(), ...fields }, media)).toEqual(expected);
  });
});

describe("withFirstTimeline", () => {
  const built = buildFirstTimeline({
    kind: "recording", canvas: { width: 1280, height: 720 }, padding: 80, nowMs: 42,
    media: { url: URL, width: 1920, height: 1080, duration: 4, startOffsetMs: 0 },
    audio: { url: "asset://localhost/a.wav", path: "/a.wav", duration: 4 },
  });

  it("keeps the restored overlays and adds the timeline after their ids and rows", () => {
    const restored = { ...newDocument(), overlays: [overlay({ id: 7, type: "text", row: 2, durationInFrames: 900 }), overlay({ id: 3, type: "zoom", row: -1 })] };
    const doc = withFirstTimeline(restored, built);
    expect(doc.overlays.slice(0, 2)).toEqual(restored.overlays);
    const added = doc.overlays.slice(2);
    expect(added.map((o) => [o.type, o.id, o.row])).toEqual([["video", 8, 3], ["sound", 9, 4]]);
    expect(added.every((o) => o._linkGroup === "recording-42")).toBe(true);
    expect(new Set(doc.overlays.map((o) => o.id)).size).toBe(doc.overlays.length);
    expect(doc.durationInFrames).toBe(900);
    expect(holdsOwnMedia(doc.overlays, own)).toBe(true);
  });

  it("builds the timeline as is into an empty save", () => {
    const doc = withFirstTimeline(newDocument(), built);
    expect(doc.overlays).toEqual(built);
    expect(doc.durationInFrames).toBe(240);
  });
});
