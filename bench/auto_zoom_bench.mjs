// Automatic zoom generation for a one-hour pointer track (1.2 million samples at 3 ms) in a real
// editor page of the running executable, beside a plain pass that only reads the samples. Prints
// "figure auto_zoom_1h generate=<ms> read=<ms> ratio=<generate÷read> samples=<n> zooms=<n>".
//   FRAMEWELL_BIN=build/framewell tests/e2e/rig node bench/auto_zoom_bench.mjs [--minutes N]
import { execFile } from 'node:child_process';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';

import { waitFor } from '../tests/e2e/lib/app.mjs';
import { withBenchEditor } from './editor_page.mjs';

const run = promisify(execFile);
const minutesArg = process.argv.indexOf('--minutes');
const minutes = minutesArg > 0 ? Number(process.argv[minutesArg + 1]) : 60;

await withBenchEditor({
  title: 'Zoom bench',
  async prepare(home) {
    const bundle = path.join(home.home, 'Bench', 'Zooms.framewell');
    const file = path.join(bundle, 'recording', 'recording.mp4');
    await mkdir(path.dirname(file), { recursive: true });
    await run('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=320x180:rate=30', '-t', '2', '-c:v', 'libx264',
      '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', file]);
    await writeFile(path.join(bundle, 'recording', 'metadata.json'), JSON.stringify({ video_file: 'recording.mp4', width: 320, height: 180 }));
    return { bundle, payload: { type: 'recording', filePath: file, width: 320, height: 180, duration: 2, projectDir: bundle } };
  },
}, async ({ evalIn }) => {
  await waitFor(() => evalIn('return typeof window.__framewellAutoZoomBench === "function"'), { what: 'the bench hook', timeoutMs: 60000 });
  const result = await evalIn(`return window.__framewellAutoZoomBench(${minutes * 60000})`);
  const name = minutes === 60 ? '1h' : `${minutes}min`;
  console.log(`figure auto_zoom_${name} generate=${result.generateMs.toFixed(1)} read=${result.readMs.toFixed(1)} ` +
    `ratio=${(result.generateMs / Math.max(0.001, result.readMs)).toFixed(1)} samples=${result.samples} zooms=${result.zooms}`);
  await run('wmctrl', ['-c', 'Zoom bench']).catch(() => {});
});
