import { describe, expect, it } from "vitest";
import { newDocument } from "./savedState";
import { applySnapshot, documentSnapshot } from "./snapshot";

describe("document snapshot", () => {
  it.each([[null], [[1, 2]], ["text"], [3]])("refuses %j", (value) => {
    expect(() => applySnapshot(newDocument(), value)).toThrow("Invalid state: expected an object");
  });

  it("applies settings, merges the 3D state and keeps settings of the wrong type", () => {
    const doc = { ...newDocument(), mockup3d: { enabled: false, selectedModel: "laptop" } };
    const next = applySnapshot(doc, {
      editor: { windowFocusMode: "spin", zoomTransitionStyle: "instant", canvasPadding: 12, windowFocusEnabled: "yes", autoWindowCropConfig: { maxTrimPixels: 4 } },
      mockup3D: { enabled: true },
      overlays: [{ id: 3, type: "text", from: 0, durationInFrames: 10, row: 0 }],
      notes: "x",
    });
    expect(next.canvasPadding).toBe(12);
    expect([next.windowFocusMode, next.zoomTransitionStyle]).toEqual(["center", "instant"]);
    expect(next.windowFocusEnabled).toBe(true);
    expect(next.autoWindowCropConfig).toEqual({ enabled: true, maxTrimPixels: 4, colorTolerance: 54 });
    expect(next.mockup3d).toEqual({ enabled: true, selectedModel: "laptop" });
    expect(next.overlays.map((o) => o.id)).toEqual([3]);
    expect(next.notes).toEqual([]);
  });

  it("round-trips through its own snapshot", () => {
    const doc = { ...newDocument(), canvasPadding: 5, windowFocusMode: "stack" as const };
    const snap = documentSnapshot(doc, { canUndo: false, canRedo: false });
    expect(snap.version).toBe(1);
    expect(applySnapshot(newDocument(), JSON.parse(JSON.stringify(snap)))).toMatchObject({ canvasPadding: 5, windowFocusMode: "stack" });
  });
});
