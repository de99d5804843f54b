import { describe, expect, it } from "vitest";
import { applyFilterPreset, brightnessOf, FILTER_PRESETS, filterPresetName, setBrightness } from "./filters";

describe("filter presets", () => {
  it("names every preset by its exact text, and anything else Custom", () => {
    for (const p of FILTER_PRESETS.slice(1)) expect(filterPresetName(p.css)).toBe(p.name);
    expect(FILTER_PRESETS.map((p) => p.name)).toEqual(["None", "Vintage", "Film Noir", "Retro", "Cool", "Warm", "Dramatic", "Soft", "Vibrant", "Faded"]);
  });

  it.each([
    ["absent", "none", "None"],
    ["empty", "", "None"],
    ["a kept brightness term alone", "brightness(120%)", "None"],
    ["a preset with a brightness term after it", "sepia(0.8) contrast(1.2) brightness(1.1) saturate(0.8) brightness(80%)", "Vintage"],
    ["a preset with extra spaces", "  grayscale(1)   contrast(1.3) brightness(0.9) ", "Film Noir"],
    ["a changed preset value", "sepia(0.7) contrast(1.2) brightness(1.1) saturate(0.8)", "Custom"],
    ["terms in another order", "brightness(0.9) grayscale(1) contrast(1.3)", "Custom"],
    ["a foreign filter", "invert(1)", "Custom"],
  ])("shows %s as its preset", (_name, filter, shown) => {
    expect(filterPresetName(filter)).toBe(shown);
  });

  it.each([
    ["None keeps a brightness term", "brightness(120%)", "None", "brightness(120%)"],
    ["None without a term clears the filter", "sepia(0.8) contrast(1.2) brightness(1.1) saturate(0.8)", "None", "none"],
    ["a preset with its own brightness drops the term", "brightness(140%)", "Cool", "hue-rotate(180deg) saturate(1.2) brightness(1.05)"],
    ["a preset replaces another preset and its term", "grayscale(1) contrast(1.3) brightness(0.9) brightness(60%)", "Vintage", "sepia(0.8) contrast(1.2) brightness(1.1) saturate(0.8)"],
    ["a unitless brightness is no kept term", "brightness(1.3)", "None", "none"],
    ["an unknown preset leaves the filter", "invert(1)", "Sepia", "invert(1)"],
  ])("choosing a preset: %s", (_name, current, preset, result) => {
    expect(applyFilterPreset(current, preset)).toBe(result);
  });
});

describe("brightness", () => {
  it.each([
    ["no filter", "none", 130, "brightness(130%)"],
    ["after a preset, which keeps its name", "saturate(1.6) contrast(1.2) brightness(1.05)", 90, "saturate(1.6) contrast(1.2) brightness(1.05) brightness(90%)"],
    ["replacing the earlier term", "invert(1) brightness(50%)", 75, "invert(1) brightness(75%)"],
    ["100 % removes the term", "brightness(50%)", 100, "none"],
    ["clamped to 200 %", "none", 900, "brightness(200%)"],
  ])("is set on %s", (_name, filter, percent, result) => {
    expect(setBrightness(filter, percent)).toBe(result);
    expect(brightnessOf(result)).toBe(Math.min(200, percent));
  });

  it("reads 100 % without a percent term", () => {
    expect(brightnessOf("brightness(1.1)")).toBe(100);
    expect(filterPresetName(setBrightness(FILTER_PRESETS[2].css, 70))).toBe("Film Noir");
  });
});
