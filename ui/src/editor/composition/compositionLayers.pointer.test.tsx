// @vitest-environment jsdom
// The root's own layers in a real player: the zoom camera, the redrawn pointer and the key badges.
import { act, createRef } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeCore, type FakeCore } from "../../testing/fakeCore";
import { useRendererPreference } from "../../app/rendererPreference";
import { CompositionRoot, type CompositionRootProps } from "./CompositionRoot";
import { Player } from "../playback/Player";
import type { PlayerEnv, PlayerHandle } from "../playback/previewPlayer";
import type { Overlay } from "../document/savedState";
import { editorResources } from "../document/resourceShutdown";
import { primaryKeyStore, primaryPointerStore } from "../pointer/pointerStore";
import { useCursorSettingsStore } from "../pointer/cursorSettingsStore";
import { tiltAngle, idleFactor } from "../pointer/pointerLayerMath";
import { cursorKind } from "../pointer/cursorKinds";
import { keyBadges } from "../pointer/keystrokeBadges";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const FPS = 30;
const screen = (change: Partial<Overlay> = {}): Overlay => ({
  id: 0, type: "video", from: 0, durationInFrames: 300, row: 0, left: 0, top: 0, width: 1920, height: 1080, speed: 1,
  src: "asset://localhost/%2Ftmp%2Frecording.mp4", segments: [{ startFrame: 0, endFrame: 300, speed: 1 }], styles: {}, ...change,
});
const still = (x: number, y: number, ms = 20000) => [
  { timestamp: 0, x, y, eventType: "position" },
  { timestamp: ms, x, y, eventType: "position" },
];

describe("the root's zoom camera, pointer and keystroke layers", () => {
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
    useRendererPreference.getState().setUseWebGpuRendererTransient(false);
    vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(() => {});
    vi.spyOn(HTMLMediaElement.prototype, "load").mockImplementation(() => {});
    useCursorSettingsStore.getState().replace({ smoothing: 0 });
  });
  afterEach(async () => {
    act(() => root.unmount());
    container.remove();
    core.uninstall();
    primaryPointerStore.clear();
    primaryKeyStore.clear();
    useCursorSettingsStore.getState().replace(null);
    await editorResources.shutdown();
    vi.restoreAllMocks();
  });

  const show = (overlays: Overlay[], change: Partial<CompositionRootProps> = {}, initialFrame = 0) => {
    const handle = createRef<PlayerHandle>();
    const props: CompositionRootProps = { overlays, durationInFrames: 300, fps: FPS, width: 1920, height: 1080, ...change };
    act(() => root.render(
      <Player ref={handle} component={CompositionRoot} inputProps={props} compositionWidth={1920} compositionHeight={1080} durationInFrames={300} fps={FPS} initialFrame={initialFrame} env={env} />,
    ));
    return handle.current!;
  };
  const picture = () => container.querySelector<HTMLImageElement>("[data-framewell-cursor]")!;
  const ripples = () => [...container.querySelectorAll<HTMLElement>("[data-framewell-cursor-ripple]")];
  const badges = () => [...container.querySelectorAll<HTMLElement>("[data-framewell-keystroke-badge]")].filter((b) => b.style.display !== "none").map((b) => b.textContent);

  describe("pointer", () => {
    it("draws a tahoe pointer of scale 2 at 54.4 px, laid out at 217.6 px and scaled by 0.25, hot spot on the sample", () => {
      primaryPointerStore.loadCursorData(still(600, 300), 1920, 1080);
      show([screen()], {}, 30);
      const p = picture();
      expect(p.getAttribute("src")).toBe("/cursors/macos-tahoe/pointer.svg");
      expect(p.style.height).toBe("217.6px");
      expect(parseFloat(p.style.width)).toBeCloseTo(217.6 * 0.645, 6);
      expect(p.style.transform).toBe("scale(0.25)");
      expect(217.6 * 0.25).toBeCloseTo(54.4, 9);
      // Smoothing 0: the hot spot (0.14, 0.06 of the picture) sits on the sample.
      expect(parseFloat(p.style.left) + 0.14 * parseFloat(p.style.width)).toBeCloseTo(600, 6);
      expect(parseFloat(p.style.top) + 0.06 * 217.6).toBeCloseTo(300, 6);
      expect([p.style.transformOrigin, p.style.zIndex, p.style.filter]).toEqual(["14% 6%", "9999", "drop-shadow(0 0 4px rgba(0,0,0,0.25))"]);
      expect(ripples()).toHaveLength(5);
    });

    it("draws the classic theme at twice the size and hides without a video, data or visibility", () => {
      primaryPointerStore.loadCursorData(still(600, 300), 1920, 1080);
      useCursorSettingsStore.getState().replace({ smoothing: 0, cursorStyle: "macos-classic" });
      const player = show([screen({ durationInFrames: 100 })], {}, 30);
      expect(picture().style.transform).toBe("scale(0.5)");
      act(() => player.seekTo(150));
      expect(picture().style.display).toBe("none");
      act(() => useCursorSettingsStore.getState().replace({ visible: false }));
      act(() => player.seekTo(30));
      expect(picture().style.display).toBe("none");
      act(() => useCursorSettingsStore.getState().replace({ smoothing: 0 }));
      expect(picture().style.display).toBe("block");
      act(() => primaryPointerStore.clear());
      act(() => player.seekTo(31));
      expect(picture().style.display).toBe("none");
    });

    it("shrinks to 0.75 at a click and is back at 1 three quarters of the click duration later", () => {
      primaryPointerStore.loadCursorData([...still(600, 300), { timestamp: 1000, x: 600, y: 300, eventType: "mouseDown" }], 1920, 1080);
      const player = show([screen()], {}, 30);
      expect(picture().style.transform).toBe("scale(0.1875)");
      act(() => player.seekTo(39)); // 300 ms = 0.75 x 400 ms later
      expect(picture().style.transform).toBe("scale(0.25)");
      act(() => player.seekTo(33));
      const mid = Number(/scale\(([\d.]+)\)/.exec(picture().style.transform)![1]);
      expect(mid).toBeGreaterThan(0.1875);
      expect(mid).toBeLessThan(0.25);
    });

    it("draws ripples centred on the click with a fading fill", () => {
      primaryPointerStore.loadCursorData([...still(600, 300), { timestamp: 1000, x: 600, y: 300, eventType: "mouseDown" }], 1920, 1080);
      useCursorSettingsStore.getState().replace({ smoothing: 0, clickAnimationType: "ripple", clickColor: "#EF4444", clickScale: 3, clickDuration: 400 });
      show([screen()], {}, 33); // 100 ms after the click: q = 0.25
      const [first, ...rest] = ripples();
      expect([first.style.display, first.style.left, first.style.top, first.style.opacity, first.style.transform]).toEqual(["block", "588px", "288px", "0.75", "scale(1.5)"]);
      expect(first.style.border).toBe("2px solid rgb(239, 68, 68)");
      expect(first.style.background).toContain("rgba(239, 68, 68"); // "#EF44441D": alpha round(0.75 x 0.15 x 255) = 29
      expect(rest.every((r) => r.style.display === "none")).toBe(true);
      expect(picture().style.transform).toBe("scale(0.25)"); // no press with ripples
    });

    it("maps recorded cursor types to kinds and follows the source's time offset", () => {
      primaryPointerStore.loadCursorData([
        { timestamp: 0, x: 100, y: 100, eventType: "position", cursorType: "arrow" },
        { timestamp: 1000, x: 100, y: 100, eventType: "position", cursorType: "iBeam" },
        { timestamp: 20000, x: 100, y: 100, eventType: "position", cursorType: "iBeam" },
      ], 1920, 1080);
      const player = show([screen()], {}, 15);
      expect(picture().getAttribute("src")).toBe("/cursors/macos-tahoe/pointer.svg");
      act(() => player.seekTo(30));
      expect(picture().getAttribute("src")).toBe("/cursors/macos-tahoe/ibeamstroke.svg");
      show([screen({ styles: { _cursorTimeOffsetMs: -600 } })], {}, 30);
      expect(picture().getAttribute("src")).toBe("/cursors/macos-tahoe/pointer.svg");
      expect([cursorKind("windowResizeNorthEastSouthWest"), cursorKind("dragLink"), cursorKind("zoomin"), cursorKind("hourglass"), cursorKind(undefined)])
        .toEqual(["resizenortheastsouthwest", "makealias", "zoomin", "pointer", "pointer"]);
    });

    it("fades out when idle and clamps its tilt", () => {
      primaryPointerStore.loadCursorData(still(600, 300), 1920, 1080);
      const settings = { idleHideDelayMs: 1500, idleFadeMs: 350 };
      const present = { x: 600 / 1920, y: 300 / 1080 };
      expect(idleFactor(primaryPointerStore, 1000, present, 1920, 1080, settings)).toBe(1);
      expect(idleFactor(primaryPointerStore, 5000, present, 1920, 1080, settings)).toBe(0);
      const fading = idleFactor(primaryPointerStore, 1500 + 120 + 175, present, 1920, 1080, settings);
      expect(fading).toBeGreaterThan(0);
      expect(fading).toBeLessThan(1);
      expect(idleFactor(primaryPointerStore, 5000, present, 1920, 1080, { idleHideDelayMs: 1500, idleFadeMs: 0 })).toBe(0);
      useCursorSettingsStore.getState().replace({ smoothing: 0, idleHideEnabled: true });
      show([screen()], {}, 150);
      expect(picture().style.opacity).toBe("0");
      const tilt = { tiltAmount: 8, tiltReferenceSpeed: 1400 };
      expect(tiltAngle({ x: 3000, y: 990 }, Math.hypot(3000, 990), tilt)).toBe(8); // 1.053 x 8 before the clamp
      expect(tiltAngle({ x: -3000, y: 0 }, 3000, tilt)).toBe(-8);
      expect(tiltAngle({ x: 0, y: 0 }, 0, tilt)).toBe(0);
      expect(Math.abs(tiltAngle({ x: 700, y: 0 }, 700, tilt))).toBeLessThan(8);
    });
  });

  describe("keystrokes", () => {
    const key = (timestamp: number, keyChar: string, modifiers = 0) => ({ timestamp, eventType: "keyDown", keyChar, modifiers });

    it("shows 'hi' then ⌘S as two badges, sized from the width and scale, only while enabled", () => {
      primaryKeyStore.loadKeyData([key(1000, "h"), key(1100, "i"), key(1300, "s", 8)]);
      const player = show([screen()], { keystrokeDisplayEnabled: true, keystrokeScale: 2 }, 45);
      expect(badges()).toEqual(["hi", "⌘s"]);
      const row = container.querySelector<HTMLElement>("[data-framewell-keystrokes]")!;
      expect([row.style.bottom, row.style.gap, row.style.zIndex]).toEqual(["96px", "30.72px", "9998"]);
      const first = container.querySelector<HTMLElement>("[data-framewell-keystroke-badge]")!;
      expect([first.style.fontSize, first.style.padding, first.style.borderRadius]).toEqual(["92.16px", "30.72px 61.44px", "30.72px"]);
      act(() => player.seekTo(120)); // 4 s: more than 2 s after the last key
      expect(row.style.display).toBe("none");
      show([screen()], { keystrokeDisplayEnabled: false }, 45);
      expect(row.style.display).toBe("none");
    });

    it("reads the keys of the frame's recording video before the primary store's", () => {
      const video = screen({ _recordingCursorData: { positions: [], keyEvents: [{ timestamp: 900, event_type: "keyDown", key_char: "1", modifiers: 1 }], width: 1920, height: 1080 } });
      show([video], { keystrokeDisplayEnabled: true }, 45);
      expect(badges()).toEqual(["!"]);
    });

    it("turns shifted and blank keys into characters and caps the row at eight badges", () => {
      expect(keyBadges([{ keyChar: "1", modifiers: 1 }, { keyChar: "a", modifiers: 1 }, { keyChar: "Space", modifiers: 0 }, { keyChar: "/", modifiers: 1 }])).toEqual(["!A ?"]);
      expect(keyBadges([{ keyChar: "Space", modifiers: 0 }, { keyChar: "c", modifiers: 2 | 4 | 8 }])).toEqual(["⌃⌥⌘c"]);
      primaryKeyStore.loadKeyData(Array.from({ length: 12 }, (_, i) => key(1000 + i * 10, String.fromCharCode(97 + i), 8)));
      show([screen()], { keystrokeDisplayEnabled: true }, 45);
      expect(badges()).toEqual(["⌘a", "⌘b", "⌘c", "⌘d", "⌘e", "⌘f", "⌘g", "⌘h"]);
    });
  });

  describe("zoom camera", () => {
    it("writes the container's transform about the centre and scales follow-zoom camera clips", () => {
      const zoom: Overlay = { id: 5, type: "zoom", from: 0, durationInFrames: 200, row: -1, zoomScale: 1.5, followMouse: false, customX: 0.5, customY: 0.5, easeInFrames: 20, easeOutFrames: 20 };
      const camera: Overlay = { ...screen({ id: 9, content: "__camera_overlay__", left: 1500, top: 800, width: 300, height: 200, styles: { _followsZoom: true } }) };
      const timings: string[] = [];
      window.__perf = { recordTimer: (name) => timings.push(name), incrementCounter: (name) => timings.push(`count:${name}`) };
      const player = show([screen(), zoom, camera], {}, 100);
      const box = container.querySelector<HTMLElement>("[data-framewell-zoom-container]")!;
      expect([box.style.transform, box.style.transformOrigin]).toEqual(["scale(1.5) translate(0px, 0px)", "center center"]);
      expect(container.querySelector<HTMLElement>('[data-camera-follow-zoom="true"]')!.style.transform).toBe("scale(0.9000)");
      expect(timings).toContain("zoom.applyTransform");
      expect(timings).toContain("count:zoom.applyTransform");
      act(() => player.seekTo(250));
      expect([box.style.transform, box.style.transformOrigin]).toEqual(["", ""]);
      expect(container.querySelector<HTMLElement>('[data-camera-follow-zoom="true"]')!.style.transform).toBe("");
      delete window.__perf;
    });
  });
});
