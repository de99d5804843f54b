// The layer over the preview that draws a new annotation while a tool is chosen: a press, drag and
// release adds the shape (one undo step, as the history commits at each press); Escape drops the tool.
// The preview is CSS-scaled, so pointer positions are mapped through the layer's own screen box.
import { useEffect, useRef, useState, type PointerEvent } from "react";
import type { Size } from "../firstTimeline";
import type { EditorDocument } from "../document/savedState";
import { useAnnotateStore } from "./annotateStore";
import { addDrawnShape, dragGeometry, type Point } from "./drawShape";

export interface DrawLayerProps {
  /** The composition's size in pixels. */
  canvas: Size;
  edit(run: (doc: EditorDocument) => EditorDocument): void;
  /** The playhead's composition frame. */
  playhead(): number;
}

/** A screen position as composition pixels, through the element's box on screen. */
export function toComposition(element: Element, clientX: number, clientY: number, canvas: Size): Point {
  const rect = element.getBoundingClientRect();
  const sx = rect.width > 0 ? canvas.width / rect.width : 1;
  const sy = rect.height > 0 ? canvas.height / rect.height : 1;
  return { x: (clientX - rect.left) * sx, y: (clientY - rect.top) * sy };
}

export function DrawLayer({ canvas, edit, playhead }: DrawLayerProps) {
  const tool = useAnnotateStore((s) => s.tool);
  const setTool = useAnnotateStore((s) => s.setTool);
  const ref = useRef<HTMLDivElement>(null);
  const [drag, setDrag] = useState<{ start: Point; end: Point; pointer: number } | null>(null);

  useEffect(() => {
    if (!tool) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") setTool(null);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [tool, setTool]);
  useEffect(() => {
    if (!tool) setDrag(null);
  }, [tool]);

  if (!tool) return null;
  const at = (e: PointerEvent) => toComposition(ref.current ?? e.currentTarget, e.clientX, e.clientY, canvas);
  const onPointerDown = (e: PointerEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    e.preventDefault();
    e.stopPropagation();
    e.currentTarget.setPointerCapture?.(e.pointerId);
    const p = at(e);
    setDrag({ start: p, end: p, pointer: e.pointerId });
  };
  const onPointerMove = (e: PointerEvent<HTMLDivElement>) => {
    if (drag && e.pointerId === drag.pointer) setDrag({ ...drag, end: at(e) });
  };
  const onPointerUp = (e: PointerEvent<HTMLDivElement>) => {
    if (!drag || e.pointerId !== drag.pointer) return;
    const { start } = drag;
    const end = at(e);
    setDrag(null);
    const look = useAnnotateStore.getState().next;
    const from = playhead();
    edit((doc) => addDrawnShape(doc, tool, look, start, end, from, canvas));
    setTool(null);
  };

  const shown = drag ? dragGeometry(tool, drag.start, drag.end, canvas) : null;
  return (
    <div
      ref={ref}
      data-framewell-draw-layer={tool}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerUp}
      onPointerCancel={() => setDrag(null)}
      style={{ position: "absolute", left: 0, top: 0, width: canvas.width, height: canvas.height, zIndex: 20000, cursor: "crosshair", touchAction: "none" }}
    >
      {shown && drag && (
        <svg width={canvas.width} height={canvas.height} style={{ position: "absolute", inset: 0, pointerEvents: "none" }}>
          {shown.ends ? (
            <line x1={drag.start.x} y1={drag.start.y} x2={drag.end.x} y2={drag.end.y} stroke="#3b82f6" strokeWidth={2} strokeDasharray="6 4" />
          ) : (
            <rect x={shown.left} y={shown.top} width={shown.width} height={shown.height} fill="rgba(59, 130, 246, 0.12)" stroke="#3b82f6" strokeWidth={2} strokeDasharray="6 4" />
          )}
        </svg>
      )}
    </div>
  );
}
