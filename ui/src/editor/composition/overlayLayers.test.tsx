// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeCore, type FakeCore } from "../../testing/fakeCore";
import { CompositionRoot, type CompositionRootProps } from "./CompositionRoot";
import { Player } from "../playback/Player";
import type { PlayerEnv } from "../playback/previewPlayer";
import type { Overlay } from "../document/savedState";
import { editorResources } from "../document/resourceShutdown";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const item = (id: number, type: string, change: Partial<Overlay> = {}): Overlay => ({
  id, type, from: 0, durationInFrames: 300, row: id, left: 0, top: 0, width: 400, height: 100, styles: {}, ...change,
});

describe("overlay layers in the composition root", () => {
  let core: FakeCore;
  let container: HTMLElement;
  let root: Root;
  const env: PlayerEnv = {
    now: () => 0, epochNow: () => 0, requestFrame: () => 0, cancelFrame: () => {},
    setTimer: () => 0, clearTimer: () => {}, benchOwnsPreview: () => false, nativeClock: () => null, waitNative: () => Promise.reject(new Error("none")),
  };
  beforeEach(() => {
    core = installFakeCore("editor-1");
    container = document.createElement("div");
    document.body.append(container);
    root = createRoot(container);
  });
  afterEach(async () => {
    act(() => root.unmount());
    container.remove();
    core.uninstall();
    await editorResources.shutdown();
    vi.restoreAllMocks();
  });
  const show = async (overlays: Overlay[], frame = 0, change: Partial<CompositionRootProps> = {}) => {
    const props: CompositionRootProps = { overlays, durationInFrames: 300, fps: 30, width: 1280, height: 720, baseUrl: "http://bundle.test", ...change };
    await act(async () => root.render(
      <Player component={CompositionRoot} inputProps={props} compositionWidth={1280} compositionHeight={720} durationInFrames={300} fps={30} initialFrame={frame} env={env} />,
    ));
  };
  const layer = (id: number) => container.querySelector<HTMLElement>(`[data-framewell-overlay-layer="${id}"]`)!;

  it("draws each shape kind with its defaults", async () => {
    await show([
      item(1, "shape", { shapeType: "arrow" }), item(2, "shape", { shapeType: "hollow_circle" }), item(3, "shape", { shapeType: "text", content: "Note" }),
      item(4, "shape", { shapeType: "cursor" }), item(5, "shape", { shapeType: "line", x1: 10, y1: 20, x2: 90, y2: 80 }),
    ]);
    expect(layer(1).querySelector('[data-framewell-arrow-head="stealth"]')!.getAttribute("fill")).toBe("#ff0000");
    expect(layer(1).querySelector('[data-framewell-arrow-shaft="polygon"]')).not.toBeNull();
    const ring = layer(2).querySelector<HTMLElement>('[data-framewell-shape="hollow_circle"] > div')!;
    expect(ring.style.borderRadius).toBe("50%");
    expect(ring.style.border).toBe("3px solid rgb(255, 0, 0)");
    expect(layer(3).querySelector('[data-framewell-shape-text]')!.textContent).toBe("Note");
    expect(layer(4).querySelector("img")!.getAttribute("src")).toBe("http://bundle.test/cursors/macos-tahoe/pointer.svg");
    const line = layer(5).querySelector("line")!;
    expect([line.getAttribute("x1"), line.getAttribute("y1"), line.getAttribute("x2"), line.getAttribute("y2")]).toEqual(["40", "20", "360", "80"]);
  });

  it("fits a text layer's font to its box and shows the placeholder for an empty text", async () => {
    await show([item(1, "text", { content: "Hello" }), item(2, "text", { content: "", top: 200 })]);
    const text = layer(1).querySelector<HTMLElement>("[data-framewell-text-layer] > div")!;
    expect(text.style.fontSize).toBe("60px");
    expect(text.textContent).toBe("Hello");
    expect(layer(2).textContent).toBe("Enter text...");
  });

  it("shows the caption cue at the frame with the spoken word highlighted", async () => {
    const captions = [{ text: "One two", startMs: 0, endMs: 2000, words: [{ word: "One", startMs: 0, endMs: 1000 }, { word: "two", startMs: 1000, endMs: 2000 }] }];
    await show([item(1, "caption", { captions, styles: { highlightStyle: { scale: 1.06, color: "#ff0" } } })], 36);
    const words = [...layer(1).querySelectorAll<HTMLElement>("[data-framewell-caption-word]")];
    expect(words.map((w) => [w.textContent, w.dataset.framewellCaptionWord])).toEqual([["One", "plain"], ["two", "spoken"]]);
    expect(words[1].style.transform).toBe("scale(1.04)");
  });

  it("logs what it cannot draw and goes on with the rest of the frame", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const badMask = { version: 1, kind: "polygon", coordinateSpace: "source-normalized", enabled: true, interpolation: "hold", keyframes: [{ sourceFrame: 0, points: [{ x: 0, y: 0 }, { x: 1, y: 1 }, { x: 1, y: 0 }, { x: 0, y: 0.5 }] }] };
    await show([
      item(1, "sticker", { content: "no-such-sticker" }), item(2, "sound", {}), item(3, "image", { src: "asset://localhost/%2Ftmp%2Fa.png", mask: badMask }),
      item(4, "sticker", { content: "pulsing-circle" }),
    ]);
    expect(warn).toHaveBeenCalledWith("No sticker template found for id: no-such-sticker");
    expect(warn).toHaveBeenCalledWith("SoundLayerContent: No src provided for sound overlay");
    expect(warn.mock.calls.some(([line]) => String(line).includes("mask ignored: mask.keyframes[0].points must not self-intersect"))).toBe(true);
    expect(layer(1).children).toHaveLength(0);
    expect(layer(3).querySelector("img")).not.toBeNull();
    expect(layer(3).querySelector("[data-framewell-media-mask]")).toBeNull();
    expect(layer(4).querySelector('[data-framewell-sticker="pulsing-circle"] svg')).not.toBeNull();
  });

  it("masks a clip with a valid polygon and keys a green-screen clip on a canvas over the hidden picture", async () => {
    const mask = { version: 1, kind: "polygon", coordinateSpace: "source-normalized", enabled: true, interpolation: "hold", keyframes: [{ sourceFrame: 0, points: [{ x: 0, y: 0 }, { x: 1, y: 0 }, { x: 0.5, y: 1 }] }] };
    await show([
      item(1, "image", { src: "asset://localhost/%2Ftmp%2Fa.png", mask, styles: { objectFit: "fill" } }),
      item(2, "image", { src: "asset://localhost/%2Ftmp%2Fb.png", greenscreen: { enabled: true } }),
    ]);
    expect(layer(1).querySelector<HTMLElement>("[data-framewell-media-mask]")!.style.clipPath).toBe("polygon(0% 0%, 100% 0%, 50% 100%)");
    expect(layer(2).querySelector("img")!.style.visibility).toBe("hidden");
    const canvas = layer(2).querySelector<HTMLCanvasElement>("[data-framewell-keyed-canvas]")!;
    expect([canvas.width, canvas.height]).toEqual([400, 100]);
  });

  it("moves imported media in a 3D scene down by the top-fit padding under a strip of the top-row picture", async () => {
    const media = item(1, "image", { src: "asset://localhost/%2Ftmp%2Fa.png", isImportedMedia: true, styles: { _topFitTopRowDataUrl: "data:image/png;base64,AAAA" } });
    await show([media], 0, { mockupEnabled: true, topFitPadding: 24 });
    const strip = layer(1).querySelector<HTMLElement>("[data-framewell-media-foreground-decoration]")!;
    expect(strip.style.height).toBe("24px");
    expect((strip.previousElementSibling as HTMLElement).style.transform).toBe("translateY(24px)");
    await show([media], 0, { mockupEnabled: false, topFitPadding: 24 });
    expect(layer(1).querySelector("[data-framewell-media-foreground-decoration]")).toBeNull();
  });

  it("paints a clip's shadow as a canvas under its box in software and as CSS on the GL path", async () => {
    const shadow = "0 24px 48px rgba(0, 0, 0, 0.4), 0 6px 16px rgba(0, 0, 0, 0.29)";
    const clip = (styles: Record<string, unknown>) => item(1, "image", { src: "http://bundle.test/a.png", content: "a.png", styles: { borderRadius: "12px", boxShadow: shadow, ...styles } });
    const box = () => layer(1).querySelector<HTMLElement>("img")!.parentElement!.parentElement!.parentElement!;
    const globals = window as unknown as Record<string, unknown>;
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
    try {
      globals.__FRAMEWELL_PAINT_PATH = "software";
      await show([clip({})]);
      const canvas = layer(1).querySelector<HTMLCanvasElement>("[data-framewell-box-shadow]")!;
      expect(box().style.boxShadow).toBe("");
      // Under the box: the box's padding box is positioned after it; reaching 24 + 72 + 2 px around it.
      expect(canvas.nextElementSibling).toBe(box().lastElementChild);
      expect((canvas.nextElementSibling as HTMLElement).style.position).toBe("relative");
      expect([canvas.style.left, canvas.style.top, canvas.style.width, canvas.style.height]).toEqual(["-98px", "-98px", "596px", "296px"]);
      // A value the canvas does not take stays CSS.
      await show([clip({ boxShadow: "inset 0 0 20px black" })]);
      expect(layer(1).querySelector("[data-framewell-box-shadow]")).toBeNull();
      expect(box().style.boxShadow).toBe("inset 0 0 20px black");
      globals.__FRAMEWELL_PAINT_PATH = "gl";
      await show([clip({})]);
      expect(layer(1).querySelector("[data-framewell-box-shadow]")).toBeNull();
      expect(box().style.boxShadow).toContain("48px");
    } finally {
      delete globals.__FRAMEWELL_PAINT_PATH;
    }
  });
});
