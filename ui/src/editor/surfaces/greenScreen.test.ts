import { describe, expect, it } from "vitest";
import { keyPixels, readGreenScreen, smoothAlpha } from "./greenScreen";

const settings = (change: Record<string, unknown> = {}) => readGreenScreen({ enabled: true, ...change })!;
const keyOne = (rgba: number[], change: Record<string, unknown> = {}) => {
  const data = new Uint8ClampedArray(rgba);
  keyPixels(data, 1, 1, settings(change));
  return [...data];
};

describe("green-screen keying", () => {
  it.each([
    ["a green pixel loses alpha by its green lead", [90, 200, 90, 255], {}, [90, 200, 90, Math.round(255 * (1 - 110 / 255))]],
    ["a pixel too red to key stays", [120, 200, 90, 255], {}, [120, 200, 90, 255]],
    ["green at the threshold stays", [50, 100, 50, 255], {}, [50, 100, 50, 255]],
    ["a low sensitivity clears less", [90, 200, 90, 200], { sensitivity: 50 }, [90, 200, 90, Math.round(200 * (1 - (110 / 255) * 0.5))]],
    ["a large lead clears it all", [0, 255, 0, 255], { sensitivity: 255 }, [0, 255, 0, 0]],
    ["spill takes its share of the lead off pixels that are not keyed", [120, 200, 90, 255], { spill: 0.5 }, [120, 160, 90, 255]],
    ["spill leaves pixels without a green lead", [200, 100, 90, 255], { spill: 1 }, [200, 100, 90, 255]],
    ["thresholds are the record's", [120, 200, 90, 255], { threshold: { red: 130 } }, [120, 200, 90, Math.round(255 * (1 - 80 / 255))]],
  ])("%s", (_name, rgba, change, expected) => {
    expect(keyOne(rgba as number[], change)).toEqual(expected);
  });

  it("reads only enabled records, with their defaults", () => {
    expect(readGreenScreen({ enabled: false })).toBeNull();
    expect(readGreenScreen(undefined)).toBeNull();
    expect(settings()).toEqual({ enabled: true, sensitivity: 100, threshold: { red: 100, green: 100, blue: 100 }, smoothing: 0, spill: 0 });
  });

  it("averages alpha over the square of the smoothing radius, away from the edges", () => {
    // 5 x 5, alpha 0 everywhere but 90 in the middle.
    const data = new Uint8ClampedArray(5 * 5 * 4);
    data[(2 * 5 + 2) * 4 + 3] = 90;
    smoothAlpha(data, 5, 5, 1);
    const alpha = (x: number, y: number) => data[(y * 5 + x) * 4 + 3];
    expect(alpha(2, 2)).toBe(10);
    expect(alpha(1, 1)).toBe(10);
    expect(alpha(0, 0)).toBe(0);
    expect(alpha(4, 2)).toBe(0);
  });

  it("matches a direct box average on a noisy picture", () => {
    const [w, h, r] = [13, 9, 2];
    const data = new Uint8ClampedArray(w * h * 4).map((_, i) => (i * 2654435761) % 251);
    const before = Uint8ClampedArray.from(data);
    smoothAlpha(data, w, h, r);
    for (let y = 0; y < h; y++) {
      for (let x = 0; x < w; x++) {
        let want = before[(y * w + x) * 4 + 3];
        if (x >= r && y >= r && x < w - r && y < h - r) {
          let sum = 0;
          for (let dy = -r; dy <= r; dy++) for (let dx = -r; dx <= r; dx++) sum += before[((y + dy) * w + x + dx) * 4 + 3];
          want = Math.round(sum / 25);
        }
        expect(Math.abs(data[(y * w + x) * 4 + 3] - want)).toBeLessThanOrEqual(0.5);
      }
    }
  });
});
