// One annotation ("shape" overlay) in its box: lines and arrows as SVG drawn past the box, framed
// and filled rectangles and circles, the pointer picture, and text with its outline under the fill.
// Enter and exit animations move the whole shape, or each word or character of a text shape.
import type { CSSProperties, ReactNode } from "react";
import type { Overlay } from "../document/savedState";
import { animationStyle, layerOpacity, readAnimation, splitUnits, type AnimationStyle } from "./animations";
import { arrowGeometry, svgPoints } from "./shapeGeometry";
import { DEFAULT_CURSOR_PICTURE, readShape, type ShapeFields } from "./shapeRecord";
import { resolveSourceAddress } from "../sourceAddress";

export interface ShapeLayerProps {
  overlay: Overlay;
  /** Frame counted from the overlay's start. */
  frame: number;
  baseUrl?: string;
  /** Editor only: the text of a text shape is being edited in place. */
  editingText?: boolean;
  onTextChange?(content: string): void;
  onEndEditing?(): void;
}

const str = (v: unknown) => (typeof v === "string" && v !== "" ? v : undefined);
const lengthOf = (v: unknown) => (typeof v === "number" ? `${v}px` : str(v));

function styleOf(style: AnimationStyle | null): CSSProperties {
  if (!style) return {};
  return { transform: style.transform, filter: style.filter, clipPath: style.clipPath, transformOrigin: style.transformOrigin };
}

function LineOrArrow({ shape, width, height }: { shape: ShapeFields; width: number; height: number }) {
  const start = { x: (shape.x1 / 100) * width, y: (shape.y1 / 100) * height };
  const end = { x: (shape.x2 / 100) * width, y: (shape.y2 / 100) * height };
  let body: ReactNode;
  if (shape.kind === "line") {
    body = <line x1={start.x} y1={start.y} x2={end.x} y2={end.y} stroke={shape.stroke} strokeWidth={shape.strokeWidth} strokeLinecap="round" />;
  } else {
    const g = arrowGeometry(start, end, shape.headScale, shape.headStyle, shape.strokeWidth);
    body = (
      <>
        {g.shaft.kind === "polygon" ? (
          <polygon data-framewell-arrow-shaft="polygon" points={svgPoints(g.shaft.points)} fill={shape.stroke} />
        ) : (
          <line data-framewell-arrow-shaft="line" x1={g.shaft.from.x} y1={g.shaft.from.y} x2={g.shaft.to.x} y2={g.shaft.to.y} stroke={shape.stroke} strokeWidth={shape.strokeWidth} strokeLinecap="round" />
        )}
        {g.head?.kind === "polyline" && (
          <polyline data-framewell-arrow-head="open" points={svgPoints(g.head.points)} fill="none" stroke={shape.stroke} strokeWidth={shape.strokeWidth} strokeLinejoin="round" strokeLinecap="round" />
        )}
        {g.head?.kind === "polygon" && <polygon data-framewell-arrow-head={shape.headStyle} points={svgPoints(g.head.points)} fill={shape.stroke} />}
      </>
    );
  }
  return (
    <svg width={width} height={height} viewBox={`0 0 ${width} ${height}`} style={{ position: "absolute", left: 0, top: 0, overflow: "visible" }}>
      {body}
    </svg>
  );
}

/** The text style of a text shape, less what the box owns. */
function shapeTextStyle(styles: Record<string, unknown>): CSSProperties {
  return {
    color: str(styles.color) ?? "#ff0000", fontSize: lengthOf(styles.fontSize) ?? "24px", fontFamily: str(styles.fontFamily) ?? "sans-serif",
    fontWeight: (styles.fontWeight as CSSProperties["fontWeight"]) ?? "bold", lineHeight: (styles.lineHeight as CSSProperties["lineHeight"]) ?? "normal",
    letterSpacing: lengthOf(styles.letterSpacing), textShadow: str(styles.textShadow), backgroundColor: str(styles.backgroundColor),
    padding: lengthOf(styles.padding), borderRadius: lengthOf(styles.borderRadius), boxShadow: str(styles.boxShadow), whiteSpace: "pre-wrap",
    textAlign: (str(styles.textAlign) ?? "center") as CSSProperties["textAlign"],
  };
}

function TextShape({ overlay, frame, styles, props }: { overlay: Overlay; frame: number; styles: Record<string, unknown>; props: ShapeLayerProps }) {
  const content = typeof overlay.content === "string" ? overlay.content : "Text";
  const align = str(styles.textAlign) ?? "center";
  const justify = align === "left" ? "flex-start" : align === "right" ? "flex-end" : "center";
  const text = shapeTextStyle(styles);
  const outline = typeof styles.textOutlineWidth === "number" && styles.textOutlineWidth > 0 ? styles.textOutlineWidth : 0;
  const box: CSSProperties = { position: "absolute", inset: 0, display: "flex", alignItems: "center", justifyContent: justify };
  if (props.editingText) {
    return (
      <div style={box}>
        <textarea
          data-framewell-shape-text-editor="true"
          autoFocus
          value={content}
          onChange={(e) => props.onTextChange?.(e.target.value)}
          onKeyDown={(e) => e.key === "Escape" && props.onEndEditing?.()}
          onBlur={() => props.onEndEditing?.()}
          style={{ ...text, width: text.backgroundColor ? undefined : "100%", minWidth: "30%", border: "none", outline: "none", resize: "none", background: text.backgroundColor ?? "transparent", pointerEvents: "auto" }}
        />
      </div>
    );
  }
  const record = readAnimation(styles.animation);
  const unit = record?.unit;
  const length = overlay.durationInFrames;
  const pieces = unit === "word" || unit === "character" ? splitUnits(content, unit) : null;
  const body = (fill: boolean): ReactNode => {
    if (!pieces) return content;
    return pieces.pieces.map((piece, i) => {
      if (piece.kind === "break") return <br key={i} />;
      if (piece.kind === "blank") return <span key={i}>{piece.text}</span>;
      const style = animationStyle(record, frame, length, piece.index, pieces.units);
      return (
        <span key={i} data-framewell-text-unit={fill ? piece.index : undefined} style={{ display: "inline-block", whiteSpace: "pre", opacity: style?.opacity ?? 1, ...styleOf(style) }}>
          {piece.text}
        </span>
      );
    });
  };
  return (
    <div style={box}>
      <div style={{ display: "grid" }}>
        {outline > 0 && (
          <span aria-hidden="true" style={{ ...text, gridArea: "1 / 1", color: "transparent", WebkitTextStroke: `${2 * outline}px ${str(styles.textOutlineColor) ?? "#000000"}`, textShadow: undefined }}>
            {body(false)}
          </span>
        )}
        <span data-framewell-shape-text="true" style={{ ...text, gridArea: "1 / 1", ...(outline > 0 ? { backgroundColor: "transparent", boxShadow: undefined } : null) }}>
          {body(true)}
        </span>
      </div>
    </div>
  );
}

export function ShapeLayer(props: ShapeLayerProps) {
  const { overlay, frame } = props;
  const styles = (overlay.styles && typeof overlay.styles === "object" ? overlay.styles : {}) as Record<string, unknown>;
  const shape = readShape(overlay);
  const width = typeof overlay.width === "number" ? overlay.width : 100;
  const height = typeof overlay.height === "number" ? overlay.height : 100;
  const record = readAnimation(styles.animation);
  const splitText = shape.kind === "text" && (record?.unit === "word" || record?.unit === "character");
  const whole = props.editingText || splitText ? null : animationStyle(record, frame, overlay.durationInFrames);
  let drawing: ReactNode;
  switch (shape.kind) {
    case "line":
    case "arrow":
      drawing = <LineOrArrow shape={shape} width={width} height={height} />;
      break;
    case "hollow_rect":
    case "hollow_circle":
      drawing = (
        <div style={{ position: "absolute", inset: 0, boxSizing: "border-box", border: `${shape.strokeWidth}px solid ${shape.stroke}`, borderRadius: shape.kind === "hollow_circle" ? "50%" : lengthOf(styles.borderRadius) ?? "0px" }} />
      );
      break;
    case "filled_rect":
    case "filled_circle":
      drawing = <div style={{ position: "absolute", inset: 0, background: shape.fill, borderRadius: shape.kind === "filled_circle" ? "50%" : lengthOf(styles.borderRadius) ?? "0px" }} />;
      break;
    case "cursor":
      drawing = (
        <img src={resolveSourceAddress(DEFAULT_CURSOR_PICTURE, props.baseUrl)} alt="" draggable={false} style={{ position: "absolute", inset: 0, width: "100%", height: "100%", objectFit: "contain" }} />
      );
      break;
    case "text":
      drawing = <TextShape overlay={overlay} frame={frame} styles={styles} props={props} />;
      break;
    default:
      drawing = null;
  }
  return (
    <div
      data-framewell-shape={shape.kind}
      style={{ position: "absolute", inset: 0, overflow: "visible", opacity: layerOpacity(styles, whole), ...styleOf(whole) }}
    >
      {drawing}
    </div>
  );
}
