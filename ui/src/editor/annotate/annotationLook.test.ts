import { describe, expect, it } from "vitest";
import type { Overlay } from "../document/savedState";
import { readLook, withLook } from "./annotationLook";

const shape = (shapeType: string, styles: Record<string, unknown>): Overlay => ({ id: 1, type: "shape", shapeType, from: 0, durationInFrames: 90, row: 0, styles });

describe("editing an annotation's look", () => {
  it.each([
    // kind, patch, the styles written
    ["arrow", { color: "#00ff00" }, { fill: "#00ff00", stroke: "#00ff00", color: "#00ff00" }],
    ["text", { color: "#00ff00" }, { fill: "#00ff00", stroke: "#00ff00" }],
    ["text", { textColor: "#123456" }, { color: "#123456" }],
    ["line", { strokeWidth: 90 }, { strokeWidth: 60 }],
    ["text", { fontSize: 4 }, { fontSize: "8px" }],
    ["text", { outlineWidth: 7, outlineColor: "#222222" }, { textOutlineWidth: 7, textOutlineColor: "#222222" }],
    ["filled_rect", { opacity: 0.3 }, { opacity: 0.3 }],
  ])("%s with %o writes only %o", (kind, patch, written) => {
    const before = shape(kind, { fill: "#111111", stroke: "#222222", color: "#333333", fontSize: "30px", custom: 1 });
    const after = withLook(before, patch);
    expect(after.styles).toEqual({ ...(before.styles as object), ...written });
  });

  it("reads the colour of a filled shape from its fill and of others from the stroke", () => {
    expect(readLook(shape("filled_circle", { fill: "#0000ff", stroke: "#ff0000" })).color).toBe("#0000ff");
    expect(readLook(shape("hollow_circle", { fill: "#0000ff", stroke: "#ff0000" })).color).toBe("#ff0000");
    expect(readLook(shape("text", { fontSize: "48px" }))).toMatchObject({ fontSize: 48, textColor: "#ffffff", headScale: 0.42, headStyle: "stealth" });
  });

  it("sets the arrow head only when asked", () => {
    const arrow = { ...shape("arrow", {}), arrowHeadStyle: "open", arrowHeadScale: 0.8 };
    expect(withLook(arrow, { color: "#000000" })).toMatchObject({ arrowHeadStyle: "open", arrowHeadScale: 0.8 });
    expect(withLook(arrow, { headStyle: "diamond", headScale: 0.25 })).toMatchObject({ arrowHeadStyle: "diamond", arrowHeadScale: 0.25 });
  });
});
