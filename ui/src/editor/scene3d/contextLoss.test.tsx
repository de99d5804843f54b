// @vitest-environment jsdom
// A lost WebGL context: logged, and the scene's canvas recreated when the context comes back.
// The canvas is a stand-in (jsdom has no WebGL): react-three-fiber's Canvas is replaced by one that
// renders a plain <canvas> and hands it over as the renderer's element.
import { act, useEffect, type ReactNode } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CONTEXT_LOST_LINE, watchContextLoss } from "./contextLoss";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

vi.mock("@react-three/fiber", () => ({
  Canvas({ onCreated }: { onCreated(state: unknown): void; children?: ReactNode }) {
    useEffect(() => {
      const canvas = document.querySelector<HTMLCanvasElement>("canvas[data-stand-in]")!;
      onCreated({ gl: { domElement: canvas }, advance: () => {} });
    }, []);
    return <canvas data-stand-in="true" />;
  },
}));
vi.mock("./SceneRoot", () => ({ SceneRoot: () => null }));

const lost = () => new Event("webglcontextlost", { cancelable: true });

describe("a lost WebGL context", () => {
  it("is logged with its default prevented, and restoring calls back", () => {
    const canvas = new EventTarget();
    const log = vi.fn();
    const restored = vi.fn();
    const stop = watchContextLoss(canvas, restored, log);
    const event = lost();
    canvas.dispatchEvent(event);
    expect(log).toHaveBeenCalledWith(CONTEXT_LOST_LINE);
    expect(CONTEXT_LOST_LINE).toBe("[MockupScene3D] webglcontextlost");
    expect(event.defaultPrevented).toBe(true);
    expect(restored).not.toHaveBeenCalled();
    canvas.dispatchEvent(new Event("webglcontextrestored"));
    expect(restored).toHaveBeenCalledTimes(1);
    stop();
    canvas.dispatchEvent(lost());
    canvas.dispatchEvent(new Event("webglcontextrestored"));
    expect(log).toHaveBeenCalledTimes(1);
    expect(restored).toHaveBeenCalledTimes(1);
  });

  describe("in the scene", () => {
    let container: HTMLElement;
    let root: Root;
    beforeEach(() => {
      container = document.body.appendChild(document.createElement("div"));
      root = createRoot(container);
    });
    afterEach(() => {
      act(() => root.unmount());
      container.remove();
    });

    it("recreates the canvas once the context is restored", async () => {
      const { default: MockupScene3D } = await import("../mockup/MockupScene3D");
      const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
      const bind = vi.fn();
      act(() => root.render(
        <MockupScene3D frame={0} overlays={[]} manual={false} onFrame={() => ({ position: [0, 0, 1], lookAt: [0, 0, 0], focalLength: 50, zoom: 1, focusDistance: 1, aperture: 4, rollDegrees: 0 })}
          onGeometry={() => {}} bindAdvance={bind} onReady={() => {}} />,
      ));
      const first = container.querySelector("canvas")!;
      expect(bind).toHaveBeenLastCalledWith(expect.any(Function));
      act(() => void first.dispatchEvent(lost()));
      expect(warn).toHaveBeenCalledWith("[MockupScene3D] webglcontextlost");
      expect(container.querySelector("canvas")).toBe(first);
      act(() => void first.dispatchEvent(new Event("webglcontextrestored")));
      const second = container.querySelector("canvas")!;
      expect(second).not.toBe(first);
      expect(container.querySelectorAll("canvas")).toHaveLength(1);
      // The new canvas is watched in turn.
      act(() => void second.dispatchEvent(lost()));
      expect(warn).toHaveBeenCalledTimes(2);
      warn.mockRestore();
    });
  });
});
