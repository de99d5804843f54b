// The media panel's "Edit media mask" entry point. The mask editor itself belongs to the mask
// module; until it is wired in, this is the slot it fills.
import type { EditorDocument, Overlay } from "../savedState";

type Edit = (run: (doc: EditorDocument) => EditorDocument) => void;

export function MaskEntry(_props: { clip: Overlay; doc: EditorDocument; edit: Edit }) {
  return <div data-framewell-media-mask-slot="" />;
}
