// What every sticker template is given: the frame counted from the sticker's start, the rate and
// the box size in pixels. Templates draw with their default properties, filling the box.
import type { ReactNode } from "react";

export interface StickerFrame {
  frame: number;
  fps: number;
  width: number;
  height: number;
}

export interface StickerTemplate {
  id: string;
  name: string;
  draw(frame: StickerFrame): ReactNode;
}

/** Seconds since the sticker's start. */
export function seconds(f: StickerFrame): number {
  return f.frame / Math.max(1, f.fps);
}

/** Points of a regular polygon of `sides` around (50, 50) in a 100 x 100 view, first vertex up. */
export function regularPolygon(sides: number, radius: number, turn = 0): string {
  const points: string[] = [];
  for (let i = 0; i < sides; i++) {
    const a = -Math.PI / 2 + turn + (i * 2 * Math.PI) / sides;
    points.push(`${(50 + radius * Math.cos(a)).toFixed(2)},${(50 + radius * Math.sin(a)).toFixed(2)}`);
  }
  return points.join(" ");
}

/** A star of `tips` points between radii `outer` and `inner` in a 100 x 100 view. */
export function starPoints(tips: number, outer: number, inner: number): string {
  const points: string[] = [];
  for (let i = 0; i < tips * 2; i++) {
    const r = i % 2 === 0 ? outer : inner;
    const a = -Math.PI / 2 + (i * Math.PI) / tips;
    points.push(`${(50 + r * Math.cos(a)).toFixed(2)},${(50 + r * Math.sin(a)).toFixed(2)}`);
  }
  return points.join(" ");
}
