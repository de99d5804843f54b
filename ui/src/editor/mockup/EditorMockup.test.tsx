// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CompositionRoot } from "../composition/CompositionRoot";
import { FrameContext, type FrameContextValue } from "../playback/Player";
import { useMockupStore } from "./mockupStore";
import type { Overlay } from "../document/savedState";
import { CAMERA_CONTENT } from "../firstTimeline";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const frameAt = (currentFrame: number): FrameContextValue => ({ width: 1280, height: 720, fps: 30, durationInFrames: 300, currentFrame, isPlaying: false, playbackRate: 1 });

describe("the mock-up in the editor's preview", () => {
  let container: HTMLElement;
  let root: Root;
  beforeEach(() => {
    container = document.createElement("div");
    container.setAttribute("data-framewell-player-container", "true");
    document.body.append(container);
    root = createRoot(container);
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const store = useMockupStore.getState();
    store.loadState({ enabled: true, viewSegments: [{ id: 1, from: 100, durationInFrames: 100, presetKey: "rightHigh", scalePreset: "fit", transitionMode: "smooth" }] });
    store.setProject({ aspect: 16 / 9, durationInFrames: 300 });
  });
  afterEach(() => {
    act(() => root.unmount());
    container.remove();
    vi.restoreAllMocks();
  });

  const draw = (frame: number, overlays: Overlay[] = []) =>
    act(() =>
      root.render(
        <FrameContext.Provider value={frameAt(frame)}>
          <CompositionRoot overlays={overlays} durationInFrames={300} fps={30} width={1280} height={720} backgroundImage="#336699" mockupEnabled />
        </FrameContext.Provider>,
      ),
    );
  const compositionRoot = () => container.querySelector<HTMLElement>("[data-framewell-composition-root]")!;

  it("puts the layers beside the root and projects the root onto the screen inside a segment", () => {
    draw(20);
    expect(container.querySelector("[data-framewell-mockup-scene]")?.parentElement).toBe(container);
    expect(compositionRoot().style.transform).toBe("translate(0px, 0px) scale(1)");
    expect(compositionRoot().style.zIndex).toBe("30");
    draw(150);
    expect(compositionRoot().style.transform).toMatch(/^matrix3d\(/);
    expect(compositionRoot().getAttribute("data-mockup-main-overflow")).toBe("visible");
    expect(compositionRoot().getAttribute("data-framewell-projection-ready")).toBe("true");
  });

  it("draws camera clips in the global camera portal, outside the projected root", () => {
    vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(() => {});
    vi.spyOn(HTMLMediaElement.prototype, "load").mockImplementation(() => {});
    const camera: Overlay = { id: 7, type: "video", content: CAMERA_CONTENT, from: 0, durationInFrames: 300, row: 1, left: 900, top: 500, width: 300, height: 200, src: "asset://localhost/cam.mp4", styles: {} };
    draw(150, [camera]);
    draw(151, [camera]);
    const portal = container.querySelector("[data-framewell-mockup-camera-portal]")!;
    expect(portal.querySelector('[data-framewell-overlay-layer="7"]')).not.toBeNull();
    expect(compositionRoot().querySelector('[data-framewell-overlay-layer="7"]')).toBeNull();
  });

  it("leaves the root flat once the mock-up is switched off", () => {
    draw(150);
    act(() => useMockupStore.getState().setEnabled(false));
    draw(151);
    expect(container.querySelector("[data-framewell-mockup-scene]")).toBeNull();
    expect(compositionRoot().style.transform).toBe("");
  });
});
