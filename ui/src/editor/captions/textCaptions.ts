// Typed text to caption cues: one cue a sentence, words at 160 a minute, a pause between sentences.
import type { CaptionCue } from "../text/captionRecord";

export const TEXT_EMPTY = "Text cannot be empty";
export const NO_SENTENCES = "No valid sentences found in text";
/** Milliseconds a word is spoken (160 words a minute). */
export const WORD_MS = 375;
/** Milliseconds between sentences. */
export const SENTENCE_GAP_MS = 500;
export const TEXT_CONFIDENCE = 0.99;

/** The sentences of `text`: split after each run of ".", "!" and "?", each with its end marks. */
export function sentences(text: string): string[] {
  return (text.match(/[^.!?]+[.!?]*|[.!?]+/g) ?? []).map((s) => s.replace(/\s+/g, " ").trim()).filter((s) => /[^.!?\s]/.test(s));
}

export function captionsFromText(text: string): { ok: true; cues: CaptionCue[] } | { ok: false; error: string } {
  if (text.trim() === "") return { ok: false, error: TEXT_EMPTY };
  const cues: CaptionCue[] = [];
  let at = 0;
  for (const sentence of sentences(text)) {
    const words = sentence.split(" ").map((word, i) => ({ word, startMs: at + i * WORD_MS, endMs: at + (i + 1) * WORD_MS }));
    const endMs = at + words.length * WORD_MS;
    cues.push({ text: sentence, startMs: at, endMs, timestampMs: at, confidence: TEXT_CONFIDENCE, words });
    at = endMs + SENTENCE_GAP_MS;
  }
  return cues.length ? { ok: true, cues } : { ok: false, error: NO_SENTENCES };
}
