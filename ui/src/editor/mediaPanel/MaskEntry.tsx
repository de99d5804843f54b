// The media panel's "Edit media mask" entry point into the mask editor.
import { MaskEditorButton } from "../mask";
import type { EditorDocument, Overlay } from "../document/savedState";
import { heading } from "./panelStyles";

type Edit = (run: (doc: EditorDocument) => EditorDocument) => void;

export function MaskEntry({ clip, doc, edit, playhead }: { clip: Overlay; doc: EditorDocument; edit: Edit; playhead: () => number }) {
  return (
    <section data-framewell-media-mask="">
      <h4 style={heading}>Mask</h4>
      <MaskEditorButton doc={doc} edit={edit} overlayId={clip.id} currentFrame={playhead} />
    </section>
  );
}
