import { describe, expect, it } from "vitest";
import { DEFAULT_MEDIA_SHADOW } from "../document/savedState";
import { drawBoxShadows, parseBoxShadow, parseRadius, shadowCanvasSize, shadowMargin, type ShadowContext } from "./boxShadowCanvas";

describe("box shadow values the canvas takes", () => {
  it("reads the default and custom outer shadows, topmost first", () => {
    expect(parseBoxShadow(DEFAULT_MEDIA_SHADOW)).toEqual([
      { x: 0, y: 24, blur: 48, spread: 0, color: "rgba(0, 0, 0, 0.4)" },
      { x: 0, y: 6, blur: 16, spread: 0, color: "rgba(0, 0, 0, 0.29)" },
    ]);
    expect(parseBoxShadow("rgba(0,0,0,0.5) -4px 10px 30px 6px")).toEqual([{ x: -4, y: 10, blur: 30, spread: 6, color: "rgba(0,0,0,0.5)" }]);
    expect(parseBoxShadow("0 0 40px #ffffff80")).toEqual([{ x: 0, y: 0, blur: 40, spread: 0, color: "#ffffff80" }]);
  });

  it.each([
    ["none", []],
    ["", []],
    [undefined, []],
  ])("%j is no shadow", (value, expected) => {
    expect(parseBoxShadow(value)).toEqual(expected);
  });

  it.each([
    ["inset", "inset 0 2px 20px rgba(0,0,0,0.5)"],
    ["a blur too small to scale", "0 12px 4px rgba(0,0,0,0.5)"],
    ["no blur", "2px 2px black"],
    ["another unit", "0 1em 2em rgba(0,0,0,0.5)"],
    ["a unitless length", "0 12 30 rgba(0,0,0,0.5)"],
    ["no color", "0 12px 30px"],
    ["two colors", "red 0 12px 30px blue"],
    ["split lengths", "0 12px red 30px"],
    ["currentColor", "0 12px 30px currentColor"],
    ["one inset layer among outer ones", "0 12px 30px black, inset 0 0 10px white"],
  ])("leaves %s to CSS", (_name, value) => {
    expect(parseBoxShadow(value)).toBeNull();
  });

  it.each([
    [undefined, 0],
    [12, 12],
    ["12px", 12],
    ["0", 0],
    ["50%", null],
    ["12px 4px", null],
    [-3, null],
  ])("radius %j is %j", (value, expected) => {
    expect(parseRadius(value)).toBe(expected);
  });

  it("reaches as far as the largest offset, spread and one and a half blurs", () => {
    expect(shadowMargin(parseBoxShadow(DEFAULT_MEDIA_SHADOW)!)).toBe(24 + 72 + 2);
    expect(shadowMargin([{ x: -40, y: 10, blur: 10, spread: 5, color: "black" }])).toBe(40 + 5 + 15 + 2);
  });

  it("refuses a canvas beyond the pixel budget", () => {
    expect(shadowCanvasSize({ width: 1000, height: 500, radius: 0 }, 50, 1.5)).toEqual({ width: 1650, height: 900 });
    expect(shadowCanvasSize({ width: 8000, height: 4000, radius: 0 }, 100, 1)).toBeNull();
  });
});

describe("drawing the shadows", () => {
  function recorder() {
    const calls: string[] = [];
    const state = { fillStyle: "", shadowColor: "", shadowBlur: 0, shadowOffsetX: 0, shadowOffsetY: 0, globalCompositeOperation: "source-over" };
    const ctx = {
      ...state,
      save: () => calls.push("save"),
      restore: () => calls.push("restore"),
      clearRect: (...a: number[]) => calls.push(`clear ${a.join(" ")}`),
      beginPath: () => {},
      roundRect: (x: number, y: number, w: number, h: number, r: number) => calls.push(`rrect ${x} ${y} ${w} ${h} ${r}`),
      fill(this: typeof state) {
        calls.push(`fill ${this.globalCompositeOperation} ${this.shadowColor} blur ${this.shadowBlur} dx ${this.shadowOffsetX} dy ${this.shadowOffsetY}`);
      },
    };
    return { ctx: ctx as unknown as ShadowContext, calls };
  }

  it("fills each shape off the canvas with its shadow moved back, bottom layer first, then clears the box inside its edge", () => {
    const { ctx, calls } = recorder();
    const layers = parseBoxShadow("0 10px 20px red, 4px 0 10px 3px blue")!;
    const box = { width: 100, height: 50, radius: 8 };
    // 2 device px per CSS px, a margin of 40 CSS px: a canvas of 360 × 260.
    drawBoxShadows(ctx, layers, box, 40, 2, 360, 260);
    const far = 360 + 180 * 2 + 1000;
    expect(calls.filter((c) => c.startsWith("rrect") || c.startsWith("fill") || c.startsWith("clear"))).toEqual([
      "clear 0 0 360 260",
      // The blue layer (drawn first: CSS paints the first shadow on top): grown by its spread of 3, moved 4 right.
      `rrect ${(40 - 3 + 4) * 2 - far} ${(40 - 3) * 2} ${106 * 2} ${56 * 2} ${(8 + 3) * 2}`,
      `fill source-over blue blur 20 dx ${far} dy 0`,
      `rrect ${40 * 2 - far} ${50 * 2} 200 100 16`,
      `fill source-over red blur 40 dx ${far} dy 0`,
      // The box's own area, 2 device px inside its edge.
      "rrect 82 82 196 96 14",
      "fill destination-out rgba(0, 0, 0, 0) blur 0 dx 0 dy 0",
    ]);
  });

  it("keeps a square box square and a negative spread inside the box", () => {
    const { ctx, calls } = recorder();
    drawBoxShadows(ctx, [{ x: 0, y: 0, blur: 10, spread: -80, color: "black" }], { width: 100, height: 100, radius: 0 }, 20, 1, 140, 140);
    // A spread below half the box leaves a point, not a negative size: nothing is drawn for it.
    expect(calls.filter((c) => c.startsWith("rrect"))).toEqual(["rrect 22 22 96 96 0"]);
  });
});
