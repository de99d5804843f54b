// SubRip (.srt) text to caption cues. Whole-file refusals come first; then each block either
// becomes a cue or is skipped with a problem naming it, so one bad block never loses the rest.
import type { CaptionCue } from "../text/captionRecord";
import { evenCue } from "./cueWords";

export const SRT_TEXTS = {
  empty: "File is empty",
  tooShort: "File too short - must contain at least one subtitle entry",
  noTimestamps: "No valid SRT timestamps found. Expected format: HH:MM:SS,mmm --> HH:MM:SS,mmm",
  failed: "Failed to parse SRT file",
  missingTiming: "Missing timing line",
} as const;

export const SRT_EXPECTED_FORMAT = "1\n00:00:01,000 --> 00:00:04,000\nSubtitle text";

/** Confidence of every imported cue. */
export const SRT_CONFIDENCE = 0.95;

/** A skipped block or a timing overlap; `block` counts blocks from 1 in file order. */
export interface SrtProblem {
  block: number;
  message: string;
  /** Further detail (an overlap's times). */
  detail?: string;
  /** Overlaps keep both cues. */
  kind: "skipped" | "overlap";
}

export type SrtParse =
  | { ok: true; cues: CaptionCue[]; problems: SrtProblem[] }
  | { ok: false; error: string; problems: SrtProblem[] };

const TIME = String.raw`(\d+):(\d+):(\d+)[,.](\d+)`;
const TIMING_LINE = new RegExp(String.raw`^\s*${TIME}\s*-->\s*${TIME}(?:\s.*)?$`);
const ANY_TIMING = new RegExp(String.raw`\d+:\d+:\d+[,.]\d+\s*-->\s*\d+:\d+:\d+[,.]\d+`);

/** Milliseconds of h, m, s, ms, or null when minutes or seconds reach 60 or ms 1000. */
function toMs(h: string, m: string, s: string, ms: string): number | null {
  const [hh, mm, ss, mss] = [h, m, s, ms].map(Number);
  if (mm >= 60 || ss >= 60 || mss >= 1000) return null;
  return ((hh * 60 + mm) * 60 + ss) * 1000 + mss;
}

/** The text without tags in angle brackets or groups in braces, trimmed. */
export function cleanCueText(lines: readonly string[]): string {
  return lines.join("\n").replace(/<[^>]*>/g, "").replace(/\{[^}]*\}/g, "").trim();
}

interface Parsed { number: number; block: number; cue: CaptionCue }

function parseBlock(lines: string[], block: number): Parsed | string {
  const first = lines[0].trim();
  if (!/^\d+$/.test(first)) return `Invalid subtitle number: "${first}"`;
  const number = Number(first);
  if (lines.length < 2) return SRT_TEXTS.missingTiming;
  const timing = lines[1].match(TIMING_LINE);
  if (!timing) return `Invalid timing format: "${lines[1].trim()}"`;
  const start = toMs(timing[1], timing[2], timing[3], timing[4]);
  const end = toMs(timing[5], timing[6], timing[7], timing[8]);
  if (start === null || end === null) return `Invalid time format in subtitle ${number}`;
  if (start >= end) return `Start time must be before end time in subtitle ${number}`;
  if (lines.length < 3) return `No subtitle text found for subtitle ${number}`;
  const text = cleanCueText(lines.slice(2));
  if (text === "") return `Empty subtitle text for subtitle ${number}`;
  return { number, block, cue: evenCue(text, start, end, SRT_CONFIDENCE) };
}

/** Runs of non-blank lines. */
function splitBlocks(text: string): string[][] {
  const blocks: string[][] = [];
  let current: string[] = [];
  for (const line of text.split("\n")) {
    if (line.trim() !== "") {
      current.push(line);
    } else if (current.length) {
      blocks.push(current);
      current = [];
    }
  }
  if (current.length) blocks.push(current);
  return blocks;
}

/** The cues of an SRT text, sorted by start, with every skipped block and overlap reported. */
export function parseSrt(source: string): SrtParse {
  const text = source.replace(/^\uFEFF/, "").replace(/\r\n?/g, "\n");
  if (text.trim() === "") return { ok: false, error: SRT_TEXTS.empty, problems: [] };
  if (text.trim().split("\n").length < 3) return { ok: false, error: SRT_TEXTS.tooShort, problems: [] };
  if (!ANY_TIMING.test(text)) return { ok: false, error: SRT_TEXTS.noTimestamps, problems: [] };

  const blocks = splitBlocks(text);
  const problems: SrtProblem[] = [];
  const parsed: Parsed[] = [];
  blocks.forEach((lines, i) => {
    const result = parseBlock(lines, i + 1);
    if (typeof result === "string") problems.push({ block: i + 1, message: result, kind: "skipped" });
    else parsed.push(result);
  });
  parsed.sort((a, b) => a.cue.startMs - b.cue.startMs);
  for (let i = 1; i < parsed.length; i++) {
    const [a, b] = [parsed[i - 1], parsed[i]];
    if (a.cue.endMs > b.cue.startMs) {
      problems.push({
        block: b.block, kind: "overlap", message: `Subtitle timing overlap detected between subtitle ${a.number} and ${b.number}`,
        detail: `Subtitle ${a.number} ends at ${a.cue.endMs}ms but subtitle ${b.number} starts at ${b.cue.startMs}ms`,
      });
    }
  }
  if (parsed.length === 0) return { ok: false, error: SRT_TEXTS.failed, problems };
  return { ok: true, cues: parsed.map((p) => p.cue), problems };
}
