// The look controls of one annotation kind (colour, arrow head, stroke, font, size, alignment,
// outline, opacity), for the next shape drawn and for the selected annotation alike.
import { ColorPicker } from "../controls/ColorPicker";
import { Slider } from "../controls/ValueControl";
import type { ShapeKind } from "../composition/shapeRecord";
import { ALIGNMENTS, HEAD_STYLES, LOOK_RANGES, type AnnotationLook } from "./annotationLook";
import { ANNOTATION_FONTS, fontEntry } from "./fonts";
import { chip, row } from "./panelStyles";

export const ANNOTATE_CONTROL = "data-framewell-annotation-control";

const control = (name: string) => ({ [ANNOTATE_CONTROL]: name });

const STROKED: ReadonlySet<string> = new Set(["arrow", "line", "hollow_rect", "hollow_circle"]);

export function LookControls({ kind, look, onChange }: { kind: ShapeKind | string; look: AnnotationLook; onChange(patch: Partial<AnnotationLook>): void }) {
  const text = kind === "text";
  const font = fontEntry(look.fontFamily);
  return (
    <div data-framewell-annotate-look={kind}>
      {kind !== "cursor" && (text
        ? <ColorPicker label="Text Color" value={look.textColor} onChange={(v) => onChange({ textColor: v })} />
        : <ColorPicker label="Color" value={look.color} onChange={(v) => onChange({ color: v })} />)}
      {kind === "arrow" && (
        <>
          <label style={row}>
            <span>Arrow Head</span>
            <select aria-label="Arrow Head" {...control("head-style")} value={look.headStyle} onChange={(e) => onChange({ headStyle: e.target.value as AnnotationLook["headStyle"] })}>
              {HEAD_STYLES.map(([key, label]) => <option key={key} value={key}>{label}</option>)}
            </select>
          </label>
          <Slider label="Head Size" controlAttribute={ANNOTATE_CONTROL} control="head-size" {...LOOK_RANGES.headScale} value={Math.round(look.headScale * 100)} shown={`${Math.round(look.headScale * 100)}%`} onChange={(v) => onChange({ headScale: v / 100 })} />
        </>
      )}
      {STROKED.has(kind) && (
        <Slider label="Stroke Width" controlAttribute={ANNOTATE_CONTROL} control="stroke-width" {...LOOK_RANGES.strokeWidth} value={look.strokeWidth} shown={`${look.strokeWidth}px`} onChange={(v) => onChange({ strokeWidth: v })} />
      )}
      {text && (
        <>
          <label style={row}>
            <span>Font</span>
            <select aria-label="Font" {...control("font")} value={font?.family ?? look.fontFamily} onChange={(e) => onChange({ fontFamily: e.target.value })}>
              {!font && <option value={look.fontFamily}>{look.fontFamily}</option>}
              {ANNOTATION_FONTS.map((f) => <option key={f.label} value={f.family} style={{ fontFamily: f.family }}>{f.label}</option>)}
            </select>
          </label>
          <Slider label="Font Size" controlAttribute={ANNOTATE_CONTROL} control="font-size" {...LOOK_RANGES.fontSize} value={look.fontSize} shown={`${look.fontSize}px`} onChange={(v) => onChange({ fontSize: v })} />
          <div style={row} role="group" aria-label="Alignment">
            <span>Alignment</span>
            {ALIGNMENTS.map(([key, label]) => (
              <button key={key} type="button" aria-pressed={look.textAlign === key} style={chip(look.textAlign === key)} {...control(`align-${key}`)} onClick={() => onChange({ textAlign: key })}>{label}</button>
            ))}
          </div>
          <ColorPicker label="Outline Color" value={look.outlineColor} onChange={(v) => onChange({ outlineColor: v })} />
          <Slider label="Outline Width" controlAttribute={ANNOTATE_CONTROL} control="outline-width" {...LOOK_RANGES.outlineWidth} value={look.outlineWidth} shown={`${look.outlineWidth}px`} onChange={(v) => onChange({ outlineWidth: v })} />
        </>
      )}
      <Slider label="Opacity" controlAttribute={ANNOTATE_CONTROL} control="opacity" min={0} max={100} step={1} value={Math.round(look.opacity * 100)} shown={`${Math.round(look.opacity * 100)}%`} onChange={(v) => onChange({ opacity: v / 100 })} />
    </div>
  );
}
