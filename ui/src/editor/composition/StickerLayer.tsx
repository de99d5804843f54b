// A sticker overlay: the built-in template its `content` names, drawn in the box; an unknown id
// is logged and draws nothing.
import { useEffect } from "react";
import type { Overlay } from "../document/savedState";
import { stickerTemplate } from "../stickers/stickerTemplates";

export function StickerLayer({ overlay, frame, fps }: { overlay: Overlay; frame: number; fps: number }) {
  const template = stickerTemplate(overlay.content);
  useEffect(() => {
    if (!template) console.warn(`No sticker template found for id: ${String(overlay.content)}`);
  }, [template, overlay.content]);
  if (!template) return null;
  const width = typeof overlay.width === "number" ? overlay.width : 100;
  const height = typeof overlay.height === "number" ? overlay.height : 100;
  const opacity = overlay.styles && typeof (overlay.styles as Record<string, unknown>).opacity === "number" ? ((overlay.styles as Record<string, unknown>).opacity as number) : 1;
  return (
    <div data-framewell-sticker={template.id} style={{ position: "absolute", inset: 0, opacity }}>
      {template.draw({ frame, fps, width, height })}
    </div>
  );
}
