// Export audio from a real page: the render audio WAV streamed in raw blocks and muxed into a real
// H.264 file (checked with ffprobe, video packets unchanged), a source mix of sox-made audio, and a
// stale session after a cancel.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { describe, it } from 'node:test';

import { invoke, pageCall, withRunningApp } from './lib/page_call.mjs';

function ffprobeStreams(file) {
  const out = execFileSync('ffprobe', ['-v', 'error', '-show_streams', '-of', 'json', file], { encoding: 'utf8' });
  return JSON.parse(out).streams;
}

// The video stream's packets as framemd5 lines (timestamps, sizes and hashes).
function videoPackets(file) {
  return execFileSync('ffmpeg', ['-v', 'error', '-i', file, '-map', '0:v', '-c', 'copy', '-f', 'framemd5', '-'],
    { encoding: 'utf8' }).split('\n').filter((line) => line && !line.startsWith('#'));
}

// One raw block: the start in ms (big-endian i64), then little-endian f32 samples.
function rawBlock(ms, samples) {
  const bytes = Buffer.alloc(8 + samples.length * 4);
  bytes.writeBigInt64BE(BigInt(ms), 0);
  samples.forEach((s, i) => bytes.writeFloatLE(s, 8 + i * 4));
  return bytes;
}

function sine(frames, channels, rate, hz) {
  const out = [];
  for (let i = 0; i < frames; i++) for (let c = 0; c < channels; c++) out.push(0.3 * Math.sin((2 * Math.PI * hz * i) / rate));
  return out;
}

describe('export audio', () => {
  let home;
  let app;
  withRunningApp((h, a) => {
    [home, app] = [h, a];
  });

  const call = async (command, args) => {
    const answer = await invoke(home, app, command, JSON.stringify(args));
    return { code: answer.code, value: answer.value };
  };
  const makeVideo = (name) => {
    const file = path.join(home.root, name);
    execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=160x120:rate=30', '-t', '2',
      '-c:v', 'libx264', '-pix_fmt', 'yuv420p', file]);
    return file;
  };

  it('streams the render audio into a WAV and muxes it as AAC', async () => {
    const video = makeVideo('render.mp4');
    const before = videoPackets(video);
    assert.deepEqual(await call('begin_render_audio_output', { session: 0, videoPath: video, sampleRate: 44100, numChannels: 2 }),
      { code: 0, value: null });
    const wav = path.join(home.root, 'render.audio.wav');
    assert.ok(existsSync(wav));
    // One second in ten blocks, the last one after a gap.
    for (let k = 0; k < 10; k++) {
      const block = path.join(home.root, `block-${k}.bin`);
      await writeFile(block, rawBlock(k === 9 ? 1500 : k * 100, sine(4410, 2, 44100, 441)));
      const answer = await pageCall(home, app, ['--raw', block, 'append_render_audio_raw']);
      assert.deepEqual([answer.code, answer.value], [0, null], answer.stdout);
    }
    const tooShort = path.join(home.root, 'short.bin');
    await writeFile(tooShort, Buffer.alloc(10));
    assert.deepEqual((await pageCall(home, app, ['--raw', tooShort, 'append_render_audio_raw'])).value,
      { error: 'Audio payload size mismatch: got 2 sample bytes' });
    assert.deepEqual(await call('append_render_audio_raw', {}), { code: 1, value: { error: 'Request body must be raw binary data' } });

    assert.deepEqual(await call('mux_render_audio', { session: 0, videoPath: video }), { code: 0, value: null });
    const streams = ffprobeStreams(video);
    assert.deepEqual(streams.map((s) => s.codec_type), ['video', 'audio']);
    const audio = streams[1];
    assert.deepEqual([audio.codec_name, audio.sample_rate, audio.channels], ['aac', '48000', 2]);
    assert.ok(Math.abs(Number(audio.duration) - 1.6) < 0.1, audio.duration);
    assert.deepEqual(videoPackets(video), before);
    for (const side of ['render.audio.wav', 'render.audio-mux.mp4', 'render.video-only.mp4']) {
      assert.ok(!existsSync(path.join(home.root, side)), side);
    }
    // Nothing left to mux: the video stays as it is.
    assert.deepEqual(await call('mux_render_audio', { session: 0, videoPath: video }), { code: 0, value: null });
    assert.equal(ffprobeStreams(video).length, 2);
  });

  it('mixes source files into the video', async () => {
    const video = makeVideo('sources.mp4');
    const before = videoPackets(video);
    const tone = path.join(home.root, 'tone.wav');
    execFileSync('sox', ['-n', '-r', '22050', '-c', '1', tone, 'synth', '3', 'sine', '330']);
    const sources = [
      { audioPath: tone, outputStartSeconds: 0.5, sourceStartSeconds: 1, durationSeconds: 10, volume: 0.8 },
      [tone, 0, 0, 0.25, 1],
    ];
    assert.deepEqual(await call('mux_render_audio_sources', { session: 0, videoPath: video, durationSeconds: 2, sources }),
      { code: 0, value: video });
    await app.waitForOutput('stdout', '🎵 WebCodecs source audio fast path: 2 input(s), 2.000s\n');
    await app.waitForOutput('stdout', `🎵 WebCodecs source audio fast path complete: ${video}\n`);
    const streams = ffprobeStreams(video);
    assert.deepEqual(streams.map((s) => s.codec_type), ['video', 'audio']);
    assert.ok(Math.abs(Number(streams[1].duration) - 2.0) < 0.1, streams[1].duration);
    assert.deepEqual(videoPackets(video), before);
    // Argument and rule errors in their order.
    const refusals = [
      [{ session: 0, videoPath: video, durationSeconds: 2, sources: [{ audioPath: tone }] },
        'invalid args `sources` for command `mux_render_audio_sources`: missing field `outputStartSeconds`'],
      [{ session: 0, videoPath: video, durationSeconds: 0, sources: [] }, 'Invalid WebCodecs audio mix duration: 0'],
      [{ session: 0, videoPath: video, durationSeconds: 5, sources: [[tone, 5, 0, 1, 1]] },
        'WebCodecs audio output start 5 is outside render duration 5'],
    ];
    for (const [args, error] of refusals) assert.deepEqual(await call('mux_render_audio_sources', args), { code: 1, value: { error } });
  });

  it('refuses a session that a cancel has superseded', async () => {
    const video = makeVideo('stale.mp4');
    assert.deepEqual(await call('begin_render_audio_output', { session: 0, videoPath: video, sampleRate: 48000, numChannels: 1 }),
      { code: 0, value: null });
    assert.deepEqual(await call('cancel_browser_render', {}), { code: 0, value: null });
    assert.ok(!existsSync(path.join(home.root, 'stale.audio.wav')), 'the cancel deletes the WAV');
    assert.deepEqual(await call('begin_render_audio_output', { session: 0, videoPath: video, sampleRate: 48000, numChannels: 1 }),
      { code: 1, value: { error: 'WebCodecs audio render session is no longer active' } });
    assert.deepEqual(await call('mux_render_audio', { session: 0, videoPath: video }),
      { code: 1, value: { error: 'WebCodecs render session is no longer active' } });
    assert.deepEqual(await call('begin_render_audio_output', { session: 1, videoPath: video, sampleRate: 0, numChannels: 9 }),
      { code: 1, value: { error: 'WebCodecs audio sample rate must be greater than zero' } });
    assert.deepEqual(await call('add_composition_audio', { samples: [0.5], timestampMs: 0 }),
      { code: 1, value: { error: 'No active composition render session' } });
  });
});
