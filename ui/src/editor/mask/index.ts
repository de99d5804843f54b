// The mask editor as other editor modules mount it.
export { MaskEditorButton } from "./MaskEditorButton";
export { MaskEditorDialog, MASK_TEXTS, type MaskEditorProps } from "./MaskEditorDialog";
