// Videos whose frames carry their own number, and reading that number back from a screenshot.
// A frame is 12 vertical stripes: a red marker, the 10 bits of the frame number (most significant
// first; white 1, black 0) and a blue marker.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

const run = promisify(execFile);
export const STRIPES = 12;
export const BITS = 10;

// Writes an H.264 MP4 of `frames` numbered frames at `fps`, `width` × `height` (width a multiple of 12).
export async function makeNumberedVideo(file, { fps = 60, frames = 600, width = 384, height = 216 } = {}) {
  // Drawn one pixel per stripe, then scaled up without smoothing.
  const s = 'X';
  const bit = `mod(floor(N/pow(2,${BITS}-${s})),2)`;
  const red = `eq(${s},0)`;
  const blue = `eq(${s},${STRIPES - 1})`;
  const geq = [
    `r='if(${red},255,if(${blue},0,255*${bit}))'`,
    `g='if(${red}+${blue},0,255*${bit})'`,
    `b='if(${blue},255,if(${red},0,255*${bit}))'`,
  ].join(':');
  await run('ffmpeg', [
    '-v', 'error', '-y', '-f', 'lavfi', '-i', `color=black:size=${STRIPES}x2:rate=${fps}`,
    '-frames:v', String(frames), '-vf', `geq=${geq},scale=${width}:${height}:flags=neighbor,setsar=1`,
    '-c:v', 'libx264', '-preset', 'ultrafast', '-crf', '12', '-pix_fmt', 'yuv420p', '-g', String(fps * 2), file,
  ]);
}

const isRed = ([r, g, b]) => r > 170 && g < 90 && b < 90;
const isBlue = ([r, g, b]) => b > 170 && r < 90 && g < 90;
const luma = ([r, g, b]) => 0.299 * r + 0.587 * g + 0.114 * b;

// The frame numbers found in an image (from tests/e2e/lib/png.mjs), read on rows where a red run is
// followed by a blue run of about the same width 11 stripes further; the most frequent reading
// first, with the count of rows that agree. Empty when no row shows the pattern.
export function readFrameNumbers(image, { step = 2 } = {}) {
  const counts = new Map();
  for (let y = 0; y < image.height; y += step) {
    let x = 0;
    while (x < image.width) {
      if (!isRed(image.at(x, y))) {
        x++;
        continue;
      }
      const start = x;
      while (x < image.width && isRed(image.at(x, y))) x++;
      const redWidth = x - start;
      if (redWidth < 6) continue;
      const blueAt = start + redWidth * (STRIPES - 1);
      const probe = Math.round(blueAt + redWidth / 2);
      if (probe >= image.width || !isBlue(image.at(probe, y))) continue;
      let value = 0;
      for (let i = 1; i <= BITS; i++) {
        const centre = Math.round(start + redWidth * i + redWidth / 2);
        value = value * 2 + (luma(image.at(centre, y)) > 128 ? 1 : 0);
      }
      counts.set(value, (counts.get(value) ?? 0) + 1);
    }
  }
  return [...counts.entries()].sort((a, b) => b[1] - a[1]).map(([frame, rows]) => ({ frame, rows }));
}
