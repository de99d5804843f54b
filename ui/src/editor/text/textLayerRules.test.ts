import { describe, expect, it } from "vitest";
import { paddingSums, textFontSize } from "./textFontSize";
import { textAnimationAt } from "./textAnimation";
import { firstFamily, textFontFamily } from "./fontLoading";

describe("the text layer's font size", () => {
  it.each([
    ["Hello in 400 x 100 (capped at 0.15 x width)", { width: 400, height: 100, text: "Hello" }, 60],
    ["a blank text", { width: 400, height: 100, text: "  " }, 48],
    ["a blank text in a low box", { width: 400, height: 50, text: "" }, 30],
    ["padding on both axes", { width: 200, height: 50, text: "Hi", padding: "10px" }, 23.75],
    ["a line over 40 characters", { width: 2000, height: 100, text: "x".repeat(60) }, 57],
    ["the size factor", { width: 400, height: 100, text: "Hello", scale: 2 }, 120],
    ["a box under 60 px wide", { width: 50, height: 100, text: "ab" }, 7.5],
  ])("%s", (_name, input, expected) => {
    expect(textFontSize(input)).toBeCloseTo(expected, 6);
  });

  it("lowers the size for more than four lines and for a border", () => {
    const six = textFontSize({ width: 4000, height: 600, text: "a\nb\nc\nd\ne\nf" });
    expect(six).toBeCloseTo((600 / 6 / 1.2) * 0.95 * 0.96, 6);
    const border = textFontSize({ width: 4000, height: 100, text: "a", border: true });
    expect(border).toBeCloseTo(((100 - 4) / 1.2) * 0.95, 6);
  });

  it.each([
    ["12px", { vertical: 24, horizontal: 24 }],
    ["1em 2px", { vertical: 32, horizontal: 4 }],
    ["1px 2px 3px 4px", { vertical: 4, horizontal: 6 }],
    ["1.5em 5%", { vertical: 32, horizontal: 0 }],
    [undefined, { vertical: 0, horizontal: 0 }],
  ])("padding %j counts %j", (padding, expected) => {
    expect(paddingSums(padding)).toEqual(expected);
  });
});

describe("the text layer's enter and exit rule", () => {
  const animation = (enter: string, exit: string) => ({ enter, exit, enterDurationInFrames: 15, exitDurationInFrames: 15 });

  it("shows only the exit preset in a text under 30 frames, from its first frame", () => {
    const first = textAnimationAt(animation("fade", "fade"), 0, 20, 5);
    expect(first.style?.opacity).toBe(1);
    const last = textAnimationAt(animation("fade", "fade"), 19, 20, 5);
    expect(last.style?.opacity).toBeCloseTo(1 / 15, 6);
    expect(textAnimationAt(animation("fade", "none"), 0, 20, 5).style).toBeNull();
  });

  it("enters before the last 30 frames and uses the text layer's own table", () => {
    expect(textAnimationAt(animation("fade", "fade"), 0, 100, 5).style?.opacity).toBe(0);
    expect(textAnimationAt(animation("fade", "fade"), 69, 100, 5).style?.opacity).toBe(1);
    expect(textAnimationAt(animation("slide-right", "none"), 0, 100, 5).style?.transform).toBe("translateX(-100%)");
    // Presets the text layer lacks do not animate it.
    expect(textAnimationAt(animation("flip-y", "none"), 0, 100, 5).style).toBeNull();
  });

  it("types one more character every 4 frames", () => {
    expect([0, 3, 4, 9, 100].map((n) => textAnimationAt(animation("typing", "none"), n, 400, 5).typed)).toEqual([0, 0, 1, 2, 5]);
  });

  it.each([
    ["font-sans", "Inter"], ["font-serif", "Merriweather"], ["font-mono", "Roboto Mono"], ["font-retro", "VT323"],
    ["font-league-spartan", "League Spartan"], ["font-bungee-inline", "Bungee Inline"], ["font-other", "Inter"], ["", "Inter"], ["Georgia", "Georgia"],
  ])("font %j is %s", (token, family) => {
    expect(textFontFamily(token)).toBe(family);
  });

  it("takes a caption's first family without quotes", () => {
    expect(firstFamily("'Comic Sans MS', cursive")).toBe("Comic Sans MS");
    expect(firstFamily("Inter, sans-serif")).toBe("Inter");
  });
});
