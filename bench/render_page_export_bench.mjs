// A video export through the real render windows and the render page: a 10 s 1080p30 fixture
// project (one screen video, one sound overlay on the fast audio path) handed to the core as the
// editor hands it (`set_render_params`, `start_browser_render` with the page's options, the progress
// polled, then `mux_render_audio_sources`), timed from the start to the muxed file; beside it the same
// source re-encoded by `ffmpeg` at the same size and rate with the writer's export settings (preset
// "medium", profile high, its default rate fps × w × h × 0.24 within 12–90 Mbit/s, a key frame every
// `fps` frames) and the sound as AAC. Prints per round, then
// "figure render_page_1080p30 ours=<× real time> ffmpeg=<× real time> ratio=<ours÷ffmpeg>" and
// "figure render_page_readiness p50=<ms> p95=<ms>" (the page's wait per frame from its perf report).
//   FRAMEWELL_BIN=build/framewell tests/e2e/rig node bench/render_page_export_bench.mjs [ROUNDS]
import { execFileSync, spawn } from 'node:child_process';
import { mkdir, rm } from 'node:fs/promises';
import path from 'node:path';

import { makeTempHome, startApp, stopApp } from '../tests/e2e/lib/app.mjs';
import { invoke, waitForDoor } from '../tests/e2e/lib/page_call.mjs';
import { median, renderExportRound } from './export_rounds.mjs';

const W = 1920;
const H = 1080;
const FPS = 30;
const FRAMES = 300;
const ROUNDS = Number(process.argv[2] ?? 2);
const BITRATE = Math.min(90e6, Math.max(12e6, Math.round(FPS * W * H * 0.24)));
const seconds = FRAMES / FPS;
const asset = (file) => `asset://localhost/${encodeURIComponent(file)}`;

const home = await makeTempHome();
const library = path.join(home.root, 'library');
const bundle = path.join(home.root, 'Bench.framewell');
const video = path.join(bundle, 'recording', 'recording.mp4');
const sound = path.join(bundle, 'recording', 'audio.wav');
await mkdir(path.dirname(video), { recursive: true });
execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', `testsrc2=size=${W}x${H}:rate=${FPS}`, '-frames:v', String(FRAMES),
  '-c:v', 'libx264', '-preset', 'veryfast', '-pix_fmt', 'yuv420p', '-g', String(FPS), video]);
execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=48000', '-t', String(seconds), '-ac', '2', sound]);

const overlays = [
  { id: 0, type: 'video', row: 1, from: 0, durationInFrames: FRAMES, left: 0, top: 0, width: W, height: H, src: asset(video),
    videoStartTime: 0, styles: { objectFit: 'cover', importedSourceWidth: W, importedSourceHeight: H } },
  { id: 1, type: 'sound', row: 0, from: 0, durationInFrames: FRAMES, src: asset(sound), startFromSound: 0 },
];

const app = startApp(home, { env: { FRAMEWELL_LIBRARY_ROOT: library } });
const call = async (command, args) => {
  const answer = await invoke(home, app, command, args === undefined ? undefined : JSON.stringify(args));
  if (answer.code !== 0) throw new Error(`${command}: ${answer.stdout}${answer.stderr}`);
  return answer.value;
};

async function oursRound(round) {
  const began = performance.now();
  const { file, session } = await renderExportRound(call, { overlays, width: W, height: H, fps: FPS, frames: FRAMES, bundle, name: `bench-${round}.mp4` });
  const muxed = await call('mux_render_audio_sources', {
    session, videoPath: file, durationSeconds: seconds,
    sources: [{ audioPath: sound, outputStartSeconds: 0, sourceStartSeconds: 0, durationSeconds: seconds, volume: 1 }],
  });
  const ms = performance.now() - began;
  const report = await call('get_last_render_perf_report').catch(() => null);
  await rm(muxed || file, { force: true });
  return { ms, readiness: report?.timers?.['RenderView.readinessWait'] ?? null };
}

function ffmpegRound(out) {
  const args = ['-loglevel', 'error', '-y', '-i', video, '-i', sound, '-map', '0:v', '-map', '1:a', '-s', `${W}x${H}`, '-r', String(FPS),
    '-c:v', 'libx264', '-preset', 'medium', '-profile:v', 'high', '-pix_fmt', 'yuv420p', '-b:v', String(BITRATE), '-g', String(FPS),
    '-c:a', 'aac', '-ar', '48000', '-ac', '2', '-movflags', 'faststart', out];
  return new Promise((resolve, reject) => {
    const began = performance.now();
    const child = spawn('ffmpeg', args, { stdio: ['ignore', 'ignore', 'inherit'] });
    child.on('error', reject);
    child.on('exit', (code) => (code === 0 ? resolve(performance.now() - began) : reject(new Error(`ffmpeg exit ${code}`))));
  });
}

try {
  await waitForDoor(home, app);
  await call('allow_asset_access_for_path', { path: bundle });
  const ours = [];
  const theirs = [];
  const p50 = [];
  const p95 = [];
  for (let round = 1; round <= ROUNDS; round++) {
    const { ms, readiness } = await oursRound(round);
    ours.push(seconds / (ms / 1000));
    if (readiness) {
      p50.push(readiness.p50_ms);
      p95.push(readiness.p95_ms);
    }
    const out = path.join(home.root, `ffmpeg-${round}.mp4`);
    theirs.push(seconds / ((await ffmpegRound(out)) / 1000));
    await rm(out, { force: true });
    console.log(`round ${round}: ours=${ours.at(-1).toFixed(2)}x ffmpeg=${theirs.at(-1).toFixed(2)}x real time; readiness ${JSON.stringify(readiness)}`);
  }
  const [o, f] = [median(ours), median(theirs)];
  console.log(`figure render_page_1080p30 ours=${o.toFixed(2)} ffmpeg=${f.toFixed(2)} ratio=${(o / f).toFixed(3)}`);
  console.log(p50.length ? `figure render_page_readiness p50=${median(p50)} p95=${median(p95)}` : 'figure render_page_readiness unavailable (no perf report)');
} finally {
  await stopApp(app);
  await home.cleanup();
}
