import { describe, expect, it } from "vitest";
import { atKeys, curveFrame, h, PRESETS, TEXT_PRESETS } from "./animationPresets";
import { animationStyle, keyStyle, layerOpacity, readAnimation, splitUnits, typedCharacters, unitTiming } from "./animations";

const record = (change: Record<string, unknown>) => readAnimation({ enter: "fade", exit: "none", ...change })!;

describe("preset tables", () => {
  it("hold every key of the shared table and the text layer's differences", () => {
    expect(Object.keys(PRESETS)).toHaveLength(39);
    const text = Object.keys(TEXT_PRESETS);
    expect(text).toContain("slide-right");
    for (const absent of ["flip-y", "expand-vertical", "expand-horizontal", "rotate-in", "soft-reveal", "spring-rise", "typing"]) expect(text).not.toContain(absent);
    expect([TEXT_PRESETS["slide-down"].label, TEXT_PRESETS["slide-left"].label, PRESETS["slide-down"].label]).toEqual(["Slide Dn", "Slide Lt", "Slide D"]);
    expect(curveFrame(TEXT_PRESETS.swing.enter, 3).transformOrigin).toBe("top center");
    expect([curveFrame(TEXT_PRESETS.fold.enter, 3).transformOrigin, curveFrame(TEXT_PRESETS.fold.exit!, 3).transformOrigin]).toEqual(["bottom", "top"]);
    expect(PRESETS.typing.exit).toBeNull();
  });

  it.each<[string, "enter" | "exit", number, Partial<{ transform: string; opacity: number; filter: string; clipPath: string }>]>([
    ["bounce", "enter", 10 / 15, { transform: "translateY(-10px)", opacity: 1 }],
    ["bounce", "enter", 0, { transform: "translateY(100px)", opacity: 0 }],
    ["bounce", "exit", 5 / 15, { transform: "translateY(-10px)", opacity: 1 }],
    ["flip", "enter", 5 / 15, { transform: "perspective(400px) rotateX(60deg)", opacity: 0.7 }],
    ["zoom-blur", "exit", 1, { transform: "scale(1.5)", filter: "blur(10px)", opacity: 0 }],
    ["swipe-reveal", "enter", 0.5, { clipPath: "inset(0% 50% 0% 0%)", opacity: 1 }],
    ["curtain", "exit", 0.5, { clipPath: "inset(50% 0% 0% 0%)", opacity: 1 }],
    ["float-in", "enter", 0.5, { transform: "translate(5px, -10px)" }],
    ["squeeze", "enter", 8 / 15, { transform: "scaleX(1.3) scaleY(0.7)", opacity: 1 }],
    ["wobble", "enter", 1, { transform: "rotate(0deg)", opacity: 1 }],
    ["fade", "exit", 0.2, { opacity: 0.8 }],
  ])("%s %s at p %d", (key, phase, p, expected) => {
    const style = keyStyle(key, phase, p)!;
    for (const [name, value] of Object.entries(expected)) {
      if (typeof value === "number") expect(style[name as "opacity"]).toBeCloseTo(value, 9);
      else expect(style[name as "transform"]).toBe(value);
    }
  });

  it("interpolates key frames linearly and holds beyond them", () => {
    const keys = [[0, 100], [10, -10], [13, 5], [15, 0]] as const;
    expect([atKeys(keys, -3), atKeys(keys, 5), atKeys(keys, 11.5), atKeys(keys, 40)]).toEqual([100, 45, -2.5, 0]);
  });

  it("glitches with h(x, c) on the shared table and animates nothing for explode", () => {
    expect(h(0, 0)).toBe(0);
    const v = Math.sin(3.17 * 12.9898) * 43758.5453123;
    expect(h(3, 0.17)).toBeCloseTo(v - Math.floor(v), 9);
    const style = keyStyle("glitch", "enter", 3 / 15)!;
    expect(style.transform).toBe(`translateX(${(h(3, 0.17) * 10 - 5) * 0.8}px) scale(1.05)`);
    expect(style.opacity).toBe(0.7);
    expect(keyStyle("explode", "enter", 0.5)).toBeNull();
    expect(animationStyle(record({ enter: "explode" }), 3, 100)).toBeNull();
  });
});

describe("animation engine", () => {
  it.each<[string, number[]]>([
    ["forward", [0, 5, 10]],
    ["center", [5, 0, 5]],
    ["reverse", [10, 5, 0]],
  ])("starts three words %s at delays %j", (direction, starts) => {
    const r = record({ unit: "word", staggerFrames: 5, direction });
    expect([0, 1, 2].map((i) => unitTiming(r, 0, 100, i, 3)!.start)).toEqual(starts);
  });

  it("lets three units leave at 75, 80 and 85 in a 100-frame shape", () => {
    const r = record({ exit: "fade", exitDurationInFrames: 15, staggerFrames: 5 });
    expect([0, 1, 2].map((i) => unitTiming(r, 99, 100, i, 3)!.start)).toEqual([75, 80, 85]);
    expect(unitTiming(r, 79, 100, 1, 3)!.phase).toBe("enter");
    expect(unitTiming(r, 80, 100, 1, 3)).toEqual({ phase: "exit", start: 80, progress: 0 });
  });

  it("reads defaults for missing, negative and non-numeric values", () => {
    expect(readAnimation({ enter: "scale", enterDurationInFrames: -3, exitDurationInFrames: 0, staggerFrames: "x", direction: "sideways" })).toEqual({
      enter: "scale", exit: "none", enterDelayInFrames: 0, enterDurationInFrames: 15, exitDurationInFrames: 1, staggerFrames: 0, unit: "layer", direction: "forward",
    });
    expect(animationStyle(readAnimation({ enter: "none", exit: "none" }), 5, 100)).toBeNull();
  });

  it("writes soft-reveal and spring-rise with three decimals", () => {
    expect(animationStyle(record({ enter: "soft-reveal" }), 7.5, 100)).toEqual({ opacity: 0.875, filter: "blur(0.500px)", transform: "translateX(0.875px)" });
    expect(animationStyle(record({ enter: "spring-rise", enterDurationInFrames: 100 }), 0, 200)).toEqual({ opacity: 0, filter: "blur(3.000px)", transform: "translateY(-42.000px)" });
    // The overshoot tops out at 6 px when p reaches 0.84, and settles back to 0.
    expect(animationStyle(record({ enter: "spring-rise", enterDurationInFrames: 100 }), 84, 200)!.transform).toBe("translateY(6.000px)");
    expect(animationStyle(record({ enter: "spring-rise", enterDurationInFrames: 100 }), 100, 200)!.transform).toBe("translateY(0.000px)");
    expect(animationStyle(record({ enter: "none", exit: "spring-rise", exitDurationInFrames: 10 }), 95, 100)).toEqual({ opacity: 0.5, filter: "blur(1.500px)", transform: "translateY(-7.000px)" });
  });

  it("splits words and characters, leaving blanks and line breaks unanimated", () => {
    const words = splitUnits("Hello  big\nworld", "word");
    expect(words.units).toBe(3);
    expect(words.pieces).toEqual([
      { kind: "unit", text: "Hello", index: 0 }, { kind: "blank", text: "  " }, { kind: "unit", text: "big", index: 1 }, { kind: "break" }, { kind: "unit", text: "world", index: 2 },
    ]);
    const chars = splitUnits("a b\nc", "character");
    expect(chars.units).toBe(3);
    expect(chars.pieces.map((p) => p.kind)).toEqual(["unit", "blank", "unit", "break", "unit"]);
    expect(splitUnits("   ", "word").units).toBe(1);
  });

  it("reveals one more character every 4 frames and multiplies the layer's opacity", () => {
    expect([0, 3, 4, 8, 11, 400].map((f) => typedCharacters(f, 0, 20))).toEqual([1, 1, 2, 3, 3, 20]);
    expect(typedCharacters(2, 5, 20)).toBe(0);
    expect(layerOpacity({ opacity: 0.5 }, { opacity: 0.5 })).toBe(0.25);
    expect(layerOpacity({}, null)).toBe(1);
  });
});
