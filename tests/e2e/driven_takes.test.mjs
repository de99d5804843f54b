// Driven takes of a real background-agent instance on the rig's desktop: a take job of a click, typed
// text, a key and a scroll into an event-logging window, polled to its end, with the window's log,
// the reply and the video checked; a job cancelled by its id, a job that stalls once its agent stops
// polling, and the refusals while a take runs.
// e2e: runs alone
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readdir } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { promisify } from 'node:util';

import { makeTempHome, startApp, stopApp, waitFor } from './lib/app.mjs';
import { bridgeCall, bridgeResult, findInstance } from './lib/bridge.mjs';
import { x11Text } from './lib/desktop.mjs';
import { paintWindow } from './lib/paint_window.mjs';
import { probe } from './lib/takes.mjs';

const run = promisify(execFile);

const CALL_TIMEOUT_MS = 60000;
const TAKE_TIMEOUT_MS = 90000;
const WINDOW_RGB = [0x30, 0x60, 0xa0];
const CANCELLED = /^The take was cancelled Recording stopped and saved at (\/.+\/recording\/recording\.mp4)$/;

async function refusal(folder, command, args) {
  const { reply } = await bridgeCall(folder, command, args, { timeoutMs: CALL_TIMEOUT_MS });
  assert.equal(reply.ok, false, `${command} ${JSON.stringify(args)} answered ${JSON.stringify(reply.result)}`);
  return reply.error;
}

const bundlesIn = async (projects) => (await readdir(projects).catch(() => [])).filter((n) => n.endsWith('.framewell'));

// The RGB of pixel (x, y) of the frame 0.2 s after the start or 0.3 s before the end ('end').
async function pixelAt(file, when, x, y, { width, height }) {
  const seek = when === 'end' ? ['-sseof', '-0.3'] : ['-ss', '0.2'];
  const { stdout } = await run('ffmpeg', ['-v', 'error', ...seek, '-i', file, '-frames:v', '1', '-f', 'rawvideo',
    '-pix_fmt', 'rgb24', '-'], { encoding: 'buffer', maxBuffer: 64 << 20 });
  assert.equal(stdout.length, width * height * 3, 'one whole frame');
  const at = (y * width + x) * 3;
  return [stdout[at], stdout[at + 1], stdout[at + 2]];
}

const near = (rgb, expected, tolerance = 40) => rgb.every((v, i) => Math.abs(v - expected[i]) <= tolerance);

describe('driven takes', () => {
  let home;
  let app;
  let folder;
  let projects;
  let target;
  before(async () => {
    home = await makeTempHome();
    const library = path.join(home.root, 'library');
    projects = path.join(library, 'Projects');
    app = startApp(home, { args: ['--framewell-background-agent'], env: { FRAMEWELL_LIBRARY_ROOT: library } });
    ({ folder } = await findInstance(home.env, app.child.pid));
    target = await paintWindow({ title: 'Take Target', color: '3060a0', geometry: '400x300+200+150', logInput: true, echoKeys: true });
  });
  after(async () => {
    await target?.stop();
    await stopApp(app);
    await home.cleanup();
  });

  // Polls the job every 300 ms until it is no longer running; answers its last status.
  async function pollToEnd(jobId) {
    let status;
    await waitFor(async () => {
      status = await bridgeResult(folder, 'recording-run-take-status', { jobId });
      return status.phase !== 'running';
    }, { timeoutMs: TAKE_TIMEOUT_MS, intervalMs: 300, what: `take ${jobId} finished` });
    return status;
  }

  // Waits until the job's recording runs, polling the job meanwhile.
  const recordingWhilePolled = (jobId) => waitFor(async () =>
    (await bridgeResult(folder, 'recording-run-take-status', { jobId })) &&
    (await bridgeResult(folder, 'recording-status')).recording === true,
  { timeoutMs: CALL_TIMEOUT_MS, intervalMs: 300, what: `the recording of ${jobId}` });

  const longTake = () => ({
    targetId: target.window,
    allowNonRetinaCapture: true,
    leadInMs: 60000,
    suppressNotifications: false,
    openEditor: false,
    steps: [{ action: 'move', x: target.x + 300, y: target.y + 250 }],
  });

  it('films a job of a click, typing, a key and a scroll that the window receives exactly', async () => {
    const x = target.x + 100;
    const y = target.y + 120;
    const started = await bridgeResult(folder, 'recording-run-take-start', {
      targetId: target.window,
      inputTargetId: target.window,
      allowNonRetinaCapture: true,
      fps: 30,
      steps: [
        { action: 'click', x, y, label: 'focus the window' },
        { action: 'type', text: 'hi' },
        { action: 'key', key: 'return' },
        { action: 'scroll', x, y, scrollY: 3, durationMs: 90 },
      ],
    }, { timeoutMs: CALL_TIMEOUT_MS });
    assert.deepEqual(started, { jobId: `take-${app.child.pid}-1` });
    const status = await pollToEnd(started.jobId);
    assert.equal(status.phase, 'done', JSON.stringify(status));
    const reply = status.result;

    assert.deepEqual(Object.keys(reply), ['clickCaptureAvailable', 'clickCaptureStatus', 'clickCaptureWarning',
      'clickEvents', 'cursorSamples', 'editorNote', 'editorWindow', 'elapsedMs', 'estimatedMs', 'filePath', 'leadInMs',
      'notificationsSuppressed', 'stepCount', 'steps', 'tailMs']);
    assert.equal(reply.editorWindow, null);
    assert.equal(reply.editorNote, 'This Framewell runs as a background agent, which forces editors into the ' +
      'background. Relaunch it without --framewell-background-agent to see takes in a window.');
    assert.equal(reply.leadInMs, 700);
    assert.equal(reply.tailMs, 900);
    assert.equal(reply.notificationsSuppressed, true);
    assert.equal(reply.stepCount, 4);
    assert.deepEqual(reply.steps.map((s) => [s.index, s.action, s.label]),
      [[0, 'click', 'focus the window'], [1, 'type', null], [2, 'key', null], [3, 'scroll', null]]);
    assert.ok(reply.steps[0].startedAtMs >= 700, JSON.stringify(reply.steps[0]));
    for (const [i, step] of reply.steps.entries()) {
      assert.deepEqual(Object.keys(step), ['action', 'finishedAtMs', 'index', 'label', 'startedAtMs']);
      assert.ok(step.finishedAtMs >= step.startedAtMs);
      if (i > 0) assert.ok(step.startedAtMs >= reply.steps[i - 1].finishedAtMs);
    }
    // Tail and the release of the suppressed notifications (400 ms) lie inside the take's time.
    assert.ok(reply.elapsedMs >= reply.steps[3].finishedAtMs + 900 + 400, JSON.stringify(reply));
    assert.ok(reply.cursorSamples > 0, JSON.stringify(reply));
    assert.ok(reply.filePath.startsWith(projects + path.sep), reply.filePath);

    // The window received exactly these inputs, besides pointer motion.
    const events = target.events().filter((e) => e.event !== 'MotionNotify');
    const buttons = events.filter((e) => e.event === 'ButtonPress' || e.event === 'ButtonRelease');
    assert.deepEqual(buttons.map((e) => [e.event, e.button]), [['ButtonPress', 1], ['ButtonRelease', 1],
      ['ButtonPress', 5], ['ButtonRelease', 5], ['ButtonPress', 5], ['ButtonRelease', 5], ['ButtonPress', 5],
      ['ButtonRelease', 5]]);
    assert.deepEqual([buttons[0].x_root, buttons[0].y_root], [x, y]);
    assert.deepEqual(events.filter((e) => e.event === 'KeyPress').map((e) => e.keysym), [0x68, 0x69, 0xff0d]);
    assert.equal(events.filter((e) => e.event === 'KeyRelease').length, 3);

    // A playable window video in which the typed text appears.
    const video = await probe(reply.filePath);
    assert.equal(video.codec_name, 'h264');
    assert.ok(video.nb_read_frames >= 30, JSON.stringify(video));
    const size = { width: Number(video.width), height: Number(video.height) };
    const scale = size.width / target.width;
    // A corner of the white block that each typed character adds, clear of its glyph.
    const block = (n) => [Math.round((12 + 20 * n + 2) * scale), Math.round(14 * scale)];
    for (const n of [0, 1]) {
      assert.ok(near(await pixelAt(reply.filePath, 'start', ...block(n), size), WINDOW_RGB), `no block ${n} at the start`);
      assert.ok(near(await pixelAt(reply.filePath, 'end', ...block(n), size), [255, 255, 255]), `block ${n} at the end`);
    }
  });

  it('cancels a job by its id and keeps its saved recording', async () => {
    const { jobId } = await bridgeResult(folder, 'recording-run-take-start', longTake(), { timeoutMs: CALL_TIMEOUT_MS });
    assert.equal(jobId, `take-${app.child.pid}-2`);
    await recordingWhilePolled(jobId);
    assert.deepEqual(await bridgeResult(folder, 'recording-run-take-cancel', { jobId }), { cancelRequested: true });
    const status = await pollToEnd(jobId);
    assert.equal(status.phase, 'error');
    const [, file] = status.error.match(CANCELLED) ?? assert.fail(status.error);
    assert.equal((await probe(file)).codec_name, 'h264');
    assert.equal(await refusal(folder, 'recording-run-take-cancel', { jobId }), 'This take is no longer running');
    assert.equal((await bridgeResult(folder, 'recording-status')).recording, false);
  });

  it('cancels a job whose agent stops polling, just after five seconds', async () => {
    const begun = Date.now();
    const { jobId } = await bridgeResult(folder, 'recording-run-take-start', longTake(), { timeoutMs: CALL_TIMEOUT_MS });
    // Watched through the recording status, which does not count as a poll of the take.
    await waitFor(async () => (await bridgeResult(folder, 'recording-status')).recording === true,
      { timeoutMs: CALL_TIMEOUT_MS, intervalMs: 200, what: 'recording' });
    await waitFor(async () => (await bridgeResult(folder, 'recording-status')).recording === false,
      { timeoutMs: CALL_TIMEOUT_MS, intervalMs: 200, what: 'the stalled take stopped' });
    assert.ok(Date.now() - begun > 5000, `stopped after ${Date.now() - begun} ms`);
    const status = await bridgeResult(folder, 'recording-run-take-status', { jobId });
    assert.equal(status.phase, 'error');
    const [, file] = status.error.match(CANCELLED) ?? assert.fail(status.error);
    assert.equal((await probe(file)).codec_name, 'h264');
  });

  it('refuses a second take, unknown ids and a hand-off while a take runs', async () => {
    const before = await bundlesIn(projects);
    assert.equal(await refusal(folder, 'recording-run-take', { steps: [] }), 'recording_run_take needs at least one step');
    assert.deepEqual(await bundlesIn(projects), before);
    assert.equal(await refusal(folder, 'recording-run-take-status', {}), 'jobId is required');
    assert.equal(await refusal(folder, 'recording-run-take-status', { jobId: 7 }), 'jobId is required');

    const { jobId } = await bridgeResult(folder, 'recording-run-take-start', longTake(), { timeoutMs: CALL_TIMEOUT_MS });
    assert.equal(jobId, `take-${app.child.pid}-5`);  // the waited take just refused counted as take 4
    try {
      await recordingWhilePolled(jobId);
      const busy = 'A take already owns this recorder; cancel or finish it first';
      assert.equal(await refusal(folder, 'recording-run-take-start', longTake()), busy);
      assert.equal(await refusal(folder, 'recording-run-take', longTake()), busy);
      assert.equal(await refusal(folder, 'recording-run-take-status', { jobId: `take-${app.child.pid}-1` }),
        'This take is no longer available');
      assert.equal(await refusal(folder, 'recording-run-take-cancel', { jobId: 'take-0-0' }), 'This take is no longer running');
      assert.equal(await refusal(folder, 'agent-user-input-request', { message: 'Sign in', windowId: target.window }),
        'Finish the current scheduled actions before requesting user input');
      assert.equal((await bridgeResult(folder, 'recording-run-take-status', { jobId })).phase, 'running');
    } finally {
      assert.deepEqual(await bridgeResult(folder, 'recording-run-take-cancel', {}), { cancelRequested: true });
    }
    const status = await pollToEnd(jobId);
    assert.match(status.error, CANCELLED);
    // The refused starts did not count: the next take is number 6.
    const next = await bridgeResult(folder, 'recording-run-take-start', { steps: [] }, { timeoutMs: CALL_TIMEOUT_MS });
    assert.equal(next.jobId, `take-${app.child.pid}-6`);
    assert.deepEqual(await pollToEnd(next.jobId),
      { error: 'recording_run_take needs at least one step', jobId: next.jobId, phase: 'error' });
  });
});
