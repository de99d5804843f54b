// The live voice chain on the real executable: the editor's preview plays sound clips through
// WebKit into a PulseAudio null sink of this file's own, and what reaches the sink's monitor
// (recorded with parec) shows the chain at work: a full-scale sine styled "broadcast" peaks at
// the limiter's ceiling (-1 dB), and quiet noise under gate 100 falls silent while the same noise
// without a gate plays on.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, it } from 'node:test';

import { childExited, endChild, makeTempHome, markOnboarded, startApp, stopApp, waitFor } from './lib/app.mjs';
import { useOwnDesktop } from './lib/desktop.mjs';
import { editorCalls, makeNumberedBundle } from './lib/editor.mjs';
import { chooseInDialog, waitForDoor } from './lib/page_call.mjs';

const run = promisify(execFile);

useOwnDesktop([1920, 1080]);

const RATE = 48000;
const FPS = 60;
// The "broadcast" preset's parameters as a clip stores them.
const BROADCAST = {
  effectPreset: 'broadcast', bass: 2.5, treble: 1, presence: 4, compression: 54, outputGain: 1.1, maxPeakDb: -1, noiseGate: 0,
  highPassFreq: 90, lowPassFreq: 14000, drive: 14, deEsser: 30, vocalRichness: 38,
};
// The clips on the timeline, in seconds: the loud sine first, then the noise without and with the gate.
const LOUD = { from: 0, to: 1.5 };
const PLAIN = { from: 1.5, to: 2.7 };
const GATED = { from: 2.7, to: 7.7 };
// The gate loses 5 % every 20 ms: it is judged over the last second of its clip, once the clip
// has played at least this long (real seconds).
const GATE_CLOSING_S = 3;

const db = (amplitude) => (amplitude > 0 ? 20 * Math.log10(amplitude) : -Infinity);

const BLOCK = RATE / 20;

// Peak and RMS (dBFS), and the samples at full scale, of interleaved 16-bit stereo samples between two times (seconds).
function levels(pcm, fromS, toS) {
  const first = Math.max(0, Math.floor(fromS * RATE) * 2);
  const last = Math.min(pcm.length, Math.floor(toS * RATE) * 2);
  let peak = 0;
  let sum = 0;
  let full = 0;
  for (let i = first; i < last; i++) {
    const v = pcm[i] / 32768;
    peak = Math.max(peak, Math.abs(v));
    sum += v * v;
    if (Math.abs(pcm[i]) >= 32700) full++;
  }
  return { peak: db(peak), rms: db(Math.sqrt(sum / Math.max(1, last - first))), full };
}

// The levels of every 50 ms block.
const blocks = (pcm) => Array.from({ length: Math.floor(pcm.length / 2 / BLOCK) }, (_, k) => levels(pcm, (k * BLOCK) / RATE, ((k + 1) * BLOCK) / RATE));

const quantile = (values, q) => {
  const sorted = [...values].sort((x, y) => x - y);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
};

// The sound clip `id` playing `file` over `span` on `row`.
function soundClip(id, file, span, row, styles) {
  return {
    id, type: 'sound', from: Math.round(span.from * FPS), durationInFrames: Math.round((span.to - span.from) * FPS), row,
    left: 0, top: 0, width: 0, height: 0, rotation: 0, content: path.basename(file), src: `asset://localhost/${encodeURIComponent(file)}`,
    sourcePath: file, startFromSound: 0, speed: 1, styles: { volume: 1, ...styles },
  };
}

// Clicks Play, then notes the wall-clock time (ms) at which the playhead first reaches each frame
// of `marks`; pauses at the last one. Bounded by `limitMs`.
const playThrough = (marks, limitMs) => `
  const frame = () => Number(document.querySelector('[data-framewell-player-container]')?.dataset.framewellPlayerFrame ?? -1);
  const button = (text) => [...document.querySelectorAll('button')].find((b) => b.textContent === text);
  const marks = ${JSON.stringify(marks)};
  const seen = {};
  return new Promise((resolve) => {
    const started = Date.now();
    button('Play').click();
    const timer = setInterval(() => {
      const now = Date.now();
      for (const m of marks) if (seen[m] === undefined && frame() >= m) seen[m] = now;
      const done = seen[marks[marks.length - 1]] !== undefined;
      if (done || now - started > ${limitMs}) {
        clearInterval(timer);
        button('Pause')?.click();
        resolve({ seen, frame: frame(), done });
      }
    }, 10);
  });`;

describe('the live voice chain in the preview', () => {
  let home;
  let app;
  let bundle;
  let editor;
  let sinkModule;
  const sink = `framewell_voice_${process.pid}`;
  const { value, evalIn, openEditor } = editorCalls(() => ({ home, app }));

  before(async () => {
    home = await makeTempHome();
    await markOnboarded(home);
    // A sink of this file's own, so that sounds of neighbouring test files never reach the recording.
    sinkModule = (await run('pactl', ['load-module', 'module-null-sink', `sink_name=${sink}`, `rate=${RATE}`, 'channels=2'])).stdout.trim();
    bundle = path.join(home.home, 'Takes', 'Voice Chain.framewell');
    await makeNumberedBundle(bundle);
    const loud = path.join(bundle, 'recording', 'loud.wav');
    const noise = path.join(bundle, 'recording', 'noise.wav');
    await run('ffmpeg', ['-y', '-loglevel', 'error', '-f', 'lavfi', '-i', `aevalsrc=0.999*sin(2*PI*440*t):s=${RATE}:d=10`, '-c:a', 'pcm_s16le', loud]);
    await run('ffmpeg', ['-y', '-loglevel', 'error', '-f', 'lavfi', '-i', `anoisesrc=c=white:a=0.02:r=${RATE}:d=10:seed=7`, '-c:a', 'pcm_s16le', noise]);
    // The save holds only the three clips; the editor adds the recording's own timeline below them.
    const save = {
      overlays: [soundClip(9101, loud, LOUD, 0, BROADCAST), soundClip(9102, noise, PLAIN, 1, {}), soundClip(9103, noise, GATED, 2, { noiseGate: 100 })],
      compositionFps: FPS, currentFrame: 0, timelineMode: 'video',
    };
    app = startApp(home, { env: { PULSE_SINK: sink } });
    await waitForDoor(home, app);
    // Outside the library: the bundle is the user's choice.
    await chooseInDialog(home, app, bundle);
    await value('save_project_state', { path: bundle, data: JSON.stringify(save), manual: true, label: 'voice chain' });
    editor = await openEditor(bundle, 'Voice Chain');
    await waitFor(async () => Number(await evalIn(editor.label, `return document.querySelector('[data-editor-overlays]')?.dataset.editorOverlays ?? 0;`)) > save.overlays.length,
      { what: 'the clips and the recording in the editor', timeoutMs: 30000 });
  });
  after(async () => {
    if (app) await stopApp(app);
    if (sinkModule) await run('pactl', ['unload-module', sinkModule]).catch(() => {});
    await home?.cleanup();
  });

  it('a loud sine styled broadcast peaks at the ceiling; gate 100 silences quiet noise', async () => {
    const parec = spawn('parec', ['-d', `${sink}.monitor`, '--format=s16le', `--rate=${RATE}`, '--channels=2', '--raw', '--latency-msec=20'],
      { stdio: ['ignore', 'pipe', 'ignore'] });
    const parecEnded = childExited(parec);
    const chunks = [];
    parec.stdout.on('data', (chunk) => chunks.push(chunk));
    // The monitor of a null sink streams silence once its recording runs: a busy machine takes a
    // second or more to get there, which would miss the loud clip at the start.
    await waitFor(() => chunks.length > 0, { what: 'the sink monitor recording', timeoutMs: 30000 });
    const frames = [LOUD.from, LOUD.to, PLAIN.from, PLAIN.to, GATED.from, GATED.to].map((s) => Math.round(s * FPS));
    let played;
    let stopped;
    try {
      // The playhead runs at the pace the machine draws; the gate closes in real time, so the
      // windows below are timed by the wall clock at which the playhead reached each clip.
      played = await waitFor(() => evalIn(editor.label, playThrough([...new Set(frames)], 120000)), { what: 'the clips played', timeoutMs: 150000, intervalMs: 500 });
    } finally {
      stopped = Date.now();
      await endChild(parec, parecEnded);
    }
    assert.ok(played.done, `the playhead stopped at ${played.frame}`);
    const bytes = Buffer.concat(chunks);
    const pcm = new Int16Array(bytes.buffer, bytes.byteOffset, Math.floor(bytes.length / 2));
    const all = blocks(pcm);
    const clipped = all.map((b, k) => ({ at: k / 20, full: b.full })).filter((b) => b.full > 10);
    // The sine is the only loud sound and the ungated noise the only one near -40 dB RMS. Seeks of
    // a playhead that falls behind break the sine now and then; its typical block peak is judged.
    const loud = all.filter((b) => b.rms > -12).map((b) => b.peak);
    const plain = all.filter((b) => b.rms > -46 && b.rms < -32).map((b) => b.rms);
    // The gated clip's last second, timed back from the end of the recording by the wall clock.
    const when = (mark) => pcm.length / 2 / RATE - (stopped - played.seen[Math.round(mark * FPS)]) / 1000;
    const gated = levels(pcm, when(GATED.to) - 1.2, when(GATED.to) - 0.2);
    const report = JSON.stringify({
      seconds: pcm.length / 2 / RATE, loudBlocks: loud.length, loudPeak: [0.1, 0.25, 0.5, 0.9].map((q) => quantile(loud, q)),
      plainBlocks: plain.length, plainRms: quantile(plain, 0.5), gated, seen: played.seen, stopped,
    });
    assert.ok(loud.length >= 10, `the loud sine barely played: ${report}`);
    // Without the chain the sine would peak at 0 dB; the limiter holds it at its -1 dB ceiling
    // (a 20:1 limiter with a 1 ms attack: each seek's restart overshoots a little, more often on a
    // busy machine, where a playhead that falls behind seeks often: the blocks between seeks, the
    // lower quarter, are judged at the ceiling, and the typical block still well below 0 dB), and no
    // stretch of it, not even while its clip winds down, reaches the sink unprocessed.
    assert.ok(Math.abs(quantile(loud, 0.25) + 1) <= 0.5, `loud peaks: ${report}`);
    assert.ok(quantile(loud, 0.5) < -0.25, `loud peaks: ${report}`);
    assert.equal(clipped.length, 0, `blocks at full scale ${JSON.stringify(clipped.slice(0, 5))}: ${report}`);
    // The noise plays at about -40 dB RMS without a gate; under gate 100 it falls silent.
    assert.ok(plain.length >= 8, `the ungated noise barely played: ${report}`);
    assert.ok((played.seen[Math.round(GATED.to * FPS)] - played.seen[Math.round(GATED.from * FPS)]) / 1000 >= GATE_CLOSING_S, `the gated clip played too briefly: ${report}`);
    assert.ok(gated.rms < quantile(plain, 0.5) - 30 && gated.rms < -70, `gated noise: ${report}`);
  });
});
