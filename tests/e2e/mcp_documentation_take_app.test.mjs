// Documentation takes of the real executable from an AI client: the installed MCP server, through
// the official SDK client, starts the isolated capture display and opens an editor on a numbered
// recording, then runs a telemetry take of an editor script beside a three-gesture pointer track,
// and a screen take of a full-screen test window on the capture display whose pointer gestures
// show two clicks delivered to that window. Each saved project holds every planned pointer sample
// and edge at its planned time and the take's manifest; the screen take films the window in the
// display's 2800 x 1800 pixels. The toolkit reads external action tracks in array form as the
// application does.
// e2e: runs alone
import assert from 'node:assert/strict';
import { execFile, spawnSync } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { canonicalTrackJson, readExternalActionTrack } from '../../scripts/mcp/external-action-track.mjs';
import { framewellBin, waitFor } from './lib/app.mjs';
import { makeNumberedBundle } from './lib/editor.mjs';
import { jsonOf, useMcpDemoStage } from './lib/mcp_app.mjs';
import { paintWindow } from './lib/paint_window.mjs';
import { probe } from './lib/takes.mjs';

const TAKE_SCHEMA = 'framewell.documentation-take/v1';
const ENDED = ['completed', 'failed', 'cancelled'];
const planTool = path.join(path.dirname(framewellBin), 'framewell-pointer-plan');
const trackTool = path.join(path.dirname(framewellBin), 'framewell-action-track');

const stage = useMcpDemoStage('fw_paint_window');

// The samples the application plans for one gesture's motion in a `width` x `height` capture.
async function plannedSamples(gesture, width, height) {
  const child = execFile(planTool, ['path', String(width), String(height)]);
  child.stdin.end(JSON.stringify({ ...gesture, leadInMs: 0, clickAtEnd: false }));
  let out = '';
  child.stdout.on('data', (d) => (out += d));
  const code = await new Promise((resolve) => child.on('close', resolve));
  assert.equal(code, 0, out);
  return JSON.parse(out).samples;
}

// The cursor file a take should hold: each gesture's samples from its native start, a drag's edges
// one millisecond inside its motion, a click's after the settle and the hold.
async function expectedCursors(gestures, results, width, height) {
  const out = [];
  for (const [i, g] of gestures.entries()) {
    const base = results[i].nativeStartTimestampMs;
    const samples = await plannedSamples(g, width, height);
    const last = samples[samples.length - 1];
    const event = (s, timestamp, type = 'position') => ({ x: s.x, y: s.y, timestamp, event_type: type });
    out.push(event(samples[0], base));
    if (g.dragFromStart) out.push(event(samples[0], base + 1, 'mouseDown'));
    out.push(...samples.slice(1).map((s) => event(s, base + s.offsetMs)));
    if (g.dragFromStart) out.push(event(last, base + g.durationMs + 1, 'mouseUp'));
    if (g.clickAtEnd) out.push(event(last, base + g.durationMs + 100, 'mouseDown'), event(last, base + g.durationMs + 210, 'mouseUp'));
  }
  return out;
}

// The project's cursor file holds exactly the planned samples of the played gestures.
async function assertCursorsPlayed(folder, gestures, results, width, height) {
  const cursors = JSON.parse(await readFile(path.join(folder, 'recording', 'cursors.json'), 'utf8'));
  const expected = await expectedCursors(gestures, results, width, height);
  assert.equal(cursors.length, expected.length, 'the take holds only authored samples');
  expected.forEach((want, i) => {
    const got = cursors[i];
    assert.ok(got.timestamp === want.timestamp && got.event_type === want.event_type && Math.abs(got.x - want.x) < 1e-6 && Math.abs(got.y - want.y) < 1e-6,
      `sample ${i}: ${JSON.stringify(got)}, planned ${JSON.stringify(want)}`);
  });
}

// The manifest of a completed take: two-space JSON ending in a newline, in the saved project.
async function readManifest(job) {
  const { manifestPath } = job.result;
  assert.equal(manifestPath, path.join(job.result.recording.projectDir, 'documentation-take-manifest.json'));
  const text = await readFile(manifestPath, 'utf8');
  const manifest = JSON.parse(text);
  assert.equal(text, `${JSON.stringify(manifest, null, 2)}\n`);
  assert.deepEqual([manifest.status, manifest.recording.phase, manifest.clockEpochMs], ['completed', 'saved', job.clockEpochMs]);
  assert.equal(manifest.recordingLeadInMs, manifest.clockEpochMs - manifest.recordingStartedAtEpochMs);
  return manifest;
}

describe('documentation takes from an AI client', { timeout: 290000 }, () => {
  let sdk;
  let label;
  let painted;
  const call = async (name, args = {}, timeout = 120000) => jsonOf(await sdk.callTool({ name, arguments: args }, undefined, { timeout }));

  before(async () => {
    ({ sdk } = stage());
    const bundle = path.join(stage().home.home, 'Takes', 'Documentation.framewell');
    await makeNumberedBundle(bundle);
    const display = await call('virtual_capture_display_start', { allowSystemDisplayPrompt: true, logicalWidth: 1400, logicalHeight: 900 });
    assert.equal(display.active, true, JSON.stringify(display));
    label = (await call('project_open', { projectPath: bundle, captureResolution: 'standard' }, 180000)).editorWindow;
    assert.match(label, /^editor-\d+$/);
  });
  after(async () => {
    await painted?.stop();
    if (label) jsonOf(await sdk.callTool({ name: 'project_close', arguments: { editorWindow: label } }));
  });

  // Polls the take's status until it ends.
  const ended = (jobId) => waitFor(async () => {
    const job = await call('framewell_documentation_take_status', { jobId });
    return ENDED.includes(job.phase) && job;
  }, { what: `documentation take ${jobId} ending`, timeoutMs: 120000, intervalMs: 250 });

  it('plays an editor script and a pointer track as a telemetry take and writes its samples and manifest', async () => {
    const [width, height] = [1400, 900];
    const gestures = [
      { id: 'move', atMs: 0, points: [{ x: 100, y: 100 }, { x: 400, y: 300 }], durationMs: 300, pathShape: 'direct', easing: 'linear', pauseAfterMs: 100 },
      { id: 'drag', atMs: 500, points: [{ x: 400, y: 300 }, { x: 600, y: 300 }], durationMs: 240, pathShape: 'direct', dragFromStart: true, pauseAfterMs: 100 },
      { id: 'press', atMs: 1000, points: [{ x: 600, y: 300 }, { x: 700, y: 500 }], durationMs: 200, clickAtEnd: true },
    ];
    const editorScript = {
      schemaVersion: 'framewell.choreography/v1', id: 'documentation-seeks', durationMs: 2000,
      actions: [['first', 0, 30], ['second', 1000, 120]].map(([id, atMs, frame]) => ({ id, atMs, command: 'seek', timeoutMs: 10000, args: { frame } })),
    };
    const spec = {
      schemaVersion: TAKE_SCHEMA, id: 'telemetry.take-1', durationMs: 2500, editorWindowLabel: label, editorScript,
      capture: { mode: 'telemetry', width, height, fps: 30 }, pointerTrack: { coordinateSpace: 'capture', gestures },
    };

    const preflight = await call('framewell_documentation_take_preflight', { spec });
    assert.equal(preflight.ready, true);
    assert.deepEqual([preflight.takeId, preflight.durationMs, preflight.pointerGestureCount, preflight.externalActionCount], ['telemetry.take-1', 2500, 3, 0]);
    assert.match(preflight.scriptHash, /^fnv1a-[0-9a-f]{8}$/);
    assert.ok(preflight.armLeadMs >= 750 && preflight.armLeadMs <= 30000, `lead ${preflight.armLeadMs}`);
    assert.equal(preflight.instances.sameInstance, true);
    assert.deepEqual([preflight.capture.mode, preflight.capture.command, preflight.backgroundSafe], ['telemetry', 'recording-start-telemetry', true]);
    assert.deepEqual(preflight.inputTelemetryIsolation, { required: true, pointerCollectionMode: 'authored-only', keyCollectionMode: 'disabled', affectsOperatingSystemInput: false });

    const started = await call('framewell_run_documentation_take', { spec });
    assert.match(started.jobId, /^documentation-take-\d+-\d+-\d+$/);
    assert.equal(started.phase, 'preflighted');
    const job = await ended(started.jobId);
    assert.equal(job.phase, 'completed', job.error);
    assert.deepEqual([job.editorPhase, job.pointerPhase, job.pointerGestureCount], ['completed', 'completed', 3]);
    assert.deepEqual(job.inputTelemetryIsolation.stop, { inputTelemetryIsolation: true, physicalPointerPolling: false, pointerCollectionMode: 'authored-only', physicalKeyPolling: false, keyCollectionMode: 'disabled' });

    const manifest = await readManifest(job);
    const folder = manifest.recording.projectDir;
    assert.deepEqual([manifest.schemaVersion, manifest.takeId, manifest.scriptHash, manifest.plannedDurationMs],
      [TAKE_SCHEMA, 'telemetry.take-1', preflight.scriptHash, 2500]);
    assert.deepEqual(manifest.takeSpec, spec);
    assert.deepEqual([manifest.editor.phase, manifest.editorRuntimeAttestation.scriptHash], ['completed', preflight.scriptHash]);
    assert.deepEqual(manifest.editor.report.actions.map((a) => [a.id, a.status]), [['first', 'completed'], ['second', 'completed']]);
    assert.deepEqual([manifest.pointer.phase, manifest.pointer.gestureCount], ['completed', 3]);
    assert.deepEqual(manifest.pointer.gestures.map((g) => g.id), ['move', 'drag', 'press']);

    // the gestures started on the take's clock, one after the other as authored
    const results = manifest.pointer.gestures;
    for (const [i, g] of gestures.entries()) {
      assert.equal(results[i].nativeStartTimestampMs - results[0].nativeStartTimestampMs, g.atMs, `${g.id} offset`);
      assert.ok(results[i].nativeStartMs >= g.atMs, `${g.id} started at ${results[i].nativeStartMs} ms of the take`);
    }
    assert.ok(Math.abs(results[0].nativeStartTimestampMs - manifest.recordingLeadInMs) <= 1000,
      JSON.stringify({ start: results[0].nativeStartTimestampMs, leadIn: manifest.recordingLeadInMs }));

    // every planned sample and button edge stands in the project's cursor file at its planned time
    await assertCursorsPlayed(folder, gestures, results, width, height);
  });

  it('films a test window on the isolated display with a pointer track and its clicks', async () => {
    const display = await call('virtual_capture_display_status');
    const area = { ...display.frame };
    // A full-screen test window fills the capture display: the exact window of the take.
    painted = await paintWindow({ title: 'Documentation Target', color: '3050a0', geometry: '1200x800+200+100', logInput: true });
    await stage().desktop.run('wmctrl', ['-i', '-r', String(painted.window), '-b', 'add,fullscreen']);
    const target = await waitFor(async () => {
      const found = (await call('recording_list_sources')).targets.find((t) => t.title === 'Documentation Target');
      return found && JSON.stringify(found.bounds) === JSON.stringify(area) && found;
    }, { what: 'the test window filling the capture display', timeoutMs: 30000, intervalMs: 200 });
    assert.deepEqual([target.pixelWidth, target.pixelHeight, target.displayId], [2800, 1800, display.displayId]);

    const gestures = [
      { id: 'first', atMs: 0, points: [{ x: 200, y: 200 }, { x: 400, y: 450 }], durationMs: 300, clickAtEnd: true },
      { id: 'second', atMs: 900, points: [{ x: 400, y: 450 }, { x: 1000, y: 450 }], durationMs: 400, pathShape: 'direct', clickAtEnd: true },
      { id: 'rest', atMs: 1900, points: [{ x: 1000, y: 450 }, { x: 1100, y: 700 }], durationMs: 300 },
    ];
    // Each click at its gesture's press (start + motion + the 100 ms settle), at its end point, given
    // as the [x, y] array that the application reads as well.
    const click = (id, g) => ({
      type: 'click', id, atMs: g.atMs + g.durationMs + 100, targetId: 'target', pointerGestureId: g.id, method: 'pidEvent',
      point: [g.points[1].x / area.width, g.points[1].y / area.height],
    });
    const spec = {
      schemaVersion: TAKE_SCHEMA, id: 'screen.take-1', durationMs: 3000,
      capture: { mode: 'screen', targetId: target.id, fps: 30 }, pointerTrack: { coordinateSpace: 'capture', gestures },
      externalActionTrack: {
        schemaVersion: 'framewell.external-actions/v1', id: 'target-clicks', durationMs: 3000, targets: [{ id: 'target', windowId: target.id }],
        actions: [click('c1', gestures[0]), click('c2', gestures[1])],
      },
    };
    const preflight = await call('framewell_documentation_take_preflight', { spec });
    assert.equal(preflight.ready, true);
    assert.equal(preflight.isolation.displayId, display.displayId);
    assert.deepEqual(preflight.externalPointerLinks.map((l) => [l.actionId, l.pointerGestureId, l.pressAtMs]), [['c1', 'first', 400], ['c2', 'second', 1400]]);
    assert.equal(preflight.inputTelemetryIsolation.keyCollectionMode, 'authored-only');

    const from = painted.events().length;
    const job = await ended((await call('framewell_run_documentation_take', { spec })).jobId);
    assert.equal(job.phase, 'completed', job.error);
    const manifest = await readManifest(job);
    const folder = manifest.recording.projectDir;
    assert.deepEqual([manifest.takeId, manifest.scriptHash, manifest.capture.window.id, manifest.runtimeCaptureSource.id], ['screen.take-1', null, target.id, target.id]);
    for (const stageName of ['preflight', 'prePresentation', 'runtime', 'postRecordingStart']) {
      const attested = manifest.isolation[stageName];
      assert.equal(attested.displayId ?? attested.display.displayId, display.displayId, stageName);
    }
    assert.equal(manifest.inputTelemetryIsolation.stop.keyCollectionMode, 'authored-only');
    assert.deepEqual(manifest.external.actions.map((a) => [a.id, a.status, a.windowId]), [['c1', 'completed', target.id], ['c2', 'completed', target.id]]);
    assert.deepEqual(manifest.external.runtimePointerLinks.map((l) => [l.actionId, l.pointerStartedAtMs >= gestures.find((g) => g.id === l.pointerGestureId).atMs]),
      [['c1', true], ['c2', true]]);
    // the clicks reached the window at the gestures' end points, in the display's root pixels
    const { stdout } = await stage().desktop.run('xrandr', ['--listmonitors']);
    const [, mx, my] = stdout.match(/Framewell Retina Capture \d+\/\d+x\d+\/\d+\+(-?\d+)\+(-?\d+)/).map(Number);
    const root = (p) => `${mx + p.x * 2},${my + p.y * 2}`;
    const buttons = painted.events().slice(from).filter((e) => e.event.startsWith('Button'));
    assert.deepEqual(buttons.map((e) => `${e.event} ${e.button} ${e.x_root},${e.y_root}`), [
      `ButtonPress 1 ${root(gestures[0].points[1])}`, `ButtonRelease 1 ${root(gestures[0].points[1])}`,
      `ButtonPress 1 ${root(gestures[1].points[1])}`, `ButtonRelease 1 ${root(gestures[1].points[1])}`,
    ]);

    // the drawn cursor stands in the project as planned, and the video is the window in the display's pixels
    await assertCursorsPlayed(folder, gestures, manifest.pointer.gestures, area.width, area.height);
    const video = await probe(path.join(folder, 'recording', 'recording.mp4'));
    assert.deepEqual([video.codec_name, video.width, video.height], ['h264', 2800, 1800]);
  });
});

describe('external action tracks in array form', () => {
  // The application's reading of a track ("ok" or its text) and its canonical JSON.
  const app = (doc) => {
    const read = spawnSync(trackTool, ['read', 'track'], { input: JSON.stringify(doc) });
    const text = `${read.stdout}${read.stderr}`.trim();
    return text === 'ok' ? ['ok', spawnSync(trackTool, ['json'], { input: JSON.stringify(doc) }).stdout.toString().trim()] : [text];
  };
  const toolkit = (doc) => {
    try {
      return ['ok', canonicalTrackJson(readExternalActionTrack(doc))];
    } catch (error) {
      return [error.message.slice(error.message.indexOf(': ') + 2)];
    }
  };
  const track = (actions, targets = [{ id: 't', windowId: 5 }], extra = {}) => ({
    schemaVersion: 'framewell.external-actions/v1', id: 'a', durationMs: 3000, targets, actions, ...extra,
  });
  const click = ['click', 'c', 100, 't', 'g', [0.5, 0.5], 'pidEvent', null, 1, 90, null, null, null];

  it('reads every record from an array as the application does, with its texts', () => {
    const cases = [
      track([click]), track([click.slice(0, 10)]), track([[...click, 1]]),
      track([['click', 'c', 100, 't', 'g', [0.5]]]), track([['focus', 'f', 0, 't', [0.1, 0.2, 0.3]]]), track([['focus', 'f', 0, 't', ['x', 0]]]),
      track([['drag', 'd', 0, 't', 'g', [0.1, 0.2], [0.5, 0.6], 300]]), track([['key', 'k', 0, 't', 4]]), track([['scroll', 's', 0, 't', [0.5, 0.5], 0, 20]]),
      track([[]]), track([[3]]), track([['nope']]),
      track([click], [['t', 5]]), track([click], [['t', 5, null, null, null]]), track([click], [['t', 5, null, null, null, 1]]),
      ['framewell.external-actions/v1', 'a', 3000, 'stop', 'background', false, [['t', 5, null, null, null]], [click]], ['framewell.external-actions/v1', 'a'],
      // members are read in the byte order of their keys: the actions before the targets
      track([{ type: 'click', id: 'c', atMs: 1, targetId: 't', pointerGestureId: 'g' }], [{ id: 't', windowId: 'z' }]),
    ];
    for (const doc of cases) assert.deepEqual(toolkit(doc), app(doc), JSON.stringify(doc));
  });
});

