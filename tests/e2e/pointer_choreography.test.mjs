// Authored pointer input through the agent bridge of a real background-agent instance: events,
// paths and clicks written into telemetry takes and read back from the saved "cursors.json", the
// natural curve's tenth points, a path beside the polled pointer of a display take with the
// hand-back to the real pointer moved by xdotool, the same path through the installed MCP server,
// and choreography jobs played, cancelled and failed at their wall-clock start.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { promisify } from 'node:util';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

import { makeTempHome, repoRoot, startApp, stopApp, waitFor } from './lib/app.mjs';
import { bridgeCall, bridgeResult, dropRequest, findInstance, waitForReply } from './lib/bridge.mjs';

const run = promisify(execFile);
const TAKE_TIMEOUT_MS = 60000;
const planTool = path.join(path.dirname(process.env.FRAMEWELL_BIN ?? path.join(repoRoot, 'build', 'framewell')),
  'framewell-pointer-plan');

// The natural curve from (0, 0) to (200, 100) in a 1000 x 1000 capture, in hundredths.
const CURVE = [[0, 0], [11.53, 10.19], [60.38, 46.59], [99.24, 70.52], [125.47, 83.36], [148.83, 93.29],
  [166.47, 96.81], [180.09, 97.07], [190.94, 97.67], [200.01, 99.58], [200, 100]];

async function refusal(folder, command, args) {
  const { reply } = await bridgeCall(folder, command, args, { timeoutMs: TAKE_TIMEOUT_MS });
  assert.equal(reply.ok, false, `${command} ${JSON.stringify(args)} answered ${JSON.stringify(reply.result)}`);
  return reply.error;
}

let rawSeq = 0;

// A path sent past the bridge lock, with one "recording-status" call right after it: answers the
// path's reply (a promise) and whether the status call was answered while the path played (the take
// had more samples than `before` and the path had not answered yet). When the status request
// replaced the path's before the bridge read it, no path ran and no reply comes: it is sent again.
async function startPath(folder, args, before) {
  for (let attempt = 0; attempt < 5; attempt++) {
    const id = `e2e-path-${process.pid}-${++rawSeq}`;
    let sent;
    const dropped = new Promise((resolve) => { sent = resolve; });
    let settled = false;
    const replied = waitForReply(folder, id, {
      timeoutMs: TAKE_TIMEOUT_MS,
      send: async () => { await dropRequest(folder, { id, command: 'recording-pointer-path', args }); sent(); },
    }).then((found) => { settled = true; return found?.reply ?? null; });
    await dropped;
    const statusId = `e2e-status-${process.pid}-${++rawSeq}`;
    const status = await waitForReply(folder, statusId, { timeoutMs: 10000,
      send: () => dropRequest(folder, { id: statusId, command: 'recording-status' }) });
    assert.ok(status?.reply.ok, 'recording-status answered');
    if (status.reply.result.cursorSamples > before && !settled) return { replied, answeredMeanwhile: true };
    const reply = await Promise.race([replied, new Promise((resolve) => { setTimeout(resolve, 15000, null); })]);
    if (reply) return { replied: Promise.resolve(reply), answeredMeanwhile: false };
  }
  throw new Error('the path request never reached the bridge');
}

async function cursorsOf(stopped) {
  return JSON.parse(await readFile(path.join(stopped.projectDir, 'recording', 'cursors.json'), 'utf8'));
}

const stop = (folder) => bridgeResult(folder, 'recording-stop', { openEditor: false }, { timeoutMs: TAKE_TIMEOUT_MS });

async function plan(mode, dims, input) {
  const child = execFile(planTool, [mode, ...dims.map(String)]);
  child.stdin.end(JSON.stringify(input));
  let out = '';
  child.stdout.on('data', (d) => { out += d; });
  const code = await new Promise((resolve) => child.on('close', resolve));
  return { code, out: out.trim() };
}

function assertCurve(samples, base, what) {
  // Offsets 80·k of an 800 ms motion fall exactly on the curve's tenth points.
  for (let k = 0; k <= 10; k++) {
    const s = samples.find((p) => p.timestamp === base + 80 * k && p.event_type === 'position');
    assert.ok(s, `${what}: a sample at ${base + 80 * k}`);
    assert.ok(Math.abs(s.x - CURVE[k][0]) < 0.006 && Math.abs(s.y - CURVE[k][1]) < 0.006,
      `${what}: point ${k} is (${s.x}, ${s.y}), expected ${CURVE[k]}`);
  }
}

// A move, a drag and a click in a 1000 x 800 capture; planned samples come from the test tool.
const CHOREOGRAPHY = [
  { id: 'move', atMs: 0, points: [[100, 100], [400, 300]], durationMs: 300, pathShape: 'direct', easing: 'linear', pauseAfterMs: 100 },
  { id: 'drag', atMs: 500, points: [[400, 300], [600, 300]], durationMs: 240, pathShape: 'direct', dragFromStart: true, pauseAfterMs: 100 },
  { id: 'press', atMs: 1000, points: [[600, 300], [700, 500]], durationMs: 200, clickAtEnd: true },
];

// Every planned sample and edge of `gestures` at its planned timestamp, the whole take in order:
// the results give each gesture's recording offset, the test tool the samples.
async function assertChoreographyPlayed(cursors, results, gestures) {
  assert.equal(results.length, gestures.length);
  const expected = [];
  for (const [i, g] of gestures.entries()) {
    const r = results[i];
    assert.equal(r.id, g.id);
    assert.equal(r.nativeStartTimestampMs - results[0].nativeStartTimestampMs, g.atMs - gestures[0].atMs, `${g.id} offset`);
    const planned = JSON.parse((await plan('path', [1000, 800], { ...g, leadInMs: 0, clickAtEnd: false })).out).samples;
    assert.equal(r.sampleCount, planned.length);
    const base = r.nativeStartTimestampMs;
    const at = (s, ts, type = 'position') => ({ x: s.x, y: s.y, timestamp: ts, event_type: type });
    expected.push(at(planned[0], base));
    if (g.dragFromStart) expected.push(at(planned[0], base + 1, 'mouseDown'));
    for (const s of planned.slice(1)) expected.push(at(s, base + s.offsetMs));
    const end = planned[planned.length - 1];
    if (g.dragFromStart) expected.push(at(end, base + g.durationMs + 1, 'mouseUp'));
    if (g.clickAtEnd) {
      expected.push(at(end, base + g.durationMs + 100, 'mouseDown'), at(end, base + g.durationMs + 210, 'mouseUp'));
    }
  }
  assert.equal(cursors.length, expected.length);
  for (let i = 0; i < expected.length; i++) {
    const [got, want] = [cursors[i], expected[i]];
    assert.ok(got.timestamp === want.timestamp && got.event_type === want.event_type
      && Math.abs(got.x - want.x) < 1e-6 && Math.abs(got.y - want.y) < 1e-6,
    `sample ${i}: ${JSON.stringify(got)}, planned ${JSON.stringify(want)}`);
  }
}

async function untilPhase(folder, jobId, phases) {
  let status;
  await waitFor(async () => {
    status = await bridgeResult(folder, 'recording-pointer-choreography-status', { jobId });
    return phases.includes(status.phase);
  }, { timeoutMs: TAKE_TIMEOUT_MS, intervalMs: 50, what: `job ${jobId} ${phases}` });
  return status;
}

// The installed MCP server as an AI client starts it; `body` gets a call function.
async function withMcp(home, body) {
  const entry = path.join(home.env.XDG_DATA_HOME, 'Framewell', 'mcp', 'framewell-mcp.mjs');
  const transport = new StdioClientTransport({ command: process.execPath, args: [entry], env: { HOME: home.home }, stderr: 'pipe' });
  const sdk = new Client({ name: 'framewell-e2e', version: '1.0.0' });
  await sdk.connect(transport);
  try {
    await body(async (name, args) => {
      const result = await sdk.callTool({ name, arguments: args }, undefined, { timeout: TAKE_TIMEOUT_MS });
      assert.ok(!result.isError, `${name}: ${result.content.map((c) => c.text).join('\n')}`);
      return JSON.parse(result.content[0].text);
    });
  } finally {
    await sdk.close();
  }
}

describe('authored pointer input', { timeout: 240000 }, () => {
  let home;
  let app;
  let folder;
  before(async () => {
    home = await makeTempHome();
    app = startApp(home, { args: ['--framewell-background-agent'], env: { FRAMEWELL_LIBRARY_ROOT: path.join(home.root, 'library') } });
    ({ folder } = await findInstance(home.env, app.child.pid, { timeoutMs: TAKE_TIMEOUT_MS }));
  });
  after(async () => {
    await stopApp(app);
    await home?.cleanup();
  });

  it('plans paths and compiles choreographies through the test tool', async () => {
    const curve = await plan('path', [1000, 1000], { points: [{ x: 0, y: 0 }, { x: 200, y: 100 }], durationMs: 800, comment: 'c' });
    assert.equal(curve.code, 0, curve.out);
    const planned = JSON.parse(curve.out);
    assert.deepEqual(Object.keys(planned), ['automaticDuration', 'durationMs', 'samples']);
    assert.equal(planned.samples.length, 101);
    assert.deepEqual(Object.keys(planned.samples[0]), ['offsetMs', 'x', 'y']);
    for (let k = 0; k <= 10; k++) {
      const s = planned.samples[10 * k];
      assert.equal(s.offsetMs, 80 * k);
      assert.ok(Math.abs(s.x - CURVE[k][0]) < 0.006 && Math.abs(s.y - CURVE[k][1]) < 0.006, `point ${k}`);
    }
    const automatic = [[0, 160], [10, 189], [45, 439], [1000, 1309], [2000, 1800]];
    for (const [length, ms] of automatic) {
      const got = await plan('path', [1440, 900], { points: [[0, 0], [Math.min(length, 1440), length > 1440 ? length - 1440 : 0]], pathShape: 'direct' });
      // A path longer than the width turns the corner: its length is still `length`.
      assert.equal(JSON.parse(got.out).durationMs, ms, `length ${length}`);
      assert.equal(JSON.parse(got.out).automaticDuration, true);
    }
    assert.deepEqual(await plan('path', [100, 100], { points: [[0, 0], [10, 10]], leadInMs: null }),
      { code: 1, out: 'invalid recording_pointer_path arguments: invalid type: null, expected u64' });
    assert.deepEqual(await plan('path', [100, 100], { points: [[0, 0], [10, 10]], durationMs: 139 }),
      { code: 1, out: 'pointer path durationMs must be between 140 and 5000' });

    const gestures = [
      { id: 'open', atMs: 0, points: [[100, 100], [400, 300]], durationMs: 300, clickAtEnd: true },
      { id: 'drag', atMs: 810, points: [[400, 300], [700, 200]], durationMs: 200, dragFromStart: true },
    ];
    const compiled = await plan('compile', [1000, 800, 100, 100], { startEpochMs: 1, gestures });
    assert.equal(compiled.out, '{"gestures":[{"atMs":0,"durationMs":300,"end":{"x":400.0,"y":300.0},"id":"open","sampleCount":39},'
      + '{"atMs":810,"durationMs":200,"end":{"x":700.0,"y":200.0},"id":"drag","sampleCount":26}]}');
    const overlapping = await plan('compile', [1000, 800], { startEpochMs: 1, gestures: [gestures[0], { ...gestures[1], atMs: 809 }] });
    assert.deepEqual(overlapping, { code: 1, out: 'gestures[1] overlaps the preceding pointer gesture by 1ms' });
    const broken = await plan('compile', [1000, 800, 412, 300.25], { startEpochMs: 1, gestures });
    assert.deepEqual(broken, { code: 1,
      out: 'gestures[0] breaks cursor continuity: it must start at the previous real endpoint (412.000, 300.250)' });
  });

  it('refuses pointer input while no take runs', async () => {
    const text = 'No recording is active; call recording_start first';
    assert.equal(await refusal(folder, 'recording-pointer-event', { x: 1, y: 1, eventType: 'click' }), text);
    assert.equal(await refusal(folder, 'recording-pointer-path', { points: [[1, 1], [5, 5]] }), text);
    assert.equal(await refusal(folder, 'recording-pointer-path', { points: [[1, 1]] }), 'pointer path must contain 2..=64 points');
  });

  it('writes events, a curved path and its click into a telemetry take', async () => {
    await bridgeResult(folder, 'recording-start-telemetry', { width: 1000, height: 1000, fps: 30 });
    const clicked = await bridgeResult(folder, 'recording-pointer-event', { x: 0.01, y: 0.02, coordinateSpace: 'normalized', eventType: 'click' });
    assert.deepEqual(Object.keys(clicked), ['captureX', 'captureY', 'clickEvents', 'coordinateSpace', 'eventType', 'recording', 'timestampMs']);
    assert.deepEqual({ ...clicked, timestampMs: 0 },
      { captureX: 10, captureY: 20, clickEvents: 1, coordinateSpace: 'normalized', eventType: 'click', recording: true, timestampMs: 0 });
    const moved = await bridgeResult(folder, 'recording-pointer-event', { x: 0, y: 0, coordinateSpace: 'screen', eventType: 'position' });
    assert.ok(moved.timestampMs >= clicked.timestampMs + 2, `${moved.timestampMs} after a click at ${clicked.timestampMs}`);
    assert.equal(await refusal(folder, 'recording-pointer-event', { x: 1000.01, y: 0, eventType: 'position' }),
      'pointer resolves outside the active capture: (1000.0, 0.0) is not within 0..1000.0 x 0..1000.0');

    // A path answers only after it played, while other requests are answered meanwhile.
    const { replied, answeredMeanwhile } = await startPath(folder,
      { points: [[0, 0], [200, 100]], durationMs: 800, leadInMs: 0, clickAtEnd: true, pauseAfterMs: 200 }, 4);
    assert.equal(answeredMeanwhile, true, 'recording-status answered while the path played');
    const reply = await replied;
    assert.equal(reply.ok, true, reply.error);
    const played = reply.result;
    assert.equal(Object.keys(played).length, 21);
    assert.deepEqual({ ...played, startTimestampMs: null, endTimestampMs: null, clickEvents: null }, {
      automaticDuration: false, captureX: 200, captureY: 100, clickAtEnd: true, clickEvents: null, clickHoldMs: 110,
      coordinateSpace: 'capture', durationMs: 800, easing: 'natural', endTimestampMs: null, leadInMs: 0, pathShape: 'natural',
      pauseAfterMs: 200, physicalHandoffDelayMs: 300, recommendedPauseAfterComputerUseMs: 300, recording: true, sampleCount: 101,
      settleBeforeClickMs: 100, startAdjustedForContinuity: false, startTimestampMs: null, totalDurationMs: 1210,
    });
    assert.equal(played.clickEvents, 2);
    assert.equal(played.endTimestampMs - played.startTimestampMs, 800);

    const cursors = await cursorsOf(await stop(folder));
    const base = played.startTimestampMs;
    assert.deepEqual(cursors.slice(0, 4), [
      { x: 10, y: 20, timestamp: clicked.timestampMs, event_type: 'position' },
      { x: 10, y: 20, timestamp: clicked.timestampMs, event_type: 'mouseDown' },
      { x: 10, y: 20, timestamp: clicked.timestampMs + 1, event_type: 'mouseUp' },
      { x: 0, y: 0, timestamp: moved.timestampMs, event_type: 'position' },
    ]);
    assert.equal(cursors.length, 4 + 101 + 2, 'a telemetry take holds only authored samples');
    assertCurve(cursors, base, 'bridge path');
    const [down, up] = cursors.slice(-2);
    assert.equal(down.event_type, 'mouseDown');
    assert.equal(up.event_type, 'mouseUp');
    assert.deepEqual([down.x, down.y, up.x, up.y], [200, 100, 200, 100]);
    assert.ok(down.timestamp >= base + 800 + 100, `mouseDown at ${down.timestamp}, path end ${base + 800}`);
    assert.ok(up.timestamp >= down.timestamp + 110, `mouseUp at ${up.timestamp}`);
  });

  it('keeps a stopped path\'s samples in its own take', async () => {
    await bridgeResult(folder, 'recording-start-telemetry', { width: 800, height: 600, fps: 30 });
    const { replied } = await startPath(folder, { points: [[10, 10], [600, 400]], durationMs: 3000, leadInMs: 0 }, 0);
    const stopped = await stop(folder);
    const reply = await replied;
    assert.equal(reply.ok, false);
    assert.equal(reply.error, 'Recording stopped before the pointer path completed');
    const cursors = await cursorsOf(stopped);
    assert.ok(cursors.length >= 1 && cursors.length < 376, `${cursors.length} samples`);
    assert.deepEqual(cursors[0], { x: 10, y: 10, timestamp: cursors[0].timestamp, event_type: 'position' });
  });

  it('holds the authored point in a display take until the real pointer moves', async () => {
    await run('xdotool', ['mousemove', '100', '100']);
    const started = await bridgeResult(folder, 'recording-start', { displayIndex: 0, fps: 30, audioSource: 'None' },
      { timeoutMs: TAKE_TIMEOUT_MS });
    assert.equal(started.recording, true);
    await app.waitForOutput('stdout', /🎬 Starting video capture/, { timeoutMs: TAKE_TIMEOUT_MS });
    await waitFor(async () => (await bridgeResult(folder, 'recording-status')).cursorSamples > 0, {
      timeoutMs: TAKE_TIMEOUT_MS, intervalMs: 50, what: 'polled pointer samples',
    });
    // A path beside the poller: planned times are not raised, so memory may hold them out of order.
    const path = await bridgeResult(folder, 'recording-pointer-path',
      { points: [[500, 400], [700, 450]], durationMs: 300, pathShape: 'direct', leadInMs: 100, coordinateSpace: 'screen' },
      { timeoutMs: TAKE_TIMEOUT_MS });
    assert.equal(path.startAdjustedForContinuity, false);
    const event = await bridgeResult(folder, 'recording-pointer-event', { x: 600, y: 500, eventType: 'position' });
    const elapsed = async () => (await bridgeResult(folder, 'recording-status')).elapsedMs;
    await waitFor(async () => (await elapsed()) > event.timestampMs + 600, { timeoutMs: TAKE_TIMEOUT_MS, intervalMs: 50, what: 'the hold' });
    const moveAt = await elapsed();
    await run('xdotool', ['mousemove', '300', '200']);
    await waitFor(async () => (await elapsed()) > moveAt + 500, { timeoutMs: TAKE_TIMEOUT_MS, intervalMs: 50, what: 'the hand-back' });
    const cursors = await cursorsOf(await stop(folder));

    for (let i = 1; i < cursors.length; i++) {
      assert.ok(cursors[i].timestamp >= cursors[i - 1].timestamp, `sample ${i} at ${cursors[i].timestamp} after ${cursors[i - 1].timestamp}`);
    }
    const at = (x, y) => (s) => Math.abs(s.x - x) < 0.01 && Math.abs(s.y - y) < 0.01;
    assert.ok(cursors.some((s) => at(100, 100)(s) && s.timestamp < path.startTimestampMs), 'the real pointer before the path');
    const pathSamples = cursors.filter((s) => s.timestamp >= path.startTimestampMs && s.timestamp <= path.endTimestampMs
      && s.x >= 499.99 && s.x <= 700.01);
    assert.ok(pathSamples.length >= path.sampleCount, `${pathSamples.length} of ${path.sampleCount} path samples`);
    // From the path on, the unmoved real pointer never shows; the authored point holds.
    const held = cursors.filter((s) => s.timestamp >= path.startTimestampMs && s.timestamp < moveAt);
    assert.ok(!held.some(at(100, 100)), `the real pointer leaked into ${JSON.stringify(held.filter(at(100, 100)).slice(0, 3))}`);
    assert.ok(held.some((s) => at(600, 500)(s) && s.timestamp === event.timestampMs), 'the event');
    const after = cursors.filter((s) => s.timestamp > moveAt + 100);
    assert.ok(after.length > 0 && after.every(at(300, 200)), `samples after the move ${JSON.stringify(after.slice(0, 3))}`);
  });

  it('resolves screen points against an area take\'s captured region', async () => {
    await bridgeResult(folder, 'recording-start', { area: { x: 100, y: 50, width: 400, height: 300 }, fps: 30, audioSource: 'None' },
      { timeoutMs: TAKE_TIMEOUT_MS });
    const event = (x, y) => ({ x, y, coordinateSpace: 'screen', eventType: 'position' });
    const origin = await bridgeResult(folder, 'recording-pointer-event', event(100, 50));
    assert.deepEqual([origin.captureX, origin.captureY], [0, 0]);
    const corner = await bridgeResult(folder, 'recording-pointer-event', event(500, 350));
    assert.deepEqual([corner.captureX, corner.captureY], [400, 300]);
    assert.equal(await refusal(folder, 'recording-pointer-event', event(501, 0)),
      'pointer resolves outside the active capture: (401.0, -50.0) is not within 0..400.0 x 0..300.0');
    const cursors = await cursorsOf(await stop(folder));
    assert.ok(cursors.some((s) => s.x === 400 && s.y === 300 && s.timestamp === corner.timestampMs));
  });

  it('plays a path with a click through the installed MCP server', async () => {
    await withMcp(home, async (call) => {
      await call('recording_start_telemetry', { width: 1000, height: 1000, fps: 30 });
      const played = await call('recording_pointer_path',
        { points: [{ x: 0, y: 0 }, { x: 200, y: 100 }], durationMs: 800, leadInMs: 0, clickAtEnd: true });
      assert.equal(played.sampleCount, 101);
      const stopped = await call('recording_stop', {});
      const cursors = await cursorsOf(stopped);
      assertCurve(cursors, played.startTimestampMs, 'MCP path');
      assert.deepEqual(cursors.slice(-2).map((s) => [s.event_type, s.x, s.y]), [['mouseDown', 200, 100], ['mouseUp', 200, 100]]);
    });
  });

  it('refuses choreography commands with their texts', async () => {
    const now = Date.now();
    assert.equal(await refusal(folder, 'recording-pointer-choreography-start', { startEpochMs: now, gestures: [] }),
      'No recording is active; call recording_start first');
    assert.equal(await refusal(folder, 'recording-pointer-choreography-start', { startEpochMs: now + 60000, gestures: CHOREOGRAPHY }),
      'pointer choreography startEpochMs may be at most 30000ms ahead');
    assert.equal(await refusal(folder, 'recording-pointer-choreography-start', { startEpochMs: now - 60000, gestures: CHOREOGRAPHY }),
      'pointer choreography startEpochMs may be at most 2000ms in the past');
    assert.equal(await refusal(folder, 'recording-pointer-choreography-status', { jobId: 'pointer-choreography-1-2-3' }),
      'pointer choreography job pointer-choreography-1-2-3 was not found');
    assert.equal(await refusal(folder, 'recording-pointer-choreography-cancel', { jobId: 'nope' }),
      'pointer choreography job nope was not found');
    assert.equal(await refusal(folder, 'recording-pointer-choreography-cancel', {}),
      'invalid recording_pointer_choreography_cancel arguments: missing field `jobId`');
    await bridgeResult(folder, 'recording-start-telemetry', { width: 1000, height: 800, fps: 30 });
    assert.equal(await refusal(folder, 'recording-pointer-choreography-start',
      { startEpochMs: Date.now(), gestures: [CHOREOGRAPHY[0], { ...CHOREOGRAPHY[1], atMs: 399 }] }),
    'gestures[1] overlaps the preceding pointer gesture by 1ms');
    const cursors = await cursorsOf(await stop(folder));
    assert.deepEqual(cursors, [], 'refusals write nothing');
  });

  it('plays a choreography job at its start and owns the pointer stream meanwhile', async () => {
    await bridgeResult(folder, 'recording-start-telemetry', { width: 1000, height: 800, fps: 30 });
    const startEpochMs = Date.now() + 1500;
    const armed = await bridgeResult(folder, 'recording-pointer-choreography-start', { startEpochMs, gestures: CHOREOGRAPHY });
    assert.deepEqual(Object.keys(armed), ['activeGestureId', 'actualStartedAtEpochMs', 'balancedMouseUpOnCancellation',
      'cancellationHadActiveMouseDown', 'cancellationMouseUpTimestampMs', 'cancellationRequested', 'completedAtEpochMs',
      'createdAtEpochMs', 'error', 'gestureCount', 'jobId', 'maxLatenessMs', 'maxSampleLatenessMs', 'phase', 'results', 'startEpochMs']);
    assert.equal(armed.phase, 'armed');
    assert.equal(armed.gestureCount, 3);
    assert.deepEqual(armed.results, []);
    assert.match(armed.jobId, new RegExp(`^pointer-choreography-${app.child.pid}-${armed.createdAtEpochMs}-\\d+$`));
    const owns = `pointer choreography job ${armed.jobId} owns the recording pointer stream`;
    assert.equal(await refusal(folder, 'recording-pointer-event', { x: 1, y: 1, eventType: 'click' }), owns);
    assert.equal(await refusal(folder, 'recording-pointer-path', { points: [[1, 1], [5, 5]] }), owns);
    assert.equal(await refusal(folder, 'recording-pointer-choreography-start', { startEpochMs, gestures: CHOREOGRAPHY }), owns);

    const done = await untilPhase(folder, armed.jobId, ['completed', 'failed', 'cancelled']);
    assert.equal(done.phase, 'completed', done.error);
    assert.ok(done.actualStartedAtEpochMs >= startEpochMs, `running at ${done.actualStartedAtEpochMs}`);
    assert.equal(done.activeGestureId, null);
    const [move, drag, press] = done.results;
    assert.equal(Object.keys(move).length, 38);
    assert.deepEqual([move.buttonEdgeMode, drag.buttonEdgeMode, press.buttonEdgeMode], ['none', 'dragFromStart', 'clickAtEnd']);
    assert.equal(move.dragDownTimestampMs, null);
    assert.equal(move.clickDownTimestampMs, null);
    assert.deepEqual([drag.dragDownScheduledAtMs, drag.dragUpScheduledAtMs], [500, 740]);
    assert.deepEqual([press.captureX, press.captureY, press.nativeTotalDurationMs], [700, 500, 710]);
    assert.deepEqual(done.results.map((r) => r.clickEventsAfterGesture), [0, 1, 2]);
    assert.equal(press.cursorTimestampSource, 'authored-deadline-relative-to-recording');
    for (const r of done.results) {
      assert.equal(r.actualStartedAtEpochMs, startEpochMs + r.actualStartedAtMs);
      assert.ok(r.latenessMs <= done.maxLatenessMs && r.maxSampleLatenessMs <= done.maxSampleLatenessMs);
    }
    // A finished job stays readable and a cancel leaves it unchanged.
    assert.deepEqual(await bridgeResult(folder, 'recording-pointer-choreography-cancel', { jobId: armed.jobId }), done);
    await assertChoreographyPlayed(await cursorsOf(await stop(folder)), done.results, CHOREOGRAPHY);
  });

  it('cancels a job mid-drag with one balancing mouseUp', async () => {
    await bridgeResult(folder, 'recording-start-telemetry', { width: 1000, height: 800, fps: 30 });
    const drag = { id: 'long-drag', atMs: 0, points: [[100, 100], [900, 700]], durationMs: 4000, dragFromStart: true };
    const { jobId } = await bridgeResult(folder, 'recording-pointer-choreography-start', { startEpochMs: Date.now() + 300, gestures: [drag] });
    await waitFor(async () => (await bridgeResult(folder, 'recording-status')).cursorSamples > 20,
      { timeoutMs: TAKE_TIMEOUT_MS, intervalMs: 50, what: 'drag samples' });
    const asked = await bridgeResult(folder, 'recording-pointer-choreography-cancel', { jobId });
    assert.deepEqual([asked.phase, asked.cancellationRequested], ['running', true]);
    const ended = await untilPhase(folder, jobId, ['completed', 'failed', 'cancelled']);
    assert.equal(ended.phase, 'cancelled', ended.error);
    assert.deepEqual([ended.cancellationHadActiveMouseDown, ended.balancedMouseUpOnCancellation, ended.results],
      [true, true, []]);
    const cursors = await cursorsOf(await stop(folder));
    const [lastMotion, up] = cursors.slice(-2);
    assert.deepEqual(up, { x: lastMotion.x, y: lastMotion.y, timestamp: ended.cancellationMouseUpTimestampMs, event_type: 'mouseUp' });
    assert.ok(up.timestamp > lastMotion.timestamp);
    assert.deepEqual(cursors.filter((s) => s.event_type !== 'position').map((s) => s.event_type), ['mouseDown', 'mouseUp']);
    assert.ok(lastMotion.x > 100 && lastMotion.x < 900, `cancelled at ${lastMotion.x}`);
  });

  it('fails a job whose take stopped before its start', async () => {
    await bridgeResult(folder, 'recording-start-telemetry', { width: 1000, height: 800, fps: 30 });
    const { jobId } = await bridgeResult(folder, 'recording-pointer-choreography-start',
      { startEpochMs: Date.now() + 3000, gestures: [CHOREOGRAPHY[0]] });
    const cursors = await cursorsOf(await stop(folder));
    const ended = await untilPhase(folder, jobId, ['completed', 'failed', 'cancelled']);
    assert.deepEqual([ended.phase, ended.error, ended.actualStartedAtEpochMs], ['failed', 'Recording stopped before pointer choreography began', null]);
    assert.deepEqual(cursors, []);
  });

  it('plays a choreography sent through the installed MCP server', async () => {
    await withMcp(home, async (call) => {
      await call('recording_start_telemetry', { width: 1000, height: 800, fps: 30 });
      const armed = await call('recording_pointer_choreography_start', { startEpochMs: Date.now() + 2000, gestures: CHOREOGRAPHY });
      assert.equal(armed.phase, 'armed');
      let status;
      await waitFor(async () => {
        status = await call('recording_pointer_choreography_status', { jobId: armed.jobId });
        return status.phase !== 'armed' && status.phase !== 'running';
      }, { timeoutMs: TAKE_TIMEOUT_MS, intervalMs: 100, what: 'the MCP job' });
      assert.equal(status.phase, 'completed', status.error);
      const stopped = await call('recording_stop', {});
      await assertChoreographyPlayed(await cursorsOf(stopped), status.results, CHOREOGRAPHY);
    });
  });
});
