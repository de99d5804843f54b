// The editing aids of the editor's preview (never drawn in render windows): an outline per
// overlay to select, drag and right-click it, alignment guides while dragging, corner and rotation
// handles on the selected overlay, and the edge bars of crop mode.
import { useEffect, useRef, useState, type CSSProperties } from "react";
import type { PageMenuEntry } from "../../api/menu";
import type { Overlay } from "../document/savedState";
import { useFrameContext, usePreviewScale } from "../playback/Player";
import { aidZIndex, num, stylesOf } from "./compositionLayers";
import {
  alignmentGuides, clampRect, cropClipPath, dragCropEdge, guideStyle, readCrop, resizeFromCorner, rotationFromPointer,
  type Corner, type CropEdge, type Guide, type Rect,
} from "./editingAids";
import { openOverlayMenu } from "./overlayMenu";
import { isCropped } from "./mediaClipStyle";

export interface EditingAidsProps {
  overlays: Overlay[];
  width: number;
  height: number;
  selectedOverlayId: number | null;
  setSelectedOverlayId(id: number | null): void;
  changeOverlay(id: number, patch: Partial<Overlay> | ((overlay: Overlay) => Overlay)): void;
  /** Replaces the overlay list (context menu edits), with the selection to take. */
  setOverlays?(overlays: Overlay[], selected?: number | null): void;
  /** The editor's entries for the current frame, added to the overlay menu. */
  frameEntries?: PageMenuEntry[];
  /** Applies a chosen frame entry. */
  onFrameEntry?(id: string): void;
  /** Opens the mask editor of a media clip ("Mask…"). */
  onOpenMask?(id: number): void;
  onMockupPress?(event: React.PointerEvent, hitOrder: Overlay[]): void;
}

const PRIMARY = "#3B8BF2";
const CROP_GRACE_MS = 200;
const MOCKUP_CORNER_PX = 16;

function rectOf(o: Overlay): Rect {
  return { left: num(o.left, 0), top: num(o.top, 0), width: num(o.width, 100), height: num(o.height, 100) };
}

const isMedia = (o: Overlay) => o.type === "video" || o.type === "image";

/**
 * Follows the pointer from a press until it is released, cancelled or the window loses focus; the
 * movement (screen pixels) reaches `move` at most once per animation frame.
 */
function track(event: React.PointerEvent, move: (dx: number, dy: number, at: PointerEvent) => void, end: () => void): void {
  const x0 = event.clientX;
  const y0 = event.clientY;
  let pending: PointerEvent | null = null;
  let frame = 0;
  const onMove = (e: PointerEvent) => {
    pending = e;
    if (!frame) {
      frame = requestAnimationFrame(() => {
        frame = 0;
        if (pending) move(pending.clientX - x0, pending.clientY - y0, pending);
      });
    }
  };
  const stop = () => {
    cancelAnimationFrame(frame);
    if (pending) move(pending.clientX - x0, pending.clientY - y0, pending);
    window.removeEventListener("pointermove", onMove);
    window.removeEventListener("pointerup", stop);
    window.removeEventListener("pointercancel", stop);
    window.removeEventListener("blur", stop);
    end();
  };
  window.addEventListener("pointermove", onMove);
  window.addEventListener("pointerup", stop);
  window.addEventListener("pointercancel", stop);
  window.addEventListener("blur", stop);
}

function GuideLines({ guides, canvas }: { guides: Guide[]; canvas: { width: number; height: number } }) {
  return (
    <>
      {guides.map((g) => {
        const s = guideStyle(g.kind, canvas);
        const vertical = g.axis === "vertical";
        const line: CSSProperties = {
          position: "absolute", pointerEvents: "none", opacity: s.opacity, animation: "framewell-guide-in 150ms ease-out",
          ...(vertical ? { left: g.position - s.width / 2, top: 0, width: s.width, height: canvas.height } : { top: g.position - s.width / 2, left: 0, height: s.width, width: canvas.width }),
          background: s.dash
            ? `repeating-linear-gradient(${vertical ? "180deg" : "90deg"}, ${s.color} 0 ${s.dash[0]}px, transparent ${s.dash[0]}px ${s.dash[0] + s.dash[1]}px)`
            : s.color,
          boxShadow: "glow" in s && s.glow ? `0 0 ${s.width * 2}px rgba(239, 68, 68, 0.6)` : undefined,
        };
        return (
          <div key={`${g.axis}-${g.alignment}-${g.position}`} data-framewell-guide={g.kind} style={line}>
            {"label" in s && (
              <span style={{ position: "absolute", [vertical ? "left" : "top"]: s.labelOffset, color: "white", background: s.color, fontSize: s.fontSize, padding: "1px 4px", borderRadius: 3, whiteSpace: "nowrap" }}>
                {s.label}
              </span>
            )}
          </div>
        );
      })}
      <style>{"@keyframes framewell-guide-in { from { opacity: 0 } }"}</style>
    </>
  );
}

export function EditingAids(props: EditingAidsProps) {
  const { currentFrame } = useFrameContext();
  const s = usePreviewScale() || 1;
  const [hovered, setHovered] = useState<number | null>(null);
  const [dragging, setDragging] = useState<number | null>(null);
  const [guides, setGuides] = useState<Guide[]>([]);
  const [cropId, setCropId] = useState<number | null>(null);
  const cropSince = useRef(0);
  const latest = useRef(props);
  latest.current = props;
  const canvas = { width: props.width, height: props.height };
  const shown = props.overlays.filter((o) => o.type !== "sound" && o.type !== "zoom" && currentFrame >= o.from && currentFrame < o.from + o.durationInFrames);
  const others = (id: number) => latest.current.overlays.filter((o) => o.id !== id && o.type !== "sound" && o.type !== "zoom").map(rectOf);
  const overlayNow = (id: number) => latest.current.overlays.find((o) => o.id === id);

  // Crop mode ends when another overlay is selected, on Enter, and on a press outside its controls.
  useEffect(() => {
    if (cropId !== null && props.selectedOverlayId !== cropId) setCropId(null);
  }, [props.selectedOverlayId, cropId]);
  useEffect(() => {
    if (cropId === null) return;
    const onKey = (e: KeyboardEvent) => e.key === "Enter" && setCropId(null);
    const onPress = (e: PointerEvent) => {
      if (performance.now() - cropSince.current < CROP_GRACE_MS) return;
      if (!(e.target as Element | null)?.closest?.("[data-overlay-crop-handle]")) setCropId(null);
    };
    window.addEventListener("keydown", onKey);
    window.addEventListener("pointerdown", onPress, true);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("pointerdown", onPress, true);
    };
  }, [cropId]);

  const startCrop = (id: number) => {
    const overlay = overlayNow(id);
    if (!overlay || !isMedia(overlay)) return;
    const crop = readCrop(stylesOf(overlay));
    latest.current.changeOverlay(id, (o) => ({ ...o, styles: { ...stylesOf(o), ...crop, cropEnabled: true, clipPath: cropClipPath(crop) } }));
    cropSince.current = performance.now();
    setCropId(id);
  };

  const pressOutline = (overlay: Overlay, event: React.PointerEvent) => {
    if (event.button !== 0) return;
    event.stopPropagation();
    if (cropId === overlay.id) {
      setCropId(null);
      return;
    }
    props.setSelectedOverlayId(overlay.id);
    const start = rectOf(overlay);
    setDragging(overlay.id);
    track(event, (dx, dy) => {
      const moved = clampRect({ ...start, left: start.left + dx / s, top: start.top + dy / s }, canvas);
      const { guides: found, snapped } = alignmentGuides(moved, others(overlay.id), canvas);
      setGuides(found);
      const placed = clampRect(snapped, canvas);
      latest.current.changeOverlay(overlay.id, { left: Math.round(placed.left), top: Math.round(placed.top), isDragging: true });
    }, () => {
      setGuides([]);
      setDragging(null);
      latest.current.changeOverlay(overlay.id, { isDragging: false });
    });
  };

  const pressCorner = (overlay: Overlay, corner: Corner, event: React.PointerEvent) => {
    if (event.button !== 0) return;
    event.stopPropagation();
    const start = rectOf(overlay);
    const rotation = num(overlay.rotation, 0);
    track(event, (dx, dy) => {
      const next = resizeFromCorner(start, rotation, corner, [dx / s, dy / s], isMedia(overlay), canvas);
      setGuides(alignmentGuides(next, others(overlay.id), canvas).guides);
      latest.current.changeOverlay(overlay.id, { ...next });
    }, () => setGuides([]));
  };

  const pressRotation = (overlay: Overlay, event: React.PointerEvent) => {
    if (event.button !== 0) return;
    event.stopPropagation();
    const outline = (event.currentTarget as HTMLElement).closest("[data-overlay-outline-frame]")?.getBoundingClientRect();
    if (!outline) return;
    const centre: [number, number] = [outline.left + outline.width / 2, outline.top + outline.height / 2];
    const from: [number, number] = [event.clientX, event.clientY];
    const startRotation = num(overlay.rotation, 0);
    track(event, (_dx, _dy, at) => {
      latest.current.changeOverlay(overlay.id, { rotation: rotationFromPointer(startRotation, centre, from, [at.clientX, at.clientY]) });
    }, () => {});
  };

  const pressCropEdge = (overlay: Overlay, edge: CropEdge, event: React.PointerEvent) => {
    if (event.button !== 0) return;
    event.stopPropagation();
    const start = readCrop(stylesOf(overlay));
    const box = { width: num(overlay.width, 100), height: num(overlay.height, 100) };
    const rotation = num(overlay.rotation, 0);
    track(event, (dx, dy) => {
      const crop = dragCropEdge(start, edge, [dx / s, dy / s], rotation, box);
      latest.current.changeOverlay(overlay.id, (o) => ({ ...o, styles: { ...stylesOf(o), ...crop, cropEnabled: true, clipPath: cropClipPath(crop) } }));
    }, () => {});
  };

  const openMenu = (overlay: Overlay, event: React.MouseEvent) => {
    event.preventDefault();
    event.stopPropagation();
    props.setSelectedOverlayId(overlay.id);
    void openOverlayMenu(overlay, () => latest.current.overlays, {
      setOverlays: (next, selected) => latest.current.setOverlays?.(next, selected),
      startCrop,
      openMask: (id) => latest.current.onOpenMask?.(id),
      frameAction: (id) => latest.current.onFrameEntry?.(id),
    }, props.frameEntries);
  };

  const handle = Math.max(1, Math.round(10 / s));
  const thin = Math.ceil(1 / s);
  return (
    <div data-framewell-editing-aids="true" style={{ position: "absolute", inset: 0, pointerEvents: "none", zIndex: 10001 }}>
      {shown.map((o) => {
        const r = rectOf(o);
        const selected = o.id === props.selectedOverlayId;
        const styles = stylesOf(o);
        const crop = isMedia(o) && isCropped(styles) ? readCrop(styles) : { cropX: 0, cropY: 0, cropWidth: 100, cropHeight: 100 };
        const lit = selected || (hovered === o.id && dragging === null);
        const shape = o.type === "shape" && o.shapeType === "text";
        return (
          <div
            key={o.id}
            data-overlay-outline-frame={o.id}
            style={{
              position: "absolute", left: r.left, top: r.top, width: r.width, height: r.height, transform: `rotate(${num(o.rotation, 0)}deg)`,
              transformOrigin: "center center", zIndex: aidZIndex(o) + (selected ? 5 : 0), pointerEvents: "none",
            }}
          >
            <div
              data-overlay-outline-id={o.id}
              data-framewell-annotation-control={selected && o.type === "shape" ? "canvas.selection" : undefined}
              onPointerDown={(e) => pressOutline(o, e)}
              onPointerEnter={() => setHovered(o.id)}
              onPointerLeave={() => setHovered((h) => (h === o.id ? null : h))}
              onContextMenu={(e) => openMenu(o, e)}
              onDoubleClick={shape ? (e) => e.stopPropagation() : undefined}
              style={{
                position: "absolute", left: `${crop.cropX}%`, top: `${crop.cropY}%`, width: `${crop.cropWidth}%`, height: `${crop.cropHeight}%`,
                boxSizing: "border-box", outline: lit ? `${thin}px solid ${PRIMARY}` : "none", pointerEvents: "auto", cursor: "move",
              }}
            />
            {selected && cropId !== o.id && (["nw", "ne", "sw", "se"] as const).map((corner) => (
              <div
                key={corner}
                data-overlay-resize-handle={corner}
                data-overlay-resize-handle-id={o.id}
                onPointerDown={(e) => pressCorner(o, corner, e)}
                style={{
                  position: "absolute", width: handle, height: handle, borderRadius: "50%", background: "white", boxShadow: `0 0 0 ${thin}px rgba(0,0,0,0.6)`,
                  left: corner.endsWith("w") ? -handle / 2 : undefined, right: corner.endsWith("e") ? -handle / 2 : undefined,
                  top: corner.startsWith("n") ? -handle / 2 : undefined, bottom: corner.startsWith("s") ? -handle / 2 : undefined,
                  cursor: corner === "nw" || corner === "se" ? "nwse-resize" : "nesw-resize", pointerEvents: "auto",
                }}
              />
            ))}
            {selected && cropId !== o.id && (
              <div
                data-overlay-rotation-handle={o.id}
                onPointerDown={(e) => pressRotation(o, e)}
                style={{
                  position: "absolute", left: "50%", top: -38 / s, width: 28 / s, height: 28 / s, marginLeft: -14 / s, marginTop: -14 / s,
                  borderRadius: "50%", background: "white", boxShadow: `0 0 0 ${thin}px rgba(0,0,0,0.6)`, cursor: "grab", pointerEvents: "auto",
                }}
              />
            )}
            {cropId === o.id && (["left", "right", "top", "bottom"] as const).map((edge) => {
              const horizontal = edge === "left" || edge === "right";
              const bar: CSSProperties = horizontal
                ? { width: 4 / s, height: 30 / s, top: `${crop.cropY + crop.cropHeight / 2}%`, marginTop: -15 / s, left: `${edge === "left" ? crop.cropX : crop.cropX + crop.cropWidth}%`, marginLeft: -2 / s, cursor: "ew-resize" }
                : { height: 4 / s, width: 30 / s, left: `${crop.cropX + crop.cropWidth / 2}%`, marginLeft: -15 / s, top: `${edge === "top" ? crop.cropY : crop.cropY + crop.cropHeight}%`, marginTop: -2 / s, cursor: "ns-resize" };
              return (
                <div
                  key={edge}
                  data-overlay-crop-handle={edge}
                  onPointerDown={(e) => pressCropEdge(o, edge, e)}
                  style={{ position: "absolute", boxSizing: "border-box", background: "white", border: `${1 / s}px solid #3B8BF2`, zIndex: 100000, pointerEvents: "auto", ...bar }}
                />
              );
            })}
          </div>
        );
      })}
      <GuideLines guides={guides} canvas={canvas} />
    </div>
  );
}

/**
 * A primary press while the mock-up is enabled: the topmost overlay under it takes the press, at
 * its outline or, within 16 composition pixels of a corner of the selected overlay, at that corner's
 * resize handle; a press on nothing does nothing.
 */
export function forwardMockupPress(root: HTMLElement, event: React.PointerEvent, hitOrder: Overlay[], selectedId: number | null, scale: number): void {
  const bounds = root.getBoundingClientRect();
  const x = (event.clientX - bounds.left) / scale;
  const y = (event.clientY - bounds.top) / scale;
  const hit = hitOrder.find((o) => {
    const r = rectOf(o);
    return x >= r.left && x <= r.left + r.width && y >= r.top && y <= r.top + r.height;
  });
  if (!hit) return;
  let target: Element | null = root.querySelector(`[data-overlay-outline-id="${hit.id}"]`);
  if (hit.id === selectedId) {
    const r = rectOf(hit);
    const corners: [Corner, number, number][] = [["nw", r.left, r.top], ["ne", r.left + r.width, r.top], ["sw", r.left, r.top + r.height], ["se", r.left + r.width, r.top + r.height]];
    const near = corners.find(([, cx, cy]) => Math.hypot(x - cx, y - cy) <= MOCKUP_CORNER_PX);
    if (near) target = root.querySelector(`[data-overlay-resize-handle="${near[0]}"][data-overlay-resize-handle-id="${hit.id}"]`) ?? target;
  }
  target?.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, cancelable: true, button: 0, buttons: 1, clientX: event.clientX, clientY: event.clientY, isPrimary: true }));
}
