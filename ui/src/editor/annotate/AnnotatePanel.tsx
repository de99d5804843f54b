// The Annotate panel: the drawing tools, the look of the next shape drawn, and in-place editing of
// the selected annotation (look, text preset and content, animation, layer order, delete).
import type { Size } from "../firstTimeline";
import type { EditorDocument, Overlay } from "../document/savedState";
import { SHAPE_KINDS, type ShapeKind } from "../composition/shapeRecord";
import { changeOverlay, deleteOverlays, moveToBottom, moveToTop } from "../timeline/timelineOps";
import { isTextPresetId, TEXT_PRESET_LIST, withTextPreset } from "../text/textPresets";
import { readLook, stylesOfShape, withLook, type AnnotationLook } from "./annotationLook";
import { useAnnotateStore } from "./annotateStore";
import { AnimationPicker } from "./AnimationPicker";
import { ANNOTATE_CONTROL, LookControls } from "./LookControls";
import { chip, row } from "./panelStyles";

type Edit = (run: (doc: EditorDocument) => EditorDocument) => void;

export const PICK_TOOL_TEXT = "Select a tool to add to the canvas";
export const DRAW_TEXT = "Click and drag on the canvas to draw";
export const NEXT_SHAPE_TEXT = "These settings apply to the next shape you draw.";

const control = (name: string) => ({ [ANNOTATE_CONTROL]: name });

export function AnnotatePanel({ doc, edit, canvas }: { doc: EditorDocument; edit: Edit; canvas: Size }) {
  const tool = useAnnotateStore((s) => s.tool);
  const next = useAnnotateStore((s) => s.next);
  const setTool = useAnnotateStore((s) => s.setTool);
  const setNext = useAnnotateStore((s) => s.setNext);
  const selected = doc.overlays.find((o) => o.id === doc.selectedOverlayId && o.type === "shape") ?? null;
  return (
    <div data-framewell-panel="annotate">
      <div style={{ display: "grid", gridTemplateColumns: "repeat(4, 1fr)", gap: 4 }} role="group" aria-label="Tools">
        {SHAPE_KINDS.map(([kind, label]) => (
          <button
            key={kind} type="button" aria-pressed={tool === kind} style={chip(tool === kind)} {...control(`tool-${kind}`)} data-framewell-annotate-tool={kind}
            onClick={() => setTool(tool === kind ? null : kind)}
          >
            {label}
          </button>
        ))}
      </div>
      <p style={{ fontSize: 12, color: "#aaa" }}>{tool ? DRAW_TEXT : PICK_TOOL_TEXT}</p>
      {selected && !tool ? (
        <SelectedAnnotation shape={selected} edit={edit} canvas={canvas} />
      ) : (
        <div data-framewell-annotate-next="">
          <p style={{ fontSize: 12, color: "#aaa" }}>{NEXT_SHAPE_TEXT}</p>
          <LookControls kind={tool ?? "arrow"} look={next} onChange={setNext} />
        </div>
      )}
    </div>
  );
}

function SelectedAnnotation({ shape, edit, canvas }: { shape: Overlay; edit: Edit; canvas: Size }) {
  const id = shape.id;
  const kind = String(shape.shapeType ?? "") as ShapeKind;
  const label = SHAPE_KINDS.find(([k]) => k === kind)?.[1] ?? "Annotation";
  const styles = stylesOfShape(shape);
  const update = (run: (o: Overlay) => Overlay) => edit((d) => {
    const current = d.overlays.find((o) => o.id === id);
    return current ? changeOverlay(d, id, run(current)) : d;
  });
  const look = (patch: Partial<AnnotationLook>) => update((o) => withLook(o, patch));
  return (
    <div data-framewell-annotate-selected={id}>
      <p style={{ fontSize: 12, fontWeight: 600 }}>{label}</p>
      {kind === "text" && (
        <>
          <label style={row}>
            <span>Text Preset</span>
            <select
              aria-label="Text Preset" {...control("text-preset")} value={isTextPresetId(shape.textPresetId) ? shape.textPresetId : ""}
              onChange={(e) => update((o) => withTextPreset(o, isTextPresetId(e.target.value) ? e.target.value : null, canvas))}
            >
              <option value="">None</option>
              {TEXT_PRESET_LIST.map((p) => <option key={p.id} value={p.id} title={p.description}>{p.name}</option>)}
            </select>
          </label>
          <label style={{ ...row, alignItems: "stretch", flexDirection: "column" }}>
            <span>Content</span>
            <textarea aria-label="Content" {...control("content")} rows={3} value={typeof shape.content === "string" ? shape.content : ""} onChange={(e) => update((o) => ({ ...o, content: e.target.value }))} />
          </label>
        </>
      )}
      <LookControls kind={kind} look={readLook(shape)} onChange={look} />
      <div style={{ fontSize: 12, margin: "8px 0 4px" }}>Animation</div>
      <AnimationPicker value={styles.animation} controlAttribute={ANNOTATE_CONTROL} onChange={(animation) => update((o) => ({ ...o, styles: { ...stylesOfShape(o), animation: { ...animation } } }))} />
      <div style={row}>
        <button type="button" style={chip(false)} {...control("move-top")} onClick={() => edit((d) => moveToTop(d, id))}>Move to top</button>
        <button type="button" style={chip(false)} {...control("move-bottom")} onClick={() => edit((d) => moveToBottom(d, id))}>Move to bottom</button>
      </div>
      <button type="button" style={{ ...chip(false), color: "#f87171" }} {...control("delete")} onClick={() => edit((d) => deleteOverlays(d, [id]))}>Delete annotation</button>
    </div>
  );
}
