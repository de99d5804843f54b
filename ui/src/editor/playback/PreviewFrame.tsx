// The editor's preview: the composition at canvas size, scaled by min(w/W, h/H) about its top
// left corner into the space it is given, on the player background.
import { createContext, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { flushSync } from "react-dom";

export function previewScale(available: { width: number; height: number }, canvas: { width: number; height: number }): number {
  if (!(canvas.width > 0 && canvas.height > 0)) return 1;
  return Math.max(0, Math.min(available.width / canvas.width, available.height / canvas.height));
}

/**
 * The scale of the frame a player sits in, null outside one. A transform changes no element's
 * size, so a player inside the frame could not see the change by measuring; it takes it from here.
 */
export const FramedScaleContext = createContext<number | null>(null);

type Space = { width: number; height: number };

export function PreviewFrame(props: {
  width: number; height: number; background?: string; children: ReactNode;
  /** Drawn over the preview, unscaled (status labels). */
  label?: ReactNode;
  onContextMenu?(event: React.MouseEvent): void;
}) {
  const outer = useRef<HTMLDivElement>(null);
  const [available, setAvailable] = useState<Space>({ width: 0, height: 0 });
  const shown = useRef(available);
  shown.current = available;
  // The frame's inner size (pixels) when it differs from the one the scale was made for.
  const changed = (): Space | null => {
    const element = outer.current;
    if (!element) return null;
    const now = { width: element.clientWidth, height: element.clientHeight };
    return now.width === shown.current.width && now.height === shown.current.height ? null : now;
  };
  // A render of the editor that moves the frame's edges (a panel opened or closed) rescales in the
  // same commit, so the content's box never lags behind its frame.
  useLayoutEffect(() => {
    const now = changed();
    if (now) setAvailable(now);
  });
  // Other resizes (the window, a dragged panel edge, the timeline's height) rescale before the
  // next paint.
  useLayoutEffect(() => {
    const element = outer.current;
    if (!element) return;
    const measure = () => {
      const now = changed();
      if (now) flushSync(() => setAvailable(now));
    };
    if (typeof ResizeObserver === "undefined") {
      window.addEventListener("resize", measure);
      return () => window.removeEventListener("resize", measure);
    }
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);
  const scale = previewScale(available, props);
  return (
    <div ref={outer} data-framewell-preview="true" data-framewell-overview-control="region.preview" style={{ flex: "1 1 50%", minHeight: 0, position: "relative", overflow: "hidden", background: props.background }} onContextMenu={props.onContextMenu}>
      <div
        data-framewell-preview-scale={scale.toFixed(6)}
        style={{ position: "absolute", left: 0, top: 0, width: props.width, height: props.height, transform: `scale(${scale})`, transformOrigin: "0 0" }}
      >
        <FramedScaleContext.Provider value={scale > 0 ? scale : null}>{props.children}</FramedScaleContext.Provider>
      </div>
      {props.label}
    </div>
  );
}
