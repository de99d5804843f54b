// Dragging a saved upload out of the Uploads panel: once the pointer has moved 4 pixels a label
// follows it; releasing it hands over the point, Escape or a lost pointer cancels. Main thread.
import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";

/** Pixels the pointer travels before a press becomes a drag. */
export const DRAG_THRESHOLD_PX = 4;

export interface UploadDrag<T> {
  /** The list item's pointer-down handler. */
  start(item: T, label: string, event: ReactPointerEvent): void;
  /** The label under the pointer while a drag runs. */
  ghost: { label: string; x: number; y: number } | null;
}

export function useUploadDrag<T>(drop: (item: T, point: { x: number; y: number }) => void): UploadDrag<T> {
  const [ghost, setGhost] = useState<UploadDrag<T>["ghost"]>(null);
  const stop = useRef<(() => void) | null>(null);
  const latest = useRef(drop);
  latest.current = drop;
  useEffect(() => () => stop.current?.(), []);
  const start = (item: T, label: string, event: ReactPointerEvent) => {
    if (event.button !== 0 || (event.target as Element | null)?.closest?.("button, input")) return;
    stop.current?.();
    const x0 = event.clientX;
    const y0 = event.clientY;
    let dragging = false;
    const move = (e: PointerEvent) => {
      if (!dragging && Math.hypot(e.clientX - x0, e.clientY - y0) < DRAG_THRESHOLD_PX) return;
      dragging = true;
      e.preventDefault();
      setGhost({ label, x: e.clientX, y: e.clientY });
    };
    const up = (e: PointerEvent) => {
      const dropped = dragging;
      end();
      if (dropped) latest.current(item, { x: e.clientX, y: e.clientY });
    };
    const key = (e: KeyboardEvent) => {
      if (e.key === "Escape") end();
    };
    const end = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      window.removeEventListener("pointercancel", end);
      window.removeEventListener("keydown", key, true);
      stop.current = null;
      setGhost(null);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
    window.addEventListener("pointercancel", end);
    window.addEventListener("keydown", key, true);
    stop.current = end;
  };
  return { start, ghost };
}

export function DragGhost({ ghost }: { ghost: UploadDrag<unknown>["ghost"] }) {
  if (!ghost) return null;
  return (
    <div data-framewell-upload-drag="" style={{
      position: "fixed", left: ghost.x + 8, top: ghost.y + 8, pointerEvents: "none", zIndex: 1000, background: "#3b82f6", color: "#fff",
      borderRadius: 4, padding: "2px 8px", fontSize: 12, whiteSpace: "nowrap",
    }}>{ghost.label}</div>
  );
}
