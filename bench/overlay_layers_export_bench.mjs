// The overlay layers in a video export: the 10 s 1080p30 fixture clip (tools/video-export-fixture)
// keyed as a green-screen clip over a white canvas, with a text layer and a word-timed caption on
// top, exported through the real render windows; beside it a plain ffmpeg re-encode of the clip at
// the same settings. Prints per round, then
// "figure overlay_layers_1080p30 ours=<× real time> ffmpeg=<× real time> ratio=<ours÷ffmpeg>" (medians).
//   FRAMEWELL_BIN=build/framewell tests/e2e/rig node bench/overlay_layers_export_bench.mjs [ROUNDS]
import { execFileSync } from 'node:child_process';
import { rm } from 'node:fs/promises';
import path from 'node:path';

import { makeTempHome, repoRoot, startApp, stopApp } from '../tests/e2e/lib/app.mjs';
import { invoke, waitForDoor } from '../tests/e2e/lib/page_call.mjs';
import { ffmpegReencode, median, renderExportRound } from './export_rounds.mjs';

const W = 1920;
const H = 1080;
const FPS = 30;
const FRAMES = 300;
const ROUNDS = Number(process.argv[2] ?? 2);
const seconds = FRAMES / FPS;
const asset = (file) => `asset://localhost/${encodeURIComponent(file)}`;

const bundle = execFileSync(path.join(repoRoot, 'tools', 'video-export-fixture'), { encoding: 'utf8' }).trim();
const clip = path.join(bundle, 'recording', 'recording.mp4');

// One cue a second, four words each.
const cues = Array.from({ length: 10 }, (_, i) => ({
  text: `Caption number ${i + 1} here`, startMs: i * 1000, endMs: i * 1000 + 950, timestampMs: i * 1000, confidence: 1,
  words: ['Caption', 'number', String(i + 1), 'here'].map((word, j) => ({ word, startMs: i * 1000 + j * 237, endMs: i * 1000 + (j + 1) * 237 })),
}));
const overlays = [
  { id: 0, type: 'video', row: 2, from: 0, durationInFrames: FRAMES, left: 0, top: 0, width: W, height: H, src: asset(clip), videoStartTime: 0,
    styles: { objectFit: 'cover', importedSourceWidth: W, importedSourceHeight: H },
    greenscreen: { enabled: true, sensitivity: 100, threshold: { red: 100, green: 100, blue: 100 }, smoothing: 2, spill: 0.3 } },
  { id: 1, type: 'text', row: 1, from: 0, durationInFrames: FRAMES, left: 160, top: 80, width: 1600, height: 200, content: 'Overlay layers',
    styles: { color: '#ffffff', fontFamily: 'font-sans', fontWeight: '700', textShadow: '0 4px 12px rgba(0,0,0,0.6)', animation: { enter: 'fade', exit: 'fade' } } },
  { id: 2, type: 'caption', row: 0, from: 0, durationInFrames: FRAMES, left: 160, top: 860, width: 1600, height: 160, captions: cues, template: 'classic',
    styles: { fontFamily: 'Inter, sans-serif', fontSize: '2.2rem', color: '#ffffff', backgroundColor: 'rgba(0,0,0,0.5)', padding: '12px', borderRadius: '8px',
      highlightStyle: { backgroundColor: 'rgba(59, 130, 246, 0.92)', scale: 1.06, fontWeight: 600, borderRadius: '6px', padding: '2px 8px' } } },
];

const home = await makeTempHome();
const app = startApp(home, { env: { FRAMEWELL_LIBRARY_ROOT: path.join(home.root, 'library') } });
const call = async (command, args) => {
  const answer = await invoke(home, app, command, args === undefined ? undefined : JSON.stringify(args));
  if (answer.code !== 0) throw new Error(`${command}: ${answer.stdout}${answer.stderr}`);
  return answer.value;
};

try {
  await waitForDoor(home, app);
  await call('allow_asset_access_for_path', { path: bundle });
  const ours = [];
  const theirs = [];
  for (let round = 1; round <= ROUNDS; round++) {
    const { ms, file } = await renderExportRound(call, { overlays, width: W, height: H, fps: FPS, frames: FRAMES, bundle, name: `layers-${round}.mp4` });
    await rm(file, { force: true });
    ours.push(seconds / (ms / 1000));
    const out = path.join(home.root, `ffmpeg-${round}.mp4`);
    theirs.push(seconds / ((await ffmpegReencode(clip, out, { width: W, height: H, fps: FPS })) / 1000));
    await rm(out, { force: true });
    console.log(`round ${round}: ours=${ours.at(-1).toFixed(2)}x ffmpeg=${theirs.at(-1).toFixed(2)}x real time`);
  }
  const [o, f] = [median(ours), median(theirs)];
  console.log(`figure overlay_layers_1080p30 ours=${o.toFixed(2)} ffmpeg=${f.toFixed(2)} ratio=${(o / f).toFixed(3)}`);
} finally {
  await stopApp(app);
  await home.cleanup();
}
