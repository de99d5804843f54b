// The composition render at its real intake beside the ffmpeg command line: the 10 s 1080p30 fixture
// (tools/composition-fixture, frames of bench/composition_pattern.mjs) drawn by a real page of the
// running executable and pushed frame after frame as raw BGRA bodies, one push in flight, timed in
// the page from the first push to the finished file (the next frame is drawn while one is pushed);
// and the fixture file through `ffmpeg -f rawvideo … -c:v libx264` at the writer's export settings
// (preset "medium", profile high, its default rate for 1080p30, a key frame every 30 frames, front
// index). Three rounds, alternating. Prints per round and then
// "figure composition_1080p30 ours=<× real time> ffmpeg=<× real time> ratio=<ours÷ffmpeg>" (medians).
//   FRAMEWELL_BIN=build/framewell tests/e2e/rig node bench/composition_render_bench.mjs [FIXTURE] [ROUNDS]
import { execFileSync, spawn } from 'node:child_process';
import { rm, stat } from 'node:fs/promises';
import path from 'node:path';

import { makeTempHome, repoRoot, startApp, stopApp, waitFor } from '../tests/e2e/lib/app.mjs';
import { pageCall, waitForDoor } from '../tests/e2e/lib/page_call.mjs';
import { fillFrame } from './composition_pattern.mjs';

const W = 1920;
const H = 1080;
const FPS = 30;
const FRAMES = 300;
const ROUNDS = Number(process.argv[3] ?? 3);
const FRAME_BYTES = W * H * 4;
// The writer's default rate without a requested one: fps × width × height × 0.24, within 12–90 Mbit/s.
const BITRATE = Math.min(90e6, Math.max(12e6, Math.round(FPS * W * H * 0.24)));
const seconds = FRAMES / FPS;

const fixture = process.argv[2] ??
  execFileSync(path.join(repoRoot, 'tools', 'composition-fixture'), { encoding: 'utf8' }).trim();
if ((await stat(fixture)).size !== FRAMES * FRAME_BYTES) throw new Error(`${fixture}: not ${FRAMES} frames of ${W}x${H}`);

// Starts one round in the page; its outcome lands in window.__compositionBench ({ms} or {error}).
const pageRound = (name) => `
  const fillFrame = ${fillFrame.toString()};
  window.__compositionBench = null;
  (async () => {
    try {
      await api.invokeJson('start_composition_render', JSON.stringify({ options: { width: ${W}, height: ${H},
        fps: ${FPS}, duration_frames: ${FRAMES}, output_filename: '${name}', has_audio: false } }));
      const bodies = [new Uint8Array(8 + ${FRAME_BYTES}), new Uint8Array(8 + ${FRAME_BYTES})];
      let pending = null;
      let began = 0;
      for (let n = 0; n < ${FRAMES}; n++) {
        const body = bodies[n & 1];
        new DataView(body.buffer).setBigInt64(0, BigInt(Math.round((n * 1000) / ${FPS})));
        fillFrame(body.subarray(8), n, ${W}, ${H});
        if (pending) await pending;
        if (n === 0) began = performance.now();
        pending = api.invoke('add_composition_frame_raw', body);
      }
      await pending;
      await api.invokeJson('finish_composition_render', '{}');
      window.__compositionBench = { ms: performance.now() - began };
    } catch (e) {
      window.__compositionBench = { error: String(e && e.message || e) };
    }
  })();
  return true;`;

async function oursRound(home, app, name) {
  const started = await pageCall(home, app, ['--eval', pageRound(name)]);
  if (started.code !== 0) throw new Error(`${name}: ${started.stdout}${started.stderr}`);
  const outcome = await waitFor(async () => (await pageCall(home, app, ['--eval', 'return window.__compositionBench'])).value,
    { timeoutMs: 30 * 60 * 1000, intervalMs: 1000, what: `${name} to finish` });
  if (outcome.error) throw new Error(`${name}: ${outcome.error}`);
  return outcome.ms;
}

function ffmpegRound(out) {
  const args = ['-loglevel', 'error', '-y', '-f', 'rawvideo', '-pix_fmt', 'bgra', '-s', `${W}x${H}`, '-r', String(FPS),
    '-i', fixture, '-c:v', 'libx264', '-preset', 'medium', '-profile:v', 'high', '-pix_fmt', 'yuv420p',
    '-b:v', String(BITRATE), '-g', String(FPS), '-keyint_min', '1', '-movflags', 'faststart', out];
  return new Promise((resolve, reject) => {
    const began = performance.now();
    const child = spawn('ffmpeg', args, { stdio: ['ignore', 'ignore', 'inherit'] });
    child.on('error', reject);
    child.on('exit', (code) => (code === 0 ? resolve(performance.now() - began) : reject(new Error(`ffmpeg exit ${code}`))));
  });
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const home = await makeTempHome();
const app = startApp(home);
try {
  await waitForDoor(home, app);
  const ours = [];
  const theirs = [];
  for (let round = 1; round <= ROUNDS; round++) {
    const name = `bench-${round}.mp4`;
    ours.push(seconds / ((await oursRound(home, app, name)) / 1000));
    await rm(path.join(home.env.HOME, 'Downloads', name), { force: true });
    const out = path.join(home.root, `ffmpeg-${round}.mp4`);
    theirs.push(seconds / ((await ffmpegRound(out)) / 1000));
    await rm(out, { force: true });
    console.log(`round ${round}: ours=${ours.at(-1).toFixed(2)}x ffmpeg=${theirs.at(-1).toFixed(2)}x real time`);
  }
  const [o, f] = [median(ours), median(theirs)];
  console.log(`figure composition_1080p30 ours=${o.toFixed(2)} ffmpeg=${f.toFixed(2)} ratio=${(o / f).toFixed(3)}`);
} finally {
  await stopApp(app);
  await home.cleanup();
}
