// The cue editor's rules: times shown as "mm:ss.S" on the timeline, typed times parsed and
// checked against the cue's neighbours, and re-timed words after every accepted change.
import type { CaptionCue } from "../text/captionRecord";
import { evenWords } from "./cueWords";

export const CUE_TEXTS = {
  invalidTime: "Invalid time format (MM:SS or MM:SS.m)",
  startAfterEnd: "Start time must be before end time",
  overlapsPrevious: "Overlaps with previous caption",
  overlapsNext: "Overlaps with next caption",
} as const;

/** Milliseconds as "mm:ss.S" (tenths cut, not rounded). */
export function formatCueTime(ms: number): string {
  const tenths = Math.floor(Math.max(0, ms) / 100 + 1e-9);
  const minutes = Math.floor(tenths / 600);
  const seconds = Math.floor(tenths / 10) % 60;
  return `${String(minutes).padStart(2, "0")}:${String(seconds).padStart(2, "0")}.${tenths % 10}`;
}

/** "m:ss" or "mm:ss" with an optional ".d" in milliseconds; null for any other form or seconds of 60 or more. */
export function parseCueTime(text: string): number | null {
  const m = text.trim().match(/^(\d{1,2}):(\d{2})(?:\.(\d))?$/);
  if (!m) return null;
  const seconds = Number(m[2]);
  if (seconds >= 60) return null;
  return (Number(m[1]) * 60 + seconds) * 1000 + (m[3] ? Number(m[3]) * 100 : 0);
}

/** The cue with its words spread evenly again and confidence 1. */
export function retimed(cue: CaptionCue, patch: Partial<Pick<CaptionCue, "text" | "startMs" | "endMs">>): CaptionCue {
  const next = { ...cue, ...patch };
  return { ...next, timestampMs: next.startMs, confidence: 1, words: evenWords(next.text, next.startMs, next.endMs) };
}

export type CueEdit = { ok: true; cues: CaptionCue[] } | { ok: false; error: string };

/**
 * Sets cue `index`'s start or end from a typed timeline time; `itemStartMs` is the item's start
 * on the timeline. A refusal leaves the cues as they were.
 */
export function setCueTime(cues: readonly CaptionCue[], index: number, edge: "start" | "end", typed: string, itemStartMs: number): CueEdit {
  const cue = cues[index];
  const entered = parseCueTime(typed);
  if (!cue || entered === null) return { ok: false, error: CUE_TEXTS.invalidTime };
  const ms = Math.max(0, Math.round(entered - itemStartMs));
  const startMs = edge === "start" ? ms : cue.startMs;
  const endMs = edge === "end" ? ms : cue.endMs;
  if (startMs >= endMs) return { ok: false, error: CUE_TEXTS.startAfterEnd };
  const previous = cues[index - 1];
  const next = cues[index + 1];
  if (edge === "start" && previous && startMs < previous.endMs) return { ok: false, error: CUE_TEXTS.overlapsPrevious };
  if (edge === "end" && next && endMs > next.startMs) return { ok: false, error: CUE_TEXTS.overlapsNext };
  return { ok: true, cues: cues.map((c, i) => (i === index ? retimed(c, { startMs, endMs }) : c)) };
}

/** Replaces cue `index`'s text and re-times its words. */
export function setCueText(cues: readonly CaptionCue[], index: number, text: string): CaptionCue[] {
  return cues.map((c, i) => (i === index ? retimed(c, { text }) : c));
}

/** The index of the cue under `ms` (item time), else of the last cue that started before it, else -1. */
export function cueAt(cues: readonly CaptionCue[], ms: number): number {
  let found = -1;
  cues.forEach((c, i) => {
    if (c.startMs <= ms) found = i;
  });
  return found;
}
