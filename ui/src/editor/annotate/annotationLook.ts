// The look of an annotation as the Annotate panel edits it: colour, arrow head, stroke, font,
// alignment, outline and opacity, read from and written to a shape overlay's fields and styles.
import type { Json, Overlay } from "../document/savedState";
import { DEFAULT_ARROW_HEAD_SCALE, DEFAULT_SHAPE_COLOR, newShapeStyles, type ArrowHeadStyle, type ShapeKind } from "../composition/shapeRecord";

export type TextAlign = "left" | "center" | "right";

export interface AnnotationLook {
  /** Stroke, fill and colour of drawn shapes. */
  color: string;
  /** The text colour of text shapes. */
  textColor: string;
  headStyle: ArrowHeadStyle;
  /** 0..1 (the panel shows 0..100 %). */
  headScale: number;
  /** Pixels, 1..60. */
  strokeWidth: number;
  fontFamily: string;
  /** Pixels, 8..200. */
  fontSize: number;
  textAlign: TextAlign;
  outlineColor: string;
  /** Pixels, 0..20. */
  outlineWidth: number;
  /** 0..1. */
  opacity: number;
}

export const HEAD_STYLES: ReadonlyArray<readonly [ArrowHeadStyle, string]> = [["stealth", "Stealth"], ["triangle", "Triangle"], ["open", "Open"], ["diamond", "Diamond"]];
export const ALIGNMENTS: ReadonlyArray<readonly [TextAlign, string]> = [["left", "Left"], ["center", "Center"], ["right", "Right"]];

export const LOOK_RANGES = {
  headScale: { min: 0, max: 100, step: 1 },
  strokeWidth: { min: 1, max: 60, step: 1 },
  fontSize: { min: 8, max: 200, step: 1 },
  outlineWidth: { min: 0, max: 20, step: 1 },
  opacity: { min: 0, max: 1, step: 0.01 },
} as const;

const DEFAULT_STROKE_WIDTH = 3;

/** The look of the next shape drawn, before the user changes it. */
export const DEFAULT_LOOK: AnnotationLook = (() => {
  const styles = newShapeStyles("text");
  return {
    color: DEFAULT_SHAPE_COLOR, textColor: String(styles.color), headStyle: "stealth", headScale: DEFAULT_ARROW_HEAD_SCALE,
    strokeWidth: DEFAULT_STROKE_WIDTH, fontFamily: String(styles.fontFamily), fontSize: parseFloat(String(styles.fontSize)),
    textAlign: "center", outlineColor: String(styles.textOutlineColor), outlineWidth: Number(styles.textOutlineWidth), opacity: 1,
  };
})();

const clamp = (v: number, r: { min: number; max: number }) => Math.min(r.max, Math.max(r.min, v));
const str = (v: unknown, d: string) => (typeof v === "string" && v !== "" ? v : d);
const num = (v: unknown, d: number) => {
  const n = typeof v === "number" ? v : typeof v === "string" ? parseFloat(v) : NaN;
  return Number.isFinite(n) ? n : d;
};

export const stylesOfShape = (o: Overlay): Json => (o.styles && typeof o.styles === "object" && !Array.isArray(o.styles) ? (o.styles as Json) : {});

/** The look of a stored annotation, every missing value at the next-shape default. */
export function readLook(overlay: Overlay): AnnotationLook {
  const s = stylesOfShape(overlay);
  const text = overlay.shapeType === "text";
  const filled = overlay.shapeType === "filled_rect" || overlay.shapeType === "filled_circle";
  const head = overlay.arrowHeadStyle;
  return {
    color: str(filled ? s.fill : s.stroke, DEFAULT_LOOK.color),
    textColor: text ? str(s.color, DEFAULT_LOOK.textColor) : DEFAULT_LOOK.textColor,
    headStyle: HEAD_STYLES.some(([k]) => k === head) ? (head as ArrowHeadStyle) : "stealth",
    headScale: num(overlay.arrowHeadScale, DEFAULT_LOOK.headScale),
    strokeWidth: num(s.strokeWidth, DEFAULT_LOOK.strokeWidth),
    fontFamily: str(s.fontFamily, DEFAULT_LOOK.fontFamily),
    fontSize: num(s.fontSize, DEFAULT_LOOK.fontSize),
    textAlign: s.textAlign === "left" || s.textAlign === "right" ? s.textAlign : "center",
    outlineColor: str(s.textOutlineColor, DEFAULT_LOOK.outlineColor),
    outlineWidth: num(s.textOutlineWidth, DEFAULT_LOOK.outlineWidth),
    opacity: num(s.opacity, DEFAULT_LOOK.opacity),
  };
}

/** The fields and styles a look gives a shape of a kind (styles merged over `styles`). */
export function lookFields(kind: ShapeKind | string, look: AnnotationLook, styles: Json = {}): Partial<Overlay> {
  const base: Json = {
    ...styles,
    opacity: clamp(look.opacity, LOOK_RANGES.opacity),
    fill: look.color, stroke: look.color, color: kind === "text" ? look.textColor : look.color,
    strokeWidth: clamp(look.strokeWidth, LOOK_RANGES.strokeWidth),
    fontSize: `${clamp(look.fontSize, LOOK_RANGES.fontSize)}px`, fontFamily: look.fontFamily, textAlign: look.textAlign,
    textOutlineColor: look.outlineColor, textOutlineWidth: clamp(look.outlineWidth, LOOK_RANGES.outlineWidth),
  };
  return { arrowHeadStyle: look.headStyle, arrowHeadScale: clamp(look.headScale, { min: 0, max: 1 }), styles: base };
}

/** The annotation with part of its look changed: only the fields the patch names are written. */
export function withLook(overlay: Overlay, patch: Partial<AnnotationLook>): Overlay {
  const kind = String(overlay.shapeType ?? "");
  const all = lookFields(kind, { ...readLook(overlay), ...patch });
  const from = all.styles as Json;
  const keys: Record<keyof AnnotationLook, string[]> = {
    color: kind === "text" ? ["fill", "stroke"] : ["fill", "stroke", "color"], textColor: kind === "text" ? ["color"] : [],
    headStyle: [], headScale: [], strokeWidth: ["strokeWidth"], fontFamily: ["fontFamily"], fontSize: ["fontSize"],
    textAlign: ["textAlign"], outlineColor: ["textOutlineColor"], outlineWidth: ["textOutlineWidth"], opacity: ["opacity"],
  };
  const styles = { ...stylesOfShape(overlay) };
  for (const key of Object.keys(patch) as Array<keyof AnnotationLook>) for (const k of keys[key] ?? []) styles[k] = from[k];
  const next = { ...overlay, styles } as Overlay;
  if ("headStyle" in patch) next.arrowHeadStyle = all.arrowHeadStyle;
  if ("headScale" in patch) next.arrowHeadScale = all.arrowHeadScale;
  return next;
}
