// The zoom camera on the composition root: the planner for the root's inputs, and per frame the
// container's transform and the follow-zoom camera wrappers' scale, written straight to their
// styles before paint.
import { useLayoutEffect, useMemo, type RefObject } from "react";
import type { Overlay } from "./savedState";
import { primaryPointerStore, type PointerStore } from "./pointerStore";
import { reportTimingAndCount } from "./perfReport";
import { buildZoomPlanner, type ZoomPlanner } from "./zoomPlanner";
import { cameraAt, followZoomCss, framePadding, isStillImageProject, zoomTransformCss, type CameraState } from "./zoomCamera";
import type { FocusEntry } from "./windowFocus";

export const ZOOM_TIMING_LABEL = "zoom.applyTransform";

export interface ZoomPlannerInputs {
  zooms: Overlay[];
  renderable: Overlay[];
  width: number;
  height: number;
  fps: number;
  transitionStyle: "smooth" | "instant";
}

/** The planner, rebuilt when its inputs or the primary pointer data change; null without zooms. */
export function useZoomPlanner(inputs: ZoomPlannerInputs, primary: PointerStore = primaryPointerStore): ZoomPlanner | null {
  const { zooms, renderable, width, height, fps, transitionStyle } = inputs;
  return useMemo(
    () => buildZoomPlanner({ zooms, overlays: renderable, width, height, fps, transitionStyle, primary }),
    [zooms, renderable, width, height, fps, transitionStyle, primary, primary.revision],
  );
}

export interface CameraFrame {
  planner: ZoomPlanner | null;
  frame: number;
  width: number;
  height: number;
  /** Every overlay of the composition (the still-image test and the frame's padding). */
  overlays: Overlay[];
  canvasPadding: number;
  focusShare(frame: number): ReadonlyMap<string, FocusEntry> | null;
}

/** The camera of a frame for the root's inputs. */
export function frameCamera(input: CameraFrame): CameraState {
  return cameraAt({
    planner: input.planner, frame: input.frame, width: input.width, height: input.height,
    padding: framePadding(input.overlays, input.frame, input.canvasPadding), stillImage: isStillImageProject(input.overlays),
    focusEntries: input.focusShare(input.frame),
  });
}

/**
 * Writes the frame's camera under `root`: "scale(<s>) translate(<tx/s>px, <ty/s>px)" about the
 * centre on the zoom container (cleared without zoom), and the follow-zoom wrappers' scale.
 * Frames in 3D view segments are the mock-up's (its blend is 0 until that lands).
 */
export function useApplyZoomCamera(root: RefObject<HTMLElement | null>, input: CameraFrame): void {
  useLayoutEffect(() => {
    const element = root.current;
    if (!element) return;
    const started = performance.now();
    let state: CameraState | null = null;
    try {
      state = frameCamera(input);
    } catch (error) {
      console.warn("[ZoomCamera] frame not zoomed:", error);
    }
    const container = element.querySelector<HTMLElement>("[data-framewell-zoom-container]");
    const css = state ? zoomTransformCss(state) : null;
    if (container) {
      container.style.transform = css ?? "";
      container.style.transformOrigin = css ? "center center" : "";
    }
    const scale = state && !state.none ? state.scale : 1;
    for (const wrapper of element.querySelectorAll<HTMLElement>("[data-camera-follow-zoom]")) {
      wrapper.style.transform = wrapper.getAttribute("data-camera-follow-zoom") === "true" ? followZoomCss(scale) : "";
    }
    reportTimingAndCount(ZOOM_TIMING_LABEL, performance.now() - started);
  });
}
