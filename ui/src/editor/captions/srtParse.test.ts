import { describe, expect, it } from "vitest";
import { parseSrt, SRT_CONFIDENCE, SRT_TEXTS } from "./srtParse";

const block = (n: string, timing: string, ...text: string[]) => [n, timing, ...text].join("\n");
const srt = (...blocks: string[]) => blocks.join("\n\n") + "\n";
const good = block("1", "00:00:01,000 --> 00:00:02,500", "Hello world");

describe("SRT import", () => {
  it.each([
    ["an empty file", "  \n\n", SRT_TEXTS.empty],
    ["fewer than three lines", "1\n00:00:01,000 --> 00:00:02,000", SRT_TEXTS.tooShort],
    ["no timing line anywhere", "1\nhello\nthere\n", SRT_TEXTS.noTimestamps],
  ])("refuses %s before parsing", (_name, text, error) => {
    expect(parseSrt(text)).toEqual({ ok: false, error, problems: [] });
  });

  it.each([
    ["a bad number", block("one", "00:00:03,000 --> 00:00:04,000", "x"), 'Invalid subtitle number: "one"'],
    ["no timing line", "7", SRT_TEXTS.missingTiming],
    ["a bad timing line", block("2", "00:00:03 --> 00:00:04", "x"), 'Invalid timing format: "00:00:03 --> 00:00:04"'],
    ["seconds of 60", block("2", "00:00:60,000 --> 00:01:04,000", "x"), "Invalid time format in subtitle 2"],
    ["minutes of 60", block("2", "00:60:00,000 --> 01:01:00,000", "x"), "Invalid time format in subtitle 2"],
    ["milliseconds of 1000", block("2", "00:00:03,1000 --> 00:00:04,000", "x"), "Invalid time format in subtitle 2"],
    ["start at its end", block("2", "00:00:04,000 --> 00:00:04,000", "x"), "Start time must be before end time in subtitle 2"],
    ["no text line", block("2", "00:00:03,000 --> 00:00:04,000"), "No subtitle text found for subtitle 2"],
    ["only tags", block("2", "00:00:03,000 --> 00:00:04,000", "<i></i> {\\an8}"), "Empty subtitle text for subtitle 2"],
  ])("skips a block with %s and imports the others", (_name, bad, message) => {
    const result = parseSrt(srt(good, bad, block("3", "00:00:05,000 --> 00:00:06,000", "Last one")));
    expect(result.ok).toBe(true);
    if (!result.ok) return;
    expect(result.cues.map((c) => c.text)).toEqual(["Hello world", "Last one"]);
    expect(result.problems).toEqual([{ block: 2, message, kind: "skipped" }]);
  });

  it("fails only when no block survives, listing every block's problem", () => {
    const result = parseSrt(srt(block("x", "00:00:01,000 --> 00:00:02,000", "a"), block("2", "00:00:02,000 --> 00:00:01,000", "b")));
    expect(result).toEqual({
      ok: false, error: SRT_TEXTS.failed,
      problems: [{ block: 1, message: 'Invalid subtitle number: "x"', kind: "skipped" }, { block: 2, message: "Start time must be before end time in subtitle 2", kind: "skipped" }],
    });
  });

  it("strips tags and braces, joins lines, times words evenly at confidence 0.95", () => {
    const result = parseSrt("\uFEFF" + srt(block("1", "00:00:01,000 --> 00:00:02,000", "<b>One</b> {\\i1}two", "<font color=\"red\">three</font>")).replace(/\n/g, "\r\n"));
    expect(result).toEqual({
      ok: true, problems: [],
      cues: [{
        text: "One two\nthree", startMs: 1000, endMs: 2000, timestampMs: 1000, confidence: SRT_CONFIDENCE,
        words: [{ word: "One", startMs: 1000, endMs: 1333 }, { word: "two", startMs: 1333, endMs: 1667 }, { word: "three", startMs: 1667, endMs: 2000 }],
      }],
    });
  });

  it("sorts by start and reports an overlap but keeps both cues", () => {
    const result = parseSrt(srt(
      block("1", "01:00:05,000 --> 01:00:07,000", "later"),
      block("2", "01:00:01,000 --> 01:00:05,250", "earlier"),
    ));
    expect(result.ok && result.cues.map((c) => [c.text, c.startMs, c.endMs])).toEqual([["earlier", 3601000, 3605250], ["later", 3605000, 3607000]]);
    expect(result.problems).toEqual([{
      block: 1, kind: "overlap", message: "Subtitle timing overlap detected between subtitle 2 and 1",
      detail: "Subtitle 2 ends at 3605250ms but subtitle 1 starts at 3605000ms",
    }]);
  });

  it("counts blocks across several blank lines", () => {
    const result = parseSrt(`${good}\n\n\n\n${block("2", "bad", "x")}\n`);
    expect(result.problems).toEqual([{ block: 2, message: 'Invalid timing format: "bad"', kind: "skipped" }]);
  });
});
