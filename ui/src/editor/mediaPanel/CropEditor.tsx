// The crop of a clip in the panel: the clip's picture at the box's aspect with the kept part
// outlined, a handle on each edge to drag, the aspect presets and "Reset crop". A drag is one
// change per move; the document history makes the whole drag one step.
import { useRef, type CSSProperties, type PointerEvent as ReactPointerEvent } from "react";
import { dragCropEdge, type Crop, type CropEdge } from "../composition/editingAids";
import type { EditorDocument, Overlay } from "../document/savedState";
import { aspectCrop, clearCrop, clipCrop, CROP_ASPECTS, setCrop } from "./mediaEdits";

type Edit = (run: (doc: EditorDocument) => EditorDocument) => void;

const SHOWN_WIDTH = 220;
const chip: CSSProperties = { background: "#2a2a2a", color: "#eee", border: "1px solid #3a3a3a", borderRadius: 4, padding: "2px 6px", fontSize: 11 };

export function CropEditor({ clip, edit }: { clip: Overlay; edit: Edit }) {
  const boxW = Number(clip.width) > 0 ? Number(clip.width) : 16;
  const boxH = Number(clip.height) > 0 ? Number(clip.height) : 9;
  const shown = { width: SHOWN_WIDTH, height: Math.max(20, Math.round((SHOWN_WIDTH * boxH) / boxW)) };
  const crop = clipCrop(clip);
  const latest = useRef(crop);
  latest.current = crop;
  const picture = clip.type === "image" ? String(clip.src ?? "") : typeof clip.content === "string" && clip.content.startsWith("data:") ? clip.content : "";

  const press = (edge: CropEdge, e: ReactPointerEvent) => {
    if (e.button !== 0) return;
    e.preventDefault();
    const start: Crop = { ...latest.current };
    const x = e.clientX, y = e.clientY;
    const move = (m: PointerEvent) => {
      const next = dragCropEdge(start, edge, [m.clientX - x, m.clientY - y], 0, shown);
      edit((d) => setCrop(d, clip.id, next));
    };
    const up = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      window.removeEventListener("pointercancel", up);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
    window.addEventListener("pointercancel", up);
  };

  const handle = (edge: CropEdge): CSSProperties => {
    const horizontal = edge === "left" || edge === "right";
    return horizontal
      ? { left: `${edge === "left" ? crop.cropX : crop.cropX + crop.cropWidth}%`, top: `${crop.cropY + crop.cropHeight / 2}%`, width: 6, height: 24, margin: "-12px 0 0 -3px", cursor: "ew-resize" }
      : { top: `${edge === "top" ? crop.cropY : crop.cropY + crop.cropHeight}%`, left: `${crop.cropX + crop.cropWidth / 2}%`, width: 24, height: 6, margin: "-3px 0 0 -12px", cursor: "ns-resize" };
  };

  return (
    <div data-framewell-media-crop="" style={{ fontSize: 12 }}>
      <div style={{ position: "relative", width: shown.width, height: shown.height, background: "#0d0d0d", margin: "6px 0", touchAction: "none" }}>
        {picture && <img src={picture} alt="" draggable={false} style={{ width: "100%", height: "100%", objectFit: "fill", opacity: 0.45, display: "block" }} />}
        <div style={{ position: "absolute", left: `${crop.cropX}%`, top: `${crop.cropY}%`, width: `${crop.cropWidth}%`, height: `${crop.cropHeight}%`, outline: "1px solid #3b82f6", boxShadow: "0 0 0 9999px rgba(0,0,0,0.35)", pointerEvents: "none" }} />
        {(["left", "right", "top", "bottom"] as const).map((edge) => (
          <div key={edge} role="slider" aria-label={`Crop ${edge}`} data-framewell-media-crop-handle={edge} onPointerDown={(e) => press(edge, e)}
            style={{ position: "absolute", background: "white", border: "1px solid #3b82f6", boxSizing: "border-box", ...handle(edge) }} />
        ))}
      </div>
      <div style={{ display: "flex", flexWrap: "wrap", gap: 4 }}>
        {CROP_ASPECTS.map((a) => (
          <button key={a.name} type="button" style={chip} onClick={() => edit((d) => setCrop(d, clip.id, aspectCrop({ width: boxW, height: boxH }, a.ratio)))}>{a.name}</button>
        ))}
        <button type="button" style={chip} onClick={() => edit((d) => clearCrop(d, clip.id))}>Reset crop</button>
      </div>
    </div>
  );
}
