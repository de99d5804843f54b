import { describe, expect, it } from "vitest";
import type { CaptionCue } from "../text/captionRecord";
import { cueAt, CUE_TEXTS, formatCueTime, parseCueTime, setCueText, setCueTime } from "./cueEdits";

const cue = (text: string, startMs: number, endMs: number): CaptionCue => ({ text, startMs, endMs, timestampMs: startMs, confidence: 0.95, words: [] });
// Item starts at 10 s on the timeline.
const ITEM = 10000;
const cues = [cue("one", 0, 2000), cue("two words", 3000, 5000), cue("three", 6000, 7000)];

describe("cue times", () => {
  it.each([
    ["0:05", 5000], ["1:05.3", 65300], ["12:00", 720000], ["00:59.9", 59900], [" 3:07 ", 187000],
    ["0:60", null], ["1:5", null], ["123:00", null], ["1:05.25", null], ["1:05.", null], ["05", null], ["a:bc", null],
  ])("reads %j as %j", (text, ms) => {
    expect(parseCueTime(text)).toBe(ms);
  });

  it.each([[0, "00:00.0"], [65399, "01:05.3"], [600000, "10:00.0"], [6000000, "100:00.0"]])("shows %d ms as %s", (ms, shown) => {
    expect(formatCueTime(ms)).toBe(shown);
  });

  it.each([
    ["a bad form", 1, "start", "13", CUE_TEXTS.invalidTime],
    ["a start at the end", 1, "start", "0:15", CUE_TEXTS.startAfterEnd],
    ["an end before the start", 1, "end", "0:12.9", CUE_TEXTS.startAfterEnd],
    ["a start before the previous end", 1, "start", "0:11.9", CUE_TEXTS.overlapsPrevious],
    ["an end after the next start", 1, "end", "0:16.1", CUE_TEXTS.overlapsNext],
  ] as const)("refuses %s and changes nothing", (_name, index, edge, typed, error) => {
    expect(setCueTime(cues, index, edge, typed, ITEM)).toEqual({ ok: false, error });
  });

  it("takes a timeline time less the item's start and re-times the words evenly at confidence 1", () => {
    const result = setCueTime(cues, 1, "start", "0:12.5", ITEM);
    expect(result.ok && result.cues[1]).toEqual({
      text: "two words", startMs: 2500, endMs: 5000, timestampMs: 2500, confidence: 1,
      words: [{ word: "two", startMs: 2500, endMs: 3750 }, { word: "words", startMs: 3750, endMs: 5000 }],
    });
    expect(result.ok && result.cues[0]).toBe(cues[0]);
    // A time before the item's start counts as its start.
    const early = setCueTime(cues, 0, "start", "0:03", ITEM);
    expect(early.ok && early.cues[0].startMs).toBe(0);
  });

  it("re-times the words of new text", () => {
    expect(setCueText(cues, 2, "a b c")[2].words).toEqual([
      { word: "a", startMs: 6000, endMs: 6333 }, { word: "b", startMs: 6333, endMs: 6667 }, { word: "c", startMs: 6667, endMs: 7000 },
    ]);
  });

  it.each([[-1, -1], [0, 0], [2500, 0], [3000, 1], [9000, 2]])("the cue at %d ms is %d", (ms, index) => {
    expect(cueAt(cues, ms)).toBe(index);
  });
});
