// @vitest-environment jsdom
// A picture that cannot load: the render page keeps it (unseen) so that a still's image wait and
// the media readiness see it failed; the editor's preview drops it.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountTestRoot, type TestRoot } from "../pages/pageTestRoot";
import { MediaClipLayer } from "../editor/composition/MediaClipLayer";
import type { Overlay } from "../editor/document/savedState";
import { imageLoadWait, mediaIsReady } from "./readinessWaits";

const picture: Overlay = {
  id: 1, type: "image", from: 0, durationInFrames: 60, row: 0, left: 0, top: 0, width: 320, height: 180,
  src: "asset://localhost/%2Fhome%2Fu%2Fgone.png", styles: { objectFit: "fill" },
};

// The image state a browser gives after a load or a failure (jsdom loads nothing).
function settleImage(img: HTMLImageElement, loaded: boolean) {
  Object.defineProperty(img, "complete", { configurable: true, get: () => true });
  Object.defineProperty(img, "naturalWidth", { configurable: true, get: () => (loaded ? 80 : 0) });
  act(() => {
    img.dispatchEvent(new Event(loaded ? "load" : "error"));
  });
}

let page: TestRoot;
beforeEach(() => {
  page = mountTestRoot();
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  page.unmount();
  window.history.replaceState(null, "", "/");
  vi.restoreAllMocks();
});

describe("a picture that fails to load", () => {
  it.each([
    ["a render window", "/index.html?render=true&mode=image", true],
    ["the editor", "/index.html?window=editor", false],
  ])("in %s", async (_where, address, kept) => {
    window.history.replaceState(null, "", address);
    page.render(<MediaClipLayer overlay={picture} frame={0} fps={60} />);
    const img = page.container.querySelector("img")!;
    expect(img).not.toBeNull();
    settleImage(img, false);
    const left = page.container.querySelector("img");
    expect(left !== null).toBe(kept);
    if (!kept) return;
    expect(left!.style.visibility).toBe("hidden");
    expect(mediaIsReady(page.container)).toBe(false);
    const started = performance.now();
    expect(await imageLoadWait(15000, page.container)).toBe(false);
    expect(performance.now() - started).toBeLessThan(1000);
  });

  it("still lets a picture that loads pass the image wait", async () => {
    window.history.replaceState(null, "", "/index.html?render=true&mode=image");
    page.render(<MediaClipLayer overlay={picture} frame={0} fps={60} />);
    const img = page.container.querySelector("img")!;
    const waited = imageLoadWait(15000, page.container);
    setTimeout(() => settleImage(img, true), 60);
    expect(await waited).toBe(true);
    expect(mediaIsReady(page.container)).toBe(true);
    expect(img.style.visibility).not.toBe("hidden");
  });
});
