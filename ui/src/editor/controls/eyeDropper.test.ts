// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";

// A rendered page 200 x 100 CSS pixels at 2 device pixels each: red on the left half, blue on the right.
vi.mock("html2canvas", () => ({
  default: vi.fn(async () => ({
    getContext: () => ({
      getImageData: (x: number) => ({ data: x < 200 ? [255, 0, 0, 255] : [0, 0, 255, 255] }),
    }),
  })),
}));

import { colourAt, pickColour } from "./eyeDropper";

const cover = () => document.querySelector("[data-framewell-eye-dropper]");
async function untilCover() {
  for (let i = 0; i < 50 && !cover(); i++) await new Promise((r) => setTimeout(r, 5));
  return cover()!;
}

describe("eye-dropper without a system one", () => {
  afterEach(() => {
    cover()?.remove();
    Object.defineProperty(window, "devicePixelRatio", { value: 1, configurable: true });
  });

  it("reads the colour under the click from the rendered page, at the device scale", async () => {
    Object.defineProperty(window, "devicePixelRatio", { value: 2, configurable: true });
    const picked = pickColour();
    (await untilCover()).dispatchEvent(new MouseEvent("pointerdown", { bubbles: true, clientX: 150, clientY: 10 }));
    expect(await picked).toBe("#0000ff");
    expect(cover()).toBeNull();
  });

  it("answers null on Escape", async () => {
    const picked = pickColour();
    await untilCover();
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    expect(await picked).toBeNull();
  });

  it("samples whole device pixels", () => {
    const seen: number[][] = [];
    colourAt({ getImageData: (x, y) => (seen.push([x, y]), { data: [1, 2, 3, 255] }) }, 10.7, 3.2, 1.5);
    expect(seen).toEqual([[16, 4]]);
  });
});
