// The pointer layer over the preview while a segment's camera is adjusted: left drag orbits, right
// drag pans, the wheel dollies (with Control or Command the focal length, with Alt the focus
// distance). Each move is stored as the segment's exact camera, so a drag is one undo step;
// Enter ends the mode. Pixel deltas are divided by the preview's scale to layout pixels. Holding
// Control or Command over a shown 3D segment routes the pointer to its camera the same way.
import { useEffect, useRef, useState, type PointerEvent, type WheelEvent } from "react";
import { sameSegmentId, type CameraPose } from "../mockup/mockupState";
import { useMockupStore } from "../mockup/mockupStore";
import { ADJUST_HINT, useCameraAdjust } from "./cameraAdjust";
import { orbit, pan, wheelMove } from "./cameraGestures";
import { segmentView } from "./sceneEdits";

interface Drag {
  button: number;
  x: number;
  y: number;
  camera: CameraPose;
}

/** The on-screen size of one layout pixel of the element (the preview scales its content). */
function layoutScale(el: HTMLElement): number {
  const shown = el.getBoundingClientRect().width;
  return el.offsetWidth > 0 && shown > 0 ? shown / el.offsetWidth : 1;
}

/** Whether Control or Command is held; a lost focus lets go. */
function useCameraModifier(): boolean {
  const [held, setHeld] = useState(false);
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => setHeld(event.ctrlKey || event.metaKey);
    const release = () => setHeld(false);
    window.addEventListener("keydown", onKey);
    window.addEventListener("keyup", onKey);
    window.addEventListener("blur", release);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("keyup", onKey);
      window.removeEventListener("blur", release);
    };
  }, []);
  return held;
}

export function CameraAdjustLayer() {
  const adjusting = useCameraAdjust((s) => s.segmentId);
  const held = useCameraModifier();
  const shown = useMockupStore((s) => s.viewSegments.find((v) => s.playheadFrame >= v.from && s.playheadFrame < v.from + v.durationInFrames)?.id ?? null);
  const segmentId = adjusting ?? (held ? shown : null);
  const exists = useMockupStore((s) => segmentId !== null && s.viewSegments.some((v) => sameSegmentId(v.id, segmentId)));
  const drag = useRef<Drag | null>(null);
  const active = segmentId !== null && exists;

  useEffect(() => {
    if (adjusting !== null && !exists) useCameraAdjust.getState().stop();
  }, [adjusting, exists]);
  useEffect(() => {
    if (adjusting === null || !active) return;
    const onKey = (event: KeyboardEvent) => {
      // Enter in a text field (a typed slider value) stays that field's.
      const target = event.target as HTMLElement | null;
      if (event.key !== "Enter" || target?.closest?.("input, textarea, [contenteditable=true]")) return;
      event.preventDefault();
      useCameraAdjust.getState().stop();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [active, adjusting]);
  if (!active) return null;

  const current = () => {
    const s = useMockupStore.getState();
    const segment = s.viewSegments.find((v) => sameSegmentId(v.id, segmentId));
    return segment ? { s, segment, camera: segmentView(s, segment).camera } : null;
  };
  const store = (camera: CameraPose) => {
    const now = current();
    if (now) now.s.setSegmentCamera(now.segment.id, camera);
  };
  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0 && event.button !== 2) return;
    const now = current();
    if (!now) return;
    event.preventDefault();
    event.stopPropagation();
    event.currentTarget.setPointerCapture?.(event.pointerId);
    drag.current = { button: event.button, x: event.clientX, y: event.clientY, camera: now.camera };
  };
  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (!d) return;
    const k = layoutScale(event.currentTarget);
    const dx = (event.clientX - d.x) / k;
    const dy = (event.clientY - d.y) / k;
    const el = event.currentTarget;
    store(d.button === 0 ? orbit(d.camera, dx, dy) : pan(d.camera, dx, dy, { width: el.offsetWidth, height: el.offsetHeight }));
  };
  const onPointerUp = () => {
    drag.current = null;
  };
  const onWheel = (event: WheelEvent<HTMLDivElement>) => {
    const now = current();
    if (!now || event.deltaY === 0) return;
    event.stopPropagation();
    store(wheelMove(now.camera, event.deltaY, event));
  };
  return (
    <div
      data-framewell-scene-camera-adjust={String(segmentId)}
      title={adjusting !== null ? ADJUST_HINT : undefined}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerUp}
      onPointerCancel={onPointerUp}
      onWheel={onWheel}
      onContextMenu={(event) => {
        event.preventDefault();
        event.stopPropagation();
      }}
      style={{ position: "absolute", inset: 0, zIndex: 60, cursor: "grab", outline: adjusting !== null ? "2px solid #14b8a6" : "none", outlineOffset: -2, touchAction: "none" }}
    >
      {adjusting !== null && (
        <div style={{ position: "absolute", left: 8, bottom: 8, padding: "2px 6px", borderRadius: 4, background: "rgba(0,0,0,0.6)", color: "#fff", fontSize: 12, pointerEvents: "none" }}>
          {ADJUST_HINT}
        </div>
      )}
    </div>
  );
}
