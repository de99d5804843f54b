// Resident memory of an editor on a generated 40 s 1080p60 recording (with pointer samples and
// clicks, so that automatic zooms are made): the editor's own web process (the WebKitWebProcess that
// appears when the editor opens) beside the main process, after the editor has loaded, after
// playing the recording through, and after one video export (720p, through the export dialog).
// Prints one line per stage and then "figure editor_memory load=<MiB> played=<MiB> exporting=<MiB>
// exported=<MiB> peak=<MiB> main=<MiB>" (web process resident MiB at each stage, the most seen
// while exporting, its peak, and the main process after the export). On a busy two-core machine
// the export alone takes half an hour.
//   FRAMEWELL_BIN=build/framewell tests/e2e/rig node bench/editor_memory_bench.mjs
import { execFile } from 'node:child_process';
import { mkdir, readFile, stat, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';

import { makeTempHome, markOnboarded, startApp, stopApp, waitFor } from '../tests/e2e/lib/app.mjs';
import { mappedWindows } from '../tests/e2e/lib/desktop.mjs';
import { editorCalls } from '../tests/e2e/lib/editor.mjs';
import { waitForDoor } from '../tests/e2e/lib/page_call.mjs';
import { webProcesses } from '../tests/e2e/lib/web_processes.mjs';

const run = promisify(execFile);
const W = 1920;
const H = 1080;
const FPS = 60;
const SECONDS = 40;
const TITLE = 'Memory bench';

// The 40 s take: a moving test picture, and a pointer that wanders with a click every 5 s.
async function makeTake(bundle) {
  const folder = path.join(bundle, 'recording');
  await mkdir(folder, { recursive: true });
  await run('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', `testsrc2=size=${W}x${H}:rate=${FPS}`, '-t', String(SECONDS),
    '-c:v', 'libx264', '-preset', 'veryfast', '-pix_fmt', 'yuv420p', '-g', String(FPS * 2), path.join(folder, 'recording.mp4')]);
  const cursors = [];
  for (let t = 0; t <= SECONDS * 1000; t += 50) {
    const x = Math.round(W / 2 + (W / 3) * Math.sin(t / 3100));
    const y = Math.round(H / 2 + (H / 3) * Math.cos(t / 2300));
    cursors.push({ x, y, timestamp: t, event_type: 'position', cursor_type: 'arrow' });
    if (t > 0 && t % 5000 === 0) cursors.push({ x, y, timestamp: t, event_type: 'mouseDown', cursor_type: 'arrow' }, { x, y, timestamp: t + 80, event_type: 'mouseUp', cursor_type: 'arrow' });
  }
  await writeFile(path.join(folder, 'cursors.json'), JSON.stringify(cursors));
  await writeFile(path.join(folder, 'keys.json'), '[]');
  await writeFile(path.join(folder, 'metadata.json'), JSON.stringify({ video_file: 'recording.mp4', width: W, height: H, has_audio_file: false, has_mic_audio_file: false }));
  return path.join(folder, 'recording.mp4');
}


// {rss, peak} of a process in MiB.
async function memory(pid) {
  const text = await readFile(`/proc/${pid}/status`, 'utf8');
  const kb = (key) => Number(text.match(new RegExp(`^${key}:\\s+(\\d+) kB`, 'm'))?.[1] ?? NaN);
  return { rss: kb('VmRSS') / 1024, peak: kb('VmHWM') / 1024 };
}

const mib = (v) => v.toFixed(0);

const home = await makeTempHome();
let app;
try {
  await markOnboarded(home);
  const bundle = path.join(home.home, 'Bench', 'Memory.framewell');
  const file = await makeTake(bundle);
  console.log(`editor memory benchmark: ${W}x${H} at ${FPS} fps, ${SECONDS} s (${((await stat(file)).size / 1e6).toFixed(1)} MB)`);
  app = startApp(home);
  await waitForDoor(home, app);
  const { value, evalIn, exportVideo } = editorCalls(() => ({ home, app }));
  await value('allow_asset_access_for_path', { path: path.dirname(bundle) });
  const pid = app.child.pid;
  const before = new Set(await webProcesses(pid));
  const label = await value('open_editor_window', {
    payload: { type: 'recording', filePath: file, width: W, height: H, duration: SECONDS, projectDir: bundle, hasRecordingMetadata: true },
    title: TITLE,
  });
  await waitFor(async () => (await mappedWindows(pid, TITLE)).length > 0, { what: 'the editor mapped', timeoutMs: 60000 });
  const [web] = await waitFor(async () => {
    const fresh = (await webProcesses(pid)).filter((p) => !before.has(p));
    return fresh.length === 1 ? fresh : null;
  }, { what: "the editor's own web process", timeoutMs: 60000 });

  const frameOf = `return Number(document.querySelector('[data-framewell-player-container]')?.dataset.framewellPlayerFrame ?? -1);`;
  await waitFor(async () => (await evalIn(label, `return document.querySelectorAll('[data-zoom-lane] [data-type="zoom"]').length > 0
    && document.querySelector('[data-framewell-presented-frame]') !== null;`)) === true, { what: 'the editor loaded with its zooms', timeoutMs: 120000, intervalMs: 500 });
  // Settled: the thumbnails and first frames are in.
  await new Promise((resolve) => setTimeout(resolve, 5000));
  const stages = {};
  const report = async (stage) => {
    const [w, m] = [await memory(web), await memory(pid)];
    stages[stage] = { web: w, main: m };
    console.log(`${stage}: web process ${mib(w.rss)} MiB resident (peak ${mib(w.peak)} MiB), main process ${mib(m.rss)} MiB`);
  };
  await report('load');

  // Played through from the start to the last frame.
  await evalIn(label, `document.querySelector('button[aria-label="Jump to Start"]').click(); return true;`);
  await evalIn(label, `document.querySelector('button[aria-label="Play"]').click(); return true;`);
  const began = Date.now();
  let told = began;
  await waitFor(async () => {
    const frame = await evalIn(label, frameOf);
    if (Date.now() - told >= 10000) {
      told = Date.now();
      console.log(`  playing: frame ${frame} after ${((told - began) / 1000).toFixed(0)} s, web process ${mib((await memory(web)).rss)} MiB`);
    }
    return frame >= SECONDS * FPS - 2 || (Date.now() > began + 3000 && (await evalIn(label, `return document.querySelector('button[aria-label="Play"]') !== null;`)));
  }, { what: 'the recording played through', timeoutMs: 15 * 60000, intervalMs: 500 });
  console.log(`played through in ${((Date.now() - began) / 1000).toFixed(1)} s, stopped at frame ${await evalIn(label, frameOf)}`);
  await report('played');

  const target = path.join(home.home, 'Videos', 'memory-bench.mp4');
  await mkdir(path.dirname(target), { recursive: true });
  const exportBegan = Date.now();
  // The web process sampled while the export runs (its peak since start is kept by the kernel too).
  let exportPeak = 0;
  const sampler = setInterval(() => void memory(web).then((m) => {
    exportPeak = Math.max(exportPeak, m.rss);
  }).catch(() => {}), 2000);
  let ended;
  try {
    ended = await exportVideo({ label }, '1280x720', target, { timeoutMs: 60 * 60000 });
  } finally {
    clearInterval(sampler);
  }
  console.log(`export ${ended.choice}: ${ended.outcome} in ${((Date.now() - exportBegan) / 1000).toFixed(1)} s, web process at most ${mib(exportPeak)} MiB meanwhile`);
  await new Promise((resolve) => setTimeout(resolve, 3000));
  await report('exported');
  const peak = (await memory(web)).peak;
  console.log(`figure editor_memory load=${mib(stages.load.web.rss)} played=${mib(stages.played.web.rss)} exporting=${mib(exportPeak)} exported=${mib(stages.exported.web.rss)} peak=${mib(peak)} main=${mib(stages.exported.main.rss)}`);
  await run('wmctrl', ['-c', TITLE]).catch(() => {});
} finally {
  if (app) await stopApp(app);
  await home.cleanup();
}
