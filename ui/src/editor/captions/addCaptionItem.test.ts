import { describe, expect, it } from "vitest";
import { newDocument, type EditorDocument, type Overlay } from "../document/savedState";
import { addCaptionItem, framesCovering } from "./addCaptionItem";
import { captionLayout } from "./captionPresets";
import { changeAspect } from "../composition/canvasLayout";
import type { CaptionCue } from "../text/captionRecord";

const cue = (text: string, startMs: number, endMs: number): CaptionCue => ({ text, startMs, endMs, timestampMs: startMs, confidence: 0.95, words: [{ word: text, startMs, endMs }] });

function docWith(overlays: Overlay[], fps = 30): EditorDocument {
  return { ...newDocument(), compositionFps: fps, overlays, durationInFrames: 300 };
}

describe("adding a caption item", () => {
  it("places it at the playhead on a new top row, selected, rows and zooms kept in order", () => {
    const doc = docWith([
      { id: 4, type: "video", from: 0, durationInFrames: 300, row: 0 },
      { id: 7, type: "zoom", from: 10, durationInFrames: 50, row: -1 },
    ]);
    const next = addCaptionItem(doc, [cue("Hi", 0, 2000), cue("there", 2500, 4501)], { frame: 90, canvas: { width: 1920, height: 1080 } });
    const item = next.overlays.find((o) => o.type === "caption")!;
    expect(item).toMatchObject({ id: 8, row: 0, from: 90, durationInFrames: 136, template: "bold-subtitle", left: 192, top: 724, width: 1536, height: 248 });
    expect(next.overlays.find((o) => o.id === 4)!.row).toBe(1);
    expect(next.overlays.find((o) => o.id === 7)!.row).toBe(-1);
    expect([next.selectedOverlayId, next.selectedOverlayIds]).toEqual([8, [8]]);
    expect(next.durationInFrames).toBe(300);
    expect(item.styles).toMatchObject({ fontFamily: "Montserrat, sans-serif", fontSize: "78px", fontWeight: 700, textOutlineColor: "#111111", textOutlineWidth: 3, highlightStyle: { color: "#FFD84D", scale: 1.02 } });
  });

  it("grows the composition to hold an item past its end and adds a tail when asked", () => {
    const next = addCaptionItem(docWith([]), [cue("a", 0, 4500)], { frame: 200, canvas: { width: 1280, height: 720 }, tailMs: 500 });
    expect(next.overlays[0]).toMatchObject({ id: 0, row: 0, durationInFrames: 150 });
    expect(next.durationInFrames).toBe(350);
  });

  it.each([
    [4500, 30, 135], [4501, 30, 136], [1, 60, 1], [0, 60, 1], [1000 / 3, 30, 10],
  ])("%d ms at %d fps cover %d frames", (ms, fps, frames) => {
    expect(framesCovering(ms, fps)).toBe(frames);
  });

  it.each([
    ["bold-subtitle", 1080, 1920, "78px", "bold-subtitle", { left: 108, top: 1286, width: 864, height: 442 }],
    ["editorial-card", 1920, 1080, "60px", "editorial-card", { left: 134, top: 86, width: 1267, height: 216 }],
    ["classic", 1920, 1080, "2.2rem", undefined, { left: 192, top: 724, width: 1536, height: 248 }],
    ["no such style", 1280, 720, "52px", "bold-subtitle", { left: 128, top: 482, width: 1024, height: 166 }],
  ] as const)("%s on %d x %d: font %s, preset %s", (template, width, height, fontSize, presetId, box) => {
    const layout = captionLayout(template, { width, height });
    expect(layout).toMatchObject({ ...box, styles: { fontSize } });
    expect(layout.textPresetId).toBe(presetId);
  });

  it("keeps the bold subtitle's outline and re-applies its box and size when the aspect changes", () => {
    const doc = { ...docWith([]), aspectRatio: "16:9" as const };
    const added = addCaptionItem(doc, [cue("a", 0, 1000)], { frame: 0, canvas: { width: 1280, height: 720 }, presetId: "bold-subtitle" });
    expect(added.overlays[0].styles).toMatchObject({ textOutlineColor: "#111111", textOutlineWidth: 3 });
    const tall = changeAspect(added, "9:16", null);
    expect(tall.overlays[0]).toMatchObject({ left: 108, top: 1286, width: 864, height: 442, styles: { fontSize: "78px", textOutlineWidth: 3 } });
  });
});
