// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeCore, type FakeCore } from "../../testing/fakeCore";
import type { Overlay } from "../document/savedState";
import { alignmentGuides, clampRect, cropClipPath, dragCropEdge, guideStyle, resizeFromCorner, rotationFromPointer } from "./editingAids";
import { openOverlayMenu, overlayMenuEntries } from "./overlayMenu";

const canvas = { width: 1920, height: 1080 };

describe("drag limits", () => {
  it.each([
    [{ left: -5000, top: 5000, width: 100, height: 50 }, { left: -100, top: 1080, width: 100, height: 50 }],
    [{ left: 3000, top: -3000, width: 0, height: 99999 }, { left: 1920, top: -3000, width: 1, height: 7680 }],
    [{ left: 10.4, top: 20, width: 300, height: 200 }, { left: 10.4, top: 20, width: 300, height: 200 }],
  ])("keeps %j inside: %j", (rect, expected) => {
    expect(clampRect(rect, canvas)).toEqual(expected);
  });
});

describe("alignment guides", () => {
  // t = 10.8 px (1 % of 1080); canvas edges 21.6 px.
  it("shows the canvas centre before an overlay guide at the same place, and snaps to the closest", () => {
    const other = { left: 900, top: 0, width: 120, height: 50 }; // its centre is x = 960, the canvas centre
    const { guides, snapped } = alignmentGuides({ left: 805, top: 300, width: 300, height: 100 }, [other], canvas);
    const vertical = guides.filter((g) => g.axis === "vertical");
    expect(vertical).toEqual([{ axis: "vertical", kind: "canvas-center", position: 960, alignment: "center", distance: 5 }]);
    expect(snapped.left).toBe(810);
    expect(snapped.top).toBe(300);
  });

  it("snaps to a canvas edge within twice the threshold, and to another overlay's edge within it", () => {
    const near = alignmentGuides({ left: 18, top: 400, width: 100, height: 40 }, [], canvas);
    expect(near.guides.map((g) => g.kind)).toEqual(["canvas-edge"]);
    expect(near.snapped.left).toBe(0);
    const other = { left: 600, top: 700, width: 200, height: 100 };
    const beside = alignmentGuides({ left: 808, top: 40, width: 100, height: 40 }, [other], canvas);
    expect(beside.guides).toEqual([{ axis: "vertical", kind: "overlay", position: 800, alignment: "start", distance: 8 }]);
    expect(beside.snapped.left).toBe(800);
    expect(alignmentGuides({ left: 300, top: 300, width: 100, height: 40 }, [other], canvas).guides).toEqual([]);
  });

  it("draws guides scaled by k", () => {
    expect(guideStyle("canvas-center", canvas)).toMatchObject({ color: "#3b82f6", width: 3 * 2.16, label: "Center", fontSize: 16 });
    expect(guideStyle("overlay", { width: 200, height: 100 })).toMatchObject({ color: "#f59e0b", width: 1, dash: [2, 1] });
  });
});

describe("resize, rotation and crop", () => {
  const start = { left: 100, top: 100, width: 400, height: 200 };
  it("scales media uniformly by the smaller factor with the opposite corner fixed", () => {
    expect(resizeFromCorner(start, 0, "se", [400, 20], true, canvas)).toEqual({ left: 100, top: 100, width: 440, height: 220 });
    expect(resizeFromCorner(start, 0, "nw", [100, 100], false, canvas)).toEqual({ left: 200, top: 200, width: 300, height: 100 });
    expect(resizeFromCorner(start, 0, "se", [-1000, -1000], false, canvas)).toMatchObject({ width: 1, height: 1, left: 100, top: 100 });
  });

  it("turns the pointer's movement into a rotated overlay's frame", () => {
    // Rotated 90 degrees, the box's own x axis points down the screen.
    const next = resizeFromCorner(start, 90, "se", [0, 100], false, canvas);
    expect([next.width, next.height]).toEqual([500, 200]);
    // The opposite (north-west) corner stays at its place on the canvas: (400, -50) before and after.
    const nwOf = (r: typeof start) => [r.left + r.width / 2 + r.height / 2, r.top + r.height / 2 - r.width / 2];
    expect(nwOf(next)).toEqual(nwOf(start));
  });

  it("rotates by the change of the pointer's angle", () => {
    expect(rotationFromPointer(10, [0, 0], [10, 0], [0, 10])).toBeCloseTo(100, 9);
  });

  it("moves crop edges in percent with two decimals, keeping 10 px between opposite edges", () => {
    const full = { cropX: 0, cropY: 0, cropWidth: 100, cropHeight: 100 };
    expect(dragCropEdge(full, "left", [33.333, 0], 0, { width: 300, height: 200 })).toEqual({ cropX: 11.11, cropY: 0, cropWidth: 88.89, cropHeight: 100 });
    expect(dragCropEdge(full, "bottom", [0, -500], 0, { width: 300, height: 200 })).toEqual({ cropX: 0, cropY: 0, cropWidth: 100, cropHeight: 5 });
    expect(dragCropEdge(full, "right", [50, 0], 0, { width: 300, height: 200 })).toEqual(full);
    expect(cropClipPath({ cropX: 10, cropY: 5, cropWidth: 80, cropHeight: 50 })).toBe("inset(5% 10% 45% 10%)");
  });
});

describe("the overlay context menu", () => {
  let core: FakeCore;
  beforeEach(() => {
    core = installFakeCore("editor-1");
  });
  afterEach(() => core.uninstall());

  const overlays: Overlay[] = [
    { id: 0, type: "video", from: 0, durationInFrames: 10, row: 2 },
    { id: 1, type: "shape", from: 0, durationInFrames: 10, row: 0 },
    { id: 2, type: "sound", from: 0, durationInFrames: 10, row: 1 },
    { id: 3, type: "zoom", from: 0, durationInFrames: 10, row: -1 },
  ];

  it("offers Crop and Mask… for media only", () => {
    const text = (o: Overlay) => overlayMenuEntries(o).map((e) => ("separator" in e ? "-" : e.text));
    expect(text(overlays[0])).toEqual(["Crop", "Mask…", "-", "Duplicate", "Move to Top", "Move to Bottom", "-", "Delete"]);
    expect(text(overlays[1])).toEqual(["Duplicate", "Move to Top", "Move to Bottom", "-", "Delete"]);
  });

  it.each<[string | null, (result: { overlays: Overlay[] | null; selected: number | null | undefined; cropped: number | null }) => void]>([
    ["move-to-top", (r) => expect(r.overlays!.map((o) => [o.id, o.row])).toEqual([[0, 0], [1, 1], [2, 2], [3, -1]])],
    ["move-to-bottom", (r) => expect(r.overlays!.map((o) => [o.id, o.row])).toEqual([[0, 2], [1, 0], [2, 1], [3, -1]])],
    ["duplicate", (r) => {
      expect(r.overlays!.map((o) => [o.id, o.row])).toEqual([[0, 3], [1, 1], [2, 2], [3, -1], [4, 0]]);
      expect(r.selected).toBe(4);
    }],
    ["delete", (r) => {
      expect(r.overlays!.map((o) => o.id)).toEqual([1, 2, 3]);
      expect(r.selected).toBeNull();
    }],
    ["crop", (r) => expect([r.overlays, r.cropped]).toEqual([null, 0])],
    ["mask", (r) => expect([r.overlays, r.cropped]).toEqual([null, null])],
    [null, (r) => expect([r.overlays, r.cropped]).toEqual([null, null])],
  ])("applies %s chosen in the native menu", async (chosen, check) => {
    core.handle("plugin:menu|new", () => 7);
    core.handle("plugin:menu|popup", () => chosen);
    const result = { overlays: null as Overlay[] | null, selected: undefined as number | null | undefined, cropped: null as number | null };
    await openOverlayMenu(overlays[0], () => overlays, {
      setOverlays: (next, selected) => Object.assign(result, { overlays: next, selected }),
      startCrop: (id) => (result.cropped = id),
    });
    expect(core.callsOf("plugin:menu|popup")[0].args).toEqual({ rid: 7 });
    const items = (core.callsOf("plugin:menu|new")[0].args as { items: unknown[] }).items;
    expect(items[0]).toEqual({ id: "crop", text: "Crop", enabled: true });
    expect(items[2]).toEqual({ separator: true });
    check(result);
  });
});
