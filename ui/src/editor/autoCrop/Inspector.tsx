// The automatic crop's debug inspector: the analysed picture with the analysed bounds, the trim box
// and each corner's fitted arc.
import { useEffect, useRef } from "react";
import type { Detection } from "./detect";

const MAX_SHOWN_WIDTH = 260;

export function CropInspector({ detection }: { detection: Detection }) {
  const ref = useRef<HTMLCanvasElement>(null);
  const { frame } = detection.loaded;
  const a = detection.analysis;
  useEffect(() => {
    const canvas = ref.current;
    const context = canvas?.getContext("2d");
    if (!canvas || !context) return;
    canvas.width = frame.width;
    canvas.height = frame.height;
    context.putImageData(new ImageData(new Uint8ClampedArray(frame.data), frame.width, frame.height), 0, 0);
    const line = Math.max(1, frame.width / MAX_SHOWN_WIDTH);
    context.lineWidth = line;
    context.strokeStyle = "#facc15";
    context.strokeRect(0.5, 0.5, frame.width - 1, frame.height - 1);
    context.strokeStyle = "#22d3ee";
    context.strokeRect(a.bounds.x + 0.5, a.bounds.y + 0.5, a.bounds.width - 1, a.bounds.height - 1);
    const { x, y, width, height } = a.bounds;
    for (const scan of a.corners) {
      if (!scan.fit) continue;
      const r = scan.fit.radius;
      const cx = scan.corner.endsWith("l") ? x + r : x + width - r;
      const cy = scan.corner.startsWith("t") ? y + r : y + height - r;
      context.strokeStyle = a.used.includes(scan.fit) ? "#4ade80" : "#f87171";
      context.beginPath();
      context.arc(cx, cy, r, 0, Math.PI * 2);
      context.stroke();
    }
  }, [frame, a]);
  const t = a.trims;
  return (
    <figure data-framewell-crop-inspector="" style={{ margin: "6px 0", fontSize: 11 }}>
      <canvas ref={ref} style={{ width: "100%", maxWidth: MAX_SHOWN_WIDTH, border: "1px solid #333" }} />
      <figcaption>
        Background rgb({a.background.join(", ")}) · trims {t.top}/{t.right}/{t.bottom}/{t.left} · {a.transparent ? "transparent" : "opaque"}
        {a.corners.map((c) => ` · ${c.corner} ${c.fit ? `${c.fit.radius}px (${c.fit.confidence.toFixed(2)})` : "no fit"}`).join("")}
      </figcaption>
    </figure>
  );
}
