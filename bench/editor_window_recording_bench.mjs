// The editor-window recorder beside ffmpeg's x11grab on the same animated editor page. On its own
// 2400×1600 desktop, a background editor is put back on screen at the recorded size (xdotool), its
// page animated (a moving, colour-changing block on every animation frame), and each size is
// recorded for S seconds (default 10) by the recorder (test probe "editor-window-recorder", stopped
// with `stop_editor_window_recording`) and then by `ffmpeg -f x11grab -window_id <id>` with libx264
// "veryfast". Frames per second count like for like: decoded frames that differ from the one before
// (framemd5). A lossy encoder rarely decodes a repeated picture to the same bytes, so this is about the
// cadence; the share of the recorder's frames that carried new content (`nativeCompleteFrames`) is
// printed beside it. CPU: the recorder's is the instance's CPU time while recording less its CPU time over
// the ffmpeg run (page and compositing alone); ffmpeg's is its own.
//   FRAMEWELL_BIN=build/framewell tests/e2e/rig node bench/editor_window_recording_bench.mjs [seconds]
// Prints "figure <name> ours=<n> ffmpeg=<n> ratio=<n>" for frames per second and CPU ms per frame,
// and "figure <name> ours=<n>" for the largest lateness (µs), the share of holds and the share of new
// content.
import { execFile, spawn } from 'node:child_process';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';

import { makeTempHome, markOnboarded, startApp, stopApp, waitFor } from '../tests/e2e/lib/app.mjs';
import { startDesktop } from '../tests/e2e/lib/desktop.mjs';
import { invoke, pageCall, waitForDoor } from '../tests/e2e/lib/page_call.mjs';

const run = promisify(execFile);
const seconds = Number(process.argv[2] ?? 10);
const SIZES = [[1280, 720, 60], [1920, 1080, 30]];
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const TICKS = Number((await run('getconf', ['CLK_TCK'])).stdout.trim());

// User + system CPU ms of a process.
async function cpuMs(pid) {
  const fields = (await readFile(`/proc/${pid}/stat`, 'utf8')).split(') ')[1].split(' ');
  return ((Number(fields[11]) + Number(fields[12])) * 1000) / TICKS;
}

// Decoded frames that differ from the one before.
async function distinctFrames(file) {
  const { stdout } = await run('ffmpeg', ['-v', 'error', '-i', file, '-map', '0:v:0', '-f', 'framemd5', '-'],
    { maxBuffer: 1 << 28 });
  let last = null;
  let count = 0;
  for (const line of stdout.split('\n')) {
    if (!line || line.startsWith('#')) continue;
    const hash = line.split(',').pop().trim();
    if (hash !== last) count += 1;
    last = hash;
  }
  return count;
}

const ANIMATE = `(() => {
  const block = document.createElement('div');
  block.style.cssText = 'position:fixed;left:0;top:0;width:30vw;height:30vh;z-index:2147483647;';
  document.body.appendChild(block);
  const step = (t) => {
    block.style.transform = 'translate(' + ((t / 5) % 70) + 'vw,' + ((t / 9) % 70) + 'vh)';
    block.style.background = 'hsl(' + ((t / 10) % 360) + ',80%,50%)';
    requestAnimationFrame(step);
  };
  requestAnimationFrame(step);
  return true;
})()`;

const desktop = await startDesktop([2400, 1600]);
process.env.DISPLAY = desktop.display;
const home = await makeTempHome();
const out = await mkdtemp(path.join(os.tmpdir(), 'fw-editor-recording-bench-'));
let app;
try {
  await markOnboarded(home);
  app = startApp(home);
  await waitForDoor(home, app);
  const call = async (command, args) => {
    const answer = await invoke(home, app, command, JSON.stringify(args));
    if (answer.code !== 0) throw new Error(`${command}: ${answer.stdout}${answer.stderr}`);
    return answer.value;
  };
  const title = 'Recorder Bench';
  const label = await call('open_editor_window', { payload: { backgroundOnly: true }, title });
  const id = await waitFor(async () => {
    const { stdout } = await desktop.run('xdotool', ['search', '--all', '--pid', String(app.child.pid), '--name', `^${title}$`])
      .catch(() => ({ stdout: '' }));
    return stdout.trim() ? Number(stdout.trim().split('\n')[0]) : null;
  }, { what: 'the editor window' });
  const animated = await pageCall(home, app, ['--window', label, '--eval', ANIMATE]);
  if (animated.code !== 0) throw new Error(`animate: ${animated.stdout}${animated.stderr}`);

  for (const [width, height, fps] of SIZES) {
    const name = `${width}x${height}@${fps}`;
    await desktop.run('xdotool', ['windowmove', String(id), '40', '40']);
    await desktop.run('xdotool', ['windowsize', String(id), String(width), String(height)]);
    await sleep(1000);

    const ours = path.join(out, `ours-${name}.mp4`);
    const before = await cpuMs(app.child.pid);
    const started = await pageCall(home, app, ['--probe', 'editor-window-recorder',
      JSON.stringify({ windowLabel: label, outputPath: ours, width, height, fps, overwrite: true })]);
    if (started.code !== 0) throw new Error(`recorder: ${started.stdout}${started.stderr}`);
    await sleep(seconds * 1000);
    const saved = await call('stop_editor_window_recording', { windowLabel: label });
    const oursCpu = (await cpuMs(app.child.pid)) - before;
    await desktop.run('xdotool', ['windowmove', String(id), '40', '40']);
    await desktop.run('xdotool', ['windowsize', String(id), String(width), String(height)]);
    await sleep(1000);

    const theirs = path.join(out, `ffmpeg-${name}.mp4`);
    const idleBefore = await cpuMs(app.child.pid);
    const ffmpeg = spawn('bash', ['-c', `ffmpeg -v error -y -f x11grab -framerate ${fps} -window_id ${id} -i "$DISPLAY" `
      + `-t ${seconds} -c:v libx264 -preset veryfast -pix_fmt yuv420p "${theirs}"; times`],
    { env: { ...process.env, DISPLAY: desktop.display }, stdio: ['ignore', 'pipe', 'inherit'] });
    let times = '';
    ffmpeg.stdout.on('data', (chunk) => { times += chunk; });
    await new Promise((resolve) => ffmpeg.on('exit', resolve));
    const idleCpu = (await cpuMs(app.child.pid)) - idleBefore;
    // `times`: the shell's own line, then its children's "XmY.YYYs XmY.YYYs".
    const child = times.trim().split('\n').pop().match(/(\d+)m([\d.]+)s (\d+)m([\d.]+)s/);
    const ffmpegCpu = (Number(child[1]) * 60 + Number(child[2]) + Number(child[3]) * 60 + Number(child[4])) * 1000;

    const oursFrames = await distinctFrames(ours);
    const theirFrames = await distinctFrames(theirs);
    const elapsed = saved.elapsedMs / 1000;
    const figure = (what, a, b) => console.log(
      `figure ${what}-${name} ours=${a.toFixed(2)} ffmpeg=${b.toFixed(2)} ratio=${(a / b).toFixed(2)}`);
    figure('fps', oursFrames / elapsed, theirFrames / seconds);
    figure('cpu-ms-per-frame', Math.max(0, oursCpu - idleCpu) / saved.encodedFrames, ffmpegCpu / theirFrames);
    console.log(`figure lateness-max-us-${name} ours=${saved.maxAcceptedFrameLatenessMicros}`);
    console.log(`figure hold-share-${name} ours=${(saved.cadenceHeldFrames / saved.encodedFrames).toFixed(3)}`);
    console.log(`figure new-content-share-${name} ours=${(saved.nativeCompleteFrames / saved.encodedFrames).toFixed(3)}`);
    console.log(`# ${name}: ours ${saved.encodedFrames} frames (${saved.nativeCompleteFrames} fresh, `
      + `${saved.cadenceHeldFrames} held, ${oursFrames} distinct decoded, ${saved.droppedFrames} dropped) `
      + `in ${elapsed.toFixed(2)} s; ffmpeg ${theirFrames} distinct frames`);
  }
  await call('close_editor_window', { windowLabel: label });
} finally {
  if (app) await stopApp(app);
  await home.cleanup();
  await rm(out, { recursive: true, force: true });
  await desktop.stop();
}
