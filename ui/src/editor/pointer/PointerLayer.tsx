// The pointer layer: one picture and five ripples, created once and restyled in place before
// every paint from the frame's pointer maths.
import { useLayoutEffect, useRef } from "react";
import type { Overlay } from "../document/savedState";
import { useFrameContext } from "../playback/Player";
import { useCursorSettingsStore } from "./cursorSettingsStore";
import { pointerFrame, RIPPLE_COUNT, RIPPLE_SIZE, type PointerDraw } from "./pointerLayerMath";
import type { FocusEntry } from "../composition/windowFocus";

export interface PointerLayerProps {
  overlays: Overlay[];
  fps: number;
  /** The frame's 2D share of window focus, read at draw time. */
  focusShare(frame: number): ReadonlyMap<string, FocusEntry> | null;
  windowCrossBlendMs: number;
}

function applyPointer(picture: HTMLImageElement, ripples: HTMLElement[], draw: PointerDraw): void {
  const s = picture.style;
  if (!draw.visible) {
    s.display = "none";
  } else {
    if (picture.getAttribute("src") !== draw.src) picture.setAttribute("src", draw.src);
    s.display = "block";
    s.left = `${draw.left}px`;
    s.top = `${draw.top}px`;
    s.width = `${draw.width}px`;
    s.height = `${draw.height}px`;
    s.transform = draw.transform;
    s.transformOrigin = draw.transformOrigin;
    s.opacity = String(draw.opacity);
    s.filter = draw.filter;
  }
  ripples.forEach((element, i) => {
    const r = draw.visible ? draw.ripples[i] : undefined;
    const rs = element.style;
    if (!r || !r.visible) {
      rs.display = "none";
      return;
    }
    rs.display = "block";
    rs.left = `${r.left}px`;
    rs.top = `${r.top}px`;
    rs.border = r.border;
    rs.background = r.background;
    rs.transform = r.transform;
    rs.opacity = String(r.opacity);
  });
}

export function PointerLayer(props: PointerLayerProps) {
  const { currentFrame: frame } = useFrameContext();
  const settings = useCursorSettingsStore((state) => state.settings);
  const pictureRef = useRef<HTMLImageElement>(null);
  const rippleRefs = useRef<(HTMLDivElement | null)[]>([]);
  useLayoutEffect(() => {
    const picture = pictureRef.current;
    if (!picture) return;
    const ripples = rippleRefs.current.filter((r): r is HTMLDivElement => r !== null);
    let draw: PointerDraw;
    try {
      draw = pointerFrame({
        overlays: props.overlays, frame, fps: props.fps, settings, focusEntries: props.focusShare(frame), windowCrossBlendMs: props.windowCrossBlendMs,
      });
    } catch (error) {
      console.warn("[PointerLayer] frame not drawn:", error);
      draw = { visible: false } as PointerDraw;
    }
    applyPointer(picture, ripples, draw);
  });
  return (
    <>
      <img
        ref={pictureRef}
        alt=""
        data-framewell-cursor="true"
        draggable={false}
        style={{ position: "absolute", zIndex: 9999, pointerEvents: "none", display: "none", maxWidth: "none" }}
      />
      {Array.from({ length: RIPPLE_COUNT }, (_, i) => (
        <div
          key={i}
          ref={(element) => { rippleRefs.current[i] = element; }}
          data-framewell-cursor-ripple="true"
          style={{ position: "absolute", zIndex: 9998, pointerEvents: "none", display: "none", width: RIPPLE_SIZE, height: RIPPLE_SIZE, borderRadius: "50%", boxSizing: "border-box" }}
        />
      ))}
    </>
  );
}
