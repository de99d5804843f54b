// Which caption cue and word are shown at a time, and how far the spoken word has grown.
import type { CaptionCue, CaptionWord } from "./captionRecord";

/** Milliseconds from the overlay's start at layer frame `frame`. */
export function captionTimeMs(frame: number, fps: number): number {
  return (frame / fps) * 1000;
}

/** The cue with startMs <= s < endMs, or null. */
export function activeCue(cues: CaptionCue[], s: number): CaptionCue | null {
  return cues.find((c) => c.startMs <= s && s < c.endMs) ?? null;
}

/** The words a cue draws: its own, or its text as one word spanning the cue. */
export function cueWords(cue: CaptionCue): CaptionWord[] {
  return cue.words.length ? cue.words : [{ word: cue.text, startMs: cue.startMs, endMs: cue.endMs }];
}

export function isSpoken(word: CaptionWord, s: number): boolean {
  return word.startMs <= s && s < word.endMs;
}

/** Scale of the spoken word: from 1 to `highlightScale` over its first 300 ms. */
export function spokenWordScale(highlightScale: number, s: number, word: CaptionWord): number {
  return 1 + (highlightScale - 1) * Math.min(1, Math.max(0, (s - word.startMs) / 300));
}
