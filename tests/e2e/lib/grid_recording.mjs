// A recording bundle of a grid for the zoom camera and the pointer and key layers: 384x216 at
// 60 fps, mid grey with black lines every 24 px, with hand-written "cursors.json" and "keys.json";
// and the reading of the grid's line spacing back from a picture.
import { execFile } from 'node:child_process';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);

export const GRID_SPACING = 24;
export const GRID_SIZE = { width: 384, height: 216 };

// Writes the bundle's recording of `seconds` with the pointer samples and key events given.
export async function makeGridBundle(bundle, { seconds, cursors, keys }) {
  const folder = path.join(bundle, 'recording');
  await mkdir(folder, { recursive: true });
  await run('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i',
    `color=c=0x909090:s=${GRID_SIZE.width}x${GRID_SIZE.height}:r=60,drawgrid=w=${GRID_SPACING}:h=${GRID_SPACING}:t=2:c=black`, '-t', String(seconds),
    '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', path.join(folder, 'recording.mp4')]);
  await writeFile(path.join(folder, 'metadata.json'), JSON.stringify({
    video_file: 'recording.mp4', ...GRID_SIZE, has_audio_file: false, has_mic_audio_file: false,
  }));
  await writeFile(path.join(folder, 'cursors.json'), JSON.stringify(cursors));
  await writeFile(path.join(folder, 'keys.json'), JSON.stringify(keys));
}

// Centres of the dark runs along row y between x0 and x1 of a picture {width, rgba}.
export function darkRuns(png, y, x0, x1) {
  const centres = [];
  let start = -1;
  for (let x = Math.max(0, x0); x <= Math.min(png.width - 1, x1); x++) {
    const i = (y * png.width + x) * 4;
    const dark = png.rgba[i] < 70 && png.rgba[i + 1] < 70 && png.rgba[i + 2] < 70;
    if (dark && start < 0) start = x;
    if (!dark && start >= 0) {
      centres.push((start + x - 1) / 2);
      start = -1;
    }
  }
  return centres;
}

const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];
// The median distance between neighbouring run centres.
export const spacingOf = (centres) => median(centres.slice(1).map((c, i) => c - centres[i]));
