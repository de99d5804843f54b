// The canvas that stands in for a clip's CSS box shadow where the page paints in software (see
// boxShadowCanvas.ts): placed under the box, as large as the box and the shadows' reach, drawn when
// the shadows, the box or the device scale change.
import { useLayoutEffect, useRef } from "react";
import { paintPath } from "../../app/paintPath";
import { usePreviewScale } from "../playback/Player";
import { drawBoxShadows, parseBoxShadow, parseRadius, shadowCanvasSize, shadowMargin, type ShadowBox, type ShadowLayer } from "./boxShadowCanvas";

/** What a shadow canvas draws, and at what size. */
export interface ShadowPlan {
  layers: ShadowLayer[];
  box: ShadowBox;
  /** CSS px the canvas reaches beyond the box on each side. */
  margin: number;
  /** Backing pixels. */
  width: number;
  height: number;
}

/**
 * The canvas's plan for a box of `width` × `height` CSS px, or null where CSS paints the shadow: with
 * a GPU, for a value the canvas does not take, or a canvas that would be too large.
 */
export function shadowPlan(shadow: string | undefined, radius: unknown, width: number, height: number, scale: number): ShadowPlan | null {
  if (paintPath() !== "software") return null;
  const layers = parseBoxShadow(shadow);
  const r = parseRadius(radius);
  if (!layers || layers.length === 0 || r === null || !(width > 0 && height > 0) || !(scale > 0)) return null;
  const box = { width, height, radius: r };
  const margin = shadowMargin(layers);
  const size = shadowCanvasSize(box, margin, scale);
  return size ? { layers, box, margin, ...size } : null;
}

/** The plan for a box in the composition, at the device scale the composition is shown at. */
export function useShadowPlan(shadow: string | undefined, radius: unknown, width: number, height: number): ShadowPlan | null {
  // Device px per CSS px of the composition; a zoom scales the drawn canvas like the clip.
  const scale = usePreviewScale() * (typeof window === "undefined" ? 1 : window.devicePixelRatio || 1);
  return shadowPlan(shadow, radius, width, height, scale);
}

export function ShadowCanvas({ plan }: { plan: ShadowPlan }) {
  const ref = useRef<HTMLCanvasElement>(null);
  const key = JSON.stringify(plan);
  useLayoutEffect(() => {
    const canvas = ref.current;
    if (!canvas) return;
    canvas.width = plan.width;
    canvas.height = plan.height;
    const ctx = canvas.getContext("2d");
    if (!ctx) return;
    drawBoxShadows(ctx, plan.layers, plan.box, plan.margin, plan.width / (plan.box.width + 2 * plan.margin), plan.width, plan.height);
    // `key` holds every input of the drawing.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);
  const { margin, box } = plan;
  return (
    <canvas
      ref={ref}
      aria-hidden="true"
      data-framewell-box-shadow="true"
      style={{
        position: "absolute", left: -margin, top: -margin, width: box.width + 2 * margin, height: box.height + 2 * margin,
        pointerEvents: "none", display: "block",
      }}
    />
  );
}
