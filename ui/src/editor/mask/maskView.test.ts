import { describe, expect, it } from "vitest";
import { FITTED_VIEW, fromStage, pictureRect, toStage, zoomAfterWheel, zoomAround } from "./maskView";

// A square source in a stage of 832 x 432: 400 x 400 inside the 16-pixel margin.
const G = { stageWidth: 832, stageHeight: 432, sourceWidth: 1000, sourceHeight: 1000 };

describe("the mask editor's view", () => {
  it.each([
    [1, -100, 1.2],
    [1.2, -3, 1.4],
    [5.8, -100, 6],
    [6, -100, 6],
    [1.2, 100, 1],
    [1, 100, 1],
    [2.4, 0, 2.4],
  ])("zooms from %s by a wheel notch of %s to %s", (zoom, deltaY, next) => {
    expect(zoomAfterWheel(zoom, deltaY)).toBe(next);
  });

  it("contains the source in the stage, centred, and maps points both ways", () => {
    expect(pictureRect(FITTED_VIEW, G)).toEqual({ left: 216, top: 16, width: 400, height: 400 });
    expect(toStage({ x: 0.5, y: 0.25 }, FITTED_VIEW, G)).toEqual({ x: 416, y: 116 });
    expect(fromStage(416, 116, { zoom: 2, panX: 0, panY: 0 }, G)).toEqual({ x: 0.5, y: 0.375 });
  });

  it("keeps the source point under the pointer in place while zooming", () => {
    const view = zoomAround({ zoom: 1.4, panX: 30, panY: -10 }, 3, 250, 120, G);
    const before = fromStage(250, 120, { zoom: 1.4, panX: 30, panY: -10 }, G);
    const after = fromStage(250, 120, view, G);
    expect(view.zoom).toBe(3);
    expect(after.x).toBeCloseTo(before.x, 9);
    expect(after.y).toBeCloseTo(before.y, 9);
  });
});
