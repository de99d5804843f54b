// The guide workflow of the MCP server against fake background agents and a fake job runner: its
// refusals before anything is opened, the working copy and its owner marker, the calibrated and
// compiled one-item plan, the clean-up once the job ends and the restore after a failure before it
// starts. Then the shipped guides from the toolkit the real executable installs, calibrated against
// its live background editor, whose choreography preflight accepts each compiled script.
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { createBridgeClient } from '../../scripts/mcp/bridge-client.mjs';
import { readBridgeSettings } from '../../scripts/mcp/bridge-settings.mjs';
import { UNSUPPORTED_GUIDE } from '../../scripts/mcp/documentation-guide-compiler.mjs';
import {
  FIXTURE_PATH, NO_PAIR, NOT_BACKGROUND, NOT_ON_DISPLAY, NOT_OWNED_EDITOR, OWNER_MARKER, PAIR_BOTH, PREPARED_BY, SAME_INSTANCE,
  WORKING_COPY_PREFIX, documentGuide, guideCleanup,
} from '../../scripts/mcp/documentation-guide-workflow.mjs';
import { readJobPlan } from '../../scripts/mcp/documentation-job-plan.mjs';
import { gestureTiming } from '../../scripts/mcp/documentation-take-spec.mjs';
import { makeTempHome, startApp, stopApp, waitFor } from './lib/app.mjs';
import { bridgeResult, findInstance } from './lib/bridge.mjs';
import { makeNumberedBundle } from './lib/editor.mjs';
import { startFakeInstance, stopAllFakeInstances } from './lib/fake_instance.mjs';

let root;
let fixture;
let n = 0;
before(async () => {
  root = await mkdtemp(path.join(tmpdir(), 'framewell-document-guide-'));
  fixture = path.join(root, 'Fixture.framewell');
  await mkdir(path.join(fixture, 'recording'), { recursive: true });
  await writeFile(path.join(fixture, 'recording', 'metadata.json'), JSON.stringify({ video_file: 'recording.mp4', width: 1400, height: 900 }));
  await writeFile(path.join(fixture, 'recording', 'recording.mp4'), Buffer.alloc(70000, 7));
  await writeFile(path.join(fixture, 'project.json'), '{"overlays":[]}');
});
after(async () => {
  await stopAllFakeInstances();
  await rm(root, { recursive: true, force: true });
});

const ISOLATED = { displayId: 77, displayIndex: 1, area: { x: 1920, y: 0, width: 1400, height: 900 }, backingScale: 2 };
const MAIN = { displayId: 1, displayIndex: 0, area: { x: 0, y: 0, width: 1920, height: 1080 }, backingScale: 1 };
const PROFILE = {
  mode: 'native-display-backing', logicalWidth: 1400, logicalHeight: 900, encodedWidth: 2800, encodedHeight: 1800, displayBackingScale: 2, pageZoom: 1,
  effectiveBackingScale: 2, sourcePixelWidth: 2800, sourcePixelHeight: 1800, sourceLogicalWidth: 1400, sourceLogicalHeight: 900,
  nativeSurfaceAttested: true, pageZoomAttested: true, effectiveBackingScaleAttested: true,
};
// The editor's window on the isolated display (owned by this process, as the fake instances are),
// and a window of another application of the same size beside it.
const editorTarget = (over = {}) => ({
  id: 41, title: 'Fixture', app_name: 'Framewell', owner_pid: process.pid, bounds: { x: 1920, y: 0, width: 1400, height: 900 }, backingScale: 2,
  displayBackingScale: 2, displayId: 77, displayIndex: 1, pixelWidth: 2800, pixelHeight: 1800, is_window: true, ...over,
});
const OTHER_WINDOW = { ...editorTarget(), id: 42, title: 'Notes', owner_pid: 1 };
const displayStatus = () => ({
  lifecycle: 'running', supported: true, active: true, retainedByProcess: true, displayId: 77,
  frame: { x: 1920, y: 0, width: 1400, height: 900 }, logical: { width: 1400, height: 900 }, physical: { width: 2800, height: 1800 }, scale: 2, refreshHz: 60, hiDPI: true,
  identity: { stable: true }, displayState: { online: true, active: true, main: false, builtIn: false, mirrored: false, nonReference: true },
  attestation: { exactMode: true, hiDPI: true }, backgroundOnly: true, applicationActivationRequested: false, focusRequested: false, windowOrderingRequested: false,
});

// The controls of both guides where the editor draws them, in CSS pixels of the 1400 x 900 window.
const CONTROLS = {
  'region.preview': { x: 300, y: 60, width: 800, height: 450 },
  'timeline.jump-end': { x: 700, y: 560, width: 28, height: 28 },
  'timeline.jump-start': { x: 620, y: 560, width: 28, height: 28 },
  'timeline.playback': { x: 660, y: 560, width: 28, height: 28 },
  'header.aspect-ratio': { x: 1180, y: 10, width: 120, height: 30 },
  'tool-arrow': { x: 1120, y: 120, width: 60, height: 28 },
  'tool-line': { x: 1185, y: 120, width: 60, height: 28 },
  'tool-text': { x: 1250, y: 120, width: 60, height: 28 },
  'tool-cursor': { x: 1315, y: 154, width: 60, height: 28 },
};

// Two background agents ("ed", the older, and "rec") and an ordinary instance ("app"); `editor`
// and `recorder` replace answers by command. Answers the world's facts.
async function world({ editor = {}, recorder = {}, controls = CONTROLS, agents = ['ed', 'rec'] } = {}) {
  const bridgeDir = path.join(root, `bridge-${++n}`);
  await mkdir(path.join(bridgeDir, 'instances'), { recursive: true });
  const log = [];
  const editorAnswers = {
    'project-open': (args) => ({
      background: true, backgroundOnly: true, backgroundCaptureProfile: { ...PROFILE }, captureDisplayId: args.captureDisplayId, captureQualityWarning: null,
      editorWindow: 'editor-3', focusRequested: false, projectPath: args.projectPath, windowOrderingRequested: false,
    }),
    'get-state': () => ({ overlays: [], marker: 'initial' }),
    'apply-state': () => ({ applied: true }),
    'prepare-editor-overview': (args) => ({ closedPanel: 'cursor', closedMenus: [], controls: args.controlIds.map((id) => ({ controlId: id, rect: controls[id] })) }),
    'prepare-annotation-sidebar': () => ({ panel: 'annotate', open: true }),
    'ui-snapshot': (args) => ({
      readOnly: true, units: 'css-px', viewport: { width: 1400, height: 900 }, surface: 'framewell.editor', windowLabel: args.editorWindowLabel,
      // The aspect menu's button is listed under its first id, as the editor lists it.
      controls: Object.fromEntries(args.controlIds.filter((id) => controls[id]).map((id) => (id === 'header.aspect-ratio' ? 'header.aspect' : id)).map((id) => [id, { id, rect: controls[id === 'header.aspect' ? 'header.aspect-ratio' : id], disabled: false }])),
    }),
    'inspect-editor-overview-layout': (args) => ({ controls: args.controlIds.filter((id) => controls[id]).map((id) => ({ controlId: id, rect: controls[id], enabled: true })) }),
    'inspect-annotation-sidebar-layout': (args) => ({ controls: args.controlIds.filter((id) => controls[id]).map((id) => ({ controlId: id, rect: controls[id], enabled: true })) }),
    'project-close': (args) => ({ closing: true, editorWindow: args.editorWindow }),
  };
  const recorderAnswers = {
    'virtual-capture-display-status': displayStatus,
    'recording-list-sources': () => ({ displays: [MAIN, ISOLATED], targets: [editorTarget(), OTHER_WINDOW] }),
  };
  const handler = (table, mine, instance) => async (command, args) => {
    log.push({ instance, command, args });
    const answer = mine[command] ?? table[command];
    if (!answer) throw new Error(`${instance} does not answer ${command}`);
    return answer(args);
  };
  const started = Date.now();
  if (agents.includes('ed')) await startFakeInstance(bridgeDir, { instanceId: 'ed', startedAtMs: started, backgroundAgent: true, handler: handler(editorAnswers, editor, 'ed') });
  if (agents.includes('rec')) await startFakeInstance(bridgeDir, { instanceId: 'rec', startedAtMs: started + 1, backgroundAgent: true, handler: handler(recorderAnswers, recorder, 'rec') });
  await startFakeInstance(bridgeDir, { instanceId: 'app', startedAtMs: started + 2, handler: handler({}, {}, 'app') });
  const client = createBridgeClient(readBridgeSettings({ HOME: root, FRAMEWELL_AGENT_BRIDGE_DIR: bridgeDir, FRAMEWELL_DOCUMENTATION_TAKE_BRIDGE_TIMEOUT_MS: '20000' }, 'linux'));
  const tempDir = path.join(root, `tmp-${n}`);
  await mkdir(tempDir);
  const jobs = fakeJobs();
  const ctx = { client, jobs, tempDir };
  return { log, ctx, jobs, tempDir, sent: (command) => log.filter((l) => l.command === command), guide: (args) => documentGuide({ fixtureProject: fixture, ...args }, ctx) };
}

// The job runner's shape: `start` answers the job record, `finished` settles when `end` is called.
function fakeJobs() {
  const jobs = {
    plans: [], activeJob: null, startError: null, ended: null,
    active: () => jobs.activeJob,
    async start(plan) {
      if (jobs.startError) throw new Error(jobs.startError);
      jobs.plans.push(plan);
      jobs.activeJob = { jobId: `documentation-job-${process.pid}-1-${jobs.plans.length}`, phase: 'queued', stage: 'plan-persisted', progress: [], items: [], error: null };
      const job = jobs.activeJob;
      jobs.finishedJob = new Promise((resolve) => {
        jobs.ended = (phase) => {
          jobs.activeJob = null;
          resolve({ ...job, phase });
        };
      });
      return { ...job };
    },
    finished: () => jobs.finishedJob,
  };
  return jobs;
}

const workingCopies = async (tempDir) => (await readdir(tempDir)).filter((name) => name.startsWith(WORKING_COPY_PREFIX));

describe('document guide refusals', () => {
  test('refuses bad guides, fixtures and instance choices before any editor opens or any copy exists', async () => {
    const missing = path.join(root, 'Missing.framewell');
    const bare = path.join(root, 'Bare.framewell');
    await mkdir(bare, { recursive: true });
    const cases = [
      ['an unknown guide', { guide: 13 }, { message: UNSUPPORTED_GUIDE }],
      ['a guide number as text', { guide: '11' }, { message: UNSUPPORTED_GUIDE }],
      ...[12, 16, 17, 23, 24].map((g) => [`guide ${g}`, { guide: g }, { message: `guide ${g} is not compiled in this build` }]),
      ['a relative fixture', { guide: 11, fixtureProject: 'Fixture.framewell' }, { message: FIXTURE_PATH }],
      ['a fixture that is no bundle', { guide: 11, fixtureProject: path.join(root, 'Fixture') }, { message: FIXTURE_PATH }],
      ['a fixture path with ..', { guide: 11, fixtureProject: `${root}/x/../Fixture.framewell` }, { message: FIXTURE_PATH }],
      ['a missing fixture', { guide: 11, fixtureProject: missing }, { message: `fixtureProject ${missing} is not a project folder: it does not exist` }],
      ['a fixture without a recording', { guide: 11, fixtureProject: bare }, { message: `fixtureProject ${bare} is not a Framewell project: recording/metadata.json is missing` }],
      ['one instance named', { guide: 11, editorInstanceId: 'ed' }, { message: PAIR_BOTH }],
      ['the same instance twice', { guide: 11, editorInstanceId: 'rec', recorderInstanceId: 'rec' }, { message: SAME_INSTANCE }],
      ['an ordinary instance', { guide: 11, editorInstanceId: 'app', recorderInstanceId: 'rec' }, { message: NOT_BACKGROUND }],
      ['an instance that is not running', { guide: 11, editorInstanceId: 'ed', recorderInstanceId: 'gone' }, { message: NOT_BACKGROUND }],
    ];
    const w = await world();
    for (const [name, args, error] of cases) await assert.rejects(w.guide(args), error, name);
    assert.deepEqual(w.log, []);

    const alone = await world({ agents: ['rec'] });
    await assert.rejects(alone.guide({ guide: 19 }), { message: NO_PAIR });
    const display = await world({ recorder: { 'virtual-capture-display-status': () => ({ ...displayStatus(), scale: 1 }) } });
    await assert.rejects(display.guide({ guide: 11 }), { message: /^guide recorder isolated display is not the exact active Framewell Retina isolation; Unattended documentation requires/ });
    const busy = await world();
    busy.jobs.activeJob = { jobId: 'documentation-job-1-2-3' };
    await assert.rejects(busy.guide({ guide: 11 }), { message: 'documentation job documentation-job-1-2-3 is already active' });
    for (const x of [w, alone, display, busy]) {
      assert.deepEqual(x.sent('project-open'), []);
      assert.deepEqual(await workingCopies(x.tempDir), []);
    }
  });

  test('a failure after the editor opened restores its state, closes it and removes the copy', async () => {
    const cases = [
      ['an editor that asked for focus', { editor: { 'project-open': (a) => ({ background: true, backgroundOnly: true, backgroundCaptureProfile: PROFILE, captureDisplayId: a.captureDisplayId, editorWindow: 'editor-3', focusRequested: true, windowOrderingRequested: false }) } },
        NOT_OWNED_EDITOR, false],
      ['an editor on the main display', { recorder: { 'recording-list-sources': () => ({ displays: [MAIN, ISOLATED], targets: [editorTarget({ displayId: 1, bounds: { x: 0, y: 0, width: 1400, height: 900 } })] }) } },
        new RegExp(`^${NOT_ON_DISPLAY}: 0 windows`), true],
      ['an editor window at 1x', { recorder: { 'recording-list-sources': () => ({ displays: [MAIN, ISOLATED], targets: [editorTarget({ backingScale: 1, pixelWidth: 1400, pixelHeight: 900 })] }) } },
        new RegExp(`^${NOT_ON_DISPLAY}: `), true],
      ['a control the editor does not show', { controls: { ...CONTROLS, 'timeline.playback': undefined } },
        'guide 11 (Editor Overview) calibration: overview control timeline.playback is not on screen', true],
      ['a control the overview measures elsewhere', { editor: { 'inspect-editor-overview-layout': (a) => ({ controls: a.controlIds.map((id) => ({ controlId: id, rect: { ...CONTROLS[id], x: CONTROLS[id].x + 5 }, enabled: true })) }) } },
        /^guide 11 \(Editor Overview\) calibration: control region\.preview measures .* where the snapshot shows /, true],
      ['a refused job start', { start: 'documentation job documentation-job-9-9-9 is already active' }, 'documentation job documentation-job-9-9-9 is already active', true],
      ['a failing close', { start: 'no', editor: { 'project-close': () => { throw new Error('editor is busy'); } } }, 'no; close failed: editor is busy', true],
    ];
    for (const [name, setup, error, restored] of cases) {
      const w = await world(setup);
      w.jobs.startError = setup.start ?? null;
      await assert.rejects(w.guide({ guide: 11 }), { message: error }, name);
      const [open] = w.sent('project-open');
      assert.equal(path.basename(path.dirname(open.args.projectPath)).startsWith(WORKING_COPY_PREFIX), true, name);
      assert.deepEqual(w.sent('apply-state').map((l) => l.args), restored ? [{ state: { overlays: [], marker: 'initial' }, editorWindowLabel: 'editor-3' }] : [], name);
      assert.deepEqual(w.sent('project-close').map((l) => l.args), [{ editorWindow: 'editor-3' }], name);
      assert.deepEqual(await workingCopies(w.tempDir), [], name);
    }
  });

  test('an output folder that exists is refused before the job starts', async () => {
    const w = await world();
    await assert.rejects(w.guide({ guide: 11, outputDirectory: root }), { message: `outputDirectory ${root} already exists; a job writes only into a new folder` });
    assert.deepEqual(w.jobs.plans, []);
    assert.equal(w.sent('project-close').length, 1);
    assert.deepEqual(await workingCopies(w.tempDir), []);
  });
});

describe('document guide working copy', () => {
  test('checks the owner marker before every editor call and keeps a copy whose marker names another job', async () => {
    // The marker is taken over while the editor answers get-state: no later editor call goes out.
    let copy;
    const w = await world({
      editor: {
        'get-state': async () => {
          [copy] = await workingCopies(w.tempDir);
          await writeFile(path.join(w.tempDir, copy, OWNER_MARKER), JSON.stringify({ ownerId: 'another-workflow', jobId: 'documentation-job-1-1-1' }));
          return { overlays: [] };
        },
      },
    });
    await assert.rejects(w.guide({ guide: 11 }), (error) => {
      assert.match(error.message, /^working copy .* is no longer owned by guide workflow framewell-guide-11-.*: its owner marker names documentation-job-1-1-1;/);
      assert.match(error.message, /; restore failed: .*; close failed: .*; working copy kept: /);
      return true;
    });
    assert.deepEqual(w.log.filter((l) => l.instance === 'ed').map((l) => l.command), ['project-open', 'get-state']);
    assert.deepEqual(await workingCopies(w.tempDir), [copy], 'the other job keeps its copy');
  });

  test('compiles guide 11 into a one-item plan, keeps the copy while the job runs and cleans up once it ends', async () => {
    const w = await world();
    const outputDirectory = path.join(root, `out-${n}`);
    const answer = await w.guide({ guide: 11, outputDirectory });
    const [plan] = w.jobs.plans;

    // the answer: the started job and the guide's facts
    assert.equal(answer.jobId, w.jobs.activeJob.jobId);
    assert.equal(answer.phase, 'queued');
    assert.deepEqual([answer.preparedBy, answer.guide, answer.guideSlug, answer.instanceSelection, answer.editorInstanceId, answer.recorderInstanceId, answer.editorWindow, answer.captureTargetId],
      [PREPARED_BY, 11, 'editor-overview', 'automatic-pairing', 'ed', 'rec', 'editor-3', 41]);
    assert.equal(answer.isolation.displayId, 77);
    assert.deepEqual(answer.captureSource, { title: 'Fixture', width: 1400, height: 900, displayId: 77, backingScale: 2, displayBackingScale: 2, pixelWidth: 2800, pixelHeight: 1800, profileMode: 'native-display-backing' });
    assert.deepEqual([answer.fixtureAttestation.fileCount, answer.fixtureAttestation.byteCount, answer.fixtureAttestation.copyVerified], [3, 70000 + 15 + JSON.stringify({ video_file: 'recording.mp4', width: 1400, height: 900 }).length, true]);
    assert.equal(answer.compilerEvidence.dataFile, 'guides/editor-overview.json');
    assert.deepEqual(answer.compilerEvidence.snapshotConfirmed, ['region.preview', 'timeline.jump-end', 'timeline.jump-start', 'timeline.playback']);

    // the plan passes the job plan reader as handed over
    assert.deepEqual(Object.keys(plan), ['schemaVersion', 'id', 'outputDirectory', 'items', 'publication']);
    const { plan: read } = readJobPlan(plan);
    assert.deepEqual([read.id, read.outputDirectory, read.items.length, read.publication], ['framewell-guide-11-2', outputDirectory, 1, { enabled: false }]);
    const { compiled } = plan.items[0];
    assert.deepEqual([compiled.version, compiled.slug, compiled.downstreamRender], [1, 'editor-overview', { renderer: 'native-retry', height: 720 }]);
    const { spec } = compiled;
    assert.deepEqual([spec.editorWindowLabel, spec.editorInstanceId, spec.recorderInstanceId], ['editor-3', 'ed', 'rec']);
    assert.deepEqual(spec.capture, { mode: 'editor-window', targetId: 41, fps: 60, audioSource: 'None', showCursor: false, backgroundCaptureProfile: PROFILE, openEditorOnStop: false });

    // the pointer runs from control to control and each press lands on its gesture's button edge
    const centre = (id) => ({ x: CONTROLS[id].x + CONTROLS[id].width / 2, y: CONTROLS[id].y + CONTROLS[id].height / 2 });
    const order = ['region.preview', 'timeline.jump-end', 'timeline.jump-start', 'timeline.playback', 'header.aspect-ratio'];
    assert.deepEqual(spec.pointerTrack.gestures.map((g) => g.points), order.slice(1).map((id, i) => [centre(order[i]), centre(id)]));
    // the overview's preparation is not an editor script command: it ran at calibration only
    const presses = spec.editorScript.actions;
    assert.deepEqual(w.sent('prepare-editor-overview').map((l) => l.args.controlIds), [order]);
    spec.pointerTrack.gestures.forEach((g, i) => {
      const { pressAtMs } = gestureTiming({ leadInMs: 0, settleBeforeClickMs: 100, ...g });
      const a = presses[i];
      assert.deepEqual([a.command, a.args.controlId, a.args.pointerDownAtMs, a.args.pointerUpAtMs], ['activate-editor-overview-control', order[i + 1], pressAtMs, pressAtMs + 110]);
      assert.ok(a.atMs < pressAtMs && a.atMs > (i === 0 ? 0 : presses[i - 1].args.pointerUpAtMs));
      assert.deepEqual(a.args.targetPoint, { x: centre(order[i + 1]).x / 1400, y: centre(order[i + 1]).y / 900 });
      assert.equal(spec.editorScript.targets.find((t) => t.id === a.targetId).controlId, order[i + 1]);
    });

    // the working copy holds the fixture and its marker names the job; nothing is closed yet
    const [name] = await workingCopies(w.tempDir);
    const folder = path.join(w.tempDir, name);
    const marker = JSON.parse(await readFile(path.join(folder, OWNER_MARKER), 'utf8'));
    assert.equal(marker.jobId, answer.jobId);
    assert.equal(w.sent('project-open')[0].args.projectPath, path.join(folder, 'Fixture.framewell'));
    assert.equal(await readFile(path.join(folder, 'Fixture.framewell', 'project.json'), 'utf8'), '{"overlays":[]}');
    assert.deepEqual(w.sent('project-open')[0].args.captureProfile, { logicalWidth: 1400, logicalHeight: 900, effectiveBackingScale: 2 });
    assert.equal(w.sent('project-open')[0].args.captureDisplayId, 77);
    assert.deepEqual(w.sent('project-close'), []);

    w.jobs.ended('completed');
    const cleanup = await guideCleanup(w.ctx, answer.jobId);
    assert.deepEqual([cleanup.jobPhase, cleanup.editorClosed, cleanup.workingCopyRemoved], ['completed', true, true]);
    assert.deepEqual(w.sent('project-close').map((l) => l.args), [{ editorWindow: 'editor-3' }]);
    assert.deepEqual(await workingCopies(w.tempDir), []);
  });

  test('compiles guide 19 for named instances; after the job a copy taken over by another job stays', async () => {
    const w = await world();
    const answer = await w.guide({ guide: 19, editorInstanceId: 'ed', recorderInstanceId: 'rec' });
    assert.deepEqual([answer.instanceSelection, answer.guideSlug, answer.planId], ['explicit', 'annotations', 'framewell-guide-19-1']);
    const { spec } = w.jobs.plans[0].items[0].compiled;
    assert.deepEqual(spec.editorScript.actions.map((a) => a.command), ['prepare-annotation-sidebar', ...Array(4).fill('activate-annotation-control')]);
    assert.deepEqual(spec.editorScript.targets.map((t) => [t.provider, t.controlId]), ['tool-arrow', 'tool-line', 'tool-text', 'tool-cursor'].map((id) => ['annotation', id]));
    assert.deepEqual(w.sent('inspect-annotation-sidebar-layout').map((l) => l.args.controlIds), [['tool-arrow', 'tool-line', 'tool-text', 'tool-cursor']]);

    const [name] = await workingCopies(w.tempDir);
    await writeFile(path.join(w.tempDir, name, OWNER_MARKER), JSON.stringify({ ownerId: 'another-workflow', jobId: 'documentation-job-7-7-7' }));
    w.jobs.ended('failed');
    const cleanup = await guideCleanup(w.ctx, answer.jobId);
    assert.deepEqual([cleanup.jobPhase, cleanup.editorClosed, cleanup.workingCopyRemoved], ['failed', false, false]);
    assert.match(cleanup.keptBecause, /its owner marker names documentation-job-7-7-7$/);
    assert.deepEqual(w.sent('project-close'), [], 'no editor call on a copy that is not ours');
    assert.deepEqual(await workingCopies(w.tempDir), [name]);
  });
});

describe('the shipped guides against a live editor', { timeout: 240000 }, () => {
  let home;
  let app;
  let folder;
  let label;
  before(async () => {
    home = await makeTempHome();
    app = startApp(home, { args: ['--framewell-background-agent'] });
    ({ folder } = await findInstance(home.env, app.child.pid, { timeoutMs: 60000 }));
    const bundle = path.join(home.home, 'Guide.framewell');
    await makeNumberedBundle(bundle);
    label = (await bridgeResult(folder, 'project-open', { projectPath: bundle, background: true }, { timeoutMs: 180000 })).editorWindow;
  });
  after(async () => {
    if (label) await bridgeResult(folder, 'project-close', { editorWindow: label }).catch(() => {});
    if (app) await stopApp(app);
    await home?.cleanup();
  });

  test('each guide calibrates its controls and compiles a script the editor preflights and plays', async () => {
    // The compiler and its data files as the executable installed them.
    const runtime = path.join(home.env.XDG_DATA_HOME, 'Framewell', 'mcp', 'runtime', 'scripts', 'mcp');
    assert.deepEqual((await readdir(path.join(runtime, 'guides'))).sort(), ['annotations.json', 'editor-overview.json']);
    const installed = await import(path.join(runtime, 'documentation-guide-compiler.mjs'));
    const editorCall = (command, args) => bridgeResult(folder, command, { ...args, editorWindowLabel: label }, { timeoutMs: 60000 });
    const profile = { ...PROFILE };
    for (const number of [11, 19]) {
      const guide = await installed.loadGuide(number);
      const calibration = await installed.calibrateGuide(guide, editorCall, { width: 1400, height: 900 });
      for (const step of guide.data.steps) {
        const { point } = calibration.controls[step.controlId];
        assert.ok(point.x > 0 && point.x < 1400 && point.y > 0 && point.y < 900, `${number} ${step.controlId} at ${JSON.stringify(point)}`);
      }
      const { compiled } = installed.compileGuide(guide, calibration, { editorWindow: label, editorInstanceId: 'ed', recorderInstanceId: 'rec', captureTargetId: 1, profile });
      const script = compiled.spec.editorScript;
      const preflight = await editorCall('choreography-preflight', { script });
      assert.match(preflight.scriptHash, /^fnv1a-[0-9a-f]{8}$/, `guide ${number}`);
      assert.deepEqual(Object.keys(preflight.targets).sort(), script.targets.map((t) => t.id).sort(), `guide ${number}`);
      for (const t of script.targets) assert.deepEqual(preflight.targets[t.id].rect, calibration.controls[t.controlId].rect, `guide ${number} ${t.controlId}`);

      // played on the editor's clock, every press finds its control under the pointer and changes the page
      const job = await editorCall('choreography-start', { script, startEpochMs: Date.now() + 1500 });
      const ended = await waitFor(async () => {
        const status = await editorCall('choreography-status', { jobId: job.jobId });
        return ['completed', 'failed', 'cancelled'].includes(status.phase) && status;
      }, { what: `guide ${number} choreography ending`, timeoutMs: script.durationMs + 30000, intervalMs: 200 });
      assert.deepEqual(ended.report.actions.map((a) => [a.id, a.status, a.error ?? null]), script.actions.map((a) => [a.id, 'completed', null]), `guide ${number}`);
      assert.equal(ended.phase, 'completed');
    }
  });
});
