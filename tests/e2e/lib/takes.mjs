// Whole takes of the real executable through its page door: starting and stopping them, waiting
// for their frames and fragments, and reading their videos back with ffprobe and the MP4 boxes.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { mkdtemp, readdir, readFile, rm, stat } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';

import { childExited, endChild, waitFor } from './app.mjs';
import { invoke } from './page_call.mjs';
import { decodePng } from './png.mjs';

const run = promisify(execFile);

// Moves the pointer back and forth for `seconds` (one xdotool process), so that every grab changes;
// with `sweep` it steps right along 400 px instead, so that no two grabs in a row look alike. `env`
// may name another DISPLAY.
export function wigglePointer(seconds, { x = 1500, y = 900, env = process.env, sweep = false } = {}) {
  const args = [];
  for (let i = 0; i < seconds * 25; i++) {
    const at = sweep ? x + (i % 50) * 8 : x + (i % 2) * 40;
    args.push('mousemove', String(at), String(y), 'sleep', '0.04');
  }
  const child = spawn('xdotool', args, { stdio: 'ignore', env });
  const exited = childExited(child);
  return { stop: () => endChild(child, exited) };
}

export async function probe(file) {
  const { stdout } = await run('ffprobe', ['-v', 'error', '-count_frames', '-select_streams', 'v:0', '-show_entries',
    'stream=codec_name,width,height,nb_read_frames,duration', '-show_entries', 'format=format_name', '-of', 'json', file]);
  const info = JSON.parse(stdout);
  return { ...info.streams[0], nb_read_frames: Number(info.streams[0].nb_read_frames) };
}

// Presentation times (s) of every decodable video frame.
export async function frameTimes(file) {
  const { stdout } = await run('ffprobe', ['-v', 'error', '-select_streams', 'v:0', '-show_entries',
    'frame=best_effort_timestamp_time', '-of', 'csv=p=0', file]);
  return stdout.split('\n').map((l) => Number.parseFloat(l)).filter(Number.isFinite);
}

// Every decoded frame of a video as a decoded PNG, at most `fps` a second.
export async function framesOf(video, fps) {
  const dir = await mkdtemp(path.join(os.tmpdir(), 'fw-frames-'));
  try {
    await run('ffmpeg', ['-loglevel', 'error', '-i', video, '-vf', `fps=${fps}`, path.join(dir, '%04d.png')]);
    const frames = [];
    for (const name of (await readdir(dir)).sort()) frames.push(decodePng(await readFile(path.join(dir, name))));
    return frames;
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}

// Top-level MP4 box names in order.
export async function boxes(file) {
  const bytes = await readFile(file);
  const names = [];
  for (let at = 0; at + 8 <= bytes.length;) {
    let size = bytes.readUInt32BE(at);
    if (size === 1) size = Number(bytes.readBigUInt64BE(at + 8));
    if (size < 8) break;
    names.push(bytes.toString('latin1', at + 4, at + 8));
    at += size;
  }
  return names;
}

// The movie duration in the file's leading moov (mvhd), in seconds: what a media element that reads
// the file from its start takes for the whole length.
export async function leadingMovieSeconds(file) {
  const bytes = await readFile(file);
  const moov = bytes.readUInt32BE(0);
  if (bytes.toString('latin1', moov + 4, moov + 8) !== 'moov') return null;
  const mvhd = moov + 8;
  if (bytes.toString('latin1', mvhd + 4, mvhd + 8) !== 'mvhd') return null;
  const v1 = bytes[mvhd + 8] === 1;
  const scale = bytes.readUInt32BE(mvhd + 12 + (v1 ? 16 : 8));
  const duration = v1 ? Number(bytes.readBigUInt64BE(mvhd + 32)) : bytes.readUInt32BE(mvhd + 24);
  return scale ? duration / scale : null;
}

export function options(extra) {
  return JSON.stringify({ options: { fps: 30, show_cursor: true, audio_source: 'None', ...extra } });
}

export const firstFrames = (app) => (app.stdout.match(/First video frame at/g) ?? []).length;

export async function startTake(home, app, extra) {
  app.framesBefore = firstFrames(app);
  const answer = await invoke(home, app, 'start_recording', options(extra));
  assert.equal(answer.code, 0, answer.stdout + answer.stderr);
  assert.equal(answer.stdout.trim(), 'null', answer.stdout);
}

export async function stopTake(home, app) {
  const answer = await invoke(home, app, 'stop_recording');
  assert.equal(answer.code, 0, answer.stdout + answer.stderr);
  assert.equal(typeof answer.value, 'string', `stop answered ${answer.stdout}`);
  return answer.value;
}

// Waits until the latest take's stream has delivered a first frame (the encoder prints its anchor).
export const firstFrame = (app) => waitFor(() => firstFrames(app) > app.framesBefore,
  { what: 'first video frame', timeoutMs: 30000 });

// The newest take's video `name` under the library.
export async function newestVideo(library, name = 'recording.mp4') {
  const projects = path.join(library, 'Projects');
  const bundles = [];
  for (const b of await readdir(projects)) bundles.push({ b, t: (await stat(path.join(projects, b))).mtimeMs });
  bundles.sort((x, y) => y.t - x.t);
  return path.join(projects, bundles[0].b, 'recording', name);
}

// Seconds of video in the finished fragments of `file` (the packets' time span, read without
// decoding); 0 while there is none.
export async function videoSeconds(file) {
  const { stdout } = await run('ffprobe', ['-v', 'quiet', '-select_streams', 'v:0', '-show_entries', 'packet=pts_time',
    '-of', 'csv=p=0', file]).catch((error) => ({ stdout: error.stdout ?? '' }));
  const times = stdout.split('\n').map((l) => Number.parseFloat(l)).filter(Number.isFinite);
  return times.length ? Math.max(...times) - Math.min(...times) : 0;
}

// Waits until the take's video holds `count` more seconds of finished fragments than `from`
// seconds; answers the seconds reached.
export async function fragments(library, count, from = 0, name = 'recording.mp4') {
  let reached = 0;
  await waitFor(async () => {
    reached = await videoSeconds(await newestVideo(library, name)).catch(() => 0);
    return reached >= from + count;
  }, { what: `${from + count} s of fragments`, timeoutMs: 60000 });
  return reached;
}
