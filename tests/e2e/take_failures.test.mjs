// Takes that fail say so, on the real executable: a library on a full disk, a display that changes
// size (a nested, resizeable Xephyr), a window take on a server without MIT-SHM, the capture widget
// left out of a display take, an injected throw in a start, and a quit that arrives during a stop.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { mkdir, readdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { promisify } from 'node:util';

import { childExited, endChild, makeTempHome, markOnboarded, startApp, stopApp, waitFor } from './lib/app.mjs';
import { startDesktop, x11Text } from './lib/desktop.mjs';
import { paintWindow } from './lib/paint_window.mjs';
import { invoke, pageCall, waitForDoor } from './lib/page_call.mjs';
import { boxes, firstFrame, fragments, frameTimes, newestVideo, options, probe, startTake, stopTake, wigglePointer }
  from './lib/takes.mjs';

const run = promisify(execFile);

// Starts an instance with its library in `library` (and `env` on top); answers { home, app }.
async function launch({ library, env = {}, onboarded = false } = {}) {
  const home = await makeTempHome();
  if (onboarded) await markOnboarded(home);
  const app = startApp(home, { env: { FRAMEWELL_LIBRARY_ROOT: library ?? path.join(home.root, 'library'), ...env } });
  await waitForDoor(home, app);
  return { home, app };
}

// The answer of stop_recording when it is refused.
async function failedStop(home, app) {
  const answer = await invoke(home, app, 'stop_recording');
  assert.equal(typeof answer.value?.error, 'string', `stop answered ${answer.stdout}`);
  return answer.value.error;
}

// MD5 of every decoded frame (as ffmpeg's framemd5 gives them), in order.
async function frameHashes(file) {
  const { stdout } = await run('ffmpeg', ['-v', 'error', '-i', file, '-map', '0:v', '-f', 'framemd5', '-'],
    { maxBuffer: 1 << 26 });
  return stdout.split('\n').filter((l) => l && !l.startsWith('#')).map((l) => l.split(',').at(-1).trim());
}

// One RGB pixel of the frame at `seconds` into the video.
async function pixelAt(file, seconds, x, y) {
  const { stdout } = await run('ffmpeg', ['-v', 'error', '-ss', String(seconds), '-i', file, '-frames:v', '1',
    '-vf', `format=rgb24,crop=1:1:${x}:${y}`, '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'], { encoding: 'buffer' });
  return [...stdout.subarray(0, 3)];
}

const near = (rgb, want, tolerance = 40) => rgb.every((v, i) => Math.abs(v - want[i]) <= tolerance);

describe('a take into a full library', () => {
  let home;
  let app;
  let library;
  let scratch;
  before(async () => {
    scratch = await makeTempHome();
    library = path.join(scratch.root, 'full');
    await mkdir(library);
    await run('mount', ['-t', 'tmpfs', '-o', 'size=2m', 'tmpfs', library]);
    ({ home, app } = await launch({ library }));
  });
  after(async () => {
    await stopApp(app);
    await home.cleanup();
    // The scratch folder holds the mount point: removing it before the unmount retries for a minute.
    await run('umount', [library]).catch(() => {});
    await scratch.cleanup().catch(() => {});
  });

  it('answers "Recording failed", never "finalized", and leaves a bundle that opens without metadata', async () => {
    // Full-motion content fills the 2 MiB within a few seconds.
    const motion = spawn('ffplay', ['-v', 'quiet', '-f', 'lavfi', '-i', 'testsrc2=size=1920x1080:rate=30', '-noborder',
      '-left', '0', '-top', '0'], { stdio: 'ignore' });
    const motionEnded = childExited(motion);
    try {
      await startTake(home, app, { fps: 30 });
      await firstFrame(app);
      await app.waitForOutput('stderr', /\[VideoEncoder\] Writer failed: .*No space left on device/, { timeoutMs: 60000 });
    } finally {
      await endChild(motion, motionEnded);
    }
    const error = await failedStop(home, app);
    assert.match(error, /^Recording failed: .*No space left on device/);
    assert.ok(!app.stdout.includes('✅ Recording finalized!'), 'no finalized line');
    assert.ok(app.stderr.includes(`❌ ${error}\n`), 'the failure is printed');
    assert.ok(!app.stdout.includes('🔓 Recording lock released'));

    const video = await newestVideo(library);
    const recording = path.dirname(video);
    const files = await readdir(recording);
    assert.ok(!files.includes('metadata.json'), files.join(','));
    // The recording folder without metadata: the fixed video name, its container index in place,
    // and frames that decode.
    assert.deepEqual((await boxes(video)).slice(0, 2), ['ftyp', 'moov']);
    assert.ok((await frameTimes(video)).length > 0, 'frames decode');
    // The lock is free again: the next start is admitted.
    await startTake(home, app, {});
    await failedStop(home, app);
  });
});

describe('a display that changes size mid-take', () => {
  let xephyr;
  let display;
  const title = `Framewell take test ${process.pid}`;
  let home;
  let app;
  const env = () => ({ ...process.env, DISPLAY: display });
  before(async () => {
    xephyr = spawn('Xephyr', ['-displayfd', '3', '-title', title, '-screen', '1024x700', '-resizeable', '-nolisten', 'tcp',
      '-noreset'],
      { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
    xephyr.ended = childExited(xephyr);
    let number = '';
    xephyr.stdio[3].setEncoding('utf8').on('data', (chunk) => (number += chunk));
    const line = await waitFor(() => number.match(/^(\d+)\n/), { what: 'Xephyr display number' });
    display = `:${line[1]}`;
    await waitFor(async () => (await run('xdpyinfo', [], { env: env() }).catch(() => null)) !== null,
      { what: `Xephyr on ${display}` });
    ({ home, app } = await launch({ env: { DISPLAY: display } }));
  });
  after(async () => {
    await stopApp(app);
    await home?.cleanup();
    if (xephyr) await endChild(xephyr, xephyr.ended);
  });

  // Resizes Xephyr's window on the rig's display, which changes its screen (RandR).
  async function resize(width, height) {
    // A search fails with BadWindow when another window goes away meanwhile: search again.
    const id = await waitFor(async () => (await x11Text('xdotool', ['search', '--name', `^${title}$`])).trim().split('\n')[0] || null,
      { what: `the window "${title}"` });
    await run('xdotool', ['windowsize', id, String(width), String(height)]);
  }

  it('resumes the grab at the new size and plays to the end with moving content', async () => {
    const library = path.join(home.root, 'library');
    const wiggle = wigglePointer(60, { x: 100, y: 300, env: env(), sweep: true });
    let output;
    try {
      await startTake(home, app, { fps: 15, show_cursor: true });
      await firstFrame(app);
      const before = await fragments(library, 2);
      await resize(800, 600);
      await app.waitForOutput('stderr', '⚠️ Display changed during recording; capture resumed at 800×600');
      await fragments(library, 3, before);
    } finally {
      output = await stopTake(home, app);
      await wiggle.stop();
    }
    const video = await probe(output);
    assert.deepEqual([video.width, video.height], [1024, 700], 'frames keep the take size');
    const times = await frameTimes(output);
    const hashes = await frameHashes(output);
    const metadata = JSON.parse(await readFile(path.join(path.dirname(output), 'metadata.json'), 'utf8'));
    const span = (metadata.timing.last_video_frame_ms - metadata.timing.first_video_frame_ms) / 1000;
    assert.ok(times.at(-1) >= span - 0.5, `frames run to the end: last at ${times.at(-1)}s of ${span}s`);
    // The last two seconds lie after the change: their frames still differ from each other.
    const late = hashes.filter((_, i) => times[i] >= span - 2);
    assert.ok(new Set(late).size > 5, `${new Set(late).size} distinct frames in the last 2 s`);
    // 800 × 600 fitted into 1024 × 700: black bars left and right of the picture.
    assert.ok(near(await pixelAt(output, span - 0.3, 10, 350), [0, 0, 0], 24), 'a bar beside the fitted picture');
  });

  it('ends a take whose area left every display as a failed recording and tells the interface', async () => {
    await resize(1024, 700);
    await waitFor(async () => /1024x700/.test((await run('xdpyinfo', [], { env: env() })).stdout), { what: '1024×700' });
    await pageCall(home, app, ['--listen', 'recording-stopped']);
    await startTake(home, app, { fps: 15, area: { x: 860, y: 560, width: 120, height: 100 } });
    await firstFrame(app);
    await resize(640, 480);
    await app.waitForOutput('stderr', /❌ Recording failed: the display it recorded is gone/, { timeoutMs: 30000 });
    const heard = await waitFor(async () => {
      const events = (await pageCall(home, app, ['--events', 'recording-stopped'])).value;
      return Array.isArray(events) && events.length > 0 ? events : null;
    }, { what: 'recording-stopped' });
    assert.equal(heard[0].source, 'capture');
    assert.match(heard[0].error, /^Recording failed: the display it recorded is gone/);
    assert.equal(await failedStop(home, app), 'No recording in progress');
  });
});

describe('a window take without MIT-SHM', () => {
  let desktop;
  let home;
  let app;
  before(async () => {
    desktop = await startDesktop([1024, 768], { serverArgs: ['-extension', 'MIT-SHM'] });
    ({ home, app } = await launch({ env: { DISPLAY: desktop.display } }));
  });
  after(async () => {
    await stopApp(app);
    await home?.cleanup();
    await desktop?.stop();
  });

  it('records the window through XGetImage', async () => {
    const { stdout } = await desktop.run('xdpyinfo', []);
    assert.ok(!stdout.includes('MIT-SHM'), 'the server offers no MIT-SHM');
    const window = await paintWindow({ title: 'No shm target', color: '33aa55', geometry: '320x240+100+100',
      env: { DISPLAY: desktop.display } });
    try {
      await startTake(home, app, { target_id: window.window });
      await firstFrame(app).catch((error) => {
        throw new Error(`${error.message}\n${app.stderr.split('\n').filter((l) => /SCK|❌|⚠️/.test(l)).join('\n')}`);
      });
      await fragments(path.join(home.root, 'library'), 2);
      const output = await stopTake(home, app);
      const video = await probe(output);
      assert.deepEqual([video.codec_name, video.width, video.height], ['h264', 320, 240]);
      assert.ok(near(await pixelAt(output, 0.5, 160, 120), [0x33, 0xaa, 0x55]), 'the window is in the picture');
    } finally {
      await window.stop();
    }
  });
});

describe('the capture widget in a display take', () => {
  let desktop;
  let home;
  let app;
  before(async () => {
    desktop = await startDesktop([1280, 800]);
    ({ home, app } = await launch({ onboarded: true, env: { DISPLAY: desktop.display, FRAMEWELL_TEST_FAULT: 'start:stream' } }));
  });
  after(async () => {
    await stopApp(app);
    await home?.cleanup();
    await desktop?.stop();
  });

  it('registers the stream-stop handler at start-up', async () => {
    const first = await invoke(home, app, 'start_recording', options({}));
    assert.deepEqual(first.value, { error: 'Failed to start recording: injected fault at start:stream' });
    assert.ok(app.stderr.includes('[Framewell] Installed SCStream error logger'), app.stderr);
    assert.ok(!app.stderr.includes('has not yet been registered'));
  });

  it('leaves the widget out of the frames: the window beneath shows', async () => {
    // "main" is the 100 × 100 widget; a painted window lies beneath it, larger on every side.
    const widget = await waitFor(async () => {
      const ids = (await desktop.x11('xdotool', ['search', '--all', '--pid', String(app.child.pid), '--name', '^Framewell$']))
        .trim().split('\n').filter(Boolean);
      for (const id of ids) {
        const info = await desktop.x11('xwininfo', ['-id', id]);
        if (!info.includes('IsViewable')) continue;
        const field = (name) => Number(info.match(new RegExp(`${name}:\\s+(-?\\d+)`))?.[1]);
        return { id, x: field('Absolute upper-left X'), y: field('Absolute upper-left Y'), width: field('Width'),
          height: field('Height') };
      }
      return null;
    }, { what: 'the widget mapped', timeoutMs: 30000 });
    const beneath = await paintWindow({ title: 'Beneath the widget', color: 'cc3300',
      geometry: `${widget.width + 200}x${widget.height + 200}+${widget.x - 100}+${widget.y - 100}`,
      env: { DISPLAY: desktop.display } });
    try {
      await desktop.run('xdotool', ['windowraise', widget.id]);
      const centre = [widget.x + widget.width / 2, widget.y + widget.height / 2].map(Math.round);
      // The screen itself shows the widget over the painted window.
      const shown = await waitFor(async () => {
        const { stdout } = await desktop.run('ffmpeg', ['-v', 'error', '-f', 'x11grab', '-draw_mouse', '0', '-video_size',
          '1280x800', '-i', desktop.display, '-frames:v', '1', '-vf', `crop=1:1:${centre[0]}:${centre[1]}`, '-f',
          'rawvideo', '-pix_fmt', 'rgb24', '-'], { encoding: 'buffer' });
        const rgb = [...stdout.subarray(0, 3)];
        return near(rgb, [0xcc, 0x33, 0x00]) ? null : rgb;
      }, { what: 'the widget drawn over the painted window', timeoutMs: 30000 });
      assert.ok(shown);

      const area = { x: beneath.x, y: beneath.y, width: beneath.width, height: beneath.height };
      await startTake(home, app, { fps: 15, area, show_cursor: false });
      await firstFrame(app);
      await fragments(path.join(home.root, 'library'), 2);
      const output = await stopTake(home, app);
      for (const [dx, dy] of [[0, 0], [-30, -30], [30, 30], [-30, 30]]) {
        const x = centre[0] + dx - area.x;
        const y = centre[1] + dy - area.y;
        const rgb = await pixelAt(output, 0.8, x, y);
        assert.ok(near(rgb, [0xcc, 0x33, 0x00]), `the window beneath at (${x}, ${y}), got ${rgb}`);
      }
    } finally {
      await beneath.stop();
    }
  });
});

describe('a quit during a stop', () => {
  it('waits for the stop, so that the documents are written', async () => {
    const { home, app } = await launch({ env: { FRAMEWELL_TEST_FAULT: 'stop:stall' } });
    try {
      const library = path.join(home.root, 'library');
      await startTake(home, app, { fps: 15 });
      await firstFrame(app);
      await fragments(library, 1);
      const stopping = invoke(home, app, 'stop_recording');
      await app.waitForOutput('stdout', '⏱️  Timing metadata:');
      app.child.kill('SIGINT');
      const exit = await app.waitForExit({ timeoutMs: 60000 });
      assert.equal(exit.code, 0, app.stderr);
      await stopping;
      assert.match(app.stdout, /⏳ Waiting for the recording stop to finish before quitting/);
      assert.match(app.stdout, /✅ Recording finalized!/);
      const recording = path.dirname(await newestVideo(library));
      const files = await readdir(recording);
      assert.ok(files.includes('metadata.json'), files.join(','));
      assert.ok((await frameTimes(path.join(recording, 'recording.mp4'))).length > 2);
    } finally {
      await stopApp(app);
      await home.cleanup();
    }
  });
});
