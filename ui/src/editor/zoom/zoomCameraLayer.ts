// The zoom camera on the composition root: the planner for the root's inputs, and per frame the
// container's transform and the follow-zoom camera wrappers' scale, written straight to their
// styles before paint.
import { useLayoutEffect, useMemo, useRef, type RefObject } from "react";
import type { Overlay } from "../document/savedState";
import { primaryPointerStore, type PointerStore } from "../pointer/pointerStore";
import { reportTimingAndCount } from "../perfReport";
import { buildZoomPlanner, type ZoomPlanner } from "./zoomPlanner";
import { cameraAt, followZoomCss, framePadding, isStillImageProject, zoomTransformCss, type CameraState } from "./zoomCamera";
import type { FocusEntry } from "../composition/windowFocus";
import { useMockupStore } from "../mockup/mockupStore";
import { mockupOn } from "../mockup/screenProjection";
import { segmentAtFrame, segmentOverlay } from "../mockup/cameraTimeline";
import { neutralFocus, zoomShare, type ZoomShare } from "../mockup/zoomShare";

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
  const entries = input.focusShare(input.frame);
  const m = useMockupStore.getState();
  const in3D = mockupOn(m) && segmentAtFrame(m, input.frame) !== null;
  return cameraAt({
    planner: input.planner, frame: input.frame, width: input.width, height: input.height,
    padding: framePadding(input.overlays, input.frame, input.canvasPadding), stillImage: isStillImageProject(input.overlays),
    focusEntries: entries, neutral: (in3D ? neutralFocus(entries, input.width, input.height) : null) ?? undefined,
  });
}

/**
 * Writes the frame's camera under `root`: "scale(<s>) translate(<tx/s>px, <ty/s>px)" about the
 * centre on the zoom container (cleared without zoom), and the follow-zoom wrappers' scale.
 * In 3D view segments the zoom goes to the mock-up's camera once the composition is on the device.
 */
export function useApplyZoomCamera(root: RefObject<HTMLElement | null>, input: CameraFrame): void {
  const memory = useRef({ in3D: false });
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
    const share = state ? mockupShare(input, state, memory.current) : null;
    const css = state && (!share || share.apply2D) ? zoomTransformCss(state) : null;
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

const sameZoom = (a: { scale: number; focusX: number; focusY: number } | null, b: { scale: number; focusX: number; focusY: number } | null) =>
  a === b || (!!a && !!b && a.scale === b.scale && a.focusX === b.focusX && a.focusY === b.focusY);

/** The mock-up's share of the frame's zoom, written to its store; null while the mock-up is off. */
function mockupShare(input: CameraFrame, state: CameraState, memory: { in3D: boolean }): ZoomShare | null {
  const m = useMockupStore.getState();
  if (!mockupOn(m)) {
    if (m.entry2DZoom) m.setEntry2DZoom(null);
    memory.in3D = false;
    return null;
  }
  const segment = segmentAtFrame(m, input.frame);
  const share = zoomShare({
    frame: input.frame, width: input.width, height: input.height, scale: state.none ? 1 : state.scale,
    translateX: state.none ? 0 : state.translateX, translateY: state.none ? 0 : state.translateY, focusX: state.focusX, focusY: state.focusY,
    segments: m.viewSegments, durationInFrames: m.project.durationInFrames, stillImage: isStillImageProject(input.overlays),
    geometryKnown: m.screenWorldCorners !== null, overlay: segmentOverlay(m, segment),
  });
  if (!share.in3D) {
    if (memory.in3D && m.entry2DZoom) m.setEntry2DZoom(null);
  } else {
    const held = m.entry2DZoom;
    const next = share.entry2DZoom;
    if (!(held === next || (held && next && held.scale === next.scale && held.translateX === next.translateX && held.translateY === next.translateY))) m.setEntry2DZoom(next);
  }
  if (!sameZoom(m.zoomTransform, share.zoomTransform)) m.setZoomTransform(share.zoomTransform);
  memory.in3D = share.in3D;
  return share;
}
