// Documentation takes of the MCP server against fake instances with an injected clock: the
// spec reader, the external track reader beside the application's own, the attestations,
// the arm lead, the links, jobs and reservations, cancellation and the editor plate installation.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdir, mkdtemp, readFile, rm, stat, writeFile, readdir } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { createBridgeClient } from '../../scripts/mcp/bridge-client.mjs';
import { readBridgeSettings } from '../../scripts/mcp/bridge-settings.mjs';
import { DISPLAY_APPROVAL, armLead, attestInputIsolation, attestIsolatedDisplay, checkPointerLinks } from '../../scripts/mcp/documentation-take-checks.mjs';
import { readTakeSpec } from '../../scripts/mcp/documentation-take-spec.mjs';
import { canonicalTrackJson, readExternalActionTrack } from '../../scripts/mcp/external-action-track.mjs';
import { createWorkflowState } from '../../scripts/mcp/mcp-server.mjs';
import { TOOLS_BY_NAME } from '../../scripts/mcp/tools.mjs';
import { startFakeInstance, stopAllFakeInstances } from './lib/fake_instance.mjs';

const ACTION_TRACK = path.resolve('build/framewell-action-track');
let root;
let n = 0;
before(async () => {
  root = await mkdtemp(path.join(tmpdir(), 'framewell-documentation-take-'));
});
after(async () => {
  await stopAllFakeInstances();
  await rm(root, { recursive: true, force: true });
});

const clone = (v) => JSON.parse(JSON.stringify(v));
const ISOLATED = { displayId: 77, displayIndex: 1, area: { x: 1920, y: 0, width: 1400, height: 900 }, backingScale: 2 };
const MAIN = { displayId: 1, displayIndex: 0, area: { x: 0, y: 0, width: 1920, height: 1080 }, backingScale: 1 };
const APP_WINDOW = { id: 31, title: 'Notes', app_name: 'Notes', owner_pid: 4321, bounds: { x: 2000, y: 100, width: 800, height: 600 }, backingScale: 2, displayId: 77, displayIndex: 1, pixelWidth: 1600, pixelHeight: 1200, is_window: true };
const EDITOR_WINDOW = { id: 41, title: 'Framewell editor', app_name: 'Framewell', owner_pid: 999, bounds: { x: 1920, y: 0, width: 640, height: 360 }, backingScale: 2, displayId: 77, displayIndex: 1, pixelWidth: 1280, pixelHeight: 720, is_window: true };

// The status of the running 2x isolated display as the application reports it.
const displayStatus = () => ({
  operation: 'status', lifecycle: 'running', supported: true, active: true, retainedByProcess: true, displayId: 77, name: 'Framewell Retina Capture',
  frame: { x: 1920, y: 0, width: 1400, height: 900 }, logical: { width: 1400, height: 900 }, physical: { width: 2800, height: 1800 }, scale: 2, refreshHz: 60, hiDPI: true,
  identity: { vendorId: 1, productId: 2, serialNumber: 3, stable: true },
  displayState: { online: true, active: true, main: false, builtIn: false, mirrored: false, nonReference: true },
  attestation: { exact1400x900Logical: true, exact2800x1800Physical: true, exact2xScale: true, exact60Hz: true, hiDPI: true, stableIdentity: true, nonReference: true, exactMode: true },
  backgroundOnly: true, applicationActivationRequested: false, focusRequested: false, windowOrderingRequested: false,
});
const isolation = (keys) => ({ inputTelemetryIsolation: true, physicalPointerPolling: false, pointerCollectionMode: 'authored-only', physicalKeyPolling: false, keyCollectionMode: keys });

// Gestures g1 (click at its end) and g2, and an external click linked to g1's press.
const gestures = () => [
  { id: 'g1', atMs: 0, points: [{ x: 100, y: 100 }, { x: 400, y: 300 }], durationMs: 600, clickAtEnd: true },
  { id: 'g2', atMs: 1200, points: [{ x: 400, y: 300 }, { x: 600, y: 200 }], durationMs: 500 },
];
const track = () => ({
  schemaVersion: 'framewell.external-actions/v1', id: 'notes-track', durationMs: 4000, targets: [{ id: 'app', windowId: 31 }],
  actions: [{ type: 'click', id: 'c1', atMs: 700, targetId: 'app', pointerGestureId: 'g1', point: { x: 0.5, y: 0.5 } }],
});
const script = () => ({ schemaVersion: 'framewell.editor-choreography/v1', id: 'script-1', durationMs: 3000, actions: [] });
const screenSpec = (over = {}) => ({
  schemaVersion: 'framewell.documentation-take/v1', id: 'take.one', durationMs: 4000, recorderInstanceId: 'rec', editorInstanceId: 'rec',
  editorScript: script(), capture: { mode: 'screen', targetId: 31 }, pointerTrack: { coordinateSpace: 'capture', gestures: gestures() }, externalActionTrack: track(), ...over,
});

function fakeClock() {
  const clock = { t: 1_700_000_000_000, now: () => clock.t, sleep: async (ms) => { clock.t += ms; await new Promise((r) => setImmediate(r)); } };
  return clock;
}

// A track job whose phase follows the clock: armed, running, then completed at its planned end.
function trackJobs(clock, prefix) {
  const jobs = new Map();
  return {
    start(args, durationMs) {
      const jobId = `${prefix}-${jobs.size + 1}`;
      jobs.set(jobId, { startEpochMs: args.startEpochMs, durationMs, cancelled: false });
      return { jobId, phase: 'armed' };
    },
    status({ jobId }) {
      const j = jobs.get(jobId);
      const phase = j.cancelled ? 'cancelled' : clock.now() < j.startEpochMs ? 'armed' : clock.now() < j.startEpochMs + j.durationMs ? 'running' : 'completed';
      return { jobId, phase, results: [], maxLatenessMs: 1, balancedMouseUpOnCancellation: j.cancelled, error: j.cancelled ? 'cancelled' : null };
    },
    cancel({ jobId }) {
      jobs.get(jobId).cancelled = true;
      return { jobId, phase: 'cancelled', cancellationRequested: true };
    },
  };
}

// Fake recorder (and editor) instances; `over` replaces answers by command.
async function world({ over = {}, editorOver = {}, separateEditor = false, targets = [APP_WINDOW] } = {}) {
  const bridgeDir = path.join(root, `bridge-${++n}`);
  await mkdir(path.join(bridgeDir, 'instances'), { recursive: true });
  const clock = fakeClock();
  const log = [];
  const projectDir = path.join(root, `project-${n}.framewell`);
  const pointer = trackJobs(clock, 'pointer');
  const external = trackJobs(clock, 'external-actions');
  const editorJobs = trackJobs(clock, 'choreography');
  const editorAnswers = {
    'choreography-preflight': () => ({ ready: true, scriptHash: 'fnv1a-00c0ffee', durationMs: 3000 }),
    'choreography-start': (args) => ({ ...editorJobs.start(args, 3000), scriptHash: 'fnv1a-00c0ffee' }),
    'choreography-status': (args) => editorJobs.status(args),
    'choreography-cancel': (args) => editorJobs.cancel(args),
  };
  const answers = {
    'virtual-capture-display-status': displayStatus,
    'recording-list-sources': () => ({ displays: [MAIN, ISOLATED], targets: clone(targets) }),
    'external-action-choreography-preflight': (args) => ({
      ready: true, trackHash: 'sha256-track', actionCount: args.track.actions.length, targets: [{ id: 'app', windowId: 31, bounds: { ...APP_WINDOW.bounds } }],
      delivery: { globalEvents: false, hardwareCursorMovement: false, applicationActivation: false, windowRaise: false, balancedMouseUpOnCancellation: true },
    }),
    'recording-start': () => ({ recording: true, elapsedMs: 40, ...isolation('authored-only') }),
    'recording-start-telemetry': () => ({ recording: true, elapsedMs: 40, startedAtUnixMs: clock.now() - 40, ...isolation('disabled') }),
    'recording-pointer-choreography-start': (args) => pointer.start(args, 1500),
    'recording-pointer-choreography-status': (args) => pointer.status(args),
    'recording-pointer-choreography-cancel': (args) => pointer.cancel(args),
    'external-action-choreography-start': (args) => ({ ...external.start(args, 800), trackHash: args.expectedTrackHash }),
    'external-action-choreography-status': (args) => external.status(args),
    'external-action-choreography-cancel': (args) => external.cancel(args),
    'recording-stop': async (args, keys) => {
      await mkdir(path.join(projectDir, 'recording'), { recursive: true });
      return { phase: 'saved', recording: false, projectDir, filePath: path.join(projectDir, 'recording', 'recording.mp4'), openEditor: args.openEditor, ...isolation(keys) };
    },
    ...editorAnswers,
  };
  const handler = (table, mine, instance) => async (command, args) => {
    log.push({ instance, command, args, atMs: clock.now() });
    const answer = mine[command] ?? table[command];
    if (!answer) throw new Error(`agent command ${command} is not available yet`);
    return answer(args, over.keys ?? 'authored-only', clock);
  };
  await startFakeInstance(bridgeDir, { instanceId: 'rec', handler: handler(answers, over, 'rec') });
  if (separateEditor) await startFakeInstance(bridgeDir, { instanceId: 'ed', startedAtMs: Date.now() + 1, handler: handler(answers, editorOver, 'ed') });
  const client = createBridgeClient(readBridgeSettings({ HOME: root, FRAMEWELL_AGENT_BRIDGE_DIR: bridgeDir }, 'linux'));
  client.setSelectedInstanceId('rec');
  const workflow = createWorkflowState();
  const tempDir = path.join(root, `tmp-${n}`);
  await mkdir(tempDir);
  const ctx = { client, workflow, clock, tempDir };
  const run = (name, args) => TOOLS_BY_NAME.get(name).run(args, ctx);
  const sent = (command) => log.filter((l) => l.command === command);
  const waitFor = async (jobId, phases) => {
    for (let i = 0; i < 2000; i += 1) {
      const job = await run('framewell_documentation_take_status', { jobId });
      if (phases.includes(job.phase)) return job;
      await new Promise((r) => setTimeout(r, 5));
    }
    throw new Error(`job ${jobId} never reached ${phases}`);
  };
  return { clock, log, run, sent, ctx, workflow, projectDir, waitFor, tempDir };
}

describe('take spec', () => {
  test('refuses each broken spec with a text naming its field', () => {
    const gap = gestures();
    gap[1].atMs = 1110 + 3001;
    const cases = [
      ['no editor script and no track', { editorScript: undefined, externalActionTrack: undefined }, 'documentation take requires editorScript or a validated externalActionTrack'],
      ['schema', { schemaVersion: 'v0' }, 'schemaVersion must be framewell.documentation-take/v1'],
      ['unknown key', { extra: 1 }, 'spec.extra is not a known field'],
      ['displayIndex', { capture: { mode: 'screen', displayIndex: 1 } }, /^capture\.displayIndex: unattended documentation requires capture\.targetId/],
      ['area', { capture: { area: { x: 0, y: 0, width: 10, height: 10 } } }, /^capture\.area: /],
      ['id', { id: '-bad' }, /^id must be an identifier/],
      ['duration', { durationMs: 1200001 }, 'durationMs must be an integer 1 to 1200000'],
      ['lead', { armLeadMs: 249 }, 'armLeadMs must be an integer 250 to 30000'],
      ['fps', { capture: { targetId: 31, fps: 121 } }, 'capture.fps must be an integer 1 to 120'],
      ['editor mode needs two instances', { editorWindowLabel: 'editor-1', capture: { mode: 'editor-telemetry', targetId: 41 } }, 'editor-telemetry mode needs two different instances in editorInstanceId and recorderInstanceId'],
      ['telemetry with an external track', { capture: { mode: 'telemetry', width: 1280, height: 720 } }, 'externalActionTrack requires screen capture; telemetry mode has no live window coordinate space'],
      ['script longer than the take', { editorScript: { ...script(), durationMs: 4001 } }, "editorScript.durationMs may not exceed the take's durationMs 4000"],
      ['overlapping gestures', { pointerTrack: { gestures: [gestures()[0], { ...gestures()[1], atMs: 1000 }] } }, 'pointerTrack.gestures[1] overlaps the previous gesture by 110 ms'],
      ['a 3001 ms gap without pauseReason', { durationMs: 10000, pointerTrack: { gestures: gap } }, 'pointerTrack.gestures[1].atMs leaves more than 3000 ms idle and needs pauseReason'],
      ['continuity', { pointerTrack: { gestures: [gestures()[0], { ...gestures()[1], points: [{ x: 401, y: 300 }, { x: 600, y: 200 }] }] } }, /^pointerTrack\.gestures\[1\] breaks cursor continuity/],
      ['a revisit without a reason', { pointerTrack: { gestures: [gestures()[0], gestures()[1], { id: 'g3', atMs: 2000, points: [{ x: 600, y: 200 }, { x: 400, y: 300 }], durationMs: 300 }] } }, 'pointerTrack.gestures[2] returns to an earlier anchor and needs revisitReason'],
      ['a route of 2x without routeReason', { pointerTrack: { gestures: [{ id: 'g1', atMs: 0, points: [{ x: 0, y: 0 }, { x: 50, y: 86.6 }, { x: 100, y: 0 }], durationMs: 300 }] } }, 'pointerTrack.gestures[0] takes a route longer than 1.8 times the direct distance and needs routeReason'],
      ['a short reason', { pointerTrack: { gestures: [{ ...gestures()[0], pauseReason: 'short' }] } }, 'pointerTrack.gestures[0].pauseReason must be a text of 8 to 240 characters'],
      ['gesture past the take', { durationMs: 1000, editorScript: { ...script(), durationMs: 900 }, externalActionTrack: undefined, pointerTrack: { gestures: [gestures()[0]] } }, "pointerTrack.gestures[0] ends at 1110 ms, after the take's durationMs 1000"],
      ['unknown gesture key', { pointerTrack: { gestures: [{ ...gestures()[0], speed: 2 }] } }, 'pointerTrack.gestures[0].speed is not a known field'],
      ['track field', { externalActionTrack: { ...track(), actions: [{ ...track().actions[0], clickCount: 300 }] } }, 'externalActionTrack.actions[0].clickCount: invalid value: integer `300`, expected u8'],
    ];
    for (const [name, change, message] of cases) {
      const spec = { ...screenSpec(), ...change };
      for (const key of Object.keys(change)) if (change[key] === undefined) delete spec[key];
      assert.throws(() => readTakeSpec(spec), { message }, name);
    }
    // The reasons make the same gestures valid.
    const ok = readTakeSpec({ ...screenSpec(), durationMs: 10000, pointerTrack: { gestures: gap.map((g, i) => (i === 1 ? { ...g, pauseReason: 'the dialog needs time to open' } : g)) } });
    assert.equal(ok.armLeadMs, 750);
    assert.equal(ok.pointerTrack.gestures[0].settleBeforeClickMs, 100);
  });

  test('a refused spec sends nothing and a refused start creates no job', async () => {
    const w = await world();
    await assert.rejects(w.run('framewell_run_documentation_take', { spec: { ...screenSpec(), capture: { displayIndex: 0 } } }), /capture\.displayIndex/);
    await assert.rejects(w.run('framewell_documentation_take_preflight', { spec: { ...screenSpec(), schemaVersion: 'x' } }), { message: 'schemaVersion must be framewell.documentation-take/v1' });
    assert.equal(w.log.length, 0);
    assert.equal(w.workflow.documentationTakeId, null);
  });
});

describe('external action tracks', () => {
  const windows = [{ id: 31, title: 'Notes', width: 800, height: 600, is_window: true, owner_pid: 4321, app_name: 'Notes', bounds: { x: 80, y: 100, width: 800, height: 600 } }];
  const native = (doc, windowsPath) => {
    const read = spawnSync(ACTION_TRACK, ['read', 'track'], { input: JSON.stringify(doc) }).stdout.toString().trim();
    if (read !== 'ok') return read;
    const out = spawnSync(ACTION_TRACK, ['compile', windowsPath], { input: JSON.stringify(doc) }).stdout.toString().trim();
    return out.startsWith('{') ? 'ok' : out;
  };
  const toolkit = (doc) => {
    try {
      readExternalActionTrack(doc);
      return 'ok';
    } catch (error) {
      return error.message.slice(error.message.indexOf(': ') + 2);
    }
  };
  const action = (over) => ({ ...track().actions[0], ...over });
  const withActions = (...actions) => ({ ...track(), actions });
  // 2 MiB of canonical JSON, plus `extra` bytes.
  function sized(extra) {
    const base = withActions(action({ type: 'typeText', id: 't1', atMs: 0, text: 'x', pointerGestureId: undefined, point: undefined }));
    delete base.actions[0].pointerGestureId;
    delete base.actions[0].point;
    const fill = 2097152 + extra - Buffer.byteLength(canonicalTrackJson(readExternalActionTrack(base))) + 1;
    base.actions[0].text = 'x'.repeat(fill);
    return base;
  }

  test('the toolkit reads every fixture as the application does', async () => {
    const windowsPath = path.join(root, 'windows.json');
    await writeFile(windowsPath, JSON.stringify(windows));
    const fixtures = [
      track(),
      { ...track(), bogus: 1 },
      { ...track(), schemaVersion: 'framewell.external-actions/v2' },
      { ...track(), id: '' },
      { ...track(), durationMs: -1 },
      { ...track(), durationMs: 1200001 },
      { ...track(), failurePolicy: 'halt' },
      { ...track(), pointerControl: 'exclusive' },
      { ...track(), targets: [] },
      { ...track(), targets: [{ id: 'app', windowId: 31 }, { id: 'app', windowId: 32 }] },
      { ...track(), targets: [{ id: 'app' }] },
      { ...track(), targets: [{ id: 'app', windowId: -3 }] },
      { ...track(), targets: [{ id: 'app', windowId: 31, expectedAppName: '' }] },
      withActions(action({ clickCount: 300 })),
      withActions(action({ clickCount: null })),
      withActions(action({ holdMs: 5 })),
      withActions(action({ point: { x: 1.5, y: 0.5 } })),
      withActions(action({ point: { x: 0.5 } })),
      withActions(action({ zz: 1 })),
      withActions(action({ type: 'clack' })),
      withActions(action({ method: { pidEvent: {} }, holdMs: 40 })),
      withActions(action({ selectInteractionId: 's1' })),
      withActions(action({ atMs: 4001 })),
      withActions(action({ targetId: 'other' })),
      withActions(action({}), action({ atMs: 900 })),
      withActions({ type: 'drag', id: 'd1', atMs: 0, targetId: 'app', pointerGestureId: 'g1', fromPoint: { x: 0.1, y: 0.1 }, toPoint: { x: 0.1, y: 0.1 }, durationMs: 300 }),
      withActions({ type: 'drag', id: 'd1', atMs: 0, targetId: 'app', pointerGestureId: 'g1', fromPoint: { x: 0.1, y: 0.1 }, toPoint: { x: 0.5, y: 0.1 }, durationMs: 100 }),
      withActions({ type: 'typeText', id: 't1', atMs: 3990, targetId: 'app', text: 'abc' }),
      withActions({ type: 'key', id: 'k1', atMs: 0, targetId: 'app', keyCode: 128 }),
      withActions({ type: 'key', id: 'k1', atMs: 0, targetId: 'app', keyCode: 7, modifiers: ['shift', 'shift'] }),
      withActions({ type: 'key', id: 'k1', atMs: 0, targetId: 'app', keyCode: 7, modifiers: ['alt'] }),
      withActions({ type: 'scroll', id: 's1', atMs: 0, targetId: 'app', point: { x: 0.5, y: 0.5 } }),
      withActions({ type: 'scroll', id: 's1', atMs: 0, targetId: 'app', point: { x: 0.5, y: 0.5 }, deltaY: 3000000000 }),
      withActions({ type: 'focus', id: 'f1', atMs: 0, targetId: 'app', point: { x: 0.5, y: 0.5 } }, { type: 'typeText', id: 't1', atMs: 0, targetId: 'app', text: 5 }),
      withActions(action({ selectInteractionId: 's1', selectPhase: 'trigger' }), action({ id: 'c2', atMs: 300, selectInteractionId: 's1', selectPhase: 'option', optionLabel: 'Red' })),
      withActions(action({ selectInteractionId: 's1', selectPhase: 'trigger' }), action({ id: 'c2', atMs: 100, selectInteractionId: 's1', selectPhase: 'option', optionLabel: 'Red' })),
      sized(0),
      sized(1),
    ];
    for (const [i, doc] of fixtures.entries()) {
      assert.equal(toolkit(doc), native(doc, windowsPath), `fixture ${i}: ${JSON.stringify(doc).slice(0, 160)}`);
    }
    assert.equal(toolkit(sized(1)), 'external action track exceeds the 2 MiB safety limit');
    for (const doc of [track(), withActions({ type: 'scroll', id: 's1', atMs: 0, targetId: 'app', point: { x: 0, y: 0.25 }, deltaX: 4 })]) {
      const canonical = execFileSync(ACTION_TRACK, ['json'], { input: JSON.stringify(doc) }).toString().trim();
      assert.equal(canonicalTrackJson(readExternalActionTrack(doc)), canonical);
    }
  });
});

describe('attestations', () => {
  test('the isolated display must be exactly the running 2x isolation', () => {
    assert.equal(attestIsolatedDisplay(displayStatus(), 'preflight isolated display').displayId, 77);
    const changes = [
      (s) => { s.lifecycle = 'stopped'; }, (s) => { s.logical.width = 1440; }, (s) => { s.physical.height = 900; }, (s) => { s.scale = 1; },
      (s) => { s.refreshHz = 59.4; }, (s) => { s.hiDPI = false; }, (s) => { s.identity.stable = false; }, (s) => { s.displayState.main = true; },
      (s) => { s.displayState.mirrored = true; }, (s) => { s.attestation.exactMode = false; }, (s) => { s.backgroundOnly = false; },
      (s) => { s.focusRequested = true; }, (s) => { s.displayId = null; }, (s) => { s.retainedByProcess = false; },
    ];
    for (const change of changes) {
      const s = displayStatus();
      change(s);
      assert.throws(() => attestIsolatedDisplay(s, 'preflight isolated display'), {
        message: `preflight isolated display is not the exact active Framewell Retina isolation; ${DISPLAY_APPROVAL}`,
      }, String(change));
    }
    assert.ok(DISPLAY_APPROVAL.endsWith('Framewell never starts it automatically or infers consent.'));
    assert.equal(attestIsolatedDisplay({ ...displayStatus(), refreshHz: 60.4 }, 'x').refreshHz, 60.4);
  });

  test('start and stop answers must attest authored-only input telemetry', () => {
    assert.equal(attestInputIsolation(isolation('disabled'), 'telemetry', 'recording start').keyCollectionMode, 'disabled');
    assert.equal(attestInputIsolation(isolation('authored-only'), 'screen', 'recording start').keyCollectionMode, 'authored-only');
    for (const [answer, mode] of [
      [isolation('authored-only'), 'telemetry'], [isolation('disabled'), 'screen'], [{ ...isolation('authored-only'), pointerCollectionMode: 'physical-global' }, 'screen'],
      [{ ...isolation('authored-only'), physicalPointerPolling: true }, 'screen'], [{ ...isolation('disabled'), inputTelemetryIsolation: false }, 'editor-telemetry'], [null, 'screen'],
    ]) {
      assert.throws(() => attestInputIsolation(answer, mode, 'recording stop'), { message: 'recording stop did not attest capture-scoped authored-only input telemetry isolation' });
    }
  });
});

describe('arm lead and links', () => {
  test('a slow editor preflight raises the lead, capped at 30 s', async () => {
    assert.equal(armLead(750, 2000), 3500);
    assert.equal(armLead(5000, 2000), 5000);
    assert.equal(armLead(750, 25000), 30000);
    for (const [tookMs, lead] of [[2000, 3500], [25000, 30000]]) {
      const w = await world({ over: { 'choreography-preflight': (args, keys, clock) => { clock.t += tookMs; return { ready: true, scriptHash: 'fnv1a-1' }; } } });
      const record = await w.run('framewell_documentation_take_preflight', { spec: screenSpec({ externalActionTrack: undefined }) });
      assert.equal(record.authoredArmLeadMs, 750);
      assert.equal(record.armLeadMs, lead);
      assert.equal(record.ready, true);
      assert.deepEqual(record.instances, { editorInstanceId: 'rec', recorderInstanceId: 'rec', sameInstance: true });
      assert.equal(w.sent('choreography-preflight').length, 1);
    }
  });

  test('a preflight without a ready script hash, or naming a window off the isolated display, is refused', async () => {
    const w = await world({ over: { 'choreography-preflight': () => ({ scriptHash: 'fnv1a-1' }) } });
    await assert.rejects(w.run('framewell_documentation_take_preflight', { spec: screenSpec() }), { message: 'editor choreography preflight did not return a ready script hash' });
    const off = await world({ targets: [{ ...APP_WINDOW, displayId: 1, bounds: { x: 10, y: 10, width: 800, height: 600 } }] });
    await assert.rejects(off.run('framewell_documentation_take_preflight', { spec: screenSpec() }), { message: /^unattended documentation requires capture\.targetId for one exact window/ });
  });

  test('links need exact press times, points within 3 points and one action per gesture', () => {
    const take = readTakeSpec(screenSpec());
    const targets = [{ id: 'app', windowId: 31, bounds: { x: 80, y: 100, width: 800, height: 600 } }];
    const base = { pointerTrack: take.pointerTrack, targets, area: { x: 80, y: 100, width: 800, height: 600 }, capturedWindowId: 31 };
    const links = checkPointerLinks({ ...base, track: take.externalActionTrack });
    assert.deepEqual(links.map((l) => [l.actionId, l.pointerGestureId, l.pressAtMs]), [['c1', 'g1', 700]]);
    const t = take.externalActionTrack;
    const cases = [
      [{ ...t, actions: [{ ...t.actions[0], atMs: 701 }] }, 'external click c1 at 701 ms does not match the press of pointer gesture g1 at 700 ms'],
      [{ ...t, actions: [{ ...t.actions[0], point: { x: (480 - 80 + 3.1) / 800, y: 0.5 } }] }, 'external click c1 point is more than 3 points from pointer gesture g1'],
      [{ ...t, actions: [t.actions[0], { ...t.actions[0], id: 'c2' }] }, 'pointer gesture g1 is linked to more than one external click'],
      [{ ...t, actions: [{ ...t.actions[0], pointerGestureId: 'g9' }] }, 'external click c1 references missing pointer gesture g9'],
      [{ ...t, actions: [{ ...t.actions[0], pointerGestureId: 'g2' }] }, 'external click c1 needs pointer gesture g2 with clickAtEnd'],
    ];
    for (const [changed, message] of cases) assert.throws(() => checkPointerLinks({ ...base, track: changed }), { message });
    assert.throws(() => checkPointerLinks({ ...base, capturedWindowId: 32, track: t }), { message: 'external click c1 targets window 31, but the take captures window 32' });
    // A point 2.9 points away still links.
    assert.equal(checkPointerLinks({ ...base, track: { ...t, actions: [{ ...t.actions[0], point: { x: (480 - 80 + 2.9) / 800, y: 0.5 } }] } }).length, 1);
  });
});

describe('documentation take jobs', () => {
  test('a screen take arms three tracks on one clock, completes and writes its manifest', async () => {
    const w = await world();
    const job = await w.run('framewell_run_documentation_take', { spec: screenSpec() });
    assert.match(job.jobId, new RegExp(`^documentation-take-${process.pid}-\\d+-1$`));
    assert.equal(job.phase, 'preflighted');
    assert.equal(w.workflow.documentationTakeId, job.jobId);
    const done = await w.waitFor(job.jobId, ['completed', 'failed', 'cancelled']);
    assert.equal(done.phase, 'completed', done.error);
    assert.equal(w.workflow.documentationTakeId, null);
    const [start] = w.sent('recording-start');
    assert.deepEqual(start.args, { targetId: 31, fps: 60, audioSource: 'None', showCursor: false, recordOtherFramewellInstances: false, isolatePhysicalInputTelemetry: true, expectedIsolatedDisplayId: 77 });
    const starts = ['choreography-start', 'recording-pointer-choreography-start', 'external-action-choreography-start'].map((c) => w.sent(c)[0].args.startEpochMs);
    assert.equal(new Set(starts).size, 1);
    assert.equal(starts[0], done.clockEpochMs);
    assert.equal(w.sent('external-action-choreography-start')[0].args.expectedTrackHash, 'sha256-track');
    assert.equal(w.sent('recording-stop')[0].args.openEditor, false);
    const text = await readFile(path.join(w.projectDir, 'documentation-take-manifest.json'), 'utf8');
    assert.ok(text.endsWith('}\n'));
    const manifest = JSON.parse(text);
    assert.equal(text, `${JSON.stringify(manifest, null, 2)}\n`);
    assert.equal(manifest.status, 'completed');
    assert.equal(manifest.external.trackHash, 'sha256-track');
    assert.deepEqual(manifest.takeSpec, screenSpec());
    assert.equal(done.result.manifestPath, path.join(w.projectDir, 'documentation-take-manifest.json'));
    assert.deepEqual((await readdir(w.projectDir)).sort(), ['documentation-take-manifest.json', 'recording']);
  });

  test('a second start and a start on a reserved instance are refused', async () => {
    const w = await world({ separateEditor: true });
    const first = await w.run('framewell_run_documentation_take', { spec: screenSpec({ externalActionTrack: undefined, editorInstanceId: 'ed' }) });
    await assert.rejects(w.run('framewell_run_documentation_take', { spec: screenSpec({ externalActionTrack: undefined, editorInstanceId: 'ed' }) }),
      { message: `Framewell instance ed is already reserved by ${first.jobId}` });
    await assert.rejects(w.run('framewell_run_documentation_take', { spec: { ...screenSpec({ externalActionTrack: undefined }), recorderInstanceId: 'ed', editorInstanceId: 'ed' } }),
      { message: `Framewell instance ed is already reserved by ${first.jobId}` });
    await w.waitFor(first.jobId, ['completed']);
    // Finished, the reservation is gone and a new take may start.
    const second = await w.run('framewell_run_documentation_take', { spec: screenSpec({ externalActionTrack: undefined, editorInstanceId: 'ed' }) });
    assert.match(second.jobId, /-2$/);
    await w.waitFor(second.jobId, ['completed']);
    await assert.rejects(w.run('framewell_documentation_take_status', { jobId: 'nope' }), { message: 'documentation take job nope was not found' });
  });

  test('another take is refused while one runs on other instances', async () => {
    const w = await world({ separateEditor: true });
    const first = await w.run('framewell_run_documentation_take', { spec: screenSpec({ externalActionTrack: undefined, editorInstanceId: 'rec' }) });
    const secondSpec = { ...screenSpec({ externalActionTrack: undefined }), editorScript: script(), editorInstanceId: 'ed', recorderInstanceId: 'ed', capture: { mode: 'telemetry', width: 1280, height: 720 } };
    await assert.rejects(w.run('framewell_run_documentation_take', { spec: secondSpec }), { message: 'another documentation take is already active in this MCP coordinator' });
    await w.waitFor(first.jobId, ['completed']);
  });

  test('a cancel during running ends the take cancelled with a failure manifest', async () => {
    let cancelNow = null;
    const w = await world({
      over: {
        'recording-pointer-choreography-status': (args, keys, clock) => {
          const running = { jobId: args.jobId, phase: 'running', results: [] };
          if (cancelNow) cancelNow();
          return running;
        },
        'recording-pointer-choreography-cancel': (args) => ({ jobId: args.jobId, phase: 'cancelled' }),
      },
    });
    const job = await w.run('framewell_run_documentation_take', { spec: screenSpec() });
    await w.waitFor(job.jobId, ['running']);
    const cancelled = await w.run('framewell_documentation_take_cancel', { jobId: job.jobId });
    assert.equal(cancelled.cancellationRequested, true);
    const done = await w.waitFor(job.jobId, ['completed', 'failed', 'cancelled']);
    assert.equal(done.phase, 'cancelled');
    assert.ok(w.sent('recording-pointer-choreography-cancel').length >= 1);
    assert.ok(w.sent('external-action-choreography-cancel').length >= 1);
    assert.ok(w.sent('choreography-cancel').length >= 1);
    assert.deepEqual(w.sent('recording-stop').map((l) => l.args), [{ openEditor: false }]);
    const manifest = JSON.parse(await readFile(path.join(w.projectDir, 'documentation-take-manifest.json'), 'utf8'));
    assert.equal(manifest.status, 'cancelled');
    assert.equal(manifest.error, 'documentation take was cancelled');
    assert.equal(w.workflow.documentationTakeId, null);
  });
});

describe('editor-telemetry plate', () => {
  // An editor that records a real plate of 1.5 s (started 200 ms before the recording) and a
  // recorder that saves a real 1 s placeholder video with metadata `metadata`.
  async function plateWorld(metadata = { capture_mode: 'telemetry', duration_ms: 1200 }) {
    const videos = async (output, seconds, size) => execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', `testsrc2=size=${size}:rate=60`, '-t', String(seconds), '-pix_fmt', 'yuv420p', output]);
    let w;
    w = await world({
      separateEditor: true,
      targets: [EDITOR_WINDOW],
      over: {
        keys: 'disabled',
        'recording-stop': async (args) => {
          const dir = path.join(w.projectDir, 'recording');
          await mkdir(dir, { recursive: true });
          await videos(path.join(dir, 'recording.mp4'), 1, '640x360');
          await writeFile(path.join(dir, 'metadata.json'), JSON.stringify(metadata));
          await writeFile(path.join(dir, 'cursors.json'), '[]');
          return { phase: 'saved', projectDir: w.projectDir, filePath: path.join(dir, 'recording.mp4'), ...isolation('disabled') };
        },
      },
      editorOver: {
        'editor-recording-start': async (args, keys, clock) => {
          await videos(args.outputPath, 1.5, `${args.width}x${args.height}`);
          return { recording: true, outputPath: args.outputPath, startedAtUnixMs: clock.now() - 200 };
        },
        'editor-recording-stop': () => ({ recording: false }),
      },
    });
    const spec = {
      schemaVersion: 'framewell.documentation-take/v1', id: 'plate-take', durationMs: 4000, editorWindowLabel: 'editor-1', editorInstanceId: 'ed', recorderInstanceId: 'rec',
      editorScript: script(), capture: { mode: 'editor-telemetry', targetId: 41 },
    };
    return { w, spec };
  }

  test('the plate replaces the placeholder video with evidence created exclusively', async () => {
    const { w, spec } = await plateWorld();
    const job = await w.run('framewell_run_documentation_take', { spec });
    const done = await w.waitFor(job.jobId, ['completed', 'failed', 'cancelled']);
    assert.equal(done.phase, 'completed', done.error);
    assert.deepEqual(w.sent('recording-start-telemetry')[0].args, { width: 640, height: 360, fps: 60 });
    const plateArgs = w.sent('editor-recording-start')[0].args;
    assert.match(path.basename(plateArgs.outputPath), new RegExp(`^${job.jobId}-[0-9a-f]{12}-retina-editor-plate\\.mp4$`));
    assert.equal(plateArgs.width, 1280);
    // The plate keeps the take's length (1.2 s), not the placeholder's.
    const probe = JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-count_frames', '-show_entries', 'stream=width,height,codec_name,nb_read_frames', '-of', 'json', path.join(w.projectDir, 'recording', 'recording.mp4')]));
    assert.deepEqual(probe.streams[0], { codec_name: 'h264', width: 1280, height: 720, nb_read_frames: '72' });
    const evidence = path.join(w.projectDir, 'documentation-visual-plate.json');
    assert.equal((await stat(evidence)).mode & 0o777, 0o600);
    assert.equal(JSON.parse(await readFile(evidence, 'utf8')).jobId, job.jobId);
    assert.deepEqual((await readdir(path.join(w.projectDir, 'recording'))).sort(), ['cursors.json', 'metadata.json', 'recording.mp4']);
    assert.deepEqual(await readdir(w.tempDir), []);
  });

  test('a plate that cannot keep the take\'s length fails the take and is kept', async () => {
    for (const [metadata, error] of [
      [{ capture_mode: 'telemetry', duration_ms: 2000 }, /^the editor plate could not be installed: the editor plate covers 1\.[0-9]{3} s of the recording where the take lasts 2\.000 s$/],
      [{ capture_mode: 'telemetry' }, /^the editor plate could not be installed: .*metadata\.json does not say how long the take lasted \(duration_ms\)$/],
    ]) {
      const { w, spec } = await plateWorld(metadata);
      const job = await w.run('framewell_run_documentation_take', { spec });
      const done = await w.waitFor(job.jobId, ['completed', 'failed', 'cancelled']);
      assert.equal(done.phase, 'failed');
      assert.match(done.error, error);
      const probe = JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'stream=width', '-of', 'json', path.join(w.projectDir, 'recording', 'recording.mp4')]));
      assert.equal(probe.streams[0].width, 640);
      assert.ok((await readdir(path.join(w.projectDir, 'recording'))).includes(`documentation-failed-retina-plate-${job.jobId}.mp4`));
    }
  });

  test('a failed installation restores the backup and keeps the plate', async () => {
    const { w, spec } = await plateWorld();
    await mkdir(w.projectDir, { recursive: true });
    await writeFile(path.join(w.projectDir, 'documentation-visual-plate.json'), 'older evidence');
    const job = await w.run('framewell_run_documentation_take', { spec });
    const done = await w.waitFor(job.jobId, ['completed', 'failed', 'cancelled']);
    assert.equal(done.phase, 'failed');
    assert.match(done.error, /^the editor plate could not be installed: .*EEXIST/);
    assert.equal(await readFile(path.join(w.projectDir, 'documentation-visual-plate.json'), 'utf8'), 'older evidence');
    const probe = JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'stream=width,height', '-of', 'json', path.join(w.projectDir, 'recording', 'recording.mp4')]));
    assert.deepEqual(probe.streams[0], { width: 640, height: 360 });
    assert.deepEqual((await readdir(path.join(w.projectDir, 'recording'))).sort(), [
      'cursors.json', `documentation-failed-retina-plate-${job.jobId}.mp4`, 'metadata.json', 'recording.mp4',
    ]);
    const manifest = JSON.parse(await readFile(path.join(w.projectDir, 'documentation-take-manifest.json'), 'utf8'));
    assert.equal(manifest.status, 'failed');
    assert.deepEqual(await readdir(w.tempDir), []);
  });
});
