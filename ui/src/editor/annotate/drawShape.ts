// A drag on the preview turned into a new annotation: its box in composition pixels, the end points
// of arrows and lines in percent of that box, and its place on the timeline at the playhead.
import type { Size } from "../firstTimeline";
import type { EditorDocument, Overlay } from "../document/savedState";
import type { ShapeKind } from "../composition/shapeRecord";
import { placeAtPlayhead } from "../timeline/timelineOps";
import { lookFields, type AnnotationLook } from "./annotationLook";

export interface Point {
  x: number;
  y: number;
}

/** Frames a new shape lasts; text shapes last three seconds. */
export const SHAPE_FRAMES = 90;
export const textFrames = (fps: number) => Math.round(3 * fps);
/** The least box of a drawn shape, in composition pixels. */
export const MIN_SHAPE_PX = 10;
/** The least thickness of an arrow's or line's box, in composition pixels. */
export const MIN_LINE_BOX_PX = 2;

export interface DrawnGeometry {
  left: number;
  top: number;
  width: number;
  height: number;
  /** Arrows and lines: start and end in percent of the box. */
  ends?: { x1: number; y1: number; x2: number; y2: number };
}

const round = (v: number, digits: number) => Number(v.toFixed(digits));
const inside = (p: Point, canvas: Size): Point => ({
  x: Math.round(Math.min(canvas.width, Math.max(0, p.x))), y: Math.round(Math.min(canvas.height, Math.max(0, p.y))),
});

/**
 * The box of a drag from `start` to `end` (composition pixels, kept on the canvas). Shapes take the
 * dragged rectangle, at least 10 x 10 px; arrows and lines the rectangle spanned by their ends, at
 * least 10 px long on its longer side and 2 px on its shorter, grown about the ends.
 */
export function dragGeometry(kind: ShapeKind, startAt: Point, endAt: Point, canvas: Size): DrawnGeometry {
  const start = inside(startAt, canvas);
  let end = inside(endAt, canvas);
  if (kind !== "arrow" && kind !== "line") {
    const width = Math.max(MIN_SHAPE_PX, Math.abs(end.x - start.x));
    const height = Math.max(MIN_SHAPE_PX, Math.abs(end.y - start.y));
    // A short drag grows away from where it started, in the direction it went.
    const left = end.x < start.x ? start.x - width : start.x;
    const top = end.y < start.y ? start.y - height : start.y;
    return { left, top, width, height };
  }
  const length = Math.hypot(end.x - start.x, end.y - start.y);
  if (length < MIN_SHAPE_PX) {
    // A click or a tiny drag: a short arrow along the drag, or to the right.
    const ux = length > 0 ? (end.x - start.x) / length : 1;
    const uy = length > 0 ? (end.y - start.y) / length : 0;
    end = { x: start.x + ux * MIN_SHAPE_PX, y: start.y + uy * MIN_SHAPE_PX };
  }
  const width = Math.max(MIN_LINE_BOX_PX, Math.abs(end.x - start.x));
  const height = Math.max(MIN_LINE_BOX_PX, Math.abs(end.y - start.y));
  const left = Math.min(start.x, end.x) - (width - Math.abs(end.x - start.x)) / 2;
  const top = Math.min(start.y, end.y) - (height - Math.abs(end.y - start.y)) / 2;
  const percent = (v: number, from: number, size: number) => round(((v - from) / size) * 100, 4);
  return {
    left: round(left, 2), top: round(top, 2), width: round(width, 2), height: round(height, 2),
    ends: { x1: percent(start.x, left, width), y1: percent(start.y, top, height), x2: percent(end.x, left, width), y2: percent(end.y, top, height) },
  };
}

/** The new annotation of a kind, look and geometry, starting at `from` (the playhead frame). */
export function newAnnotation(kind: ShapeKind, look: AnnotationLook, geometry: DrawnGeometry, from: number, fps: number): Omit<Overlay, "id" | "row"> {
  const { ends, ...box } = geometry;
  return {
    type: "shape", shapeType: kind, content: "Text", from: Math.max(0, Math.round(from)),
    durationInFrames: kind === "text" ? textFrames(fps) : SHAPE_FRAMES,
    ...box, rotation: 0, ...(ends ?? null), mockup3DPlacement: "screen",
    ...lookFields(kind, look),
  };
}

/** The document with the drawn annotation on a new top row (other rows move down), selected. */
export function addDrawnShape(doc: EditorDocument, kind: ShapeKind, look: AnnotationLook, start: Point, end: Point, from: number, canvas: Size): EditorDocument {
  const shape = newAnnotation(kind, look, dragGeometry(kind, start, end, canvas), from, doc.compositionFps);
  return placeAtPlayhead(doc, shape, "top");
}
