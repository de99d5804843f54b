import { describe, expect, it } from "vitest";
import { newDocument, type Overlay } from "../document/savedState";
import { DEFAULT_LOOK } from "./annotationLook";
import { addDrawnShape, dragGeometry } from "./drawShape";

const canvas = { width: 1280, height: 720 };

describe("the box of a drag", () => {
  it.each([
    // kind, start, end, box and ends
    ["arrow", [100, 100], [300, 200], { left: 100, top: 100, width: 200, height: 100, ends: { x1: 0, y1: 0, x2: 100, y2: 100 } }],
    ["arrow", [300, 200], [100, 100], { left: 100, top: 100, width: 200, height: 100, ends: { x1: 100, y1: 100, x2: 0, y2: 0 } }],
    ["line", [100, 300], [400, 100], { left: 100, top: 100, width: 300, height: 200, ends: { x1: 0, y1: 100, x2: 100, y2: 0 } }],
    // A level arrow: its box is 2 px thick about the line.
    ["arrow", [100, 50], [200, 50], { left: 100, top: 49, width: 100, height: 2, ends: { x1: 0, y1: 50, x2: 100, y2: 50 } }],
    // A click: a 10 px arrow to the right.
    ["arrow", [100, 50], [100, 50], { left: 100, top: 49, width: 10, height: 2, ends: { x1: 0, y1: 50, x2: 100, y2: 50 } }],
    // Ends off the canvas are kept on it.
    ["line", [-50, 600], [1400, 800], { left: 0, top: 600, width: 1280, height: 120, ends: { x1: 0, y1: 0, x2: 100, y2: 100 } }],
    ["hollow_rect", [400, 300], [200, 100], { left: 200, top: 100, width: 200, height: 200 }],
    // Shapes are at least 10 x 10, growing the way the drag went.
    ["filled_circle", [50, 50], [53, 45], { left: 50, top: 40, width: 10, height: 10 }],
    ["text", [10, 10], [10, 10], { left: 10, top: 10, width: 10, height: 10 }],
  ] as const)("%s from %o to %o", (kind, [x0, y0], [x1, y1], expected) => {
    expect(dragGeometry(kind, { x: x0, y: y0 }, { x: x1, y: y1 }, canvas)).toEqual(expected);
  });
});

describe("adding a drawn shape", () => {
  const base = (): Overlay[] => [
    { id: 0, type: "video", from: 0, durationInFrames: 300, row: 0 },
    { id: 1, type: "sound", from: 0, durationInFrames: 300, row: 1 },
    { id: 5, type: "zoom", from: 10, durationInFrames: 60, row: -1 },
  ];

  it("puts the shape at the playhead on a new top row; other rows move down, zooms keep row -1", () => {
    const doc = { ...newDocument(), overlays: base(), timelineRows: [{ name: "A" }, { name: "B" }] };
    const out = addDrawnShape(doc, "arrow", DEFAULT_LOOK, { x: 10, y: 20 }, { x: 110, y: 70 }, 42, canvas);
    const shape = out.overlays.find((o) => o.type === "shape")!;
    expect(shape).toMatchObject({
      id: 6, row: 0, from: 42, durationInFrames: 90, shapeType: "arrow", left: 10, top: 20, width: 100, height: 50,
      x1: 0, y1: 0, x2: 100, y2: 100, arrowHeadStyle: "stealth", arrowHeadScale: 0.42, mockup3DPlacement: "screen",
      styles: { stroke: "#ff0000", fill: "#ff0000", color: "#ff0000", fontSize: "24px", fontFamily: "sans-serif", opacity: 1 },
    });
    expect(out.overlays.filter((o) => o.type !== "shape").map((o) => [o.id, o.row])).toEqual([[0, 1], [1, 2], [5, -1]]);
    expect(out.timelineRows).toEqual([{}, { name: "A" }, { name: "B" }]);
    expect(out.selectedOverlayId).toBe(6);
  });

  it.each([[30, 90], [60, 180], [29.97, 90], [24, 72]])("makes a text shape at %d fps last %d frames, white on the default look", (fps, frames) => {
    const doc = { ...newDocument(), compositionFps: fps };
    const shape = addDrawnShape(doc, "text", DEFAULT_LOOK, { x: 0, y: 0 }, { x: 300, y: 80 }, 0, canvas).overlays[0];
    expect(shape).toMatchObject({ durationInFrames: frames, content: "Text", styles: { color: "#ffffff", textAlign: "center", textOutlineColor: "#000000", textOutlineWidth: 0 } });
  });

  it("keeps other shapes at 90 frames whatever the rate", () => {
    const doc = { ...newDocument(), compositionFps: 60 };
    expect(addDrawnShape(doc, "cursor", DEFAULT_LOOK, { x: 0, y: 0 }, { x: 40, y: 40 }, 0, canvas).overlays[0]).toMatchObject({ shapeType: "cursor", durationInFrames: 90 });
  });
});
