// @vitest-environment jsdom
import { act, createRef } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeCore, type FakeCore } from "../../testing/fakeCore";
import { useRendererPreference } from "../../app/rendererPreference";
import { CompositionRoot, type CompositionRootProps } from "./CompositionRoot";
import { Player, Sequence, useCurrentFrame } from "../playback/Player";
import type { PlayerEnv, PlayerHandle } from "../playback/previewPlayer";
import type { Overlay } from "../document/savedState";
import { editorResources } from "../document/resourceShutdown";
import { primaryPointerStore } from "../pointer/pointerStore";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const image = (id: number, from: number, length: number, change: Partial<Overlay> = {}): Overlay => ({
  id, type: "image", from, durationInFrames: length, row: 0, left: 0, top: 0, width: 100, height: 100, src: `asset://localhost/%2Ftmp%2F${id}.png`, styles: {}, ...change,
});

describe("the composition root in a player", () => {
  let core: FakeCore;
  let container: HTMLElement;
  let root: Root;
  const frames: (() => void)[] = [];
  let now = 0;
  const env: PlayerEnv = {
    now: () => now, epochNow: () => now, requestFrame: (cb) => frames.push(cb), cancelFrame: () => {},
    setTimer: () => 0, clearTimer: () => {}, benchOwnsPreview: () => false, nativeClock: () => null, waitNative: () => Promise.reject(new Error("none")),
  };
  beforeEach(() => {
    core = installFakeCore("editor-1");
    container = document.createElement("div");
    document.body.append(container);
    root = createRoot(container);
    useRendererPreference.getState().setUseWebGpuRendererTransient(false);
    vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(() => {});
    vi.spyOn(HTMLMediaElement.prototype, "load").mockImplementation(() => {});
  });
  afterEach(async () => {
    act(() => root.unmount());
    container.remove();
    core.uninstall();
    await editorResources.shutdown();
    vi.restoreAllMocks();
  });

  const show = (overlays: Overlay[], change: Partial<CompositionRootProps> = {}, initialFrame = 0) => {
    const handle = createRef<PlayerHandle>();
    const props: CompositionRootProps = { overlays, durationInFrames: 300, fps: 30, width: 1920, height: 1080, backgroundImage: "url(/w.jpg)", ...change };
    act(() => root.render(
      <Player ref={handle} component={CompositionRoot} inputProps={props} compositionWidth={1920} compositionHeight={1080} durationInFrames={300} fps={30} initialFrame={initialFrame} env={env} />,
    ));
    return handle.current!;
  };
  const layer = (id: number) => container.querySelector<HTMLElement>(`[data-framewell-overlay-layer="${id}"]`);

  it("mounts overlays for their frames, prepares them ahead, and stacks them by row or zIndex", () => {
    const player = show([image(1, 0, 20, { row: 2 }), image(2, 20, 50, { styles: { zIndex: 7 } }), image(3, 200, 10)]);
    expect(container.querySelector("[data-framewell-player-container]")!.getAttribute("data-framewell-player-container")).toBe("true");
    expect(layer(1)!.style.zIndex).toBe("80");
    expect(layer(2)!.style.opacity).toBe("0"); // prepared 30 frames ahead, invisible
    expect(layer(2)!.style.zIndex).toBe("7");
    expect(layer(3)).toBeNull();
    act(() => player.seekTo(25));
    expect([layer(1), layer(2)!.style.opacity]).toEqual([null, ""]);
    const background = container.querySelector<HTMLElement>("[data-framewell-composition-root]")!.style;
    expect([background.backgroundSize, background.backgroundRepeat]).toEqual(["cover", "no-repeat"]);
  });

  it("draws camera clips in the camera layer with fades and the follow-zoom origin", () => {
    const camera: Overlay = {
      id: 9, type: "video", from: 0, durationInFrames: 100, row: 0, left: 1500, top: 800, width: 300, height: 200, content: "__camera_overlay__",
      src: "asset://localhost/%2Ftmp%2Fcamera.mp4", styles: { fadeInFrames: 10, _followsZoom: true }, hiddenRanges: [{ from: 40, to: 50 }],
    };
    const player = show([camera], {}, 5);
    const cameraLayer = container.querySelector<HTMLElement>("[data-framewell-camera-layer]")!;
    expect(cameraLayer.style.zIndex).toBe("10000");
    const fade = cameraLayer.querySelector<HTMLElement>("[data-framewell-camera-fade]")!;
    expect(fade.style.opacity).toBe("0.5");
    const follow = cameraLayer.querySelector<HTMLElement>("[data-camera-follow-zoom]")!;
    expect([follow.dataset.cameraFollowZoom, follow.style.transformOrigin]).toEqual(["true", "right bottom"]);
    act(() => player.seekTo(50));
    expect(fade.style.opacity).toBe("0");
  });

  describe("window focus", () => {
    // Two 800x450 windows side by side; the pointer stays in the right one (areas are the halves).
    const windowVideo = (id: number, left: number, nx: number, change: Partial<Overlay> = {}): Overlay => ({
      id, type: "video", from: 0, durationInFrames: 300, row: id, left, top: 315, width: 800, height: 450, speed: 1, src: `asset://localhost/%2Ftmp%2Fw${id}.mp4`,
      segments: [{ startFrame: 0, endFrame: 300, speed: 1 }], styles: { _sourceArea: { nx, ny: 0, nw: 0.5, nh: 1 } }, ...change,
    });
    const focusLayer = (id: number) => container.querySelector<HTMLElement>(`[data-framewell-window-focus-layer="${id}"]`);
    const timings: [string, number][] = [];
    beforeEach(() => {
      primaryPointerStore.loadCursorData([{ timestamp: 0, x: 1500, y: 500, eventType: "position" }, { timestamp: 20000, x: 1500, y: 500, eventType: "position" }], 1920, 1080);
      window.__perf = { recordTimer: (name, ms) => timings.push([name, ms]) };
    });
    afterEach(() => {
      primaryPointerStore.clear();
      delete window.__perf;
      timings.length = 0;
    });

    const cases: { name: string; change: Partial<CompositionRootProps>; want: [string, string][] }[] = [
      // Right window's centre (1420, 540) goes to the canvas centre (960, 540): both move 460 px left.
      { name: "center moves every window without z-index", change: {}, want: [["translate(-460px, 0px)", ""], ["translate(-460px, 0px)", ""]] },
      // Both are stacked in the middle; the left one steps back 30 px and lies below.
      { name: "move stacks the windows, the active one on top", change: { windowFocusMode: "move" }, want: [["translate(490px, 30px)", "1"], ["translate(-460px, 0px)", "10"]] },
      { name: "intensity scales the offsets", change: { windowFocusIntensity: 0.5 }, want: [["translate(-230px, 0px)", ""], ["translate(-230px, 0px)", ""]] },
      { name: "off leaves the layers alone", change: { windowFocusEnabled: false }, want: [["", ""], ["", ""]] },
    ];
    for (const c of cases) {
      it(c.name, () => {
        show([windowVideo(0, 100, 0), windowVideo(1, 1020, 0.5)], c.change, 150);
        expect([0, 1].map((id) => [focusLayer(id)!.style.transform, focusLayer(id)!.style.zIndex])).toEqual(c.want);
        expect(focusLayer(1)!.querySelector('[data-framewell-overlay-layer="1"]')).not.toBeNull();
        expect(timings.some(([name]) => name === "windowFocus.applyTransform")).toBe(true);
      });
    }

    it("wraps no layer for a single window or a screen replacement", () => {
      show([windowVideo(0, 100, 0), windowVideo(1, 1020, 0.5, { styles: { _sourceArea: { nx: 0.5, ny: 0, nw: 0.5, nh: 1 }, _screenReplacement: true } })]);
      expect(container.querySelector("[data-framewell-window-focus-layer]")).toBeNull();
      expect(layer(0)).not.toBeNull();
    });

    it("gives a stitched window video the entry of the piece that covers the frame", () => {
      const first = windowVideo(1, 1020, 0.5, { durationInFrames: 100, segments: [{ startFrame: 0, endFrame: 100, speed: 1 }] });
      const second = { ...first, id: 2, from: 100, durationInFrames: 200, segments: [{ startFrame: 100, endFrame: 300, speed: 1 }] };
      show([windowVideo(0, 100, 0), first, second], { windowFocusMode: "move" }, 150);
      expect(focusLayer(2)).toBeNull();
      expect([focusLayer(1)!.style.transform, focusLayer(1)!.style.zIndex]).toEqual(["translate(-460px, 0px)", "10"]);
    });

    it("warns and stays off when the table cannot be built", () => {
      const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
      vi.spyOn(primaryPointerStore, "getCursorAtMs").mockImplementation(() => {
        throw new Error("broken samples");
      });
      show([windowVideo(0, 100, 0), windowVideo(1, 1020, 0.5)], {}, 150);
      expect(warn).toHaveBeenCalledWith("[WindowFocus] disabled after transform precompute failed", expect.any(Error));
      expect(focusLayer(1)!.style.transform).toBe("");
    });
  });

  it("plays on animation frames and pauses where it is", () => {
    const player = show([image(1, 0, 300)]);
    const seen: number[] = [];
    player.subscribe((s) => seen.push(s.frame));
    act(() => player.play());
    for (let i = 0; i < 5; i++) {
      now += 34;
      act(() => frames.splice(0).forEach((f) => f()));
    }
    act(() => player.pause());
    expect(player.getCurrentFrame()).toBe(5);
    expect(container.querySelector("[data-framewell-composition-root]")!.getAttribute("data-framewell-composition-frame")).toBe("5");
    expect(seen.at(-1)).toBe(5);
    expect(player.isPlaying()).toBe(false);
  });

  it("selects an overlay from its outline and clears the selection from the background", () => {
    const selected: (number | null)[] = [];
    show([image(1, 0, 300)], { editing: {}, selectedOverlayId: null, setSelectedOverlayId: (id) => selected.push(id) });
    const outline = container.querySelector<HTMLElement>('[data-overlay-outline-id="1"]')!;
    act(() => outline.dispatchEvent(new MouseEvent("pointerdown", { bubbles: true, button: 0 })));
    const background = container.querySelector<HTMLElement>("[data-framewell-composition-root]")!;
    act(() => background.dispatchEvent(new MouseEvent("pointerdown", { bubbles: true, button: 0 })));
    act(() => window.dispatchEvent(new MouseEvent("pointerup")));
    expect(selected).toEqual([1, null]);
  });

  it("counts frames from a sequence's start and premounts it invisibly", () => {
    const Shown = () => <span data-inner-frame={useCurrentFrame()} />;
    const Drawn = () => (
      <Sequence from={50} durationInFrames={20} premountFor={10} name="intro">
        <Shown />
      </Sequence>
    );
    const handle = createRef<PlayerHandle>();
    act(() => root.render(<Player ref={handle} component={Drawn} inputProps={{}} compositionWidth={100} compositionHeight={100} durationInFrames={300} fps={30} env={env} />));
    const sequence = () => container.querySelector<HTMLElement>('[data-sequence-name="intro"]');
    expect(sequence()).toBeNull();
    act(() => handle.current!.seekTo(42));
    expect([sequence()!.style.opacity, sequence()!.style.pointerEvents]).toEqual(["0", "none"]);
    act(() => handle.current!.seekTo(55));
    expect([sequence()!.style.opacity, container.querySelector("[data-inner-frame]")!.getAttribute("data-inner-frame")]).toEqual(["", "5"]);
    act(() => handle.current!.seekTo(70));
    expect(sequence()).toBeNull();
  });
});
