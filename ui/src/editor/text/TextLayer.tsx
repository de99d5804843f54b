// The text overlay ("text"): its family loaded first, the size fitted to the box, and the text
// layer's enter and exit rule applied to the box and to the text inside it.
import { useMemo, type CSSProperties } from "react";
import type { Overlay } from "../document/savedState";
import { textFontFamily, useLoadedFont } from "./fontLoading";
import { textAnimationAt } from "./textAnimation";
import { textFontSize } from "./textFontSize";
import type { AnimationStyle } from "../composition/animations";

const str = (v: unknown) => (typeof v === "string" && v !== "" ? v : undefined);

function animated(style: AnimationStyle | null): CSSProperties {
  if (!style) return {};
  return { opacity: style.opacity, transform: style.transform, filter: style.filter, clipPath: style.clipPath, transformOrigin: style.transformOrigin };
}

export function TextLayer({ overlay, frame }: { overlay: Overlay; frame: number }) {
  const styles = (overlay.styles && typeof overlay.styles === "object" ? overlay.styles : {}) as Record<string, unknown>;
  const width = typeof overlay.width === "number" ? overlay.width : 100;
  const height = typeof overlay.height === "number" ? overlay.height : 100;
  const content = typeof overlay.content === "string" ? overlay.content : "";
  const family = textFontFamily(styles.fontFamily);
  const weight = str(String(styles.fontWeight ?? "")) ?? "400";
  const fontStyle = str(styles.fontStyle) ?? "normal";
  const font = useLoadedFont(family, weight, fontStyle);
  const size = useMemo(
    () => textFontSize({ width, height, text: content, padding: styles.padding, border: !!styles.border, lineHeight: styles.lineHeight, scale: styles.fontSizeScale }),
    [width, height, content, styles.padding, styles.border, styles.lineHeight, styles.fontSizeScale],
  );
  const { style, typed } = textAnimationAt(styles.animation, frame, overlay.durationInFrames, content.length);
  const shown = typed === null ? content : content.slice(0, typed);
  const align = str(styles.textAlign);
  const { fontSize: _size, animation: _animation, ...own } = styles;
  const text: CSSProperties = {
    ...(own as CSSProperties),
    fontFamily: `"${font.family}", sans-serif`, fontWeight: weight as CSSProperties["fontWeight"], fontStyle,
    fontSize: `${size}px`, maxWidth: "100%", maxHeight: "100%", overflowWrap: "break-word", wordBreak: "normal", whiteSpace: "pre-wrap",
    lineHeight: (styles.lineHeight as CSSProperties["lineHeight"]) ?? "1.2", padding: (styles.padding as string | undefined) ?? "0.1em",
    overflow: "hidden", textOverflow: "ellipsis", opacity: typeof styles.opacity === "number" ? styles.opacity : undefined,
    ...animated(style),
  };
  if (typeof styles.opacity === "number" && style) text.opacity = styles.opacity * style.opacity;
  return (
    <div
      data-framewell-text-layer="true"
      data-framewell-font-family={font.family}
      style={{
        position: "absolute", inset: 0, display: "flex", alignItems: "center", overflow: "hidden", userSelect: "none",
        justifyContent: align === "center" ? "center" : align === "right" ? "flex-end" : "flex-start", ...animated(style),
      }}
    >
      <div style={text}>{content === "" ? "Enter text..." : shown}</div>
    </div>
  );
}
