// The caption overlay's record: cues with their words, and the caption styles by template key.
import { presetCaptionStyles, TEXT_PRESET_LIST, type CaptionStyles, type TextPreset } from "./textPresets";

export type { CaptionStyles, HighlightStyle } from "./textPresets";

export interface CaptionWord {
  word: string;
  startMs: number;
  endMs: number;
}

export interface CaptionCue {
  text: string;
  startMs: number;
  endMs: number;
  timestampMs: number;
  confidence: number;
  words: CaptionWord[];
}

export interface CaptionTemplate {
  name: string;
  description: string;
  styles: CaptionStyles;
}

const base = (styles: Partial<CaptionStyles> & Pick<CaptionStyles, "highlightStyle">): CaptionStyles => ({
  fontFamily: "Inter, sans-serif", fontSize: "2.2rem", lineHeight: 1.4, textAlign: "center", color: "#ffffff", fontWeight: 500, ...styles,
});

/** A text preset as a caption style: its look at the 720-pixel reference size (items scale it to their canvas). */
function presetTemplate(preset: TextPreset): CaptionTemplate {
  const { textOutlineColor, textOutlineWidth, boxShadow } = preset.look;
  const styles: CaptionStyles = { ...presetCaptionStyles(preset, { width: 1280, height: 720 }) };
  if (textOutlineWidth) Object.assign(styles, { textOutlineColor, textOutlineWidth });
  if (boxShadow) styles.boxShadow = boxShadow;
  return { name: preset.name, description: preset.description, styles };
}

/** Caption styles by template key, in the panel's order. */
export const CAPTION_TEMPLATES: Readonly<Record<string, CaptionTemplate>> = {
  ...Object.fromEntries(TEXT_PRESET_LIST.map((p) => [p.id, presetTemplate(p)])),
  classic: {
    name: "Classic", description: "Clean & Professional",
    styles: base({ padding: "12px", letterSpacing: "0.01em", textShadow: "2px 2px 4px rgba(0,0,0,0.6), 0 0 20px rgba(0,0,0,0.3)",
      highlightStyle: { backgroundColor: "rgba(59, 130, 246, 0.92)", scale: 1.06, fontWeight: 600, borderRadius: "6px", padding: "2px 8px" } }),
  },
  hustle: {
    name: "Hustle", description: "Loud upper case",
    styles: base({ fontFamily: "Montserrat, sans-serif", fontSize: "2.8rem", fontWeight: 800, textShadow: "0 4px 0 #000000",
      highlightStyle: { color: "#22c55e", scale: 1.12, fontWeight: 900 } }),
  },
  medusa: {
    name: "Medusa", description: "Purple glow",
    styles: base({ fontWeight: 700, textShadow: "0 0 12px rgba(168, 85, 247, 0.8)",
      highlightStyle: { color: "#f0abfc", scale: 1.06, textShadow: "0 0 18px rgba(217, 70, 239, 0.95)" } }),
  },
  minimal: {
    name: "Minimal", description: "Small and light",
    styles: base({ fontSize: "1.6rem", fontWeight: 400, textShadow: "0 1px 3px rgba(0,0,0,0.5)",
      highlightStyle: { fontWeight: 600, scale: 1.02 } }),
  },
  neon: {
    name: "Neon", description: "Glowing tubes",
    styles: base({ color: "#67e8f9", fontWeight: 600, textShadow: "0 0 6px #22d3ee, 0 0 18px #0891b2",
      highlightStyle: { color: "#ffffff", scale: 1.08, textShadow: "0 0 8px #f472b6, 0 0 22px #db2777" } }),
  },
  handwritten: {
    name: "Handwritten", description: "A marker on paper",
    styles: base({ fontFamily: "'Comic Sans MS', cursive", fontSize: "2rem", color: "#1f2937", backgroundColor: "rgba(254, 249, 195, 0.95)", padding: "10px 18px", borderRadius: "4px", fontWeight: 400,
      highlightStyle: { color: "#dc2626", scale: 1.05 } }),
  },
  retro: {
    name: "Retro", description: "Terminal green",
    styles: base({ fontFamily: "VT323, monospace", fontSize: "2.4rem", color: "#4ade80", backgroundColor: "rgba(0, 0, 0, 0.85)", padding: "8px 16px", fontWeight: 400,
      highlightStyle: { color: "#000000", backgroundColor: "#4ade80", scale: 1 } }),
  },
  cinematic: {
    name: "Cinematic", description: "Wide letters in the letterbox",
    styles: base({ fontFamily: "Merriweather, serif", fontSize: "1.8rem", fontWeight: 400, letterSpacing: "0.08em", textShadow: "0 2px 8px rgba(0,0,0,0.8)",
      highlightStyle: { color: "#fde68a", scale: 1.02 } }),
  },
  gradient: {
    name: "Gradient", description: "Colour on a dark bar",
    styles: base({ fontWeight: 700, backgroundColor: "rgba(15, 23, 42, 0.8)", padding: "10px 20px", borderRadius: "999px",
      highlightStyle: { background: "linear-gradient(90deg, #f97316, #ec4899)", scale: 1.06, borderRadius: "8px", padding: "2px 8px" } }),
  },
  future: {
    name: "Future", description: "Frosted glass",
    styles: base({ fontFamily: "'League Spartan', sans-serif", fontWeight: 600, backgroundColor: "rgba(255, 255, 255, 0.12)", padding: "12px 20px", borderRadius: "16px",
      highlightStyle: { color: "#a5f3fc", scale: 1.05, backdropFilter: "blur(6px)", border: "1px solid rgba(165, 243, 252, 0.6)", borderRadius: "6px", padding: "0 6px" } }),
  },
};

const finite = (v: unknown, d: number) => (typeof v === "number" && Number.isFinite(v) ? v : d);

/** The cues of a caption overlay; entries without text or times are dropped. */
export function readCues(value: unknown): CaptionCue[] {
  if (!Array.isArray(value)) return [];
  const cues: CaptionCue[] = [];
  for (const item of value) {
    if (!item || typeof item !== "object") continue;
    const c = item as Record<string, unknown>;
    if (typeof c.text !== "string" || typeof c.startMs !== "number" || typeof c.endMs !== "number") continue;
    const words = Array.isArray(c.words)
      ? c.words.filter((w): w is Record<string, unknown> => !!w && typeof w === "object" && typeof (w as Record<string, unknown>).word === "string")
          .map((w) => ({ word: w.word as string, startMs: finite(w.startMs, c.startMs as number), endMs: finite(w.endMs, c.endMs as number) }))
      : [];
    cues.push({ text: c.text, startMs: c.startMs, endMs: c.endMs, timestampMs: finite(c.timestampMs, c.startMs), confidence: finite(c.confidence, 1), words });
  }
  return cues;
}
