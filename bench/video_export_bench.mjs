// The video export from `start_browser_render` to stage "complete" for the 10 s 1080p30 fixture
// project (tools/video-export-fixture): 1920×1080, 300 frames at 30 fps, beside
// `ffmpeg -i <the clip> -c:v libx264` at the writer's export settings (preset "medium", profile high,
// its default rate for 1080p30, a key frame every 30 frames, front index). Three rounds, alternating.
// Until the render page renders projects, the frames are the render test card's
// (FRAMEWELL_TEST_RENDER_CARD=plain); the output says so. Prints per round, the per-frame averages
// of the engine (eval, renderWait, snapshot, encDispatch) and then
// "figure video_export_1080p30 ours=<× real time> ffmpeg=<× real time> ratio=<ours÷ffmpeg>" (medians).
//   FRAMEWELL_BIN=build/framewell tests/e2e/rig node bench/video_export_bench.mjs [BUNDLE] [ROUNDS]
import { execFileSync, spawn } from 'node:child_process';
import path from 'node:path';

import { makeTempHome, markOnboarded, repoRoot, startApp, stopApp, waitFor } from '../tests/e2e/lib/app.mjs';
import { invoke, waitForDoor } from '../tests/e2e/lib/page_call.mjs';

const W = 1920;
const H = 1080;
const FPS = 30;
const FRAMES = 300;
const ROUNDS = Number(process.argv[3] ?? 3);
// The writer's default rate without a requested one: fps × width × height × 0.24, within 12–90 Mbit/s.
const BITRATE = Math.min(90e6, Math.max(12e6, Math.round(FPS * W * H * 0.24)));
const seconds = FRAMES / FPS;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const bundle = process.argv[2] ||
  execFileSync(path.join(repoRoot, 'tools', 'video-export-fixture'), { encoding: 'utf8' }).trim();
const clip = path.join(bundle, 'recording', 'recording.mp4');

function ffmpegRound(out) {
  const args = ['-v', 'error', '-y', '-i', clip, '-c:v', 'libx264', '-preset', 'medium', '-profile:v', 'high',
    '-pix_fmt', 'yuv420p', '-b:v', String(BITRATE), '-g', String(FPS), '-keyint_min', '1', '-movflags', 'faststart', out];
  const began = performance.now();
  return new Promise((resolve, reject) => {
    const child = spawn('ffmpeg', args, { stdio: ['ignore', 'ignore', 'inherit'] });
    child.on('error', reject);
    child.on('exit', (code) => (code === 0 ? resolve(performance.now() - began) : reject(new Error(`ffmpeg exit ${code}`))));
  });
}

console.log(`video export benchmark: ${bundle}`);
console.log('note: the render page does not render projects yet; the exported frames are the render test card\'s');
const home = await makeTempHome();
await markOnboarded(home);
const library = path.join(home.root, 'library');
const app = startApp(home, { env: { FRAMEWELL_TEST_RENDER_CARD: 'plain', FRAMEWELL_LIBRARY_ROOT: library } });
const call = async (command, args) => {
  const answer = await invoke(home, app, command, args === undefined ? undefined : JSON.stringify(args));
  if (answer.code !== 0) throw new Error(`${command}: ${answer.stdout}${answer.stderr}`);
  return answer.value;
};
try {
  await waitForDoor(home, app);
  const ours = [];
  const theirs = [];
  const averages = [];
  for (let round = 0; round < ROUNDS; round++) {
    const began = performance.now();
    await call('start_browser_render', { options: {
      width: W, height: H, fps: FPS, duration_frames: FRAMES, output_filename: `ours-${round}.mp4`, has_audio: false,
    } });
    await waitFor(async () => {
      const progress = await call('get_browser_render_progress');
      if (progress.stage === 'error') throw new Error(`export failed: ${progress.error}`);
      return progress.stage === 'complete';
    }, { what: 'stage complete', timeoutMs: 600000, intervalMs: 100 });
    ours.push(seconds / ((performance.now() - began) / 1000));
    averages.push(await call('get_last_native_render_metrics'));
    theirs.push(seconds / ((await ffmpegRound(path.join(home.root, `ffmpeg-${round}.mp4`))) / 1000));
    const m = averages.at(-1);
    console.log(`round ${round}: ours=${ours.at(-1).toFixed(2)}x ffmpeg=${theirs.at(-1).toFixed(2)}x real time; ` +
      `per frame ms eval=${m.evalMsPerFrame.toFixed(1)} renderWait=${m.renderWaitMsPerFrame.toFixed(1)} ` +
      `snapshot=${m.snapshotMsPerFrame.toFixed(1)} encDispatch=${m.encodeDispatchMsPerFrame.toFixed(1)}`);
  }
  const per = (key) => median(averages.map((m) => m[key])).toFixed(1);
  console.log(`per-frame medians ms eval=${per('evalMsPerFrame')} renderWait=${per('renderWaitMsPerFrame')} ` +
    `snapshot=${per('snapshotMsPerFrame')} encDispatch=${per('encodeDispatchMsPerFrame')} (frames: the render test card)`);
  const [o, f] = [median(ours), median(theirs)];
  console.log(`figure video_export_1080p30 ours=${o.toFixed(2)} ffmpeg=${f.toFixed(2)} ratio=${(o / f).toFixed(3)}`);
} finally {
  await stopApp(app);
  await home.cleanup();
}
