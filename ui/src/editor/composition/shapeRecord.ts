// The annotation ("shape") record as the shape layer reads it: kinds, end points and defaults.
import type { Overlay } from "../document/savedState";

export type ShapeKind = "arrow" | "line" | "text" | "hollow_rect" | "filled_rect" | "hollow_circle" | "filled_circle" | "cursor";
export type ArrowHeadStyle = "stealth" | "triangle" | "open" | "diamond";

export const SHAPE_KINDS: ReadonlyArray<readonly [ShapeKind, string]> = [
  ["arrow", "Arrow"], ["line", "Line"], ["text", "Text"], ["hollow_rect", "Rectangle"], ["filled_rect", "Filled Rect"],
  ["hollow_circle", "Circle"], ["filled_circle", "Filled Circle"], ["cursor", "Cursor"],
];

export const DEFAULT_SHAPE_COLOR = "#ff0000";
export const DEFAULT_ARROW_HEAD_SCALE = 0.42;
export const DEFAULT_CURSOR_PICTURE = "/cursors/macos-tahoe/pointer.svg";

/** The styles a newly drawn shape starts with (text shapes draw white text). */
export function newShapeStyles(kind: ShapeKind): Record<string, unknown> {
  return {
    opacity: 1, fill: DEFAULT_SHAPE_COLOR, stroke: DEFAULT_SHAPE_COLOR, color: kind === "text" ? "#ffffff" : DEFAULT_SHAPE_COLOR,
    fontSize: "24px", fontFamily: "sans-serif", textAlign: "center", textOutlineColor: "#000000", textOutlineWidth: 0,
  };
}

export interface ShapeFields {
  kind: ShapeKind | string;
  x1: number;
  y1: number;
  x2: number;
  y2: number;
  headStyle: string;
  headScale: number;
  stroke: string;
  fill: string;
  strokeWidth: number;
}

const num = (v: unknown, d: number) => (typeof v === "number" && Number.isFinite(v) ? v : d);
const text = (v: unknown, d: string) => (typeof v === "string" && v !== "" ? v : d);

/** The drawing fields of a shape overlay with every missing value at its default. */
export function readShape(overlay: Overlay): ShapeFields {
  const styles = (overlay.styles && typeof overlay.styles === "object" ? overlay.styles : {}) as Record<string, unknown>;
  return {
    kind: text(overlay.shapeType, "hollow_rect"),
    x1: num(overlay.x1, 0), y1: num(overlay.y1, 0), x2: num(overlay.x2, 100), y2: num(overlay.y2, 100),
    headStyle: text(overlay.arrowHeadStyle, "stealth"),
    headScale: num(overlay.arrowHeadScale, DEFAULT_ARROW_HEAD_SCALE),
    stroke: text(styles.stroke, DEFAULT_SHAPE_COLOR), fill: text(styles.fill, DEFAULT_SHAPE_COLOR),
    strokeWidth: num(styles.strokeWidth, 3),
  };
}
