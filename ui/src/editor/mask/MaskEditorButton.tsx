// The entry to the mask editor for a media clip's panel: a button that opens "Edit media mask".
import { useState } from "react";
import { MaskEditorDialog, type MaskEditorProps } from "./MaskEditorDialog";

export function MaskEditorButton(props: MaskEditorProps & { label?: string }) {
  const [open, setOpen] = useState(false);
  const masked = props.doc.overlays.find((o) => o.id === props.overlayId)?.mask != null;
  return (
    <>
      <button type="button" data-framewell-mask-control="open" data-masked={masked ? "true" : undefined} onClick={() => setOpen(true)}>
        {props.label ?? "Edit media mask"}
      </button>
      {open && <MaskEditorDialog {...props} onClose={() => setOpen(false)} />}
    </>
  );
}
