// The readiness probe strip: a progress row over a row of 32 cells that code the frame. The core
// reads bit i at column floor(W(2i+1)/64), row floor(2h/3), and refuses a frame whose code differs.

export const PROBE_CELLS = 32;
const FRAME_MASK = 0xfffff;

/** Frame number modulo 2^20 (negative numbers wrap too). */
export function probeFrameValue(frame: number): number {
  const n = Math.trunc(frame) % (FRAME_MASK + 1);
  return n < 0 ? n + FRAME_MASK + 1 : n;
}

/** Low byte XOR the next byte XOR 0xA5. */
export function probeCheckByte(frame: number): number {
  const v = probeFrameValue(frame);
  return (v & 0xff) ^ ((v >> 8) & 0xff) ^ 0xa5;
}

/** The 32 bits left to right: 1010, the frame lowest bit first (20 bits), the check byte lowest bit first. */
export function probeBits(frame: number): number[] {
  const v = probeFrameValue(frame);
  const check = probeCheckByte(frame);
  const bits = [1, 0, 1, 0];
  for (let i = 0; i < 20; i++) bits.push((v >> i) & 1);
  for (let i = 0; i < 8; i++) bits.push((check >> i) & 1);
  return bits;
}

/** Height in pixels of the progress row of a strip of height h. */
export function progressRowHeight(h: number): number {
  return Math.max(0, Math.min(Math.floor(h / 3), h - 2));
}

/** Height of the code row: the rest, at least 1 pixel. */
export function codeRowHeight(h: number): number {
  return Math.max(1, h - progressRowHeight(h));
}

/** Share of the width the progress bar covers, 0..1 (0 without a duration). */
export function progressFraction(frame: number, durationInFrames: number): number {
  if (!(durationInFrames > 0)) return 0;
  return Math.min(1, Math.max(0, (frame + 1) / durationInFrames));
}

/** Whole-pixel [left, width] of cell i across width W, so each cell's centre column is its own. */
export function cellSpan(i: number, width: number): [number, number] {
  const left = Math.floor((i * width) / PROBE_CELLS);
  const right = Math.floor(((i + 1) * width) / PROBE_CELLS);
  return [left, right - left];
}
