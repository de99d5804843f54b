// The caption overlay: the cue spoken at the frame, word by word, the spoken word in the
// highlight style and growing to its scale over its first 300 ms; an outline, when set, under each word.
import type { CSSProperties } from "react";
import type { Overlay } from "../document/savedState";
import { readCues, type HighlightStyle } from "./captionRecord";
import { activeCue, captionTimeMs, cueWords, isSpoken, spokenWordScale } from "./captionTiming";
import { firstFamily, useLoadedFont } from "./fontLoading";

const str = (v: unknown) => (typeof v === "string" && v !== "" ? v : undefined);
const BUNDLED = new Set(["Inter", "Montserrat"]);

export function CaptionLayer({ overlay, frame, fps }: { overlay: Overlay; frame: number; fps: number }) {
  const styles = (overlay.styles && typeof overlay.styles === "object" ? overlay.styles : {}) as Record<string, unknown>;
  const fontFamily = str(styles.fontFamily) ?? "Inter";
  const family = firstFamily(fontFamily);
  const font = useLoadedFont(BUNDLED.has(family) ? null : family);
  const s = captionTimeMs(frame, fps);
  const cue = activeCue(readCues(overlay.captions), s);
  if (!cue) return null;
  const highlight = (styles.highlightStyle && typeof styles.highlightStyle === "object" ? styles.highlightStyle : {}) as HighlightStyle;
  const highlightScale = typeof highlight.scale === "number" && Number.isFinite(highlight.scale) ? highlight.scale : 1;
  const align = str(styles.textAlign) ?? "center";
  const family0 = BUNDLED.has(family) || font.family === family ? fontFamily : `"${font.family}", sans-serif`;
  const outline = typeof styles.textOutlineWidth === "number" && styles.textOutlineWidth > 0 ? styles.textOutlineWidth : 0;
  const outlineColor = str(styles.textOutlineColor) ?? "#000000";
  const plainWord: CSSProperties = { color: str(styles.color), fontWeight: (styles.fontWeight as CSSProperties["fontWeight"]) ?? 400, textShadow: str(styles.textShadow) };
  return (
    <div
      data-framewell-caption-layer="true"
      style={{
        position: "absolute", inset: 0, display: "flex", alignItems: "center", transition: "none",
        justifyContent: align === "left" ? "flex-start" : align === "right" ? "flex-end" : "center",
      }}
    >
      <div
        data-framewell-caption-cue="true"
        style={{
          maxWidth: "100%", boxSizing: "border-box", display: "flex", flexWrap: "wrap", columnGap: "0.24em", alignItems: "baseline",
          justifyContent: align === "left" ? "flex-start" : align === "right" ? "flex-end" : "center",
          fontFamily: family0, fontSize: (styles.fontSize as string | undefined) ?? undefined, lineHeight: styles.lineHeight as CSSProperties["lineHeight"],
          letterSpacing: str(styles.letterSpacing), textAlign: align as CSSProperties["textAlign"],
          background: str(styles.backgroundColor), backdropFilter: str(styles.backdropFilter),
          padding: str(styles.padding), borderRadius: str(styles.borderRadius), boxShadow: str(styles.boxShadow), transition: "none",
        }}
      >
        {cueWords(cue).map((word, i) => {
          const spoken = isSpoken(word, s);
          const style: CSSProperties = spoken
            ? {
                color: highlight.color ?? plainWord.color, background: highlight.background ?? highlight.backgroundColor, border: highlight.border,
                backdropFilter: highlight.backdropFilter, fontWeight: (highlight.fontWeight as CSSProperties["fontWeight"]) ?? plainWord.fontWeight,
                textShadow: highlight.textShadow ?? plainWord.textShadow, padding: highlight.padding, borderRadius: highlight.borderRadius,
                transform: `scale(${spokenWordScale(highlightScale, s, word)})`,
              }
            : plainWord;
          return (
            <span key={i} data-framewell-caption-word={spoken ? "spoken" : "plain"} style={{ display: "inline-block", transition: "none", ...style }}>
              {outline > 0 ? (
                // The stroke is drawn under the fill so the outline grows outwards only.
                <span style={{ display: "inline-grid" }}>
                  <span aria-hidden="true" style={{ gridArea: "1 / 1", color: "transparent", textShadow: "none", WebkitTextStroke: `${2 * outline}px ${outlineColor}` }}>{word.word}</span>
                  <span style={{ gridArea: "1 / 1" }}>{word.word}</span>
                </span>
              ) : word.word}
            </span>
          );
        })}
      </div>
    </div>
  );
}
