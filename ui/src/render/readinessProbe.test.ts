import { describe, expect, it } from "vitest";
import { cellSpan, codeRowHeight, probeBits, probeCheckByte, progressFraction, progressRowHeight } from "./readinessProbe";

// What the core reads back: bit i at the centre column of cell i.
function decode(bits: number[]): { marker: number[]; frame: number; check: number } {
  let frame = 0;
  let check = 0;
  for (let i = 0; i < 20; i++) frame |= bits[4 + i] << i;
  for (let i = 0; i < 8; i++) check |= bits[24 + i] << i;
  return { marker: bits.slice(0, 4), frame, check };
}

describe("readiness probe", () => {
  it("codes frame 5 in a strip of height 12", () => {
    expect(progressRowHeight(12)).toBe(4);
    expect(codeRowHeight(12)).toBe(8);
    const bits = probeBits(5);
    expect(bits.slice(0, 8)).toEqual([1, 0, 1, 0, 1, 0, 1, 0]);
    expect(probeCheckByte(5)).toBe(0xa0);
    expect(decode(bits)).toEqual({ marker: [1, 0, 1, 0], frame: 5, check: 0xa0 });
  });

  it.each([0, 1, 255, 256, 0x1234, 0xfffff])("round-trips frame %i with a valid check byte", (frame) => {
    const { frame: read, check } = decode(probeBits(frame));
    expect(read).toBe(frame);
    expect((read & 0xff) ^ ((read >> 8) & 0xff) ^ check).toBe(0xa5);
  });

  it("wraps 2^20 to 0", () => {
    expect(probeBits(2 ** 20)).toEqual(probeBits(0));
    expect(decode(probeBits(2 ** 20 + 7)).frame).toBe(7);
  });

  it.each([[4, 1, 3], [5, 1, 4], [18, 6, 12], [64, 21, 43]])("height %i: progress %i, code %i", (h, progress, code) => {
    expect(progressRowHeight(h)).toBe(progress);
    expect(codeRowHeight(h)).toBe(code);
  });

  it.each([[0, 0, 0], [9, 10, 1], [4, 10, 0.5], [20, 10, 1], [-5, 10, 0]])("frame %i of %i fills %f", (frame, total, share) => {
    expect(progressFraction(frame, total)).toBe(share);
  });

  it.each([1280, 1920, 333, 64])("every centre column at width %i falls in its own cell", (width) => {
    for (let i = 0; i < 32; i++) {
      const [left, w] = cellSpan(i, width);
      const column = Math.floor((width * (2 * i + 1)) / 64);
      expect(column).toBeGreaterThanOrEqual(left);
      expect(column).toBeLessThan(left + w);
    }
    const [last, lastWidth] = cellSpan(31, width);
    expect(last + lastWidth).toBe(width);
  });
});
