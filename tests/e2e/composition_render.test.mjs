// The composition render from a real page: raw BGRA and RGBA frames with raw audio pushed into the
// real writer, the finished MP4 in Downloads checked with ffprobe (frames, colour, AAC, box order),
// the refusals, and a replaced session that leaves no file behind.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { describe, it } from 'node:test';

import { invoke, pageCall, withRunningApp } from './lib/page_call.mjs';

const W = 64;
const H = 48;

function stamped(ms, payload) {
  const bytes = Buffer.alloc(8 + payload.length);
  bytes.writeBigInt64BE(BigInt(ms), 0);
  payload.copy(bytes, 8);
  return bytes;
}

// One frame of a single 4-byte pixel repeated.
function solid(pixel) {
  const bytes = Buffer.alloc(W * H * 4);
  for (let i = 0; i < W * H; i++) bytes.set(pixel, i * 4);
  return bytes;
}

function audioBlock(frames) {
  const bytes = Buffer.alloc(frames * 2 * 4);
  for (let i = 0; i < frames; i++) {
    const s = 0.3 * Math.sin((2 * Math.PI * 440 * i) / 48000);
    bytes.writeFloatLE(s, i * 8);
    bytes.writeFloatLE(s, i * 8 + 4);
  }
  return bytes;
}

function probe(file) {
  const out = execFileSync('ffprobe', ['-v', 'error', '-count_frames', '-show_streams', '-of', 'json', file],
    { encoding: 'utf8' });
  return JSON.parse(out).streams;
}

// The RGB of the centre pixel of the middle frame.
function centrePixel(file, frame) {
  const rgb = execFileSync('ffmpeg', ['-v', 'error', '-i', file, '-vf', `select=eq(n\\,${frame})`, '-frames:v', '1',
    '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-']);
  const at = ((H / 2) * W + W / 2) * 3;
  return [...rgb.subarray(at, at + 3)];
}

// Top-level box types in file order.
function boxes(file) {
  const bytes = readFileSync(file);
  const types = [];
  for (let at = 0; at + 8 <= bytes.length;) {
    let size = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    if (size === 1) size = Number(bytes.readBigUInt64BE(at + 8));
    if (size === 0) size = bytes.length - at;
    types.push(type);
    if (size < 8) break;
    at += size;
  }
  return types;
}

async function until(check, what, limitMs = 30000) {
  const end = Date.now() + limitMs;
  while (!check()) {
    if (Date.now() > end) assert.fail(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

describe('composition render', () => {
  let home;
  let app;
  withRunningApp((h, a) => {
    [home, app] = [h, a];
  });
  const downloads = () => path.join(home.env.HOME, 'Downloads');
  // An instance that gives no answer at all fails with what page-call and the instance said.
  const answered = (answer) => {
    if (answer.code === 2) {
      assert.fail(`no answer (${answer.stderr.trim()}); instance ${app.running() ? 'running' : `ended ${JSON.stringify(app.exit)}`}; `
        + `its last output: ${app.stderr.slice(-1500)}`);
    }
    return { code: answer.code, value: answer.value };
  };
  const call = async (command, args) => answered(await invoke(home, app, command, args === undefined ? undefined : JSON.stringify(args)));
  const raw = async (command, bytes) => {
    const file = path.join(home.root, `body-${command}.bin`);
    await writeFile(file, bytes);
    return answered(await pageCall(home, app, ['--raw', file, command]));
  };
  const options = (name, more = {}) => ({ options: { width: W, height: H, fps: 30, duration_frames: 15,
    output_filename: name, has_audio: true, ...more } });

  const cases = [
    { command: 'add_composition_frame_raw', pixel: [255, 0, 0, 255], rgb: [0, 0, 255] },       // BGRA blue
    { command: 'add_composition_frame_raw_rgba', pixel: [255, 0, 0, 255], rgb: [255, 0, 0] },  // RGBA red
  ];
  for (const { command, pixel, rgb } of cases) {
    it(`writes ${command} frames and audio into a front-indexed MP4`, async () => {
      const name = `${command}.mp4`;
      const file = path.join(downloads(), name);
      assert.deepEqual(await call('start_composition_render', options(name)), { code: 0, value: file });
      const frame = solid(pixel);
      for (let i = 0; i < 15; i++) {
        const ms = Math.round((i * 1000) / 30);
        assert.deepEqual(await raw('add_composition_audio_raw', stamped(ms, audioBlock(1600))), { code: 0, value: null });
        assert.deepEqual(await raw(command, stamped(ms, frame)), { code: 0, value: null }, `frame ${i}`);
      }
      assert.deepEqual(await raw(command, stamped(500, Buffer.alloc(12))),
        { code: 1, value: { error: `Frame data size mismatch: got 12 bytes, expected ${W * H * 4} bytes` } });
      assert.deepEqual(await raw(command, stamped(466, frame)),
        { code: 1, value: { error: 'Frame timestamp 466 ms must be later than the previous frame\'s 467 ms' } });
      assert.deepEqual(await call('finish_composition_render'), { code: 0, value: file });
      await app.waitForOutput('stdout', '🏁 Finishing composition render (17 frames)...\n');

      const streams = probe(file);
      const video = streams.find((s) => s.codec_type === 'video');
      const audio = streams.find((s) => s.codec_type === 'audio');
      assert.deepEqual([video.codec_name, video.width, video.height, video.nb_read_frames], ['h264', W, H, '15']);
      assert.deepEqual([audio.codec_name, audio.sample_rate, audio.channels], ['aac', '48000', 2]);
      const got = centrePixel(file, 7);
      assert.ok(got.every((v, i) => Math.abs(v - rgb[i]) < 40), `centre pixel ${got} not near ${rgb}`);
      const order = boxes(file);
      assert.ok(order.indexOf('moov') >= 0 && order.indexOf('moov') < order.indexOf('mdat'), order.join(' '));
      assert.ok(!order.includes('moof'), order.join(' '));
    });
  }

  it('refuses bad options, paths and pushes without a session', async () => {
    const refusals = [
      [options('/tmp/escape.mp4'), 'Video output filename must be a filename, not a path'],
      [options('..'), 'Video output filename must be a filename, not a path'],
      [options('a.mp4', { fps: 30.0001 }),
        'invalid args `options` for command `start_composition_render`: invalid type: floating point `30.0001`, expected u32'],
      [options('a.mp4', { has_audio: null }),
        'invalid args `options` for command `start_composition_render`: invalid type: null, expected a boolean'],
      [{}, 'command start_composition_render missing required key options'],
    ];
    for (const [args, error] of refusals) {
      assert.deepEqual(await call('start_composition_render', args), { code: 1, value: { error } });
    }
    assert.ok(!existsSync('/tmp/escape.mp4'));
    assert.deepEqual(await call('finish_composition_render'), { code: 1, value: { error: 'No active composition render session' } });
    assert.deepEqual(await raw('add_composition_frame_raw', stamped(0, solid([0, 0, 0, 255]))),
      { code: 1, value: { error: 'No active composition render session' } });
    assert.deepEqual(await raw('add_composition_frame_raw', Buffer.alloc(3)),
      { code: 1, value: { error: 'Payload too small - missing timestamp header' } });
  });

  it('refuses at start a writer that cannot be created and leaves no session open', async () => {
    // A bare name longer than the file system's limit: the writer cannot open its file.
    const name = `${'n'.repeat(300)}.mp4`;
    const started = await call('start_composition_render', options(name));
    assert.equal(started.code, 1);
    assert.match(started.value.error, /^Failed to create encoder: ./);
    await app.waitForOutput('stderr', '❌ Failed to create encoder in thread: ');
    assert.deepEqual(await raw('add_composition_frame_raw', stamped(0, solid([0, 0, 0, 255]))),
      { code: 1, value: { error: 'No active composition render session' } });
    assert.deepEqual(await call('finish_composition_render'), { code: 1, value: { error: 'No active composition render session' } });
  });

  it('a replaced session leaves no file behind', async () => {
    const first = path.join(downloads(), 'first.mp4');
    const second = path.join(downloads(), 'second.mp4');
    assert.deepEqual(await call('start_composition_render', options('first.mp4', { has_audio: false })), { code: 0, value: first });
    assert.deepEqual(await raw('add_composition_frame_raw', stamped(0, solid([0, 255, 0, 255]))), { code: 0, value: null });
    assert.deepEqual(await call('start_composition_render', options('second.mp4', { has_audio: false })), { code: 0, value: second });
    await until(() => !existsSync(first), 'the replaced file to go');
    assert.deepEqual(await raw('add_composition_frame_raw', stamped(0, solid([0, 255, 0, 255]))), { code: 0, value: null });
    assert.deepEqual(await call('finish_composition_render'), { code: 0, value: second });
    assert.equal(probe(second).find((s) => s.codec_type === 'video').nb_read_frames, '1');
    assert.ok(!existsSync(first));
  });
});
