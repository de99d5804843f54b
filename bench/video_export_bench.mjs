// The video export of a full-motion take as a user makes it: a 10.9 s 1920×1080 30 fps take
// (ffmpeg's testsrc2) with pointer samples and clicks, opened in a real editor (its default look:
// wallpaper, padding, rounded corners, shadow, zooms from the clicks, the pointer), exported
// through the export dialog at 1080p30 and 1080p60 into a chosen file. Beside each export, in the
// same run, ffmpeg does the same composition (`scale`, `pad` and `overlay` of the take on the
// project's wallpaper) with libx264 at the export's preset, look-ahead and bit rate. Prints per export: × real
// time, CPU-seconds per frame (the app and all its processes; ffmpeg), the engine's per-stage ms
// (set, ready, capture, encode; per window), peak memory of the app's processes, the largest
// render window's web process, and the ratio ours ÷ ffmpeg; then the preview's shown frames per
// second while it plays the take. `--cores N` pins the app, its processes and ffmpeg to the first N
// cores the bench may use (under `taskset -c 2,3 … --cores 2`: cores 2 and 3).
//   FRAMEWELL_BIN=build/framewell tests/e2e/rig node bench/video_export_bench.mjs [--cores N] [--fps 30,60]
import { execFileSync, spawnSync } from 'node:child_process';
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at >= 0 ? args[at + 1] : fallback;
};
const cores = option('--cores', null);
// The cores this process may run on.
const allowed = execFileSync('taskset', ['-cp', String(process.pid)], { encoding: 'utf8' }).split(':').pop().trim().split(',')
  .flatMap((part) => {
    const [from, to = from] = part.split('-').map(Number);
    return Array.from({ length: to - from + 1 }, (_, k) => from + k);
  });
// Pinned: the whole bench runs again under taskset, so the app, its web processes and ffmpeg inherit it.
if (cores && !process.env.FRAMEWELL_BENCH_PINNED) {
  const list = allowed.slice(0, Math.max(1, Number(cores))).join(',');
  const again = spawnSync('taskset', ['-c', list, process.execPath, fileURLToPath(import.meta.url), ...args], {
    stdio: 'inherit', env: { ...process.env, FRAMEWELL_BENCH_PINNED: list },
  });
  process.exit(again.status ?? 1);
}

const { makeTempHome, markOnboarded, repoRoot, startApp, stopApp, waitFor } = await import('../tests/e2e/lib/app.mjs');
const { startDesktop } = await import('../tests/e2e/lib/desktop.mjs');
const { answerFileDialog, editorCalls } = await import('../tests/e2e/lib/editor.mjs');
const { chooseInDialog, waitForDoor } = await import('../tests/e2e/lib/page_call.mjs');

const W = 1920;
const H = 1080;
const TAKE_FPS = 30;
const TAKE_SECONDS = 10.9;
// `--fps none`: the preview alone.
const RATES = option('--fps', '30,60').split(',').map(Number).filter((fps) => fps > 0);
// BENCH_PREVIEW_SECONDS: how long the preview is watched (4 s), e.g. to profile it meanwhile.
const PREVIEW_SECONDS = Number(process.env.BENCH_PREVIEW_SECONDS ?? 4);
const TICK = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));

// Every process below `root` (itself included): pid → {cpu seconds, rss bytes, name}.
function processTree(root) {
  const parents = new Map();
  const stats = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const text = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const name = text.slice(text.indexOf('(') + 1, text.lastIndexOf(')'));
      const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
      parents.set(Number(entry), Number(fields[1]));
      stats.set(Number(entry), { name, cpu: (Number(fields[11]) + Number(fields[12])) / TICK, rss: Number(fields[21]) * 4096 });
    } catch {
      // ended meanwhile
    }
  }
  const tree = new Map();
  for (const [pid, stat] of stats) {
    for (let p = pid; p > 1; p = parents.get(p) ?? 0) {
      if (p === root) {
        tree.set(pid, stat);
        break;
      }
    }
  }
  return tree;
}

// Samples the tree every 200 ms until stopped: CPU seconds spent meanwhile, peak total RSS, and
// the peak RSS of each web process that started meanwhile.
function sampler(root) {
  const first = processTree(root);
  const last = new Map(first);
  let peak = 0;
  const newWeb = new Map();
  const tick = () => {
    const now = processTree(root);
    let total = 0;
    for (const [pid, stat] of now) {
      last.set(pid, stat);
      total += stat.rss;
      if (!first.has(pid) && /WebKitWebProces/.test(stat.name)) newWeb.set(pid, Math.max(newWeb.get(pid) ?? 0, stat.rss));
    }
    peak = Math.max(peak, total);
  };
  tick();
  const timer = setInterval(tick, 200);
  return () => {
    clearInterval(timer);
    tick();
    let cpu = 0;
    const byName = new Map();
    for (const [pid, stat] of last) {
      const spent = stat.cpu - (first.get(pid)?.cpu ?? 0);
      cpu += spent;
      byName.set(stat.name, (byName.get(stat.name) ?? 0) + spent);
    }
    return { cpu, peak, windows: [...newWeb.values()], byName };
  };
}

// CPU seconds by process name divided by `per`, busiest first, leaving out names below 1/20 s.
function spentBy(byName, per, digits) {
  return [...byName].filter(([, spent]) => spent > 0.05).sort((a, b) => b[1] - a[1])
    .map(([name, spent]) => `${name} ${(spent / per).toFixed(digits)}`).join(', ');
}

// CPU seconds of this process's ended and reaped children.
function reapedCpu() {
  const text = readFileSync('/proc/self/stat', 'utf8');
  const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
  return (Number(fields[13]) + Number(fields[14])) / TICK;
}

// Runs a command to its end; answers the milliseconds it took.
function timedChild(command, argv) {
  const began = performance.now();
  const result = spawnSync('bash', ['-c', 'exec "$@" 2>&1; ', '_', command, ...argv], { encoding: 'utf8', maxBuffer: 1 << 24 });
  if (result.status !== 0) throw new Error(`${command}: ${result.stdout}`);
  return performance.now() - began;
}

// A full-motion take with a pointer that wanders and clicks four times.
async function makeTake(bundle) {
  await mkdir(path.join(bundle, 'recording'), { recursive: true });
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', `testsrc2=size=${W}x${H}:rate=${TAKE_FPS}:duration=${TAKE_SECONDS}`,
    // A key frame every second, as the recorder writes its takes.
    '-c:v', 'libx264', '-preset', 'veryfast', '-g', String(TAKE_FPS), '-pix_fmt', 'yuv420p', '-movflags', 'faststart', path.join(bundle, 'recording', 'recording.mp4')]);
  const cursors = [];
  for (let t = 0; t <= TAKE_SECONDS * 1000; t += 33) {
    const x = Math.round(W / 2 + (W / 3) * Math.sin(t / 1300));
    const y = Math.round(H / 2 + (H / 3) * Math.cos(t / 1700));
    cursors.push({ x, y, timestamp: t, event_type: 'position', cursor_type: 'arrow' });
    if (t % 2500 < 33 && t > 0) {
      cursors.push({ x, y, timestamp: t + 1, event_type: 'mouseDown', cursor_type: 'arrow' });
      cursors.push({ x, y, timestamp: t + 60, event_type: 'mouseUp', cursor_type: 'arrow' });
    }
  }
  await writeFile(path.join(bundle, 'recording', 'cursors.json'), JSON.stringify(cursors));
  await writeFile(path.join(bundle, 'recording', 'metadata.json'), JSON.stringify({
    video_file: 'recording.mp4', width: W, height: H, has_audio_file: false, has_mic_audio_file: false,
  }));
}

// The file behind the project's wallpaper ("url(...)" of an asset or a bundled file), or null.
function wallpaperFile(backgroundImage) {
  const url = /url\(["']?([^"')]+)["']?\)/.exec(backgroundImage ?? '')?.[1];
  if (!url) return null;
  if (url.startsWith('asset://localhost/')) return decodeURIComponent(url.slice('asset://localhost/'.length));
  const local = url.replace(/^[a-z]+:\/\/[^/]+/, '');
  return path.join(repoRoot, 'build', 'src', 'config', 'ui-dist', decodeURIComponent(local));
}

// ffmpeg's composition of the take at the export's size: the take scaled into the padded area,
// padded to the canvas, over the wallpaper.
function ffmpegComposition(take, wallpaper, { width, height, fps, padding, bitrate, out }) {
  const inner = [Math.round(width - 2 * padding) & ~1, Math.round(height - 2 * padding) & ~1];
  const background = wallpaper
    ? ['-loop', '1', '-framerate', String(fps), '-i', wallpaper]
    : ['-f', 'lavfi', '-i', `color=c=white:size=${width}x${height}:rate=${fps}`];
  const graph = `[0:v]scale=${width}:${height},setsar=1[bg];[1:v]fps=${fps},scale=${inner[0]}:${inner[1]},` +
    `pad=${width}:${height}:(ow-iw)/2:(oh-ih)/2:color=black@0,format=yuva420p[fg];[bg][fg]overlay=0:0:shortest=1,format=yuv420p`;
  return timedChild('ffmpeg', ['-v', 'error', '-y', ...background, '-i', take, '-filter_complex', graph, '-c:v', 'libx264', '-preset', 'medium',
    '-rc-lookahead', String(Math.max(10, Math.floor(fps / 3))), '-profile:v', 'high', '-b:v', String(bitrate), '-g', String(fps), '-keyint_min', '1', '-movflags', 'faststart', out]);
}

const desktop = await startDesktop([W, H]);
process.env.DISPLAY = desktop.display;
const home = await makeTempHome();
await markOnboarded(home);
const bundle = path.join(home.home, 'Takes', 'Bench.framewell');
await makeTake(bundle);
const take = path.join(bundle, 'recording', 'recording.mp4');
const app = startApp(home, { env: { FRAMEWELL_LIBRARY_ROOT: path.join(home.root, 'library'), FRAMEWELL_RENDER_WORKERS: process.env.FRAMEWELL_RENDER_WORKERS ?? 'auto' } });
// The app's output lines with the time each arrived, for the export's phases.
const lines = [];
let partial = '';
app.child.stdout.on('data', (chunk) => {
  const at = performance.now();
  const parts = (partial + chunk).split('\n');
  partial = parts.pop();
  for (const text of parts) lines.push({ at, text });
});
let partialErr = '';
app.child.stderr.on('data', (chunk) => {
  const at = performance.now();
  const parts = (partialErr + chunk).split('\n');
  partialErr = parts.pop();
  for (const text of parts) lines.push({ at, text: `[stderr] ${text}` });
});
// Seconds from `began` to the windows being ready (first and last), to the frames being captured
// and to the export's end, from the engine's own lines.
function phases(began, ended) {
  const seen = lines.filter((l) => l.at >= began && l.at <= ended);
  const ready = seen.filter((l) => l.text.includes('Window loaded and ready')).map((l) => l.at);
  const captured = seen.find((l) => /All frames captured/.test(l.text))?.at;
  const s = (t) => (t === undefined ? '-' : ((t - began) / 1000).toFixed(1));
  // BENCH_EXPORT_LINES=<file>: the export's own lines, with their times, for a closer look.
  if (process.env.BENCH_EXPORT_LINES) writeFileSync(process.env.BENCH_EXPORT_LINES, seen.map((l) => `${((l.at - began) / 1000).toFixed(3)} ${l.text}`).join('\n') + '\n');
  return `first window ready ${s(ready[0])} s, last ${s(ready.at(-1))} s, frames captured ${s(captured)} s, done ${s(ended)} s`;
}
const current = () => ({ home, app });
const { value, evalIn, newestSave, closeEditor } = editorCalls(current);

// The export as a user starts it in the open dialog: the resolution, Export Video, the file named in
// the save dialog. Answers when the file was chosen (the user's wait begins there, not while the
// dialog is typed into) and when the dialog said "Export complete" (looked at every 50 ms).
async function exportVideo(label, resolution, target, timeoutMs) {
  await waitFor(async () => (await evalIn(label, `return document.querySelector('[data-framewell-control="export.start"]')?.textContent ?? null;`)) === 'Export Video',
    { what: 'the export dialog', timeoutMs: 10000 });
  await evalIn(label, `const s = document.querySelector('[data-framewell-control="export.resolution"]');
    Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(s, '${resolution}');
    s.dispatchEvent(new Event('change', { bubbles: true })); return true;`);
  await evalIn(label, `document.querySelector('[data-framewell-control="export.start"]').click(); return true;`);
  await answerFileDialog('Save Video', target);
  const chosen = performance.now();
  const outcome = await waitFor(async () => {
    const failed = await evalIn(label, `return document.querySelector('[role="alert"]')?.textContent ?? null;`);
    if (failed) return `failed: ${failed}`;
    return (await evalIn(label, `return document.body.textContent.includes('Export complete');`)) ? 'complete' : null;
  }, { what: 'the export to end', timeoutMs, intervalMs: 50 });
  return { outcome, chosen, ended: performance.now() };
}
console.log(`video export benchmark: ${TAKE_SECONDS} s ${W}x${H} full-motion take, ${cores ? `pinned to ${cores} cores` : `all ${allowed.length} cores it may use`} (${allowed.join(',')})`);
try {
  await waitForDoor(home, app);
  await chooseInDialog(home, app, path.dirname(bundle));
  await value('allow_asset_access_for_path', { path: path.dirname(bundle) });
  const label = await value('open_editor_window', {
    payload: { type: 'recording', filePath: take, width: W, height: H, duration: TAKE_SECONDS, projectDir: bundle, hasRecordingMetadata: true },
    title: 'Bench',
  });
  await waitFor(async () => (await evalIn(label, `return document.querySelectorAll('[data-framewell-overlay-layer]').length;`)) >= 1,
    { what: 'the timeline', timeoutMs: 120000 });
  await evalIn(label, `document.querySelector('button[aria-label="Save"]').click(); return true;`);
  const saved = await waitFor(() => newestSave(bundle).catch(() => null), { what: 'the first save', timeoutMs: 30000 });
  const look = saved.backgroundSettings ?? saved.settings ?? saved;
  const backgroundImage = look.backgroundImage ?? saved.backgroundImage;
  const padding = Number(look.canvasPadding ?? saved.canvasPadding ?? 0);
  const wallpaper = wallpaperFile(backgroundImage);
  const zooms = (saved.overlays ?? []).filter((o) => o.type === 'zoom').length;
  const compositionFps = Number(saved.compositionFps ?? look.compositionFps ?? TAKE_FPS);
  console.log(`look: wallpaper ${wallpaper ?? backgroundImage ?? 'none'}, padding ${padding}, zooms ${zooms}, composition ${compositionFps} fps`);

  // The preview playing the take, started with its Play button: distinct pictures it presented per
  // second over PREVIEW_SECONDS, once the playhead moves.
  // BENCH_PREVIEW_SCRIPT=<file>: a page script run in the editor before it plays, to try a change.
  if (process.env.BENCH_PREVIEW_SCRIPT) console.log(`preview script: ${JSON.stringify(await evalIn(label, await readFile(process.env.BENCH_PREVIEW_SCRIPT, 'utf8')))}`);
  const playerFrame = `return Number(document.querySelector('[data-framewell-player-container]')?.dataset.framewellPlayerFrame ?? -1);`;
  const startFrame = await evalIn(label, playerFrame);
  // A Play pressed while the editor still settles may be lost: pressed again while the playhead stands.
  const moving = await waitFor(async () => {
    if ((await evalIn(label, playerFrame)) !== startFrame) return true;
    await evalIn(label, `document.querySelector('button[aria-label="Play"]:not([disabled])')?.click(); return false;`);
    return false;
  }, { what: 'the preview playing', timeoutMs: 15000, intervalMs: 1500 }).catch(() => false);
  // Frames the preview's video element put on screen (its playback quality), else distinct pictures presented.
  const playing = sampler(app.child.pid);
  const shown = !moving ? null : await evalIn(label, `return await new Promise((resolve) => {
    const video = document.querySelector('video[data-framewell-video-instance]');
    const painted = () => { const q = video.getVideoPlaybackQuality(); return q.totalVideoFrames - q.droppedVideoFrames; };
    if (video && video.getVideoPlaybackQuality) {
      const first = painted();
      setTimeout(() => resolve({ fps: (painted() - first) / ${PREVIEW_SECONDS}, how: 'video element frames' }), ${PREVIEW_SECONDS * 1000});
      return;
    }
    // A mark is a source frame counted in composition frames: the take's own pictures are counted.
    const seen = new Set();
    const began = performance.now();
    const poll = () => {
      const el = document.querySelector('[data-framewell-presented-frame]');
      if (el) seen.add(Math.floor((Number(el.getAttribute('data-framewell-presented-frame')) * ${TAKE_FPS}) / ${compositionFps} + 1e-6));
      if (performance.now() - began < ${PREVIEW_SECONDS * 1000}) requestAnimationFrame(poll);
      else resolve({ fps: seen.size / ${PREVIEW_SECONDS}, how: 'distinct pictures presented' });
    };
    requestAnimationFrame(poll);
  });`);
  const previewCpu = playing();
  if (process.env.BENCH_PREVIEW_SCRIPT) console.log(`preview script after: ${JSON.stringify(await evalIn(label, 'return window.__benchPreviewStats ?? null;'))}`);
  await evalIn(label, `document.querySelector('button[aria-label="Pause"]')?.click(); return true;`);
  console.log(`preview: cores busy ${spentBy(previewCpu.byName, PREVIEW_SECONDS, 2)}`);
  const previewLine = `preview: ${shown ? `${shown.fps.toFixed(1)} shown frames/s (${shown.how})` : 'the playhead did not move'} for a ${TAKE_FPS} fps take`;
  console.log(previewLine);

  const rows = [];
  for (const fps of RATES) {
    // The dialog's frame rate, then the export as a user starts it.
    await evalIn(label, `document.querySelector('[data-framewell-overview-control="header.export"]').click(); return true;`);
    await waitFor(() => evalIn(label, `return !!document.querySelector('[data-framewell-control="export.fps"]');`), { what: 'the dialog', timeoutMs: 10000 });
    await evalIn(label, `const s = document.querySelector('[data-framewell-control="export.fps"]');
      Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(s, '${fps}');
      s.dispatchEvent(new Event('change', { bubbles: true })); return true;`);
    const target = path.join(home.root, 'out', `ours-${fps}.mp4`);
    await mkdir(path.dirname(target), { recursive: true });
    const frames = Math.max(1, Math.round(TAKE_SECONDS * fps));
    const stop = sampler(app.child.pid);
    const { outcome, chosen: began, ended } = await exportVideo(label, '1920x1080', target, 30 * 60 * 1000);
    const ms = ended - began;
    const used = stop();
    if (outcome !== 'complete') throw new Error(`export at ${fps} fps: ${outcome}`);
    const metrics = await value('get_last_native_render_metrics').catch(() => null);
    await evalIn(label, `[...document.querySelectorAll('button')].find((b) => b.textContent === 'Export Again')?.click();
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })); return true;`);
    console.log(`1080p${fps}: ours took ${(ms / 1000).toFixed(1)} s for ${frames} frames from the file chosen to "Export complete" (${phases(began, ended)})`);
    const bitrate = Math.min(90e6, Math.max(12e6, Math.round(fps * W * H * 0.24)));
    const theirsOut = path.join(home.root, 'out', `ffmpeg-${fps}.mp4`);
    const childrenBefore = reapedCpu();
    const theirsMs = ffmpegComposition(take, wallpaper, { width: W, height: H, fps, padding: padding * (W / 1280), bitrate, out: theirsOut });
    const theirsCpu = reapedCpu() - childrenBefore;
    const row = {
      fps, frames, real: (frames / fps) / (ms / 1000), cpuPerFrame: used.cpu / frames, peakMiB: used.peak / 2 ** 20,
      windowMiB: used.windows.length ? Math.max(...used.windows) / 2 ** 20 : 0, windows: used.windows.length,
      theirsReal: (frames / fps) / (theirsMs / 1000), theirsCpuPerFrame: theirsCpu / frames, metrics,
    };
    rows.push(row);
    const m = metrics ?? {};
    const stage = (k) => (typeof m[k] === 'number' ? m[k].toFixed(1) : '-');
    console.log(`1080p${fps}: ours ${row.real.toFixed(2)}x real time, ${row.cpuPerFrame.toFixed(3)} CPU-s/frame, peak ${row.peakMiB.toFixed(0)} MiB, ` +
      `${row.windows} render web process(es), largest ${row.windowMiB.toFixed(0)} MiB; ffmpeg ${row.theirsReal.toFixed(2)}x, ${row.theirsCpuPerFrame.toFixed(3)} CPU-s/frame; ` +
      `ratio CPU ours/ffmpeg ${(row.cpuPerFrame / row.theirsCpuPerFrame).toFixed(2)}`);
    console.log(`  CPU-s/frame by process: ${spentBy(used.byName, frames, 3)}`);
    console.log(`  per frame ms: set ${stage('evalMsPerFrame')} ready ${stage('renderWaitMsPerFrame')} capture ${stage('snapshotMsPerFrame')} ` +
      `encode ${stage('encodeDispatchMsPerFrame')} total ${stage('frameTotalMsPerFrame')}`);
    for (const w of m.windows ?? []) {
      console.log(`  window ${w.workerId}: frames ${w.firstFrame}..${w.lastFrame} set ${w.setMs.toFixed(1)} ready ${w.readyMs.toFixed(1)} ` +
        `capture ${w.captureMs.toFixed(1)} encode ${w.encodeMs.toFixed(1)}`);
    }
  }

  for (const row of rows) {
    console.log(`figure video_export_1080p${row.fps} cores=${cores ?? allowed.length} ours=${row.real.toFixed(2)} ffmpeg=${row.theirsReal.toFixed(2)} ` +
      `cpu_per_frame=${row.cpuPerFrame.toFixed(3)} ffmpeg_cpu_per_frame=${row.theirsCpuPerFrame.toFixed(3)} ratio=${(row.cpuPerFrame / row.theirsCpuPerFrame).toFixed(2)} ` +
      `peak_mib=${row.peakMiB.toFixed(0)} window_mib=${row.windowMiB.toFixed(0)}`);
  }
  // FRAMEWELL_BENCH_LINES=<file>: the app's output with the second each line came, for a closer look.
  if (process.env.FRAMEWELL_BENCH_LINES) {
    await writeFile(process.env.FRAMEWELL_BENCH_LINES, lines.map((l) => `${(l.at / 1000).toFixed(3)} ${l.text}`).join('\n'));
  }
  await closeEditor({ title: 'Bench' }).catch(() => {});
} finally {
  await stopApp(app);
  await home.cleanup();
  await desktop.stop();
}
