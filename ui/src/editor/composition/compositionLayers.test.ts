import { describe, expect, it } from "vitest";
import type { Overlay } from "../document/savedState";
import { mapClipFrame } from "../timeline/segmentMapping";
import {
  aidZIndex, cameraOpacity, followZoomOrigin, groupOverlays, hitTestOrder, layerZIndex, mountState, stitchOverlays,
} from "./compositionLayers";

const FPS = 60;
const SRC = "asset://localhost/%2Ftmp%2Frecording.mp4";

function video(id: number, from: number, length: number, change: Partial<Overlay> = {}): Overlay {
  return {
    id, type: "video", from, durationInFrames: length, row: 0, left: 10, top: 20, width: 640, height: 360, rotation: 0,
    src: SRC, content: SRC, speed: 1, videoStartTime: 0, styles: { objectFit: "cover", borderRadius: "18px" }, ...change,
  };
}

function sound(id: number, from: number, length: number, startFromSound: number, change: Partial<Overlay> = {}): Overlay {
  return { id, type: "sound", from, durationInFrames: length, row: 3, src: "asset://localhost/a.wav", startFromSound, speed: 1, styles: { volume: 1 }, ...change };
}

describe("stitching split pieces", () => {
  // A recording cut at frame 100 with frames 100..139 of the source removed (a jump cut).
  const first = video(0, 0, 100, { segments: [{ startFrame: 0, endFrame: 100, speed: 1 }] });
  const second = video(5, 100, 200, { segments: [{ startFrame: 140, endFrame: 340, speed: 1 }] });

  it("joins consecutive pieces into one video with both pieces' segments, in place of the first", () => {
    const other = { ...video(2, 0, 50), type: "image", src: "asset://localhost/i.png" };
    const drawn = stitchOverlays([other, second, first], FPS);
    expect(drawn.map((o) => o.id)).toEqual([2, 0]);
    const joined = drawn[1];
    expect(joined).toMatchObject({ from: 0, durationInFrames: 300, speed: 1, videoStartTime: 0 });
    expect(joined.segments).toEqual([{ startFrame: 0, endFrame: 100, speed: 1 }, { startFrame: 140, endFrame: 340, speed: 1 }]);
    expect(joined._stitchedPieces).toEqual([{ id: 0, from: 0, durationInFrames: 100 }, { id: 5, from: 100, durationInFrames: 200 }]);
    // Past the cut the joined clip shows the second piece's source frames.
    expect(mapClipFrame({ frame: 100, fps: FPS, segments: joined.segments }).sourceFrame).toBe(140);
    expect(mapClipFrame({ frame: 99, fps: FPS, segments: joined.segments }).sourceFrame).toBe(99);
    // The document's pieces are untouched.
    expect(first.segments).toEqual([{ startFrame: 0, endFrame: 100, speed: 1 }]);
  });

  it("multiplies segment speeds by the piece speed and reads pieces without segments", () => {
    const a = video(0, 0, 60, { speed: 2, segments: [{ startFrame: 0, endFrame: 120, speed: 1 }] });
    const b = video(1, 60, 30, { speed: 2, videoStartTime: 3 });
    const [joined] = stitchOverlays([a, b], FPS);
    expect(joined.segments).toEqual([{ startFrame: 0, endFrame: 120, speed: 2 }, { startFrame: 180, endFrame: 240, speed: 2 }]);
    expect(joined.speed).toBe(1);
    expect(joined.durationInFrames).toBe(90);
  });

  it.each<[string, Partial<Overlay>]>([
    ["an enter animation", { styles: { objectFit: "cover", borderRadius: "18px", animation: { enter: "fade", exit: "none" } } }],
    ["another placement", { left: 11 }],
    ["another row", { row: 1 }],
    ["another recording", { _recordingId: "rec-2" }],
    ["a gap", { from: 101 }],
    ["a drag", { isDragging: true }],
    ["green screen", { greenscreen: { enabled: true } }],
    ["a frozen frame", { freezeAtTime: 1.5 }],
    ["a camera clip", { content: "__camera_overlay__" }],
  ])("never joins a piece with %s", (_name, change) => {
    const changed = { ...second, ...change };
    const drawn = stitchOverlays([first, changed], FPS);
    expect(drawn.map((o) => o.id)).toEqual([0, 5]);
    expect(drawn.some((o) => o._stitchedPieces)).toBe(false);
  });

  it("joins sounds only when the file continues within 1/fps", () => {
    const a = sound(0, 0, 120, 1);
    expect(stitchOverlays([a, sound(1, 120, 60, 3.01)], FPS)).toHaveLength(1);
    expect(stitchOverlays([a, sound(1, 120, 60, 3.02)], FPS)).toHaveLength(2);
    expect(stitchOverlays([{ ...a, startFromSound: undefined }, sound(1, 120, 60, 2)], FPS)[0]).toMatchObject({ startFromSound: 0, durationInFrames: 180 });
    expect(stitchOverlays([a, sound(1, 120, 60, 3, { speed: 2 })], FPS)).toHaveLength(2);
  });

  it("runs three pieces into one and leaves a fourth after a gap alone", () => {
    const pieces = [video(0, 0, 10), video(1, 10, 10, { videoStartTime: 1 }), video(2, 20, 10, { videoStartTime: 2 }), video(3, 40, 10)];
    const drawn = stitchOverlays(pieces, FPS);
    expect(drawn.map((o) => [o.id, o.durationInFrames])).toEqual([[0, 30], [3, 10]]);
    expect(drawn[0].segments).toEqual([
      { startFrame: 0, endFrame: 10, speed: 1 }, { startFrame: 60, endFrame: 70, speed: 1 }, { startFrame: 120, endFrame: 130, speed: 1 },
    ]);
  });
});

describe("root layers", () => {
  it("groups zooms, models, cameras and portals", () => {
    const camera = video(1, 0, 10, { content: "__camera_overlay__" });
    const hidden = video(2, 0, 10, { content: "__camera_overlay__", styles: { _3dPlacement: "hide" } });
    const viewport = video(3, 0, 10, { mockup3DPlacement: "viewport" });
    const overlays = [video(0, 0, 10), camera, hidden, viewport, { id: 4, type: "zoom", from: 0, durationInFrames: 5, row: -1 }, { id: 5, type: "model-3d", from: 0, durationInFrames: 5, row: 0 }];
    const flat = groupOverlays(overlays, false);
    expect([flat.renderable, flat.cameras, flat.zooms, flat.models].map((g) => g.map((o) => o.id))).toEqual([[0, 3], [1, 2], [4], [5]]);
    const mockup = groupOverlays(overlays, true);
    expect([mockup.renderable, mockup.cameras, mockup.globalCameraPortal, mockup.viewportMedia].map((g) => g.map((o) => o.id))).toEqual([[0], [], [1], [3]]);
  });

  it.each<[string, Partial<Overlay>, number, number]>([
    ["row 0", {}, 100, 1000],
    ["row 3", { row: 3 }, 70, 970],
    ["styles.zIndex", { row: 3, styles: { zIndex: 115 } }, 115, 1015],
  ])("stacks %s", (_name, change, layer, aid) => {
    const o = video(0, 0, 10, change);
    expect([layerZIndex(o), aidZIndex(o)]).toEqual([layer, aid]);
  });

  it.each([
    [-61, "video", "hidden"], [-60, "video", "prepared"], [-31, "image", "hidden"], [-30, "image", "prepared"], [0, "video", "shown"], [10, "video", "hidden"],
  ])("mounts at offset %i a %s: %s", (offset, type, state) => {
    expect(mountState(video(0, 100, 10, { type }), 100 + offset)).toBe(state);
  });

  it("fades camera clips and hides them inside hidden ranges, both ends inclusive", () => {
    const camera = video(1, 100, 100, { content: "__camera_overlay__", styles: { fadeInFrames: 10, fadeOutFrames: 20 }, hiddenRanges: [{ from: 150, to: 160 }] });
    const at = (f: number) => cameraOpacity(camera, f);
    expect([at(100), at(105), at(110), at(149), at(150), at(160), at(161), at(190), at(199)]).toEqual([0, 0.5, 1, 1, 0, 0, 1, 0.5, 0.05]);
  });

  it("places the follow-zoom origin at the nearest composition corner", () => {
    expect(followZoomOrigin(video(0, 0, 1, { left: 1500, top: 800, width: 300, height: 200 }), 1920, 1080)).toBe("right bottom");
    expect(followZoomOrigin(video(0, 0, 1, { left: 10, top: 10, width: 300, height: 200 }), 1920, 1080)).toBe("left top");
  });

  it("hit-tests topmost first, later overlays first on ties, without sounds, zooms and cameras", () => {
    const overlays = [video(0, 0, 1, { row: 1 }), video(1, 0, 1, { row: 1 }), video(2, 0, 1, { row: 0 }), sound(3, 0, 1, 0), video(4, 0, 1, { content: "__camera_overlay__" })];
    expect(hitTestOrder(overlays).map((o) => o.id)).toEqual([2, 1, 0]);
  });
});
