// The frame seeker against the browser's video element, in a real editor page of the running
// executable: the numbered 10 s 60 fps fixture (tests/e2e/lib/numbered_video.mjs) opened as a
// recording; 300 sequential frames and 100 random frames (a fixed sequence) through a
// VideoFrameSeeker, then the element seeked to the same frames. Prints per run and then
// "figure seeker_<kind> seeker=<ms per frame> element=<ms per frame> ratio=<element÷seeker>".
//   FRAMEWELL_BIN=build/framewell tests/e2e/rig node bench/seeker_bench.mjs
import { execFile } from 'node:child_process';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';

import { waitFor } from '../tests/e2e/lib/app.mjs';
import { withBenchEditor } from './editor_page.mjs';
import { makeNumberedVideo } from '../tests/e2e/lib/numbered_video.mjs';

const run = promisify(execFile);
const FPS = 60;
const TOTAL = 600;

// A fixed pseudo-random sequence of 100 frames over the whole file.
function randomFrames(count) {
  let x = 12345;
  return Array.from({ length: count }, () => {
    x = (x * 1103515245 + 12345) % 2147483648;
    return x % TOTAL;
  });
}

await withBenchEditor({
  title: 'Seeker bench',
  async prepare(home) {
    const bundle = path.join(home.home, 'Bench', 'Numbered.framewell');
    const file = path.join(bundle, 'recording', 'recording.mp4');
    await mkdir(path.dirname(file), { recursive: true });
    await makeNumberedVideo(file, { fps: FPS, frames: TOTAL });
    await writeFile(path.join(bundle, 'recording', 'metadata.json'), JSON.stringify({ video_file: 'recording.mp4', width: 384, height: 216 }));
    return { bundle, file, payload: { type: 'recording', filePath: file, width: 384, height: 216, duration: TOTAL / FPS, projectDir: bundle } };
  },
}, async ({ evalIn, where: { file } }) => {
  await waitFor(() => evalIn('return typeof window.__framewellSeekerBench === "function"'), { what: 'the bench hook', timeoutMs: 60000 });
  const url = await evalIn(`return window.__FRAMEWELL__.convertFileSrc(${JSON.stringify(file)})`);
  const kinds = { sequential: Array.from({ length: 300 }, (_, i) => i), random: randomFrames(100) };
  for (const [kind, frames] of Object.entries(kinds)) {
    const result = {};
    for (const surface of ['seeker', 'element']) {
      const answer = await evalIn(`return await window.__framewellSeekerBench(${JSON.stringify({ surface, url, fps: FPS, frames })})`);
      result[surface] = answer;
      console.log(`${kind} ${surface}: ${answer.error ? `unavailable (${answer.error})` : `${answer.ms.toFixed(1)} ms, ${answer.exact}/${frames.length} exact`}`);
    }
    const per = (r) => (r.error ? NaN : r.ms / frames.length);
    const seeker = per(result.seeker);
    const element = per(result.element);
    console.log(`figure seeker_${kind} seeker=${seeker.toFixed(2)} element=${Number.isNaN(element) ? 'n/a' : element.toFixed(2)} ratio=${Number.isNaN(element) ? 'n/a' : (element / seeker).toFixed(2)}`);
  }
  await run('wmctrl', ['-c', 'Seeker bench']).catch(() => {});
});
