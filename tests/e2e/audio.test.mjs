// Audio of the real executable from a real page: the microphone level meter on PulseAudio pipe sources
// fed with known waveforms, the device lists, the trim diagnosis of a recording folder and waveform peaks
// of a recorder-format WAV file.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { closeSync, constants as fsConstants, openSync, writeSync } from 'node:fs';
import { mkdir, readFile, stat, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { promisify } from 'node:util';

import { makeTempHome, startApp, stopApp, waitFor } from './lib/app.mjs';
import { chooseInDialog, invoke, waitForDoor, withRunningApp } from './lib/page_call.mjs';
import { useOwnPulse } from './lib/pulse.mjs';

const run = promisify(execFile);
const pactl = async (...args) => (await run('pactl', args)).stdout;

// The microphone tests make their pipe sources the default: on a server of this file's own.
useOwnPulse();

const RATE = 48000;
const FRAME_BYTES = 8; // stereo float32

// Interleaved stereo float32 little-endian samples: `frames` frames, `left(i)` and `right(i)` per frame.
function stereoSamples(frames, left, right = left) {
  const data = Buffer.alloc(frames * FRAME_BYTES);
  for (let i = 0; i < frames; i++) {
    data.writeFloatLE(left(i), i * FRAME_BYTES);
    data.writeFloatLE(right(i), i * FRAME_BYTES + 4);
  }
  return data;
}

// The recorder's 68-byte WAVE_FORMAT_EXTENSIBLE float header (48 kHz stereo); sizes 0 while unfinalised.
function recorderHeader(dataBytes, { finalised = true } = {}) {
  const h = Buffer.alloc(68);
  h.write('RIFF', 0, 'latin1');
  h.writeUInt32LE(finalised ? 60 + dataBytes : 0, 4);
  h.write('WAVE', 8, 'latin1');
  h.write('fmt ', 12, 'latin1');
  h.writeUInt32LE(40, 16);
  h.writeUInt16LE(0xfffe, 20);
  h.writeUInt16LE(2, 22);
  h.writeUInt32LE(RATE, 24);
  h.writeUInt32LE(RATE * FRAME_BYTES, 28);
  h.writeUInt16LE(FRAME_BYTES, 32);
  h.writeUInt16LE(32, 34);
  h.writeUInt16LE(22, 36);
  h.writeUInt16LE(32, 38);
  h.writeUInt32LE(3, 40);
  Buffer.from([3, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71]).copy(h, 44);
  h.write('data', 60, 'latin1');
  h.writeUInt32LE(finalised ? dataBytes : 0, 64);
  return h;
}

const recorderWav = (data, options) => Buffer.concat([recorderHeader(data.length, options), data]);

// A PulseAudio pipe source (48 kHz stereo float32le) fed from this process with one period of a
// waveform, repeated. The pipe source takes data as fast as it comes, so the feed is paced to real time
// (plus a lead of 100 ms); the byte position in the period survives partial writes.
async function loadPipeSource(dir, name, description, period) {
  const fifo = path.join(dir, `${name}.fifo`);
  const module = (
    await pactl('load-module', 'module-pipe-source', `source_name=${name}`, `file=${fifo}`, 'format=float32le',
      `rate=${RATE}`, 'channels=2', `source_properties='device.description="${description}"'`)
  ).trim();
  let fd;
  try {
    fd = openSync(fifo, fsConstants.O_WRONLY | fsConstants.O_NONBLOCK);
  } catch (error) {
    await pactl('unload-module', module);
    throw error;
  }
  const chunk = Buffer.concat(Array.from({ length: Math.ceil(16384 / period.length) + 1 }, () => period));
  const bytesPerMs = (RATE * FRAME_BYTES) / 1000;
  const started = Date.now();
  let fed = 0;
  const feed = () => {
    for (;;) {
      const frames = Math.floor(((Date.now() - started + 100) * bytesPerMs) / FRAME_BYTES);
      const due = frames * FRAME_BYTES - fed; // whole frames: pipe writes then never split one
      if (due <= 0) return;
      const offset = fed % period.length;
      try {
        fed += writeSync(fd, chunk, offset, Math.min(due, chunk.length - offset));
      } catch (error) {
        if (error.code === 'EAGAIN') return;
        throw error;
      }
    }
  };
  feed();
  const timer = setInterval(feed, 10);
  return {
    name,
    description,
    async unload() {
      clearInterval(timer);
      closeSync(fd);
      await pactl('unload-module', module);
    },
  };
}

// pactl's sample format of a stream, such as "float32le 2ch 48000Hz".
const sampleFormat = (stream) => Object.values(stream).find((v) => typeof v === 'string' && /^\S+ \d+ch \d+Hz$/.test(v));

// The record streams of process `pid`: the source each one records and its sample format.
async function recordStreamsOf(pid) {
  const sources = new Map(JSON.parse(await pactl('-f', 'json', 'list', 'short', 'sources')).map((s) => [s.index, s.name]));
  return JSON.parse(await pactl('-f', 'json', 'list', 'source-outputs'))
    .filter((o) => o.properties['application.process.id'] === String(pid))
    .map((o) => ({ source: sources.get(o.source), format: sampleFormat(o) }));
}

// Waits until process `pid` records exactly from `names` (48 kHz stereo float32le each); a replaced
// stream may take a moment to leave the server.
async function waitForStreams(pid, names, what) {
  const wanted = JSON.stringify(names.map((source) => ({ source, format: 'float32le 2ch 48000Hz' })));
  let last = [];
  try {
    await waitFor(async () => JSON.stringify((last = await recordStreamsOf(pid))) === wanted,
      { timeoutMs: 10000, intervalMs: 100, what });
  } catch (error) {
    assert.fail(`${error.message}: ${JSON.stringify(last)}`);
  }
}

// Polls read_mic_level_monitor until `count` levels have arrived; answers them in arrival order.
async function collectLevels(home, app, count, what) {
  const levels = [];
  await waitFor(async () => {
    const answer = await invoke(home, app, 'read_mic_level_monitor');
    assert.equal(answer.code, 0, answer.stdout);
    levels.push(...answer.value);
    return levels.length >= count;
  }, { timeoutMs: 30000, intervalMs: 50, what });
  return levels;
}

// Waits until every one of `lines` has appeared on the stream as a whole line, in this order.
function waitForLines(app, stream, lines) {
  return waitFor(() => {
    const seen = app[stream].split('\n');
    let at = 0;
    for (const line of lines) {
      at = seen.indexOf(line, at);
      if (at < 0) return false;
      at += 1;
    }
    return true;
  }, { what: `${lines.length} lines in order on ${stream}` });
}

const SQUARE_LEVEL = 0.6667; // rms 0.1 = -20 dBFS -> (-20 + 60) / 60
const assertAllNear = (levels, expected, what) =>
  assert.ok(levels.every((v) => Math.abs(v - expected) < 0.001), `${what}: ${JSON.stringify(levels)}`);

describe('microphone level monitor and device lists', () => {
  let home;
  let app;
  let square;
  let silent;
  before(async () => {
    home = await makeTempHome();
    const tag = `${process.pid}`;
    // 500 Hz square wave of ±0.1 on both channels, and digital silence.
    square = await loadPipeSource(home.root, `fw_e2e_square_${tag}`, 'E2E Square Wave',
      stereoSamples(96, (i) => (i < 48 ? 0.1 : -0.1)));
    silent = await loadPipeSource(home.root, `fw_e2e_silent_${tag}`, 'E2E Silence', stereoSamples(96, () => 0));
    await pactl('set-default-source', square.name);
    app = startApp(home);
    await waitForDoor(home, app);
  });
  after(async () => {
    if (app) {
      await invoke(home, app, 'stop_mic_level_monitor');
      await stopApp(app);
    }
    for (const source of [square, silent]) await source?.unload();
    await home?.cleanup();
  });

  it('lists the pipe sources as inputs, no sink monitors, and no cameras', async () => {
    const inputs = await invoke(home, app, 'list_audio_input_devices');
    assert.equal(inputs.code, 0, inputs.stdout);
    for (const source of [square, silent]) {
      assert.deepEqual(inputs.value.filter((d) => d.id === source.name), [{ id: source.name, name: source.description }]);
    }
    assert.deepEqual(inputs.value.filter((d) => d.id.endsWith('.monitor')), []);
    assert.ok(inputs.value.every((d) => Object.keys(d).join() === 'id,name'), inputs.stdout);

    const cameras = await invoke(home, app, 'list_camera_devices');
    assert.equal(cameras.stdout.trim(), '[]');
  });

  it('routes to the chosen source, falling back to the default for an unknown or empty id', async () => {
    const unknown = 'fw-e2e-no-such-source';
    const cases = [
      [undefined, square, SQUARE_LEVEL],
      ['', square, SQUARE_LEVEL],
      [unknown, square, SQUARE_LEVEL],
      [silent.name, silent, 0],
      [square.name, square, SQUARE_LEVEL],
    ];
    for (const [deviceId, source, level] of cases) {
      const what = `deviceId ${JSON.stringify(deviceId)}`;
      const started = await invoke(home, app, 'start_mic_level_monitor',
        JSON.stringify(deviceId === undefined ? {} : { deviceId }));
      assert.deepEqual([started.code, started.value], [0, null], what);
      await waitForStreams(app.child.pid, [source.name], `the record stream for ${what}`);
      assertAllNear(await collectLevels(home, app, 20, `levels for ${what}`), level, what);
    }
    await app.waitForOutput('stdout', /🎙️ First mic sample pts=[1-9]\d*ns\n/);
    await app.waitForOutput('stderr',
      `[MicCapture] Unknown mic device UID '${unknown}' — falling back to system default\n`);
  });

  it('replaces a running monitor on restart and ends it on stop', async () => {
    await invoke(home, app, 'start_mic_level_monitor', JSON.stringify({ deviceId: square.name }));
    assertAllNear(await collectLevels(home, app, 5, 'square levels'), SQUARE_LEVEL, 'before restart');

    // The restart drops the old ring: every level read afterwards comes from the silent source.
    const restarted = await invoke(home, app, 'start_mic_level_monitor', JSON.stringify({ deviceId: silent.name }));
    assert.equal(restarted.code, 0, restarted.stdout);
    await waitForStreams(app.child.pid, [silent.name], 'only the silent source recorded');
    assertAllNear(await collectLevels(home, app, 20, 'levels after restart'), 0, 'after restart');

    for (let i = 0; i < 2; i++) {
      const stopped = await invoke(home, app, 'stop_mic_level_monitor');
      assert.deepEqual([stopped.code, stopped.value], [0, null], `stop #${i + 1}`);
    }
    await waitForStreams(app.child.pid, [], 'the record stream to close');
    for (let i = 0; i < 2; i++) assert.equal((await invoke(home, app, 'read_mic_level_monitor')).stdout.trim(), '[]');
  });
});

describe('test_audio_trim', () => {
  let home;
  let app;
  withRunningApp((h, a) => {
    [home, app] = [h, a];
  });
  // The fixtures lie outside the library, in a folder the user chose.
  before(() => chooseInDialog(home, app, home.root));

  // A recording folder with "metadata.json" (text or object) and, when given, "audio-raw.wav".
  async function recordingDir(name, metadata, raw) {
    const dir = path.join(home.root, name);
    await mkdir(dir, { recursive: true });
    if (metadata !== undefined) {
      await writeFile(path.join(dir, 'metadata.json'), typeof metadata === 'string' ? metadata : JSON.stringify(metadata));
    }
    if (raw) await writeFile(path.join(dir, 'audio-raw.wav'), raw);
    return dir;
  }
  const timing = (audio, first, last) => ({
    timing: { first_audio_chunk_ms: audio, first_video_frame_ms: first, last_video_frame_ms: last },
  });
  // Two seconds whose left sample is the frame index / 2^17 (exact in float32), right its negation.
  const rawData = stereoSamples(2 * RATE, (i) => i / 131072, (i) => -i / 131072);

  it('trims the raw audio to the video frame times and reports them', async () => {
    const dir = await recordingDir('good', timing(1000, 1100, 1600), recorderWav(rawData));
    const answer = await invoke(home, app, 'test_audio_trim', JSON.stringify({ recordingDir: dir }));
    assert.equal(answer.code, 0, answer.stdout);
    const output = path.join(dir, 'audio-test.wav');
    assert.equal(answer.value, [
      '✅ Audio trim test completed!', '',
      'Timing from metadata:', '- Audio starts: 1000ms', '- Video starts: 1100ms', '- Video ends: 1600ms',
      '- Video duration: 500ms', '- Audio-video offset: 100ms', '',
      'Trim parameters:', '- Start: 1100ms', '- End: 1600ms', '- Duration: 500ms', '',
      `Output: ${output}`, '',
      'Expected behavior:',
      '- Audio should start at the same time as video (0ms in normalized timeline)',
      '- Audio should have the same duration as video (500ms)',
      '- The trimmed audio should be synchronized with the video', '',
    ].join('\n'));

    // Frames 52800..76800 of the input, in the input's (recorder) format, sizes patched.
    const trimmed = await readFile(output);
    const expected = rawData.subarray(52800 * FRAME_BYTES, 76800 * FRAME_BYTES);
    assert.deepEqual(trimmed.subarray(0, 68), recorderHeader(expected.length));
    assert.ok(trimmed.subarray(68).equals(expected), 'trimmed samples are the input frames 52800..76800');
    await waitForLines(app, 'stdout', [
      `🧪 Testing audio trim logic on recording: ${dir}`,
      '   Audio-Video offset: 100ms (video started 100ms after audio)',
      '✂️  Trimming audio to match video: 1100ms to 1600ms',
      '   Audio format: 48000Hz, 2 channels, 32 bits, Float',
      '   Trimming from sample 52800 to 76800 (per channel)',
      '   Original audio: 96000 samples per channel (2.00s)',
      '   Trimmed audio: 24000 samples per channel (0.50s)',
      '✅ Audio trimmed successfully to match video exactly',
      '✅ Trim completed successfully!',
      `   Output file: ${output}`,
      '   Trimmed file size: 192068 bytes (0.18 MB)',
    ]);
  });

  it('answers the refusal texts and leaves no output behind', async () => {
    const wav = recorderWav(rawData);
    const missing = path.join(home.root, 'no-such-recording');
    const cases = [
      [missing, `Recording directory not found: ${missing}`],
      [await recordingDir('no-metadata'), (d) => `metadata.json not found in: ${d}`],
      [await recordingDir('bad-json', '{"timing":'), /^Failed to parse metadata: ./],
      [await recordingDir('array', '[]'), 'No timing info in metadata'],
      [await recordingDir('no-timing', { duration: 3 }), 'No timing info in metadata'],
      [await recordingDir('timing-number', { timing: 5 }), 'Missing first_audio_chunk_ms'],
      [await recordingDir('float-video', timing(0, 2.5, 900)), 'Missing first_video_frame_ms'],
      [await recordingDir('no-last', { timing: { first_audio_chunk_ms: 0, first_video_frame_ms: 1 } }),
        'Missing last_video_frame_ms'],
      [await recordingDir('no-raw', timing(0, 100, 900)), (d) => `audio-raw.wav not found in: ${d}`],
      [await recordingDir('past-end', timing(0, 2500, 3000), wav), 'Trim failed: Invalid trim range: start >= end'],
      [await recordingDir('empty-range', timing(0, 700, 700), wav), 'Trim failed: Invalid trim range: start >= end'],
      [await recordingDir('not-wav', timing(0, 100, 900), Buffer.from('not a wave file at all')),
        /^Trim failed: Failed to open audio file for trimming: ./],
    ];
    for (const [dir, expected] of cases) {
      const answer = await invoke(home, app, 'test_audio_trim', JSON.stringify({ recordingDir: dir }));
      assert.equal(answer.code, 1, `${dir}: ${answer.stdout}`);
      const text = answer.value?.error;
      if (expected instanceof RegExp) assert.match(text, expected, dir);
      else assert.equal(text, typeof expected === 'function' ? expected(dir) : expected, dir);
      await assert.rejects(stat(path.join(dir, 'audio-test.wav')), { code: 'ENOENT' }, dir);
    }
  });
});

describe('extract_wav_peaks', () => {
  let home;
  let app;
  let file;
  before(async () => {
    home = await makeTempHome();
    // Left channel 0.5 for one second, then 0.25; the right channel is louder and must not count.
    file = path.join(home.root, 'peaks.wav');
    await writeFile(file, recorderWav(stereoSamples(2 * RATE, (i) => (i < RATE ? 0.5 : 0.25), () => 0.9)));
    app = startApp(home);
    await waitForDoor(home, app);
    await chooseInDialog(home, app, home.root);
  });
  after(async () => {
    await stopApp(app);
    await home.cleanup();
  });

  const peaks = (filePath, startTimeS, durationS, peaksPerSecond) =>
    invoke(home, app, 'extract_wav_peaks', JSON.stringify({ filePath, startTimeS, durationS, peaksPerSecond }));
  // The page sees parsed numbers: "1.0" on the wire arrives as 1.
  const list = (...runs) => runs.flatMap(([n, v]) => Array(n).fill(v));

  it('reads the left channel of the requested range, normalised to the loudest bucket', async () => {
    const cases = [
      [0, 2, 5, list([5, 1], [5, 0.5])],
      [0.5, 1, 10, list([5, 1], [5, 0.5])],
      [1.5, 1, 10, list([10, 1])], // runs past the end: only the frames that exist
      [-1, 2, 4, list([10, 1])], // starts at frame 0, ends at 1 s
      [3, 1, 20, list([20, 0])], // past the end: zeros
      [0, 0, 50, list([10, 0])],
    ];
    for (const [start, duration, perSecond, expected] of cases) {
      const answer = await peaks(file, start, duration, perSecond);
      assert.deepEqual(answer.value, expected, `start ${start} duration ${duration} x${perSecond}`);
    }
    // 14 asked: 6857 frames per bucket, so 96000 frames make 14 full buckets and a partial one.
    const partial = await peaks(file, 0, 2, 7);
    assert.equal(partial.value.length, 15, partial.stdout);
    assert.deepEqual(partial.value.slice(0, 7), list([7, 1]));
    assert.deepEqual(partial.value.slice(8), list([7, 0.5]));
    await app.waitForOutput('stderr', /\[extract_wav_peaks\] peaks\.wav: 10 peaks from 2\.0s in \d+ms\n/);
  });

  it('answers zeros for an unfinalised recorder file and refuses bad input', async () => {
    const open = path.join(home.root, 'recording.wav');
    await writeFile(open, recorderWav(stereoSamples(RATE, () => 0.5), { finalised: false }));
    assert.deepEqual((await peaks(open, 0, 1, 10)).value, list([10, 0]));

    const short = path.join(home.root, 'short.wav');
    await writeFile(short, 'RIFF');
    const missing = path.join(home.root, 'none.wav');
    const cases = [
      [[file, 0, 10, 4294967295], 'requested peak count too large: 42949672950'],
      [[file, 9, 1, 10000001], 'requested peak count too large: 10000001'],
      [[short, 0, 1, 10], /^riff: ./],
      [[missing, 0, 1, 10], new RegExp(`^open ${missing.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}: .`)],
    ];
    for (const [args, expected] of cases) {
      const answer = await peaks(...args);
      assert.equal(answer.code, 1, answer.stdout);
      if (expected instanceof RegExp) assert.match(answer.value.error, expected);
      else assert.equal(answer.value.error, expected);
    }
  });
});
