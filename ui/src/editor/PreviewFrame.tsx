// The editor's preview: the composition at canvas size, scaled by min(w/W, h/H) about its top
// left corner into the space it is given, on the player background.
import { useLayoutEffect, useRef, useState, type ReactNode } from "react";

export function previewScale(available: { width: number; height: number }, canvas: { width: number; height: number }): number {
  if (!(canvas.width > 0 && canvas.height > 0)) return 1;
  return Math.max(0, Math.min(available.width / canvas.width, available.height / canvas.height));
}

export function PreviewFrame(props: {
  width: number; height: number; background?: string; children: ReactNode;
  /** Drawn over the preview, unscaled (status labels). */
  label?: ReactNode;
  onContextMenu?(event: React.MouseEvent): void;
}) {
  const outer = useRef<HTMLDivElement>(null);
  const [available, setAvailable] = useState({ width: 0, height: 0 });
  useLayoutEffect(() => {
    const element = outer.current;
    if (!element) return;
    const measure = () => setAvailable({ width: element.clientWidth, height: element.clientHeight });
    measure();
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
    <div ref={outer} data-framewell-preview="true" style={{ flex: "1 1 50%", minHeight: 0, position: "relative", overflow: "hidden", background: props.background }} onContextMenu={props.onContextMenu}>
      <div
        data-framewell-preview-scale={scale.toFixed(6)}
        style={{ position: "absolute", left: 0, top: 0, width: props.width, height: props.height, transform: `scale(${scale})`, transformOrigin: "0 0" }}
      >
        {props.children}
      </div>
      {props.label}
    </div>
  );
}
