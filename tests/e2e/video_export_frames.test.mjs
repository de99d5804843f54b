// A video export run to its end against the render test card: a finished, plain MP4 whose frame i
// shows source frame s(i) (read back from the card's grey levels), with its progress, lines and
// metrics; a cancel part-way that leaves a playable file of the frames written so far; a card whose
// band is always one frame ahead, failing after its retries with the probe dumps and no file left;
// and a card that signals once, failing its first frame after the 15 s wait.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { readdir } from 'node:fs/promises';
import path from 'node:path';
import { describe, it } from 'node:test';

import { waitFor } from './lib/app.mjs';
import { commandHelpers } from './lib/page_call.mjs';
import { withCardApp } from './lib/render_card.mjs';

const W = 320;
const H = 240;

const options = (more = {}) => ({
  width: W, height: H, fps: 30, duration_frames: 60, output_filename: '', has_audio: false, ...more,
});

const ffprobe = (file, entries) => JSON.parse(execFileSync('ffprobe',
  ['-v', 'error', '-count_frames', '-show_entries', entries, '-of', 'json', file], { encoding: 'utf8' }));

// The red level of every decoded frame at the middle of the card's lower-right quarter.
function frameLevels(file) {
  const raw = execFileSync('ffmpeg', ['-v', 'error', '-i', file, '-vf', `crop=16:16:${W * 3 / 4 - 8}:${H * 3 / 4 - 8},scale=1:1`,
    '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'], { maxBuffer: 1 << 24 });
  const levels = [];
  for (let at = 0; at + 3 <= raw.length; at += 3) levels.push(raw[at]);
  return levels;
}

// The card's grey for source frame n, and the source frame among the card's 14 greys nearest `level`.
// A progress poll inside a wait: one that the busy instance leaves unanswered is polled again.
const polled = (progress) => progress().catch((e) => (/gave no answer/.test(String(e)) ? {} : Promise.reject(e)));

const cardLevel = (n) => 16 + 16 * (n % 14);
const nearestPhase = (level) => [...Array(14).keys()].reduce((best, k) =>
  (Math.abs(cardLevel(k) - level) < Math.abs(cardLevel(best) - level) ? k : best), 0);

describe('a video export on the plain card', () => {
  const s = withCardApp('plain');
  const { value } = commandHelpers(() => s);
  const progress = () => value('get_browser_render_progress');

  it('writes a plain MP4 whose frames are the source frames of the mapping', async () => {
    // 30 fps out of a 60 fps source from frame 10: output frame i shows source frame 10 + 2i.
    const started = await value('start_browser_render', { options: options({
      output_filename: 'sixty.mp4', source_fps: 60, source_start_frame: 10, source_duration_frames: 200,
    }) });
    await waitFor(async () => (await polled(progress)).stage === 'complete', { what: 'stage complete', timeoutMs: 90000 });
    const record = await progress();
    assert.deepEqual([record.active, record.current_frame, record.error], [false, 60, null]);
    for (const line of ['📸 Rendering 60 frames at 320x240 (source frame 10..200 @ 60fps)', '✅ First frame captured successfully',
      '📹 Captured 30/60 frames', '📹 Captured 60/60 frames', '✅ Browser rendering completed successfully', '📊 Render perf summary (60 frames): ']) {
      await s.app.waitForOutput('stdout', line);
    }

    const probe = ffprobe(started.output_path, 'stream=codec_type,codec_name,width,height,pix_fmt,nb_read_frames');
    assert.deepEqual(probe.streams.map((x) => x.codec_type), ['video'], 'no audio stream');
    const [video] = probe.streams;
    assert.deepEqual([video.codec_name, video.width, video.height, video.pix_fmt, Number(video.nb_read_frames)],
      ['h264', W, H, 'yuv420p', 60]);
    const phases = frameLevels(started.output_path).map(nearestPhase);
    assert.deepEqual(phases, [...Array(60).keys()].map((i) => (10 + 2 * i) % 14));

    const metrics = await value('get_last_native_render_metrics');
    assert.deepEqual([metrics.session, metrics.rendererVariant, metrics.frames, metrics.samples, metrics.width],
      [started.session_id, 'native-quality', 60, 60, W]);
    assert.ok(metrics.frameTotalMsPerFrame > 0 && metrics.elapsedMs > 0);
    assert.ok(!(await value('plugin:window|get_all_windows')).includes('render-window'));
  });

  it('cancelled part-way, leaves a playable file of the frames written so far', async () => {
    const started = await value('start_browser_render', { options: options({ duration_frames: 3000, output_filename: 'cancelled.mp4' }) });
    await waitFor(async () => (await polled(progress)).current_frame >= 20, { what: '20 frames captured', timeoutMs: 60000 });
    assert.equal(await value('cancel_browser_render'), null);
    await s.app.waitForOutput('stdout', new RegExp(`\\[render\\] Ignoring stale browser result for superseded session ${started.session_id}: Render cancelled`),
      { timeoutMs: 30000 });
    const frames = await waitFor(() => {
      try {
        return Number(ffprobe(started.output_path, 'stream=nb_read_frames').streams[0].nb_read_frames) || null;
      } catch {
        return null;
      }
    }, { what: 'a playable cancelled file', timeoutMs: 20000 });
    assert.ok(frames >= 20 && frames < 3000, `${frames} frames`);
    const record = await progress();
    assert.deepEqual([record.active, record.stage, record.error], [false, 'error', 'Cancelled by user']);
  });
});

describe('a video export on a card whose band is a frame ahead', () => {
  const s = withCardApp('stale-probe', { FRAMEWELL_RENDER_FRAME_RETRIES: '1', FRAMEWELL_READINESS_PROBE_DUMP: '1' });
  const { value } = commandHelpers(() => s);
  const progress = () => value('get_browser_render_progress');

  it('fails after its retries, dumps the probes and leaves no file', async () => {
    const started = await value('start_browser_render', { options: options({ output_filename: 'stale.mp4' }) });
    await waitFor(async () => (await polled(progress)).stage === 'error', { what: 'stage error', timeoutMs: 150000 });
    const record = await progress();
    assert.equal(record.active, false);
    assert.match(record.error, /^Frame 0 failed after 1 retry attempt\(s\): Frame 0 snapshot failed: readiness probe mismatch: expected source frame 0, decoded Some\(1\)[^\n]* Available disk space in \S+ is \d+\.\d GB\.$/);
    await s.app.waitForOutput('stdout', /⚠️ Frame 0 failed: Frame 0 snapshot failed: readiness probe mismatch: expected source frame 0, decoded Some\(1\).*\. Rewinding 6 frame\(s\) and retrying \(1\/1\)\.\.\./);
    await s.app.waitForOutput('stderr', /Browser rendering failed: Frame 0 failed after 1 retry attempt\(s\)/);
    const [, dump] = await s.app.waitForOutput('stderr', /\[readiness-probe\] wrote debug dump (\S+framewell-readiness-probe-frame-0\.ppm)/);
    assert.ok(existsSync(dump), dump);
    assert.match(execFileSync('head', ['-c', '2', dump], { encoding: 'utf8' }), /^P6/);
    await waitFor(() => !existsSync(started.output_path), { what: 'the partial file removed', timeoutMs: 10000 });
    assert.deepEqual((await readdir(path.dirname(started.output_path))).filter((f) => f.endsWith('.mp4')), []);
    assert.ok(!(await value('plugin:window|get_all_windows')).includes('render-window'));
  });
});

describe('a video export on a card that signals only its first paint', () => {
  const s = withCardApp('once', { FRAMEWELL_RENDER_FRAME_RETRIES: '0' });
  const { value } = commandHelpers(() => s);
  const progress = () => value('get_browser_render_progress');

  it('fails frame 0 after the 15 s wait without starting the warm-up passes', async () => {
    const started = await value('start_browser_render', { options: options({ output_filename: 'once.mp4' }) });
    await s.app.waitForOutput('stdout', /✅ Window loaded and ready/, { timeoutMs: 40000 });
    const loaded = Date.now();
    await waitFor(async () => (await polled(progress)).stage === 'error', { what: 'stage error', timeoutMs: 40000 });
    assert.ok(Date.now() - loaded >= 14000, 'about 15 s of polls');
    assert.match((await progress()).error, /^Frame 0 failed after 0 retry attempt\(s\): Timeout waiting for frame 0 to render Available disk space in /);
    assert.doesNotMatch(s.app.stdout, /first-frame warm-up pass/);
    await waitFor(() => !existsSync(started.output_path), { what: 'the partial file removed', timeoutMs: 10000 });
  });
});
