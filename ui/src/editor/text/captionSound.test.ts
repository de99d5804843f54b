import { describe, expect, it } from "vitest";
import { CAPTION_TEMPLATES, readCues } from "./captionRecord";
import { activeCue, captionTimeMs, cueWords, spokenWordScale } from "./captionTiming";
import { soundStartSeconds, soundVolumeAt } from "../audio/soundVolume";

const cues = readCues([
  { text: "Hello there", startMs: 1000, endMs: 2000, words: [{ word: "Hello", startMs: 1000, endMs: 1500 }, { word: "there", startMs: 1500, endMs: 2000 }] },
  { text: "Bye", startMs: 2500, endMs: 3000 },
  { text: 5, startMs: 0, endMs: 10 },
]);

describe("caption timing", () => {
  it("draws a word that started 150 ms ago at half its extra highlight scale", () => {
    expect(spokenWordScale(1.06, 1150, cues[0].words[0])).toBeCloseTo(1.03, 9);
    expect(spokenWordScale(1.06, 1400, cues[0].words[0])).toBeCloseTo(1.06, 9);
    expect(spokenWordScale(CAPTION_TEMPLATES.classic.styles.highlightStyle.scale!, 1000, cues[0].words[0])).toBe(1);
  });

  it.each([
    [999, null], [1000, "Hello there"], [1999, "Hello there"], [2000, null], [2700, "Bye"],
  ])("at %d ms shows %j", (s, text) => {
    expect(activeCue(cues, s)?.text ?? null).toBe(text);
  });

  it("reads times from frames, drops cues without text and takes a wordless cue as one word", () => {
    expect(captionTimeMs(45, 30)).toBe(1500);
    expect(cues).toHaveLength(2);
    expect(cueWords(cues[1])).toEqual([{ word: "Bye", startMs: 2500, endMs: 3000 }]);
  });

  it("keeps the classic style's spoken-word look", () => {
    expect(CAPTION_TEMPLATES.classic.styles).toMatchObject({
      fontFamily: "Inter, sans-serif", fontSize: "2.2rem", lineHeight: 1.4, fontWeight: 500, padding: "12px", letterSpacing: "0.01em",
      highlightStyle: { backgroundColor: "rgba(59, 130, 246, 0.92)", scale: 1.06, fontWeight: 600, borderRadius: "6px", padding: "2px 8px" },
    });
    expect(Object.keys(CAPTION_TEMPLATES)).toEqual(["bold-subtitle", "editorial-card", "classic", "hustle", "medusa", "minimal", "neon", "handwritten", "retro", "cinematic", "gradient", "future"]);
  });
});

describe("sound volume", () => {
  const at = (frame: number, styles: Record<string, unknown>) => soundVolumeAt({ frame, durationInFrames: 300, fps: 60, ...styles });

  it.each([
    ["a 1 s fade-in at frame 60", 60, { fadeIn: 1 }, 1],
    ["a 1 s fade-in halfway", 30, { fadeIn: 1 }, 0.5],
    ["a 1 s fade-in at the start", 0, { fadeIn: 1 }, 0],
    ["a 1 s fade-out halfway", 270, { fadeOut: 1 }, 0.5],
    ["a 1 s fade-out before it starts", 240, { fadeOut: 1 }, 1],
    ["the own volume times the fade", 30, { fadeIn: 1, volume: 0.8 }, 0.4],
    ["no fades", 0, {}, 1],
  ])("%s", (_name, frame, styles, expected) => {
    expect(at(frame, styles)).toBeCloseTo(expected, 9);
  });

  it("starts at startFromSound plus the sync offset, never before the file", () => {
    expect(soundStartSeconds(2, 500)).toBe(2.5);
    expect(soundStartSeconds(0.2, -500)).toBe(0);
    expect(soundStartSeconds(undefined, undefined)).toBe(0);
  });
});
