import { describe, expect, it } from "vitest";
import { changeAspect, relayoutOverlays } from "./canvasLayout";
import { newDocument, type Overlay } from "../document/savedState";
import { presetCanvas } from "./aspect";
import { CAMERA_CONTENT, fitMedia } from "../firstTimeline";


const clip = (o: Partial<Overlay>): Overlay => ({ id: 0, type: "video", from: 0, durationInFrames: 60, row: 0, left: 0, top: 0, width: 100, height: 100, ...o });
const wide = { width: 1920, height: 1080 };
const tall = { width: 1080, height: 1920 };

describe("re-layout on an aspect change", () => {
  it("keeps a 1920 x 1080 recording's aspect and centres it from 16:9 to 9:16", () => {
    const fitted = fitMedia({ width: 1920, height: 1080 }, presetCanvas("16:9"), 80);
    const [out] = relayoutOverlays([clip({ ...fitted, styles: { borderRadius: "18px" } })], presetCanvas("16:9"), presetCanvas("9:16"));
    const s = 1080 / 1280;
    expect(Number(out.width) / Number(out.height)).toBeCloseTo(16 / 9, 9);
    expect(out.width).toBeCloseTo(fitted.width * s, 9);
    expect(Number(out.left) + Number(out.width) / 2).toBeCloseTo(540, 9);
    expect(Number(out.top) + Number(out.height) / 2).toBeCloseTo(960, 9);
    expect((out.styles as { borderRadius: string }).borderRadius).toBe(`${Math.round(18 * s * 100) / 100}px`);
  });

  it("scales a media clip by min(sx, sy) about its centre, whose position scales per axis", () => {
    const [out] = relayoutOverlays([clip({ left: 160, top: 90, width: 1600, height: 900 })], wide, tall);
    const s = Math.min(1080 / 1920, 1920 / 1080);
    expect(out).toMatchObject({ width: 1600 * s, height: 900 * s });
    expect(Number(out.left) + Number(out.width) / 2).toBeCloseTo(960 * (1080 / 1920), 6);
    expect(Number(out.top) + Number(out.height) / 2).toBeCloseTo(540 * (1920 / 1080), 6);
  });

  it("fills the new canvas with a full-canvas item and scales others per axis", () => {
    const [full, shape] = relayoutOverlays([clip({ type: "image", width: 1920, height: 1080 }), clip({ id: 1, type: "shape", left: 96, top: 54, width: 192, height: 108 })], wide, tall);
    expect(full).toMatchObject({ left: 0, top: 0, width: 1080, height: 1920 });
    expect(shape).toMatchObject({ left: 54, top: 96, width: 108, height: 192 });
  });

  it("keeps a camera in its corner at the same distance from the edges", () => {
    const camera = clip({ content: CAMERA_CONTENT, left: 1920 - 58 - 400, top: 1080 - 58 - 400, width: 400, height: 400, styles: { _positionPreset: "br" } });
    const [out] = relayoutOverlays([camera], wide, tall);
    expect(out).toMatchObject({ left: 1080 - 58 - 400, top: 1920 - 58 - 400, width: 400, height: 400 });
  });

  it("counts a change under 1 % as none", () => {
    const overlays = [clip({ left: 10 })];
    expect(relayoutOverlays(overlays, wide, { width: 1910, height: 1075 })).toBe(overlays);
  });
});

describe("changing the aspect setting", () => {
  it("lays the document out on the custom or original canvas", () => {
    const screen = clip({ left: 80, top: 80, width: 1120, height: 630, styles: { importedSourceWidth: 1600, importedSourceHeight: 900 } });
    const doc = { ...newDocument(), overlays: [screen] };
    const custom = changeAspect(doc, "custom", { width: 640, height: 640 });
    expect(custom).toMatchObject({ aspectRatio: "custom", customDimensions: { width: 640, height: 640 } });
    expect(custom.overlays[0].width).toBeCloseTo(1120 * 0.5, 9);
    const original = changeAspect(doc, "original", null);
    expect(original.overlays[0].width).toBeCloseTo(1120 * 1.25, 9);
    expect(original.customDimensions).toBeNull();
  });
});
