// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { boundedPictureSize, canvasPainter, type Picture } from "./surfacePainters";

describe("the size a video picture is copied at", () => {
  it.each([
    // picture, bound, copied
    [[1920, 1080], undefined, [1920, 1080]],
    [[1920, 1080], { width: 747, height: 420 }, [747, 420]],
    [[1920, 1080], { width: 1118, height: 900 }, [1600, 900]], // the shape kept: the larger scale wins
    [[1280, 720], { width: 2560, height: 1440 }, [1280, 720]], // never larger than its own
    [[1920, 1080], { width: 0, height: 0 }, [1920, 1080]],
    [[3, 2], { width: 1, height: 1 }, [2, 1]],
  ])("%j within %j is %j", ([w, h], bound, [cw, ch]) => {
    expect(boundedPictureSize(w, h, bound)).toEqual({ width: cw, height: ch });
  });
});

describe("the 2D painter's picture canvases", () => {
  // Canvases that count how often they were made, and samples that record where they were drawn.
  const page = () => {
    const made: { width: number; height: number; context: { globalCompositeOperation: string } }[] = [];
    const createElement = (tag: string) => {
      expect(tag).toBe("canvas");
      const context = { globalCompositeOperation: "source-over", imageSmoothingQuality: "low", clearRect() {}, drawImage() {} };
      const canvas = { width: 300, height: 150, style: {}, getContext: () => context, context };
      made.push(canvas);
      return canvas;
    };
    vi.stubGlobal("document", { createElement });
    return made;
  };
  const sample = (width: number, height: number) => {
    const drawnInto: unknown[] = [];
    const s = { displayWidth: width, displayHeight: height, codedWidth: width, codedHeight: height, rotation: 0, flip: false,
      draw: (context: { globalCompositeOperation: string }) => drawnInto.push(context.globalCompositeOperation) };
    return { sample: s as never, drawnInto };
  };

  afterEach(() => vi.unstubAllGlobals());

  it("copies a render window's next frame into the canvas of a picture let go, replacing its pixels", () => {
    const made = page();
    const painter = canvasPainter(1920, 1080, 1); // its own canvas is the first made
    const first = painter.picture(sample(1920, 1080).sample, true) as Picture;
    expect(made).toHaveLength(2);
    first.dispose();
    first.dispose(); // once only: the canvas is not handed out twice
    const a = sample(1920, 1080);
    const second = painter.picture(a.sample, true) as Picture;
    const third = painter.picture(sample(1920, 1080).sample, true) as Picture;
    expect(made).toHaveLength(3);
    expect(a.drawnInto).toEqual(["copy"]);
    expect([second.width, third.width]).toEqual([1920, 1920]);
  });

  it("keeps a let-go canvas for pictures of its own size and kind only", () => {
    const made = page();
    const painter = canvasPainter(1280, 720, 1);
    (painter.picture(sample(1280, 720).sample, true) as Picture).dispose();
    painter.picture(sample(640, 360).sample, true);
    expect(made).toHaveLength(3);
  });
});
