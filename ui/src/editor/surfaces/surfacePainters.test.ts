// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { boundedPictureSize } from "./surfacePainters";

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
