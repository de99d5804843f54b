import { describe, expect, it } from "vitest";
import {
  addHideRange, cornerMargin, hideRanges, placeCameras, removeCamera, resyncFrom, roundnessRadius, setCameraSize, setShape, showCamera, stackGap,
} from "./cameraLayout";
import { CAMERA_CONTENT } from "../firstTimeline";
import { newDocument, type Overlay } from "../document/savedState";

const canvas = { width: 1920, height: 1080 };
const camera = (id: number, o: Partial<Overlay> = {}): Overlay => ({
  id, type: "video", content: CAMERA_CONTENT, from: 0, durationInFrames: 600, row: id, left: 0, top: 0, width: 300, height: 200,
  styles: { _positionPreset: "br", _cameraAspectRatio: 1.5 }, ...o,
});

describe("camera placement", () => {
  it("stacks two bottom-right cameras with a 2 % gap at a 3 % margin", () => {
    const [a, b] = placeCameras([camera(3), camera(4, { height: 150 })], canvas);
    expect(cornerMargin(canvas)).toBe(58);
    expect(stackGap(canvas)).toBe(38);
    expect(a).toMatchObject({ left: 1920 - 58 - 300, top: 1080 - 58 - 200 });
    expect(b).toMatchObject({ left: 1920 - 58 - 300, top: 1080 - 58 - 200 - 38 - 150 });
  });

  it("stacks top corners downwards", () => {
    const [a, b] = placeCameras([camera(3, { styles: { _positionPreset: "tl" } }), camera(4, { styles: { _positionPreset: "tl" } })], canvas);
    expect([a.left, a.top, b.left, b.top]).toEqual([58, 58, 58, 58 + 200 + 38]);
  });

  it("sizes by percent of the canvas width and keeps the width on a shape change", () => {
    const sized = setCameraSize([camera(3, { styles: { _aspectChoice: "16:9", _cameraAspectRatio: 1.5 } })], 3, 25, canvas)[0];
    expect([sized.width, sized.height]).toEqual([480, 270]);
    const square = setShape([sized], 3, "1:1", canvas)[0];
    expect([square.width, square.height]).toEqual([480, 480]);
    const source = setShape([sized], 3, "source", canvas)[0];
    expect(source.height).toBe(320);
  });

  it.each([[100, 400, 300, "50%"], [50, 400, 300, "75px"], [0, 400, 300, "0px"], [33, 100, 100, "17px"]])("roundness %i %% of %ix%i is %s", (r, w, h, css) => {
    expect(roundnessRadius(r, w, h)).toBe(css);
  });
});

describe("camera clips", () => {
  it("adds hide ranges of 1.5 s at the playhead, sorted", () => {
    const c = addHideRange(addHideRange(camera(3), 300, 60), 100, 60);
    expect(hideRanges(c)).toEqual([{ from: 100, to: 190 }, { from: 300, to: 390 }]);
  });

  it("re-syncs to the recording start, else the linked audio, else any audio, else 0", () => {
    const sounds = [{ id: 1, type: "sound", from: 40, durationInFrames: 10, row: 1, _linkGroup: "g" }, { id: 2, type: "sound", from: 7, durationInFrames: 10, row: 2 }] as Overlay[];
    expect(resyncFrom(sounds, camera(3, { styles: { _recordingFrom: 12 } }))).toBe(12);
    expect(resyncFrom(sounds, camera(3, { _linkGroup: "g" }))).toBe(40);
    expect(resyncFrom([sounds[1]], camera(3, { _linkGroup: "g" }))).toBe(7);
    expect(resyncFrom([], camera(3))).toBe(0);
  });

  it("removes a camera and shows it again in the next free corner", () => {
    const main: Overlay = { id: 0, type: "video", from: 0, durationInFrames: 900, row: 0, src: "asset://screen.mp4", _linkGroup: "recording-1", styles: {} };
    const doc = { ...newDocument(), overlays: [main, camera(3, { src: "asset://cam.mp4", mediaSrcDuration: 15 }), camera(4, { src: "asset://cam2.mp4" })] };
    const removed = removeCamera(doc, 3);
    expect(removed.overlays.map((o) => o.id)).toEqual([0, 4]);
    const shown = showCamera(removed, { url: "asset://cam.mp4", duration: 15 }, canvas);
    const added = shown.overlays[2];
    expect(added).toMatchObject({ id: 5, row: 5, from: 0, durationInFrames: 900, width: 576, height: 576, left: 1920 - 58 - 576, top: 58, _linkGroup: "recording-1" });
    expect(added.styles).toMatchObject({ objectFit: "cover", volume: 0, borderRadius: "32px", zIndex: 110, _aspectChoice: "1:1", _positionPreset: "tr", _followsZoom: true });
  });
});
