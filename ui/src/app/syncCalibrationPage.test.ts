// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { calibrationParams, pulseColour, renderSyncCalibration, stimulusFrame, START_LEAD_MS } from "./syncCalibrationPage";

// The same mix in 64-bit BigInt arithmetic, masked to 32 bits at each step.
function colourByBigInt(index: number): "red" | "green" {
  const mask = 0xffffffffn;
  let v = (0x5an ^ ((BigInt(index + 1) * 0x45d9f3bn) & mask)) & mask;
  v = v ^ (v >> 16n);
  v = (v * 0x45d9f3bn) & mask;
  v = v ^ (v >> 16n);
  return v % 2n === 0n ? "red" : "green";
}

describe("calibration page parameters", () => {
  it.each([
    ["", { durationS: 45, periodMs: 1000, pulseMs: 140, redHz: 1200, greenHz: 650, gain: 0.72 }],
    ["?pulseMs=5000&periodMs=1000", { pulseMs: 960, periodMs: 1000 }],
    ["?durationS=1&periodMs=99999&pulseMs=1", { durationS: 5, periodMs: 5000, pulseMs: 40 }],
    ["?periodMs=250&pulseMs=300", { periodMs: 250, pulseMs: 210 }],
    ["?redHz=10&greenHz=90000&gain=0", { redHz: 120, greenHz: 6000, gain: 0.01 }],
    ["?durationS=abc&gain=&redHz=NaN", { durationS: 45, gain: 0.72, redHz: 1200 }],
  ])("%s", (search, expected) => {
    expect(calibrationParams(search)).toMatchObject(expected);
  });
});

describe("pulse colours", () => {
  it("follow the integer mix for pulses 0-7 and beyond, the same on every call", () => {
    const indices = [0, 1, 2, 3, 4, 5, 6, 7, 100, 65535, 1_000_000];
    const first = indices.map(pulseColour);
    expect(first).toEqual(indices.map(colourByBigInt));
    expect(indices.map(pulseColour)).toEqual(first);
    expect(new Set(first.slice(0, 8)).size).toBe(2);
  });
});

describe("stimulus frames", () => {
  const p = calibrationParams("?durationS=5&periodMs=1000&pulseMs=140");
  it.each([
    [-1200, { background: "#000000", corner: "starting in 1.2s", toneStart: null }],
    [0, { background: pulseColour(0) === "red" ? "#ff0000" : "#00ff00", corner: `pulse 1 ${pulseColour(0)} | remaining 5.0s`, toneStart: { index: 0 } }],
    [139, { toneStart: { index: 0 } }],
    [140, { background: "#000000", toneStart: null }],
    [2050, { background: pulseColour(2) === "red" ? "#ff0000" : "#00ff00", corner: `pulse 3 ${pulseColour(2)} | remaining 3.0s` }],
    [5000, { done: true, corner: "" }],
  ])("at %s ms", (ms, expected) => {
    expect(stimulusFrame(p, ms, -1)).toMatchObject(expected);
  });

  it("starts a pulse's tone on its first frame only", () => {
    expect(stimulusFrame(p, 10, -1).toneStart).not.toBeNull();
    expect(stimulusFrame(p, 30, 0).toneStart).toBeNull();
    expect(stimulusFrame(p, 1010, 0).toneStart?.index).toBe(1);
  });
});

describe("stimulus page", () => {
  it("starts after the lead, returns its panel at the end, and Escape stops it", () => {
    let now = 0;
    const frames: (() => void)[] = [];
    const doc = document.implementation.createHTMLDocument("calibration");
    const page = renderSyncCalibration(doc, calibrationParams("?durationS=5"), {
      now: () => now, requestFrame: (cb) => frames.push(cb), cancelFrame: () => {}, audioContext: () => null,
    });
    const run = (at: number) => {
      now = at;
      frames.shift()?.();
    };
    expect(doc.getElementById("start")?.textContent).toBe("Start Full Screen Test");
    expect(doc.body.textContent).toContain("1200Hz on red, 650Hz on green");
    doc.dispatchEvent(new KeyboardEvent("keydown", { key: " " }));
    expect(page.isRunning()).toBe(true);
    expect((doc.getElementById("panel") as HTMLElement).hidden).toBe(true);
    run(600);
    expect(doc.getElementById("corner")?.textContent).toBe("starting in 0.6s");
    run(START_LEAD_MS + 10);
    expect(doc.getElementById("corner")?.textContent).toMatch(/^pulse 1 (red|green) \| remaining 5\.0s$/);
    run(START_LEAD_MS + 5000);
    expect(page.isRunning()).toBe(false);
    expect((doc.getElementById("panel") as HTMLElement).hidden).toBe(false);
    expect(doc.getElementById("corner")?.textContent).toBe("");
    page.begin();
    run(START_LEAD_MS + 5100);
    doc.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    expect(page.isRunning()).toBe(false);
    expect(doc.body.style.background).toMatch(/^(#000000|rgb\(0, 0, 0\))$/);
  });
});
