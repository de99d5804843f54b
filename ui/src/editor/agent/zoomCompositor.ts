// The zoom slider's compositor overlay: before a timed Zoom slider drag starts, a copy of the
// slider's thumb is armed on the compositor along the pointer path the values author, so that a
// recording of the 1400 x 900 capture viewport shows the pointer and the slider agree frame by
// frame. It runs on the Web Animations timeline, is finished when the drag ends and then removed.
import { AgentError } from "./patchValidation";
import { sliderTrack } from "./uiControls";

export const COMPOSITOR_VIEWPORT = { width: 1400, height: 900 } as const;
export const MIN_PREARM_LEAD_MS = 250;
/** The authored spacing of a drag's samples: one per display frame at 60 fps. */
export const AUTHORED_SPACING_MS = 1000 / 60;
const THUMB_PX = 16;

export interface CompositorPlan {
  startAtEpochMs: number;
  durationMs: number;
  values: readonly number[];
  min: number;
  max: number;
  /** The live slider's box. */
  rect: DOMRect;
}

export interface ArmedCompositor {
  element: HTMLElement;
  prearmLeadMs: number;
  keyframeCount: number;
  spacingMs: number;
  /** Finishes the animation and removes the overlay; safe to call twice. */
  finish(): { removed: boolean };
}

/** Thumb centres along the track, one keyframe at most the authored spacing apart (linear between samples). */
export function compositorPath(plan: Omit<CompositorPlan, "startAtEpochMs">): { x: number; y: number }[] {
  const { values, min, max, durationMs } = plan;
  const track = sliderTrack(plan.rect);
  const span = max - min || 1;
  const at = (v: number) => ({ x: track.x + ((v - min) / span) * track.width, y: track.y + track.height / 2 });
  const count = Math.max(values.length, Math.ceil(durationMs / AUTHORED_SPACING_MS - 1e-9) + 1);
  const path: { x: number; y: number }[] = [];
  for (let j = 0; j < count; j++) {
    const s = (j / (count - 1)) * (values.length - 1);
    const k = Math.min(values.length - 2, Math.floor(s));
    const v = values[k] + (values[k + 1] - values[k]) * (s - k);
    path.push(at(v));
  }
  return path;
}

/** Refuses a viewport other than the capture viewport, or a lead under the minimum. */
export function checkCompositorLead(startAtEpochMs: number, now: number, viewport: { width: number; height: number }): number {
  if (viewport.width !== COMPOSITOR_VIEWPORT.width || viewport.height !== COMPOSITOR_VIEWPORT.height) {
    throw new AgentError(`Zoom compositor needs the ${COMPOSITOR_VIEWPORT.width}x${COMPOSITOR_VIEWPORT.height} capture viewport; the editor's is ${viewport.width}x${viewport.height}`);
  }
  const lead = startAtEpochMs - now;
  if (lead < MIN_PREARM_LEAD_MS) throw new AgentError(`Zoom compositor requires at least ${MIN_PREARM_LEAD_MS}ms prearm lead; observed ${Math.round(lead)}ms`);
  return lead;
}

export function armZoomCompositor(plan: CompositorPlan, now: number): ArmedCompositor {
  const prearmLeadMs = checkCompositorLead(plan.startAtEpochMs, now, { width: window.innerWidth, height: window.innerHeight });
  const path = compositorPath(plan);
  const element = document.createElement("div");
  element.setAttribute("data-framewell-zoom-compositor", "");
  element.setAttribute("aria-hidden", "true");
  Object.assign(element.style, {
    position: "fixed", left: "0px", top: "0px", width: `${THUMB_PX}px`, height: `${THUMB_PX}px`, margin: `${-THUMB_PX / 2}px 0 0 ${-THUMB_PX / 2}px`,
    borderRadius: "50%", background: "#f5f5f5", boxShadow: "0 0 0 1px rgba(0,0,0,0.45)", pointerEvents: "none", zIndex: "2147483647",
    willChange: "transform", transform: `translate(${path[0].x}px, ${path[0].y}px)`,
  });
  document.body.appendChild(element);
  const frames = path.map((p) => ({ transform: `translate(${p.x}px, ${p.y}px)` }));
  const animation = typeof element.animate === "function"
    ? element.animate(frames, { duration: plan.durationMs, delay: prearmLeadMs, easing: "linear", fill: "both" })
    : null;
  let removed = false;
  return {
    element, prearmLeadMs, keyframeCount: path.length, spacingMs: plan.durationMs / (path.length - 1),
    finish() {
      if (!removed) {
        try {
          animation?.finish();
        } catch {
          // An animation already cancelled by the page has nothing to finish.
        }
        animation?.cancel();
        element.remove();
        removed = true;
      }
      return { removed: !element.isConnected };
    },
  };
}
