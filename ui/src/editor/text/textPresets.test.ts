import { describe, expect, it } from "vitest";
import { changeAspect } from "../composition/canvasLayout";
import { newDocument, type Overlay } from "../document/savedState";
import { presetCaptionLayout, presetFontSize, presetGeometry, presetShapeLayout, textPreset, withTextPreset, type TextPreset } from "./textPresets";

const bold = textPreset("bold-subtitle") as TextPreset;
const card = textPreset("editorial-card") as TextPreset;

describe("preset font size", () => {
  it.each([
    // preset, canvas, size: round(clamp(base x min(w, h)/720, min, max))
    [bold, 1080, 1920, 78],
    [bold, 1920, 1080, 78],
    [bold, 1280, 720, 52],
    [bold, 320, 180, 32], // 13 clamped up to min
    [bold, 4000, 3000, 96], // 216.7 clamped down to max
    [card, 1280, 720, 40],
    [card, 1080, 1080, 60],
    [card, 200, 200, 28],
    [card, 2160, 3840, 72],
    [bold, 1000, 1000, 72], // 72.22 rounds down
  ])("%# %o on %i x %i is %i px", (preset, width, height, size) => {
    expect(presetFontSize(preset, { width, height })).toBe(size);
  });
});

describe("preset layouts", () => {
  it("gives a text annotation the box, look and size of its preset on a 9:16 canvas", () => {
    const layout = presetShapeLayout(bold, { width: 1080, height: 1920 });
    expect(layout).toMatchObject({ left: 108, top: 1286, width: 864, height: 442, textPresetId: "bold-subtitle" });
    expect(layout.styles).toMatchObject({
      fontSize: "78px", fontFamily: "Montserrat, sans-serif", fontWeight: 700, color: "#ffffff", textAlign: "center",
      textOutlineColor: "#111111", textOutlineWidth: 3, padding: "8px 12px", lineHeight: 1.08, letterSpacing: "-0.02em",
    });
  });

  it("gives a caption item the card's styles and the spoken-word highlight of the subtitle", () => {
    const captionCard = presetCaptionLayout(card, { width: 1280, height: 720 });
    expect(captionCard).toMatchObject({ left: 90, top: 58, width: 845, height: 144, template: "editorial-card", textPresetId: "editorial-card" });
    expect(captionCard.styles).toMatchObject({ fontSize: "40px", textAlign: "left", backgroundColor: "rgba(15, 18, 25, 0.78)", borderRadius: "14px" });
    expect(presetCaptionLayout(bold, { width: 1280, height: 720 }).styles.highlightStyle).toEqual({ color: "#FFD84D", scale: 1.02 });
  });

  it("leaves items not made from a preset to the ordinary re-layout", () => {
    const shape: Overlay = { id: 1, type: "shape", shapeType: "arrow", textPresetId: "bold-subtitle", from: 0, durationInFrames: 90, row: 0 };
    expect(presetGeometry(shape, { width: 100, height: 100 })).toBeNull();
    expect(presetGeometry({ ...shape, shapeType: "text", textPresetId: "unknown" }, { width: 100, height: 100 })).toBeNull();
  });
});

describe("aspect changes", () => {
  it("re-apply a preset's geometry and font size to text annotations and captions, keeping their other styles", () => {
    const wide = { width: 1280, height: 720 };
    const text: Overlay = { id: 1, type: "shape", shapeType: "text", content: "Hi", from: 0, durationInFrames: 90, row: 0, ...presetShapeLayout(bold, wide) };
    text.styles = { ...(text.styles as object), color: "#00ff00" };
    const caption = { id: 2, type: "caption", from: 0, durationInFrames: 90, row: 1, captions: [], ...presetCaptionLayout(card, wide) } as unknown as Overlay;
    const plain: Overlay = { id: 3, type: "shape", shapeType: "text", from: 0, durationInFrames: 90, row: 2, left: 128, top: 72, width: 256, height: 144, styles: { fontSize: "24px" } };
    const doc = { ...newDocument(), aspectRatio: "16:9" as const, overlays: [text, caption, plain] };

    const out = changeAspect(doc, "9:16", null);
    expect(out.overlays[0]).toMatchObject({ left: 108, top: 1286, width: 864, height: 442, styles: { fontSize: "78px", color: "#00ff00" } });
    expect(out.overlays[1]).toMatchObject({ left: 76, top: 154, width: 713, height: 384, styles: { fontSize: "60px", backgroundColor: "rgba(15, 18, 25, 0.78)" } });
    // Without a preset: scaled per axis, font untouched.
    expect(out.overlays[2]).toMatchObject({ left: 108, top: 192, width: 216, height: 384, styles: { fontSize: "24px" } });
  });
});

describe("choosing a preset for a text annotation", () => {
  const canvas = { width: 1280, height: 720 };
  const text: Overlay = { id: 1, type: "shape", shapeType: "text", from: 0, durationInFrames: 90, row: 0, left: 5, top: 5, width: 50, height: 20, styles: { opacity: 0.5, animation: { enter: "fade" } } };

  it("takes the preset's box and look, keeps the item's own opacity and animation, and drops the card when switching back", () => {
    const card = withTextPreset(text, "editorial-card", canvas);
    expect(card).toMatchObject({ textPresetId: "editorial-card", left: 90, top: 58, styles: { backgroundColor: "rgba(15, 18, 25, 0.78)", opacity: 0.5, animation: { enter: "fade" } } });
    const bold = withTextPreset(card, "bold-subtitle", canvas);
    expect(bold.styles).not.toHaveProperty("backgroundColor");
    expect(bold.styles).not.toHaveProperty("boxShadow");
    expect(bold.styles).toMatchObject({ textOutlineWidth: 3, fontSize: "52px", opacity: 0.5 });
    const freed = withTextPreset(bold, null, canvas);
    expect(freed).not.toHaveProperty("textPresetId");
    expect(freed).toMatchObject({ left: bold.left, styles: bold.styles });
  });
});
