import { describe, expect, it } from "vitest";
import { captionsFromText, NO_SENTENCES, TEXT_EMPTY } from "./textCaptions";

describe("captions from text", () => {
  it("gives each sentence a cue, 375 ms a word, 500 ms between sentences, confidence 0.99", () => {
    const result = captionsFromText("Hello big world.  Is it   me?! Yes");
    expect(result.ok && result.cues.map((c) => [c.text, c.startMs, c.endMs, c.confidence])).toEqual([
      ["Hello big world.", 0, 1125, 0.99], ["Is it me?!", 1625, 2750, 0.99], ["Yes", 3250, 3625, 0.99],
    ]);
    expect(result.ok && result.cues[1].words).toEqual([
      { word: "Is", startMs: 1625, endMs: 2000 }, { word: "it", startMs: 2000, endMs: 2375 }, { word: "me?!", startMs: 2375, endMs: 2750 },
    ]);
  });

  it.each([["", TEXT_EMPTY], [" \n\t", TEXT_EMPTY], ["... ?! .", NO_SENTENCES]])("refuses %j", (text, error) => {
    expect(captionsFromText(text)).toEqual({ ok: false, error });
  });
});
