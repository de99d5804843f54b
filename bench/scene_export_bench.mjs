// The 3D scene in a video export: the 10 s 1080p30 fixture clip (tools/video-export-fixture) with a
// view segment over its middle six seconds (the default scene: the laptop model, an environment
// with its lighting, the desk, lens blur and post-processing), exported through the real render
// windows; beside it the same project flat (no mock-up) and a plain ffmpeg re-encode of the clip
// at the same settings. Prints per round, then
// "figure scene_export_1080p30 scene=<× real time> flat=<× real time> ffmpeg=<× real time>
//  scene_vs_flat=<scene÷flat> scene_vs_ffmpeg=<scene÷ffmpeg>" (medians).
//   FRAMEWELL_BIN=build/framewell tests/e2e/rig node bench/scene_export_bench.mjs [ROUNDS]
import { execFileSync } from 'node:child_process';
import { rm } from 'node:fs/promises';
import path from 'node:path';

import { makeTempHome, repoRoot, startApp, stopApp } from '../tests/e2e/lib/app.mjs';
import { waitForDoor } from '../tests/e2e/lib/page_call.mjs';
import { commandCaller, ffmpegReencode, median, renderExportRound } from './export_rounds.mjs';

const W = 1920;
const H = 1080;
const FPS = 30;
const FRAMES = 300;
const ROUNDS = Number(process.argv[2] ?? 2);
const seconds = FRAMES / FPS;
const asset = (file) => `asset://localhost/${encodeURIComponent(file)}`;

const bundle = execFileSync(path.join(repoRoot, 'tools', 'video-export-fixture'), { encoding: 'utf8' }).trim();
const clip = path.join(bundle, 'recording', 'recording.mp4');

const overlays = [
  { id: 0, type: 'video', row: 0, from: 0, durationInFrames: FRAMES, left: 0, top: 0, width: W, height: H, src: asset(clip), videoStartTime: 0,
    styles: { objectFit: 'cover', importedSourceWidth: W, importedSourceHeight: H } },
];
// Flat for two seconds, flying onto the laptop, six seconds on it (turned left and high), back.
const mockup = {
  enabled: true,
  viewSegments: [{ id: 1, from: 60, durationInFrames: 180, presetKey: 'leftHigh', scalePreset: 'fit', transitionMode: 'smooth' }],
};

const home = await makeTempHome();
const app = startApp(home, { env: { FRAMEWELL_LIBRARY_ROOT: path.join(home.root, 'library') } });
const call = commandCaller(home, app);

try {
  await waitForDoor(home, app);
  await call('allow_asset_access_for_path', { path: bundle });
  const rates = { scene: [], flat: [], ffmpeg: [] };
  const realTime = (ms) => seconds / (ms / 1000);
  for (let round = 1; round <= ROUNDS; round++) {
    for (const [kind, state] of [['scene', mockup], ['flat', null]]) {
      const { ms, file } = await renderExportRound(call, { overlays, width: W, height: H, fps: FPS, frames: FRAMES, bundle, name: `${kind}-${round}.mp4`, mockup: state });
      await rm(file, { force: true });
      rates[kind].push(realTime(ms));
    }
    const out = path.join(home.root, `ffmpeg-${round}.mp4`);
    rates.ffmpeg.push(realTime(await ffmpegReencode(clip, out, { width: W, height: H, fps: FPS })));
    await rm(out, { force: true });
    console.log(`round ${round}: scene=${rates.scene.at(-1).toFixed(2)}x flat=${rates.flat.at(-1).toFixed(2)}x ffmpeg=${rates.ffmpeg.at(-1).toFixed(2)}x real time`);
  }
  const [s, f, x] = [median(rates.scene), median(rates.flat), median(rates.ffmpeg)];
  console.log(`figure scene_export_1080p30 scene=${s.toFixed(2)} flat=${f.toFixed(2)} ffmpeg=${x.toFixed(2)} scene_vs_flat=${(s / f).toFixed(3)} scene_vs_ffmpeg=${(s / x).toFixed(3)}`);
} finally {
  await stopApp(app);
  await home.cleanup();
}
