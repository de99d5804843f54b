// @vitest-environment jsdom
import { act, createRef } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeCore, type FakeCore } from "../testing/fakeCore";
import { useRendererPreference } from "../app/rendererPreference";
import { CompositionRoot, type CompositionRootProps } from "./CompositionRoot";
import { Player, Sequence, useCurrentFrame } from "./Player";
import type { PlayerEnv, PlayerHandle } from "./previewPlayer";
import type { Overlay } from "./savedState";
import { editorResources } from "./resourceShutdown";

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
