// Recording commands of the real executable from a real page: the H.264 capture plan, the cursor
// and key readers, the reading of a start's options, and whole takes: a display with a tone on the
// null sink and two extra areas, an area with pointer clicks and keys from XTest, the refusals, and a
// take killed mid-way whose fragmented video still plays.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { mkdir, readdir, readFile, stat, writeFile } from 'node:fs/promises';
import { availableParallelism } from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { promisify } from 'node:util';

import { childExited, endChild, framewellBin, makeTempHome, startApp, stopApp, waitFor } from './lib/app.mjs';
import { bridgeResult, findInstance } from './lib/bridge.mjs';
import { useOwnDesktop } from './lib/desktop.mjs';
import { chooseInDialog, invoke, waitForDoor, withRunningApp } from './lib/page_call.mjs';
import {
  boxes, firstFrame, firstFrames, fragments, frameTimes, leadingMovieSeconds, newestVideo, options, probe, startTake, stopTake,
  wigglePointer,
} from './lib/takes.mjs';

const run = promisify(execFile);

// The takes record the display: a desktop of the file's own, so that windows of test files running
// beside it never reach a still-screen take.
useOwnDesktop([1920, 1080]);

describe('recording commands', () => {
  let home;
  let app;
  withRunningApp((h, a) => {
    [home, app] = [h, a];
  });
  // The data files lie outside the library, in a folder the user chose.
  before(() => chooseInDialog(home, app, home.root));

  it('plans an H.264-safe capture size, in member order', async () => {
    const answer = await invoke(home, app, 'h264_capture_plan', '{"width": 5120, "height": 2880, "fps": 60}');
    assert.equal(answer.code, 0);
    assert.match(answer.stdout, /^\{"inputWidth":5120,"inputHeight":2880,"inputFps":60,/);
    assert.equal(answer.value.outputWidth, 3956);
    assert.equal(answer.value.outputHeight, 2224);
    assert.equal(answer.value.scale, 0.77265625);
    assert.equal(answer.value.capped, true);
  });

  it('reads cursor and key data files', async () => {
    const cursors = path.join(home.root, 'cursors.json');
    await writeFile(cursors, JSON.stringify([
      { x: 5, y: 6, timestamp: 1234.5, event_type: 'mouseDown' },
      { x: 1, y: 2, timestamp: 10, event_type: 'position' },
    ]));
    const answer = await invoke(home, app, 'load_cursor_data', JSON.stringify({ path: cursors }));
    assert.equal(answer.code, 0, answer.stdout);
    assert.deepEqual(answer.value.positions.map((p) => p.timestamp), [1235, 10], 'whole milliseconds, file order');

    const missing = await invoke(home, app, 'load_cursor_data', JSON.stringify({ path: path.join(home.root, 'none.json') }));
    assert.deepEqual(missing.value, { error: `Cursor data file not found: ${path.join(home.root, 'none.json')}` });

    const keys = await invoke(home, app, 'load_key_data', JSON.stringify({ path: path.join(home.root, 'keys.json') }));
    assert.equal(keys.stdout.trim(), '{"events":[]}');
  });

  it('refuses unreadable options with the reader texts', async () => {
    const cases = [
      ['{"options": {"fps": 60.0, "show_cursor": true}}', 'invalid type: floating point `60.0`, expected u32'],
      ['{"options": {"fps": "60", "show_cursor": true}}', 'invalid type: string "60", expected u32'],
      ['{"options": {"fps": 30}}', 'missing field `show_cursor`'],
      ['{"options": {"fps": 30, "show_cursor": true, "audio_source": "both"}}',
        'unknown variant `both`, expected one of `None`, `SystemAudio`, `Microphone`, `Both`'],
      ['{"options": [null, null, 30, true]}', 'invalid length 4, expected struct RecordingOptions with 19 elements'],
    ];
    for (const [args, reason] of cases) {
      const answer = await invoke(home, app, 'start_recording', args);
      assert.deepEqual(answer.value, { error: `invalid args \`options\` for command \`start_recording\`: ${reason}` }, args);
    }
  });
});

describe('capture commands', () => {
  it('answers the display geometry of the rig screen', async () => {
    const home = await makeTempHome();
    const app = startApp(home);
    try {
      await waitForDoor(home, app);
      const answer = await invoke(home, app, 'get_display_info');
      assert.equal(answer.code, 0, answer.stdout);
      assert.equal(answer.value.width, 1920);
      assert.equal(answer.value.height, 1080);
      assert.deepEqual(answer.value.displays, [{ height: 1080, width: 1920, x: 0, y: 0 }]);
      await app.waitForOutput('stdout', /Display \d+: x=0, y=0, width=1920, height=1080/);
    } finally {
      await stopApp(app);
      await home.cleanup();
    }
  });
});

// --- Whole takes ------------------------------------------------------------------------------------

const RATE = 48000;

// A 440 Hz stereo float tone played into the default (null) sink in real time; stop() ends it.
function playTone(seconds) {
  const frames = RATE * seconds;
  const data = Buffer.alloc(frames * 8);
  for (let i = 0; i < frames; i++) {
    const v = 0.5 * Math.sin((2 * Math.PI * 440 * i) / RATE);
    data.writeFloatLE(v, i * 8);
    data.writeFloatLE(v, i * 8 + 4);
  }
  const child = spawn('pacat', ['--playback', '--format=float32le', `--rate=${RATE}`, '--channels=2'], {
    stdio: ['pipe', 'ignore', 'ignore'],
  });
  child.stdin.on('error', () => {});
  child.stdin.end(data);
  const exited = childExited(child);
  return { stop: () => endChild(child, exited) };
}

const xdotool = (...args) => run('xdotool', args);

describe('recording takes', () => {
  let home;
  let app;
  let library;
  before(async () => {
    home = await makeTempHome();
    library = path.join(home.root, 'library');
    app = startApp(home, { env: { FRAMEWELL_LIBRARY_ROOT: library } });
    await waitForDoor(home, app);
  });
  after(async () => {
    await stopApp(app);
    await home.cleanup();
  });

  it('records the display with system audio and two extra areas into a complete bundle', async () => {
    const tone = playTone(30);
    const wiggle = wigglePointer(30);
    let output;
    try {
      await startTake(home, app, {
        audio_source: 'SystemAudio',
        extra_areas: [{ x: 0, y: 0, width: 320, height: 240 }, { x: 400, y: 300, width: 321, height: 181 }],
      });
      await firstFrame(app);
      await fragments(library, 3);
    } finally {
      output = await stopTake(home, app);
      await tone.stop();
      await wiggle.stop();
    }
    const recording = path.dirname(output);
    assert.equal(path.basename(output), 'recording.mp4');
    assert.match(path.basename(path.dirname(recording)), /^Recording \d{4}-\d\d-\d\d \d\d-\d\d-\d\d\.framewell$/);

    const video = await probe(output);
    assert.equal(video.codec_name, 'h264');
    assert.deepEqual([video.width, video.height], [1920, 1080]);
    const metadata = JSON.parse(await readFile(path.join(recording, 'metadata.json'), 'utf8'));
    const seconds = (metadata.timing.last_video_frame_ms - metadata.timing.first_video_frame_ms) / 1000;
    assert.ok(seconds >= 2.5, `video span ${seconds}s`);
    assert.ok(video.nb_read_frames >= seconds * 30 * 0.3 && video.nb_read_frames <= seconds * 30 + 3,
      `${video.nb_read_frames} frames for ${seconds}s at 30 fps`);
    const names = await boxes(output);
    assert.deepEqual(names.slice(0, 2), ['ftyp', 'moov']);
    assert.ok(names.includes('moof') && names.at(-1) === 'mfra', names.join(','));
    // The whole length up front too, not only in the fragments (media elements read it there).
    const leading = await leadingMovieSeconds(output);
    assert.ok(Math.abs(leading - Number(video.duration)) <= 0.15, `moov says ${leading}s, the fragments ${video.duration}s`);

    const files = await readdir(recording);
    assert.ok(!files.includes('audio-system-raw.wav'), files.join(','));
    const wav = await readFile(path.join(recording, 'audio.wav'));
    assert.equal(wav.toString('latin1', 0, 4), 'RIFF');
    assert.equal(wav.readUInt32LE(4), wav.length - 8);
    assert.equal(wav.toString('latin1', 60, 64), 'data');
    assert.equal(wav.readUInt32LE(64), wav.length - 68);
    assert.equal(wav.readUInt16LE(20), 0xfffe);
    let peak = 0;
    for (let at = 68; at + 4 <= wav.length; at += 4) peak = Math.max(peak, Math.abs(wav.readFloatLE(at)));
    assert.ok(peak > 0.3, `the tone is in audio.wav (peak ${peak})`);

    for (const n of [1, 2]) {
      const extra = await probe(path.join(recording, `recording-${n}.mp4`));
      assert.equal(extra.codec_name, 'h264');
    }
    assert.deepEqual(metadata.extra_recordings.map((e) => [e.video_file, e.width, e.height]),
      [['recording-1.mp4', 320, 240], ['recording-2.mp4', 321, 181]]);
    assert.ok(metadata.extra_recordings.every((e) => Number.isInteger(e.first_frame_ms)), 'first frames are known');

    const meta = await readFile(path.join(path.dirname(recording), 'meta.json'), 'utf8');
    assert.match(meta,
      /^\{\n  "json": \{\n    "createdAt": "\d{4}-\d\d-\d\d \d\d-\d\d-\d\d",\n    "requiredVersion": "0\.2\.0",\n    "version": "0\.2\.0"\n  \}\n\}$/);
    const cursors = await readFile(path.join(recording, 'cursors.json'), 'utf8');
    assert.match(cursors, /^\[\n  \{\n    "x": [\d.]+,\n    "y": [\d.]+,\n    "timestamp": \d+,\n    "event_type": "position"\n  \}/);
    assert.ok(!cursors.endsWith('\n'));
    assert.match(app.stdout, /🔓 Recording lock released/);
  });

  it('records an area with pointer clicks and keys relative to its corner, without its camera', async () => {
    await xdotool('mousemove', '150', '80');
    // The extra area lies right of and below the area, so the samples keep the area's origin; its
    // video grows by a fragment a second even on a still screen and paces the inputs below.
    await startTake(home, app, {
      area: { x: 100, y: 50, width: 640, height: 360 },
      extra_areas: [{ x: 1200, y: 700, width: 320, height: 240 }],
      camera_device_ids: ['/dev/video-none'],
    });
    // A camera that is not there is left out and the take goes on.
    await app.waitForOutput('stderr', /⚠️ Failed to select camera device \/dev\/video-none: /);
    await firstFrame(app);
    let seen = 0;
    const held = async (down, up) => {
      await xdotool(...down);
      seen = await fragments(library, 1, seen, 'recording-1.mp4');
      await xdotool(...up);
    };
    // The event tap runs now: the agents' permission status and the recording status say so alike.
    const { folder } = await findInstance(home.env, app.child.pid);
    await waitFor(async () => {
      const permissions = (await invoke(home, app, 'agent_permission_status')).value;
      const status = await bridgeResult(folder, 'recording-status');
      assert.equal(permissions.clickStatus, status.clickCaptureStatus);
      assert.equal(permissions.clicksRecordable, status.clickCaptureAvailable);
      return status.clickCaptureStatus === 'event-tap';
    }, { what: 'both statuses at "event-tap" during the take' });
    await held(['mousedown', '1'], ['mouseup', '1']);
    await held(['keydown', 'a'], ['keyup', 'a']);
    await held(['keydown', 'shift+Return'], ['keyup', 'shift+Return']);
    await fragments(library, 1, seen, 'recording-1.mp4');
    const output = await stopTake(home, app);
    const recording = path.dirname(output);
    const video = await probe(output);
    assert.deepEqual([video.width, video.height], [640, 360]);
    const cursors = JSON.parse(await readFile(path.join(recording, 'cursors.json'), 'utf8'));
    assert.ok(cursors.some((c) => c.x === 50 && c.y === 30 && c.event_type === 'position'), 'sample at (50, 30)');
    const down = cursors.findIndex((c) => c.event_type === 'mouseDown');
    const up = cursors.findIndex((c) => c.event_type === 'mouseUp');
    assert.ok(down >= 0 && up > down, cursors.map((c) => c.event_type).filter((e) => e !== 'position').join(','));
    assert.deepEqual([cursors[down].x, cursors[down].y], [50, 30]);
    const text = await readFile(path.join(recording, 'cursors.json'), 'utf8');
    assert.match(text, /"x": 50\.0,\n    "y": 30\.0,/);

    const keys = JSON.parse(await readFile(path.join(recording, 'keys.json'), 'utf8'));
    const a = keys.find((k) => k.key_code === 0 && k.event_type === 'keyDown');
    assert.ok(a, JSON.stringify(keys));
    assert.equal(a.key_char, 'A');
    const enter = keys.find((k) => k.key_code === 36 && k.event_type === 'keyDown');
    assert.ok(enter, JSON.stringify(keys));
    assert.equal(enter.key_char, '↩');
    assert.equal(enter.modifiers, 1);
    assert.ok(!keys.some((k) => k.key_code >= 55 && k.key_code <= 63), 'modifier keys give no events');
    const metadata = JSON.parse(await readFile(path.join(recording, 'metadata.json'), 'utf8'));
    assert.deepEqual(metadata.recording_area, { height: 360.0, width: 640.0, x: 100.0, y: 50.0 });
  });

  it('records one window with the microphone', async () => {
    const paint = spawn(path.join(path.dirname(framewellBin), 'fw_paint_window'),
      ['--title', 'Take target', '--color', '3366cc', '--geometry', '400x300+300+200'], { stdio: ['ignore', 'pipe', 'ignore'] });
    let ready = '';
    let output;
    let window;
    paint.stdout.setEncoding('utf8').on('data', (chunk) => (ready += chunk));
    try {
      [, window] = (await waitFor(() => ready.match(/^ready (\d+) /m), { what: 'painted window' })).map(Number);
      const tone = playTone(30);
      try {
        await startTake(home, app, { target_id: window, audio_source: 'Microphone' });
        await waitFor(() => /🪟 SCStream following desktop-independent window \d+ Some\("Take target"\)/.test(app.stdout),
          { what: 'window source line' });
        await firstFrame(app);
        await waitFor(() => /🎙️ First mic sample pts=/.test(app.stdout), { what: 'first microphone sample' });
        const raw = path.join(path.dirname(await newestVideo(library)), 'audio-mic-raw.wav');
        await waitFor(async () => ((await stat(raw).catch(() => null))?.size ?? 0) > 68 + RATE * 8 / 2,
          { what: 'half a second of microphone audio' });
      } finally {
        output = await stopTake(home, app);
        await tone.stop();
      }
    } finally {
      paint.kill('SIGTERM');
    }
    const recording = path.dirname(output);
    const video = await probe(output);
    assert.deepEqual([video.codec_name, video.width, video.height], ['h264', 400, 300]);
    const files = await readdir(recording);
    assert.ok(files.includes('audio-mic.wav') && !files.includes('audio-mic-raw.wav'), files.join(','));
    assert.ok(!files.includes('audio.wav'));
    const metadata = JSON.parse(await readFile(path.join(recording, 'metadata.json'), 'utf8'));
    assert.equal(metadata.target_id, window);
  });

  // Speech with a 1 kHz tone reaches the microphone (a null sink's monitor) while the same tone plays on
  // the default sink, the system audio that voice processing takes as its echo reference: the
  // processed take keeps less of the tone than the unprocessed one.
  it('records the microphone with voice processing and keeps less of the echo', async (t) => {
    const dir = path.join(home.root, 'voice-processing');
    await mkdir(dir, { recursive: true });
    const speech = path.join(dir, 'speech.wav');
    const tone = path.join(dir, 'tone.wav');
    const mix = path.join(dir, 'mix.wav');
    await run('espeak-ng', ['-w', path.join(dir, 'espeak.wav'),
      'The quick brown fox jumps over the lazy dog. Voice processing keeps the speech and drops the echo of the speakers.']);
    await run('sox', [path.join(dir, 'espeak.wav'), '-r', '48000', '-c', '2', speech, 'pad', '0', '10', 'trim', '0', '10']);
    await run('sox', ['-n', '-r', '48000', '-c', '2', tone, 'synth', '10', 'sine', '1000', 'vol', '0.3']);
    await run('sox', ['-m', speech, tone, mix]);
    const room = (await run('pactl', ['load-module', 'module-null-sink', 'sink_name=fw_room', 'rate=48000'])).stdout.trim();
    const toneBand = async (wav) => {
      const { stderr } = await run('sox', [wav, '-n', 'remix', '1', 'trim', '1', 'sinc', '900-1100', 'stat']);
      return Number(/RMS\s+amplitude:\s+([\d.]+)/.exec(stderr)[1]);
    };
    const take = async (processing) => {
      const players = [spawn('paplay', ['--device=framewell_null', tone], { stdio: 'ignore' }),
        spawn('paplay', ['--device=fw_room', mix], { stdio: 'ignore' })];
      const exits = players.map((p) => childExited(p));
      let output;
      try {
        await startTake(home, app, { audio_source: 'Microphone', mic_device_id: 'fw_room.monitor', mic_voice_processing: processing });
        await firstFrame(app);
        const raw = path.join(path.dirname(await newestVideo(library)), 'audio-mic-raw.wav');
        await waitFor(async () => ((await stat(raw).catch(() => null))?.size ?? 0) > 68 + RATE * 8 * 5,
          { what: 'five seconds of microphone audio', timeoutMs: 30000 });
      } finally {
        output = await stopTake(home, app);
        await Promise.all(players.map((p, i) => endChild(p, exits[i])));
      }
      return toneBand(path.join(path.dirname(output), 'audio-mic.wav'));
    };
    try {
      const plain = await take(false);
      const processed = await take(true);
      t.diagnostic(`1 kHz band rms: ${plain} unprocessed, ${processed} processed`);
      assert.match(app.stderr, /\[MicCapture\] Voice processing \(AEC \+ NS \+ AGC\) enabled/);
      assert.ok(plain > 0.02, `the tone reaches the unprocessed microphone (rms ${plain})`);
      assert.ok(processed < plain / 2, `voice processing keeps less of the tone: ${processed} against ${plain}`);
    } finally {
      await run('pactl', ['unload-module', room]);
    }
  });

  it('refuses a duplicate start, an idle stop and a vanished window, and frees the lock', async () => {
    const idle = await invoke(home, app, 'stop_recording');
    assert.deepEqual(idle.value, { error: 'No recording in progress' });
    const notified = await invoke(home, app, 'notify_recording_started');
    assert.equal(notified.stdout.trim(), 'null', notified.stdout);

    const vanished = await invoke(home, app, 'start_recording', options({ target_id: 4000000001 }));
    assert.deepEqual(vanished.value, {
      error: 'Window target 4000000001 disappeared before capture could start; call recording_list_sources again',
    });
    const projects = path.join(library, 'Projects');
    const bundles = async () => (await readdir(projects)).sort();
    const leftovers = [];
    for (const b of await bundles()) {
      if ((await readdir(path.join(projects, b, 'recording'))).length === 0) leftovers.push(b);
    }
    assert.equal(leftovers.length, 1, 'the failed start leaves one empty recording folder');

    await startTake(home, app, {});
    const duplicate = await invoke(home, app, 'start_recording', options({}));
    assert.deepEqual(duplicate.value, { error: 'Recording already in progress' });
    await firstFrame(app);
    const output = await stopTake(home, app);
    const bundle = path.basename(path.dirname(path.dirname(output)));
    const before = new Set(await bundles());
    assert.ok(before.has(bundle));
    // A second take in the same second never reuses a finished bundle.
    await startTake(home, app, {});
    await firstFrame(app);
    const second = await stopTake(home, app);
    assert.notEqual(path.dirname(second), path.dirname(output));
    assert.ok((await stat(output)).size > 0, 'the first take is kept');
  });

  // How many frames a full-motion take keeps depends on the machine; what it does with them does
  // not: every frame the capture hands over is in the file or reported as dropped, and the file
  // holds exactly the frames the encoder reports.
  it('accounts for every frame of a full-motion take at 30 fps', async () => {
    const outAt = app.stdout.length;
    const errAt = app.stderr.length;
    const motion = await fullMotion();
    let output;
    try {
      await startTake(home, app, {});
      await firstFrame(app);
      await fragments(library, 5);
    } finally {
      output = await stopTake(home, app);
      await motion.stop();
    }
    const closed = /🏁 Encoder thread: channel closed after (\d+) samples, encoded (\d+), skipped (\d+)/;
    await waitFor(() => app.stdout.slice(outAt).includes('✅ Encoder thread: video finalized'),
      { what: 'the take\'s encoder end', timeoutMs: 20000 });
    const out = app.stdout.slice(outAt);
    const err = app.stderr.slice(errAt);
    const end = out.match(closed);
    assert.ok(end, out);
    const [received, encoded, skipped] = end.slice(1).map(Number);
    const drop = err.match(/⚠️ Encoder fell behind: (\d+) frames dropped \((\d+) pushed out of the queue, (\d+) the writer was not ready for\)/);
    const [dropped, evicted, notReady] = drop ? drop.slice(1).map(Number) : [0, 0, 0];
    assert.equal(dropped, evicted + notReady, drop?.[0]);
    assert.ok(notReady <= skipped, `${notReady} not ready of ${skipped} skipped`);
    // Frames the capture counted as handed over reached the encoder or were pushed out of its queue.
    const captured = [...out.matchAll(/📹 Captured (\d+) frames/g)].map((m) => Number(m[1]));
    const handed = captured.length ? Math.max(...captured) : 0;
    assert.ok(handed <= received + evicted, `captured ${handed}, received ${received}, pushed out ${evicted}`);
    // Every received frame that was not skipped is encoded (repeats of a held frame come on top).
    assert.ok(encoded >= received - skipped, `encoded ${encoded} of ${received} received, ${skipped} skipped`);
    const padded = /🧷 Padded final static frame/.test(out) ? 1 : 0;
    // A writer behind the screen skips the frames that came too late for it.
    const late = Number((out + err).match(/Behind the screen: skipped (\d+) of/)?.[1] ?? 0);
    const times = await frameTimes(output);
    assert.equal(times.length, encoded + padded - late,
      `the file holds the ${encoded} encoded frames (+${padded} padding, -${late} too late)`);
    const span = times.at(-1) - times[0];
    assert.ok(span >= 4, `frames cover ${span}s`);
    assert.ok(times.length <= span * 30 + 2, `${times.length} frames over ${span.toFixed(3)}s at 30 fps`);
  });

  it('skips the unchanged frames of a still screen and repeats the held one', async () => {
    const closed = /🏁 Encoder thread: channel closed after (\d+) samples/g;
    const before = [...app.stdout.matchAll(closed)].length;
    let output;
    try {
      await startTake(home, app, {});
      await firstFrame(app);
      await fragments(library, 3);
    } finally {
      output = await stopTake(home, app);
    }
    const ends = [...app.stdout.matchAll(closed)];
    assert.equal(ends.length, before + 1, 'the encoder thread of the take ended');
    const received = Number(ends.at(-1)[1]);
    const times = await frameTimes(output);
    const span = times.at(-1) - times[0];
    assert.ok(span >= 2, `the held frame keeps the file growing: ${span}s`);
    assert.ok(received <= 0.25 * 30 * span, `${received} frames delivered over ${span.toFixed(3)}s of a still screen`);
    assert.ok(times.length > received, `${times.length} frames in the file, ${received} delivered`);
  });
});

// A full-motion source that changes every grab: ffplay's moving test pattern at 60 fps, 1600 × 900.
async function fullMotion() {
  const title = `fw-motion-${process.pid}`;
  const child = spawn('ffplay', ['-loglevel', 'error', '-an', '-noborder', '-left', '0', '-top', '0', '-window_title',
    title, '-f', 'lavfi', '-i', 'testsrc2=size=1600x900:rate=60'], { stdio: 'ignore' });
  const exited = childExited(child);
  await waitFor(async () => (await run('xdotool', ['search', '--name', title]).catch(() => ({ stdout: '' }))).stdout.trim(),
    { what: 'the ffplay window', timeoutMs: 20000 });
  return { stop: () => endChild(child, exited) };
}

describe('a take killed mid-way', () => {
  // Kills the app about 5 s into a take (four finished fragments; the first may be short when the
  // take starts late in its second) and checks that at least 3 s of video is left on disk.
  async function killMidTake({ moving }) {
    const home = await makeTempHome();
    const library = path.join(home.root, 'library');
    const app = startApp(home, { env: { FRAMEWELL_LIBRARY_ROOT: library } });
    const tone = playTone(60);
    const wiggle = moving ? wigglePointer(60) : null;
    try {
      await waitForDoor(home, app);
      await startTake(home, app, { fps: 15, audio_source: 'SystemAudio' });
      await firstFrame(app);
      await fragments(library, 4);
      app.child.kill('SIGKILL');
      await app.exited;
      const projects = path.join(library, 'Projects');
      const [bundle] = await readdir(projects);
      const recording = path.join(projects, bundle, 'recording');
      const video = path.join(recording, 'recording.mp4');
      const times = await frameTimes(video);
      assert.ok(times.length > 0, 'frames decode');
      const span = times.at(-1) - times[0] + 1 / 15;
      assert.ok(span >= 2.9, `frames cover ${span}s`);
      const raw = await readFile(path.join(recording, 'audio-system-raw.wav'));
      assert.equal(raw.toString('latin1', 0, 4), 'RIFF');
      assert.equal(raw.readUInt32LE(4), 0, 'size fields stay 0 without a finish');
      assert.equal(raw.readUInt32LE(64), 0);
      assert.ok(raw.length > 68, 'samples written before the last flush are there');
      const files = await readdir(recording);
      assert.ok(!files.includes('metadata.json'));
    } finally {
      await tone.stop();
      await wiggle?.stop();
      await stopApp(app);
      await home.cleanup();
    }
  }

  it('leaves a playable fragmented video and raw audio with its samples', () => killMidTake({ moving: true }));

  it('keeps the video of a still screen too', () => killMidTake({ moving: false }));

  // Busy loops on twice the cores the whole time: the first fragment is still on disk within 1 s of
  // the first frame, and a take killed mid-way decodes to within 1 s of the kill.
  it('loses at most the last second on a loaded machine', { timeout: 240000 }, async () => {
    const home = await makeTempHome();
    const library = path.join(home.root, 'library');
    const app = startApp(home, { env: { FRAMEWELL_LIBRARY_ROOT: library } });
    const loops = [];
    const wiggle = wigglePointer(60);
    try {
      await waitForDoor(home, app);
      for (let i = 0; i < 2 * availableParallelism(); i++) {
        const child = spawn('sh', ['-c', 'while :; do :; done'], { stdio: 'ignore' });
        loops.push({ child, exited: childExited(child) });
      }
      await startTake(home, app, { fps: 30 });
      await waitFor(() => firstFrames(app) > app.framesBefore, { what: 'first video frame', timeoutMs: 30000, intervalMs: 10 });
      // When the first frame came: the encoder's announcement as seen here, or, when this process
      // heard it late, the creation of the file the encoder opens for that frame.
      const now = () => Date.now();
      const seenAt = now();
      const video = await newestVideo(library);
      const firstAt = Math.min(seenAt, (await stat(video)).birthtimeMs || seenAt);
      await waitFor(async () => (await boxes(video).catch(() => [])).includes('moof'),
        { what: 'the first fragment', timeoutMs: 30000, intervalMs: 20 });
      const firstFragment = (now() - firstAt) / 1000;
      assert.ok(firstFragment <= 1, `the first fragment reached the disk ${firstFragment}s after the first frame`);

      await fragments(library, 5);
      const killedAt = now();
      app.child.kill('SIGKILL');
      await app.exited;
      await Promise.all(loops.map(({ child, exited }) => endChild(child, exited)));
      loops.length = 0;

      const times = await frameTimes(video);
      assert.ok(times.length > 0, 'frames decode');
      const kept = times.at(-1) - times[0] + 1 / 30;
      const lost = (killedAt - firstAt) / 1000 - kept;
      assert.ok(lost <= 1, `the take kept ${kept.toFixed(3)}s of ${((killedAt - firstAt) / 1000).toFixed(3)}s: lost ${lost.toFixed(3)}s`);
    } finally {
      await Promise.all(loops.map(({ child, exited }) => endChild(child, exited)));
      await wiggle.stop();
      await stopApp(app);
      await home.cleanup();
    }
  });
});
