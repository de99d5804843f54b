// A new caption item from cues: at the playhead on a new top row, in a text preset's look at the
// current canvas size, lasting until the end of its last cue, selected. Pure; the caller commits it.
import type { CaptionCue } from "../text/captionRecord";
import type { Size } from "../firstTimeline";
import type { EditorDocument, Overlay } from "../document/savedState";
import { nextId, placeAtPlayhead } from "../timeline/timelineOps";
import type { TextPresetId } from "../text/textPresets";
import { captionLayout } from "./captionPresets";

export interface AddCaptionOptions {
  /** The playhead's composition frame. */
  frame: number;
  /** The composition's size in pixels. */
  canvas: Size;
  /** Caption style key the item takes; "bold-subtitle" by default. */
  template?: string;
  /** A text preset for the style (read when `template` is absent). */
  presetId?: TextPresetId;
  /** Milliseconds the item lasts past its last cue's end (0 by default). */
  tailMs?: number;
}

/** Whole frames (rounded up, at least one) that cover `ms` milliseconds. */
export function framesCovering(ms: number, fps: number): number {
  // The small slack keeps exact products (4500 ms at 30 fps) from rounding up a frame.
  return Math.max(1, Math.ceil((Math.max(0, ms) * fps) / 1000 - 1e-9));
}

/** The caption overlay (id and row set by the placement). */
export function captionOverlay(cues: readonly CaptionCue[], fps: number, options: AddCaptionOptions): Omit<Overlay, "id" | "row"> {
  const lastEnd = Math.max(0, ...cues.map((c) => c.endMs));
  return {
    type: "caption", from: Math.max(0, Math.round(options.frame)), durationInFrames: framesCovering(lastEnd + (options.tailMs ?? 0), fps),
    ...captionLayout(options.template ?? options.presetId, options.canvas), rotation: 0,
    captions: cues.map((c) => ({ ...c, words: c.words.map((w) => ({ ...w })) })),
  };
}

/** The document with the caption item added and selected; the composition grows to hold it. */
export function addCaptionItem(doc: EditorDocument, cues: readonly CaptionCue[], options: AddCaptionOptions): EditorDocument {
  const overlay = captionOverlay(cues, doc.compositionFps, options);
  const id = nextId(doc.overlays);
  const next = placeAtPlayhead(doc, overlay, "top");
  const end = Number(overlay.from) + Number(overlay.durationInFrames);
  return { ...next, durationInFrames: Math.max(doc.durationInFrames, end), selectedOverlayId: id, selectedOverlayIds: [id] };
}
