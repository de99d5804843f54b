// The still export from the command to the saved file, for a 1920×1080 frame of the render test card
// in each format, beside ffmpeg encoding the same frame (the exported PNG) at the same settings:
// PNG, JPEG at quality 90 without chroma subsampling, lossless WebP. Five rounds each, alternating;
// our time is the page-call round trip of `start_browser_snapshot` (a process start included, some
// 10 ms). Prints per round, then "figure still_<format>_1080p ours=<ms> ffmpeg=<ms> ratio=<ours÷ffmpeg>"
// (medians).
//   FRAMEWELL_BIN=build/framewell tests/e2e/rig node bench/still_export_bench.mjs [ROUNDS]
import { execFileSync } from 'node:child_process';
import path from 'node:path';

import { makeTempHome, startApp, stopApp } from '../tests/e2e/lib/app.mjs';
import { invoke, waitForDoor } from '../tests/e2e/lib/page_call.mjs';

const ROUNDS = Number(process.argv[2] ?? 5);
const FORMATS = {
  png: ['-c:v', 'png', '-pred', 'mixed', '-compression_level', '1'],
  jpg: ['-c:v', 'mjpeg', '-q:v', '2', '-pix_fmt', 'yuvj444p'],
  webp: ['-c:v', 'libwebp', '-lossless', '1'],
};
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const home = await makeTempHome();
const library = path.join(home.root, 'library');
const app = startApp(home, { env: { FRAMEWELL_TEST_RENDER_CARD: 'plain', FRAMEWELL_LIBRARY_ROOT: library } });
try {
  await waitForDoor(home, app);
  const exportOnce = async (name, format) => {
    const began = performance.now();
    const answer = await invoke(home, app, 'start_browser_snapshot', JSON.stringify({
      options: { width: 1920, height: 1080, fps: 30, duration_frames: 10, output_filename: name, format },
    }));
    const ms = performance.now() - began;
    if (answer.code !== 0) throw new Error(`${format}: ${answer.stdout}${answer.stderr}`);
    return { ms, file: answer.value };
  };
  const source = (await exportOnce('source', 'png')).file;
  for (const [format, settings] of Object.entries(FORMATS)) {
    const ours = [];
    const theirs = [];
    for (let round = 0; round < ROUNDS; round++) {
      ours.push((await exportOnce(`ours-${round}`, format)).ms);
      const out = path.join(home.root, `ffmpeg-${round}.${format}`);
      const began = performance.now();
      execFileSync('ffmpeg', ['-v', 'error', '-y', '-i', source, '-frames:v', '1', ...settings, out]);
      theirs.push(performance.now() - began);
      console.log(`round ${round} ${format}: ours ${ours.at(-1).toFixed(0)} ms, ffmpeg ${theirs.at(-1).toFixed(0)} ms`);
    }
    const [o, f] = [median(ours), median(theirs)];
    console.log(`figure still_${format}_1080p ours=${o.toFixed(0)} ffmpeg=${f.toFixed(0)} ratio=${(o / f).toFixed(2)}`);
  }
} finally {
  await stopApp(app);
  await home.cleanup();
}
