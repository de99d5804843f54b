// The Caption panel: with no caption item selected, the ways to add captions and the style new
// ones take; with one selected, its cue editor and its style.
import { useCallback, useState } from "react";
import { canvasSize } from "../composition/aspect";
import { readCues, type CaptionCue } from "../text/captionRecord";
import { recordingSize } from "../composition/canvasLayout";
import type { Size } from "../firstTimeline";
import type { EditorDocument, Overlay } from "../document/savedState";
import { changeOverlay } from "../timeline/timelineOps";
import { addCaptionItem } from "./addCaptionItem";
import { CaptionAdd, type ImportReport } from "./CaptionAdd";
import { captionLayout, captionTemplateKey, DEFAULT_CAPTION_TEMPLATE } from "./captionPresets";
import { CaptionStylePicker } from "./CaptionStylePicker";
import { CueEditor } from "./CueEditor";
import { button, muted, section } from "./panelStyles";
import { problemLine } from "./SrtErrorView";

type Edit = (run: (doc: EditorDocument) => EditorDocument) => void;

export interface CaptionPanelProps {
  doc: EditorDocument;
  edit: Edit;
  /** The playhead's composition frame. */
  playhead: () => number;
  /** The composition's size in pixels; the document's own when absent. */
  canvas?: Size;
}

export const selectedCaption = (doc: EditorDocument): Overlay | null =>
  doc.overlays.find((o) => o.id === doc.selectedOverlayId && o.type === "caption") ?? null;

const canvasOf = (doc: EditorDocument, canvas?: Size): Size => canvas ?? canvasSize(doc.aspectRatio, doc.customDimensions, recordingSize(doc.overlays));

/** The item in another caption style; the two text presets also bring their box, the others keep it. */
export function restyleCaption(doc: EditorDocument, id: number, template: string, canvas: Size): EditorDocument {
  const item = doc.overlays.find((o) => o.id === id);
  if (!item) return doc;
  const { left, top, width, height, textPresetId, ...look } = captionLayout(template, canvas);
  const { textPresetId: _dropped, ...rest } = item;
  const next = { ...rest, ...look, ...(textPresetId ? { left, top, width, height, textPresetId } : {}) } as Overlay;
  return { ...doc, overlays: doc.overlays.map((o) => (o.id === id ? next : o)) };
}

export function CaptionPanel({ doc, edit, playhead, canvas }: CaptionPanelProps) {
  const [template, setTemplate] = useState<string>(DEFAULT_CAPTION_TEMPLATE);
  const [report, setReport] = useState<ImportReport | null>(null);
  const selected = selectedCaption(doc);
  const fps = doc.compositionFps;
  const from = selected?.from ?? 0;
  const playheadMs = useCallback(() => ((playhead() - from) / fps) * 1000, [playhead, from, fps]);

  const add = (cues: CaptionCue[]) =>
    edit((d) => addCaptionItem(d, cues, { frame: playhead(), canvas: canvasOf(d, canvas), template }));

  return (
    <div data-framewell-panel="captions">
      {report?.kind === "imported" && (
        <div role="status" style={section} data-framewell-srt-report="">
          <span>Imported {report.count} {report.count === 1 ? "caption" : "captions"} from {report.name}</span>
          {report.problems.length > 0 && (
            <ul style={{ margin: 0, paddingLeft: 16, ...muted }}>{report.problems.map((p, i) => <li key={i}>{problemLine(p)}</li>)}</ul>
          )}
          <button type="button" style={button} onClick={() => setReport(null)}>Dismiss</button>
        </div>
      )}
      {selected ? (
        <>
          <CueEditor key={selected.id} cues={readCues(selected.captions)} itemStartMs={(from / fps) * 1000} playheadMs={playheadMs}
            change={(cues) => edit((d) => changeOverlay(d, selected.id, { captions: cues }))} />
          <CaptionStylePicker value={captionTemplateKey(selected.template)}
            onPick={(key) => edit((d) => restyleCaption(d, selected.id, key, canvasOf(d, canvas)))} />
        </>
      ) : (
        <>
          <CaptionAdd add={add} report={report} setReport={setReport} />
          <CaptionStylePicker value={template} onPick={setTemplate} />
        </>
      )}
    </div>
  );
}
