// Words of a cue spread evenly over its span.
import type { CaptionCue, CaptionWord } from "../text/captionRecord";

/** The words of `text` (split on white space); word i spans start + i·d .. start + (i + 1)·d, d = span / count, whole ms. */
export function evenWords(text: string, startMs: number, endMs: number): CaptionWord[] {
  const words = text.split(/\s+/).filter((w) => w !== "");
  const d = (endMs - startMs) / Math.max(1, words.length);
  return words.map((word, i) => ({ word, startMs: Math.round(startMs + i * d), endMs: Math.round(startMs + (i + 1) * d) }));
}

/** A cue of `text` over startMs..endMs with its words timed evenly. */
export function evenCue(text: string, startMs: number, endMs: number, confidence: number): CaptionCue {
  return { text, startMs, endMs, timestampMs: startMs, confidence, words: evenWords(text, startMs, endMs) };
}
