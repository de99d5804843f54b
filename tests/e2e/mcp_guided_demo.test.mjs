// The guided demo workflow of the MCP server against fake instances with a timed request log and an
// injected clock: staging, the prepared compose, delivery, the driven take client and the hand-off.
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, rm, utimes, writeFile, readdir } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { findDesktopEntry } from '../../scripts/mcp/app-launch.mjs';
import { createBridgeClient } from '../../scripts/mcp/bridge-client.mjs';
import { readBridgeSettings } from '../../scripts/mcp/bridge-settings.mjs';
import { createDrivenTakeClient } from '../../scripts/mcp/driven-take-client.mjs';
import { createWorkflowState } from '../../scripts/mcp/mcp-server.mjs';
import { realInputSeconds, realInputSteps, sweepPreparationImages } from '../../scripts/mcp/recording-workflow.mjs';
import { naturalDemoStyle } from '../../scripts/mcp/standard-aspects.mjs';
import { TOOLS_BY_NAME } from '../../scripts/mcp/tools.mjs';
import { createSnapshotRegistry } from '../../scripts/mcp/window-view.mjs';
import { startFakeInstance, stopAllFakeInstances } from './lib/fake_instance.mjs';

let root;
let n = 0;
before(async () => {
  root = await mkdtemp(path.join(tmpdir(), 'framewell-guided-demo-'));
});
after(async () => {
  await stopAllFakeInstances();
  await rm(root, { recursive: true, force: true });
});

const MAIN = { displayId: 1, displayIndex: 0, area: { x: 0, y: 0, width: 1920, height: 1080 }, backingScale: 1 };
const ISOLATED = { displayId: 77, displayIndex: 1, area: { x: 1920, y: 0, width: 1400, height: 900 }, backingScale: 2 };
const PROJECT = '/tmp/demo/Recording 1.framewell';

// A clock that moves only when slept on, or when a test moves it.
function fakeClock() {
  const clock = { t: 1_000_000, now: () => clock.t, sleep: async (ms) => { clock.t += ms; await new Promise((r) => setImmediate(r)); } };
  return clock;
}

// One fake instance showing a desktop with the app's window on the main display. `over` replaces
// answers by command; the log keeps every request with the clock time it arrived at.
async function desktop({ size = { width: 800, height: 600 }, windows = null, over = {}, displayActive = true } = {}) {
  const bridgeDir = path.join(root, `bridge-${++n}`);
  await mkdir(path.join(bridgeDir, 'instances'), { recursive: true });
  const clock = fakeClock();
  const log = [];
  const world = {
    bounds: { x: 100, y: 100, ...size }, scale: 1, displayActive, placeCalls: 0,
  };
  const appWindow = () => ({
    id: 5, title: 'Counter', app_name: 'Counter', owner_pid: 4242, bounds: { ...world.bounds }, backingScale: world.scale, zIndex: 0,
    onScreen: true, activation: 'accessibility', surface: 'app:counter#5',
    axControls: [
      { role: 'push button', label: 'Add', x: world.bounds.x + 10, y: world.bounds.y + 10, width: 80, height: 30, accessibilityActions: ['press'] },
      { role: 'push button', label: 'Off', enabled: false, x: world.bounds.x + 100, y: world.bounds.y + 10, width: 80, height: 30 },
    ],
  });
  const answers = {
    'recording-status': () => ({ recording: false, inputPostingAvailable: true }),
    'agent-preparing': () => ({ acknowledged: true }),
    'agent-ui-view': () => ({ displays: [MAIN, ISOLATED], unmatched: [], windows: windows ? windows(appWindow()) : [appWindow()] }),
    'virtual-capture-display-status': () => (world.displayActive ? { active: true, displayId: 77 } : { active: false }),
    'virtual-capture-display-start': () => {
      world.displayActive = true;
      return { active: true, displayId: 77 };
    },
    'virtual-capture-display-stop': () => {
      world.displayActive = false;
      return { removed: true };
    },
    'agent-place-window': (args) => {
      world.placeCalls += 1;
      world.bounds = { x: ISOLATED.area.x, y: 0, width: args.width ?? world.bounds.width, height: args.height ?? world.bounds.height };
      world.scale = 2;
      return { placed: true };
    },
    'agent-window-image': (args) => ({ path: args.output, width: world.bounds.width, height: world.bounds.height }),
    'agent-restore-scene': () => {
      world.bounds = { x: 100, y: 100, ...size };
      world.scale = 1;
      return { restored: [{ windowId: 5, restored: true }] };
    },
  };
  const fake = await startFakeInstance(bridgeDir, {
    instanceId: 'rec',
    handler: (command, args) => {
      log.push({ command, args, atMs: clock.now() });
      const answer = over[command] ?? answers[command];
      if (!answer) throw new Error(`agent command ${command} is not available yet`);
      return answer(args, world, clock);
    },
  });
  const client = createBridgeClient(readBridgeSettings({ HOME: root, FRAMEWELL_AGENT_BRIDGE_DIR: bridgeDir }, 'linux'));
  const workflow = createWorkflowState();
  const tempDir = path.join(root, `tmp-${n}`);
  await mkdir(tempDir);
  const opened = [];
  const ctx = {
    client, workflow, registry: createSnapshotRegistry({ now: clock.now }), clock, tempDir,
    openApp: async (app) => opened.push(app),
  };
  const run = (name, args) => TOOLS_BY_NAME.get(name).run(args, ctx);
  const sent = (command) => log.filter((l) => l.command === command);
  return { fake, client, clock, log, world, ctx, workflow, run, sent, opened, tempDir };
}

describe('demo styles', () => {
  test('the natural style picks the nearest standard canvas and sizes padding and radius from it', () => {
    const cases = [
      [1920, 1080, '16:9', 36, 18],
      [1280, 800, '16:9', 36, 18],
      [1400, 1050, '4:3', 48, 18],
      [1000, 1000, '1:1', 48, 18],
      [400, 600, '9:16', 48, 18],
      [1080, 1340, '4:5', 48, 18],
    ];
    for (const [w, h, aspectRatio, canvasPadding, mediaBorderRadius] of cases) {
      assert.deepEqual(naturalDemoStyle(w, h), {
        editor: { aspectRatio, canvasPadding, mediaBorderRadius, topFitPadding: 0 }, cursor: { scale: 3.5, visible: true },
      }, `${w} x ${h}`);
    }
    for (const [w, h] of [[0, 0], [NaN, 100], [100, -1]]) {
      assert.throws(() => naturalDemoStyle(w, h), { message: 'The recorded dimensions are unavailable for demo framing' });
    }
  });
});

describe('recording_prepare', () => {
  test('stages the window on the isolated display, clamped only when larger, and answers refs and a screenshot', async () => {
    for (const [size, placed] of [
      [{ width: 3000, height: 2000 }, { windowId: 5, displayIndex: 1, width: 1400, height: 900 }],
      [{ width: 800, height: 600 }, { windowId: 5, displayIndex: 1 }],
    ]) {
      const d = await desktop({ size });
      const answer = await d.run('recording_prepare', { app: 'counter.app' });
      assert.deepEqual(d.sent('agent-place-window').map((l) => l.args), [placed]);
      assert.equal(answer.app, 'counter.app');
      assert.equal(answer.framing, 'display');
      assert.equal(answer.recordWith, 'rec');
      assert.deepEqual(answer.isolatedDisplay, ISOLATED);
      assert.equal(answer.targets.length, 1);
      assert.deepEqual(answer.driveableControls.map((c) => [c.ref, c.label]), [['w0.c0', 'Add']]);
      assert.deepEqual(answer.screenshot.origin, { x: 1920, y: 0 });
      assert.equal(answer.screenshot.note, '1 image pixel = 1 screen point. A point at image pixel (px, py) is global screen point (origin.x + px, origin.y + py).');
      assert.match(path.basename(answer.screenshot.path), new RegExp(`^framewell-prepare-${process.pid}-\\d+-1\\.png$`));
      assert.equal(path.dirname(answer.screenshot.path), d.tempDir);
      assert.ok(answer.next.startsWith('Call compose once with this snapshotId and verified beats. Aim beats at refs where a control exists;'));
      assert.deepEqual(d.sent('agent-preparing').map((l) => l.args.phase), [
        'Opening counter.app', 'Setting up the isolated display', 'Moving counter.app onto the isolated display',
        'Photographing counter.app for the plan', 'Ready. Waiting for the take to be composed',
      ]);
      assert.deepEqual(d.sent('recording-start'), []);
      assert.equal(d.workflow.recordingWorkflowActive, false);
      // cancelling puts the window back and releases the display
      assert.deepEqual(await d.run('recording_cancel_preparation', {}), { cancelled: true });
      assert.deepEqual(d.sent('agent-restore-scene').map((l) => l.args), [{ cancelCaptureSelection: true }, { cancelCaptureSelection: true }]);
      assert.equal(d.world.displayActive, false);
      await d.fake.stop();
    }
  });

  test('refusals before staging move nothing and film nothing', async () => {
    const cases = [
      [{ over: { 'recording-status': () => ({ recording: true }) } }, {},
        'Framewell is already recording; finish that recording before preparing another'],
      [{ over: { 'recording-status': () => ({ inputPostingAvailable: false, clickCaptureStatus: 'input-monitoring-permission-required' }) } }, {},
        'Framewell needs Accessibility in System Settings > Privacy & Security > Accessibility before it can stage and control Counter. Enable the Framewell app used by this recorder, then retry recording_prepare. Input Monitoring is also missing; grant it before filming because macOS may restart Framewell. No app was moved and no recording was started.'],
      [{ displayActive: false }, {},
        'Creating the isolated display can show macOS display UI once. If the user has authorized this, call recording_prepare with allowSystemDisplayPrompt=true; otherwise ask once.'],
      [{ displayActive: false, over: { 'virtual-capture-display-start': () => ({ active: false }) } }, { allowSystemDisplayPrompt: true },
        'Framewell did not attest an active isolated display'],
      [{ windows: (w) => [w, { ...w, id: 6, title: 'Second' }, { ...w, id: 9, title: 'Counter', app_name: 'Notes' }] }, {},
        'Choose one window for Counter with recording_prepare({app, windowId}). Candidates: [{"windowId":5,"title":"Counter","app":"Counter"},{"windowId":6,"title":"Second","app":"Counter"}]'],
    ];
    for (const [options, extra, message] of cases) {
      const d = await desktop(options);
      await assert.rejects(d.run('recording_prepare', { app: 'Counter', ...extra }), { message });
      assert.deepEqual(d.sent('agent-place-window'), [], message);
      assert.deepEqual(d.sent('recording-start'), [], message);
      await d.fake.stop();
    }
  });

  test('opens a missing app and waits for its window; creates the display when allowed', async () => {
    let shown = false;
    const d = await desktop({ displayActive: false, windows: (w) => (shown ? [w] : [{ ...w, id: 8, title: 'Counter notes', app_name: 'Editor' }]) });
    d.ctx.openApp = async (app) => {
      d.opened.push(app);
      setTimeout(() => { shown = true; }, 30);
    };
    const answer = await d.run('recording_prepare', { app: 'Counter', allowSystemDisplayPrompt: true });
    assert.deepEqual(d.opened, ['Counter']);
    assert.deepEqual(d.sent('virtual-capture-display-start').map((l) => l.args), [{ allowSystemDisplayPrompt: true }]);
    assert.equal(answer.targets[0].window.id, 5);
    await d.fake.stop();
  });

  test('retries a busy placement every 200 ms; a failure after staging restores the window', async () => {
    const busy = await desktop({ over: { 'agent-place-window': (args, world) => {
      world.placeCalls += 1;
      if (world.placeCalls < 3) throw new Error('window move failed (native status -25204)');
      world.bounds = { x: 1920, y: 0, width: 800, height: 600 };
      world.scale = 2;
      return {};
    } } });
    await busy.run('recording_prepare', { app: 'Counter' });
    const places = busy.sent('agent-place-window');
    assert.equal(places.length, 3);
    assert.deepEqual([places[1].atMs - places[0].atMs, places[2].atMs - places[1].atMs], [200, 200]);
    await busy.fake.stop();

    // a window that never reaches a backing scale of 2 is not staged; it goes back
    const flat = await desktop({ over: { 'agent-place-window': (args, world) => {
      world.bounds = { x: 1920, y: 0, width: 800, height: 600 };
      return {};
    } } });
    await assert.rejects(flat.run('recording_prepare', { app: 'Counter' }),
      /^Error: The app did not settle wholly on the isolated Retina display; no recording started \(window: \{"id":5,/);
    assert.equal(flat.sent('agent-restore-scene').length, 2); // the restoration, then the display release's
    assert.equal(flat.world.displayActive, false);
    assert.equal(flat.ctx.recordingWorkflow.session(), null);
    await flat.fake.stop();
  });

  test('removes preparation screenshots older than five minutes, keeps newer and other files', async () => {
    const folder = path.join(root, 'sweep');
    await mkdir(folder);
    const now = Date.now();
    for (const [name, ageMs] of [['framewell-prepare-1-1-1.png', 301_000], ['framewell-prepare-1-2-2.png', 10_000], ['other.png', 900_000]]) {
      const file = path.join(folder, name);
      await writeFile(file, 'x');
      await utimes(file, (now - ageMs) / 1000, (now - ageMs) / 1000);
    }
    await sweepPreparationImages(folder, now);
    assert.deepEqual((await readdir(folder)).sort(), ['framewell-prepare-1-2-2.png', 'other.png']);
  });
});

describe('compose on a prepared session', () => {
  const takeAnswers = (result = { filePath: `${PROJECT}/recording.mp4` }) => ({
    'recording-run-take-start': () => ({ jobId: 'job-1' }),
    'recording-run-take-status': () => ({ phase: 'done', result }),
    'recording-run-take-cancel': () => ({ cancelled: true }),
  });

  test('a real-input take runs once; the identical request is answered again, a changed one refused', async () => {
    const d = await desktop({ over: takeAnswers() });
    const prepared = await d.run('recording_prepare', { app: 'Counter' });
    const args = { snapshotId: prepared.snapshotId, beats: [{ point: { x: 1990, y: 50 }, action: 'click' }, { key: 'Return' }], allowRealInput: true, output: { mode: 'project' } };
    const first = await d.run('compose', structuredClone(args));
    assert.deepEqual(first.delivery, { mode: 'project', projectPath: PROJECT });
    assert.equal(first.realInputApproval, 'granted-in-chat');
    assert.equal(first.isolatedDisplay, true);
    const [start] = d.sent('recording-run-take-start');
    assert.deepEqual(start.args, {
      capture: { displayIndex: 1 }, inputTargetId: 5, expectedIsolatedDisplayId: 77, fps: 60, leadInMs: 700, tailMs: 900, openEditor: false,
      steps: [{ type: 'click', point: { x: 1990, y: 50 } }, { type: 'key', key: 'Return', dwellMs: 0 }],
    });
    assert.deepEqual(d.sent('agent-pointer-approval-request'), []);
    assert.deepEqual(await d.run('compose', structuredClone(args)), first);
    await assert.rejects(d.run('compose', { ...structuredClone(args), fps: 30 }),
      { message: 'This snapshot already completed a different take; prepare a new recording' });
    assert.equal(d.sent('recording-run-take-start').length, 1);
    assert.equal(d.sent('agent-restore-scene').length, 2);
    await d.fake.stop();
  });

  test('a declined approval films nothing, always cancels the request and restores the window', async () => {
    let polls = 0;
    const d = await desktop({ over: {
      ...takeAnswers(),
      'agent-pointer-approval-request': () => ({ requestId: 'ask-1' }),
      'agent-pointer-approval-status': () => ({ requestId: 'ask-1', phase: ++polls < 3 ? 'requested' : 'declined' }),
      'agent-pointer-approval-cancel': () => ({ cancelled: true }),
    } });
    const prepared = await d.run('recording_prepare', { app: 'Counter' });
    const beats = [{ point: { x: 1990, y: 50 }, action: 'click', dwellMs: 2000 }, { type: 'hello' }, { point: { x: 2000, y: 60 }, action: 'drag', to: { x: 2100, y: 60 } }];
    await assert.rejects(d.run('compose', { snapshotId: prepared.snapshotId, beats }), {
      message: 'The user did not allow the real mouse (declined); nothing was filmed. Ask them, then call recording_prepare and compose again',
    });
    assert.deepEqual(d.sent('agent-pointer-approval-request').map((l) => l.args), [{
      message: 'This take uses coordinate clicks in Counter and needs your real mouse for about 6 seconds. It works on the isolated display and your pointer comes back when it ends.',
    }]);
    const statuses = d.sent('agent-pointer-approval-status');
    assert.equal(statuses.length, 3);
    assert.equal(statuses[1].atMs - statuses[0].atMs, 400);
    assert.equal(d.sent('agent-pointer-approval-cancel').length, 1);
    assert.deepEqual(d.sent('recording-run-take-start'), []);
    assert.equal(d.sent('agent-restore-scene').length, 2);
    await assert.rejects(d.run('compose', { snapshotId: prepared.snapshotId, beats }),
      { message: 'This prepared take failed. Run recording_prepare again before retrying' });
    await d.fake.stop();
  });

  test('a missing expected file fails after filming, names the kept recording and restores the window', async () => {
    const d = await desktop({ over: takeAnswers() });
    const prepared = await d.run('recording_prepare', { app: 'Counter' });
    const expected = path.join(d.tempDir, 'saved.txt');
    await assert.rejects(d.run('compose', {
      snapshotId: prepared.snapshotId, beats: [{ point: { x: 1990, y: 50 }, action: 'click' }], allowRealInput: true, expectedFiles: [expected],
    }), { message: `Demo did not create or update its expected output: ${expected}. Nothing was rendered; recording preserved at ${PROJECT}` });
    assert.equal(d.sent('recording-run-take-start').length, 1);
    assert.deepEqual(d.sent('project-open'), []);
    assert.equal(d.sent('agent-restore-scene').length, 2);
    assert.equal(d.world.displayActive, false);
    await d.fake.stop();
  });

  test('refusals on the prepared session send no take', async () => {
    const d = await desktop({ over: takeAnswers() });
    const prepared = await d.run('recording_prepare', { app: 'Counter' });
    const beats = [{ key: 'Return' }];
    const cases = [
      [{ snapshotId: 'snap-other', beats }, 'Use the prepared snapshotId, or cancel preparation before composing another take'],
      [{ snapshotId: prepared.snapshotId, beats, recordWith: 'other' }, 'A prepared take must use its prepared recorder'],
    ];
    for (const [args, message] of cases) await assert.rejects(d.run('compose', args), { message });
    assert.deepEqual(d.sent('recording-run-take-start'), []);
    assert.deepEqual(d.sent('recording-start'), []);
    await d.fake.stop();
  });

  test('ref, key and text beats never ask for the mouse; the estimate of a real-input take', () => {
    const snapshot = { targets: [{ controls: [{ ref: 'w0.c0', bounds: { screen: { x: 10, y: 20, width: 40, height: 20 } } }] }] };
    assert.deepEqual(realInputSteps([{ ref: 'w0.c0' }, { key: 'ctrl+s', dwellMs: 50 }, { type: 'ab' }, { point: { x: 1, y: 2 } }], snapshot), [
      { type: 'click', point: { x: 30, y: 30 } }, { type: 'key', key: 'ctrl+s', dwellMs: 50 }, { type: 'type', text: 'ab' }, { type: 'move', point: { x: 1, y: 2 } },
    ]);
    assert.throws(() => realInputSteps([{ ref: 'w9.c9' }], snapshot),
      { message: 'beat 0 cannot be performed with real input; it names neither a point nor a control that is on screen' });
    assert.throws(() => realInputSteps([{ point: { x: 1, y: 1 }, action: 'drag' }], snapshot), { message: 'beat 0 drag requires finite start and end points' });
    for (const [steps, seconds] of [
      [[], 5],
      [[{ type: 'click' }], 5],
      [[{ type: 'type', text: 'hello' }, { type: 'drag' }, { type: 'click', dwellMs: 2000 }], 6],
      [[{ type: 'type', text: 'x'.repeat(100) }], 7],
    ]) assert.equal(realInputSeconds(steps), seconds, JSON.stringify(steps));
  });
});

describe('delivery', () => {
  const editorAnswers = (overlays, log) => ({
    'project-open': (args) => ({ editorWindow: args.background ? 'finish-1' : 'editor-2', background: args.background }),
    'inspect-cursor-demo-markers': () => ({ recording: { width: 400, height: 600 }, markerCount: 2 }),
    'get-state': () => ({ overlays, cursor: { theme: 'mac', scale: 1 } }),
    'apply-state': (args) => (log.push(args), {}),
    'redo-auto-zoom': () => ({}),
    'save-project': () => ({ saved: true }),
    'project-close': () => ({ closed: true }),
  });

  test('a natural 400 x 600 delivery ends with no zoom overlays and opens the editor', async () => {
    const applied = [];
    const overlays = [{ id: 1, type: 'zoom' }, { id: 2, type: 'text' }, { id: 3, type: 'zoom' }];
    const d = await desktop({ over: editorAnswers(overlays, applied) });
    const answer = await d.run('recording_finish', { projectPath: PROJECT, naturalStyle: true, output: { mode: 'editor' } });
    assert.deepEqual(answer, { delivery: { mode: 'editor', projectPath: PROJECT, editorWindow: 'editor-2', editorInstanceId: 'rec' } });
    const style = naturalDemoStyle(400, 600);
    assert.deepEqual(applied, [
      { state: { editor: style.editor, cursor: { theme: 'mac', scale: 3.5, visible: true } }, editorWindowLabel: 'finish-1' },
      { state: { overlays: [{ id: 2, type: 'text' }] }, editorWindowLabel: 'finish-1' },
    ]);
    assert.deepEqual(d.log.map((l) => l.command).filter((c) => c !== 'inspect-cursor-demo-markers' && c !== 'recording-status'),
      ['project-open', 'get-state', 'apply-state', 'redo-auto-zoom', 'get-state', 'apply-state', 'save-project', 'project-close', 'project-open']);
    assert.deepEqual(d.sent('project-close').map((l) => l.args), [{ editorWindow: 'finish-1' }]);
    await d.fake.stop();
  });

  test('an export running past 15 minutes keeps its editor; a failed one closes it', async () => {
    const applied = [];
    const running = await desktop({ over: {
      ...editorAnswers([], applied),
      'export-start': () => ({ exportId: 'exp-1' }),
      'export-status': (args, world, clock) => {
        clock.t += 60_000;
        return { exportId: 'exp-1', state: 'running' };
      },
    } });
    await assert.rejects(running.run('recording_finish', { projectPath: PROJECT, output: { mode: 'video' } }), {
      message: `Export exp-1 timed out; editor finish-1 is retained so the running export can be recovered; recording preserved at ${PROJECT}`,
    });
    assert.deepEqual(running.sent('project-close'), []);
    assert.ok(running.sent('export-status').length <= 16);
    await running.fake.stop();

    const failing = await desktop({ over: {
      ...editorAnswers([], applied), 'export-start': () => ({ exportId: 'exp-2' }), 'export-status': () => ({ phase: 'error', error: '' }),
    } });
    await assert.rejects(failing.run('recording_finish', { projectPath: PROJECT, output: { mode: 'video' } }),
      { message: `Export failed: unknown error; recording preserved at ${PROJECT}` });
    assert.equal(failing.sent('project-close').length, 1);
    await failing.fake.stop();
  });
});

describe('driven take client', () => {
  test('a cancel that arrives before the job id is sent at once; status every 500 ms', async () => {
    const d = await desktop();
    let release;
    const gate = new Promise((r) => { release = r; });
    const clock = fakeClock();
    d.fake.handler = async (command, args) => {
      d.log.push({ command, args, atMs: clock.now() });
      if (command === 'recording-run-take-start') {
        await gate;
        return { jobId: 'job-7' };
      }
      if (command === 'recording-run-take-status') return { phase: d.log.filter((l) => l.command === command).length < 2 ? 'running' : 'error', error: 'cancelled' };
      return {};
    };
    const takes = createDrivenTakeClient(d.client, { wait: clock.sleep });
    const running = takes.run('rec', { steps: [{ type: 'key', key: 'Return' }] });
    await assert.rejects(takes.run('rec', {}), { message: 'A take is already running; finish or cancel it first' });
    while (d.sent('recording-run-take-start').length === 0) await new Promise((r) => setTimeout(r, 5));
    assert.deepEqual(await takes.cancel(), { cancelled: true, pending: true });
    release();
    await assert.rejects(running, { message: 'cancelled' });
    const commands = d.log.map((l) => l.command);
    assert.deepEqual(commands, ['recording-run-take-start', 'recording-run-take-cancel', 'recording-run-take-status', 'recording-run-take-status']);
    assert.deepEqual(d.sent('recording-run-take-cancel')[0].args, { jobId: 'job-7' });
    const statuses = d.sent('recording-run-take-status');
    assert.equal(statuses[1].atMs - statuses[0].atMs, 500);
    await d.fake.stop();
  });
});

describe('human hand-off', () => {
  test('a wait past its deadline stays pending; cancel clears it; a completed step resumes', async () => {
    let phase = 'waiting';
    const d = await desktop({ over: {
      'agent-user-input-request': () => ({ requestId: 'u-1', windowId: 5 }),
      'agent-user-input-status': () => ({ requestId: 'u-1', phase }),
      'agent-user-input-cancel': () => ({ cancelled: true, requestId: 'u-1' }),
    } });
    await assert.rejects(d.run('recording_request_user_input', { message: 'Sign in', waitSeconds: 901 }), { message: 'waitSeconds must be between 1 and 900' });
    const waited = await d.run('recording_request_user_input', { message: 'Sign in', waitSeconds: 2 });
    assert.deepEqual(waited, { requestId: 'u-1', phase: 'waiting', pending: true, resumed: false,
      next: 'The user still owns the app. Call recording_wait_for_user_input; do not drive it or finish the take yet.' });
    assert.equal(d.workflow.handoffPending, true);
    assert.deepEqual(d.sent('agent-user-input-request').map((l) => l.args), [{ message: 'Sign in' }]);
    const statuses = d.sent('agent-user-input-status');
    assert.equal(statuses.at(-1).atMs - statuses[0].atMs, 2000);
    await assert.rejects(d.run('recording_request_user_input', { message: 'again' }), { message: 'A user step is already waiting' });
    await assert.rejects(d.run('recording_wait_for_user_input', { requestId: 'u-9' }), { message: 'Use the pending user-input requestId' });

    phase = 'completed';
    const resumed = await d.run('recording_wait_for_user_input', { requestId: 'u-1' });
    assert.equal(resumed.resumed, true);
    assert.equal(resumed.pending, false);
    assert.equal(resumed.next, 'The user handed control back. Inspect the updated app state and continue the recording.');
    assert.equal(d.workflow.handoffPending, false);
    assert.deepEqual(await d.run('recording_cancel_user_input', {}), { cancelled: false });

    phase = 'waiting';
    await d.run('recording_request_user_input', { message: 'Pick a file', waitSeconds: 1 });
    assert.deepEqual(await d.run('recording_cancel_user_input', {}), { cancelled: true, requestId: 'u-1' });
    assert.equal(d.workflow.handoffPending, false);
    await d.fake.stop();
  });

  test('a hand-off of the prepared window defaults to its recorder and window and answers a fresh snapshot', async () => {
    const d = await desktop({ over: {
      'agent-user-input-request': (args) => ({ requestId: 'u-2', windowId: args.windowId }),
      'agent-user-input-status': () => ({ requestId: 'u-2', phase: 'completed' }),
    } });
    const prepared = await d.run('recording_prepare', { app: 'Counter' });
    await assert.rejects(d.run('recording_request_user_input', { message: 'Sign in', instanceId: 'other' }),
      { message: 'Use the recorder already preparing or recording this app for the human handoff' });
    const resumed = await d.run('recording_request_user_input', { message: 'Sign in' });
    assert.deepEqual(d.sent('agent-user-input-request').map((l) => l.args), [{ message: 'Sign in', windowId: 5 }]);
    assert.equal(resumed.snapshot.recordWith, 'rec');
    assert.notEqual(resumed.snapshot.snapshotId, prepared.snapshotId);
    assert.equal(d.ctx.recordingWorkflow.session().snapshotId, resumed.snapshot.snapshotId);
    await d.fake.stop();
  });
});

describe('launching an app', () => {
  test('a desktop entry by Name or file name, the user folder first, hidden entries skipped', async () => {
    const home = path.join(root, 'xdg-home');
    const system = path.join(root, 'xdg-system');
    const entries = [
      [home, 'org.example.Counter.desktop', '[Desktop Entry]\nName=Counter\nExec=/opt/counter/bin/counter --new %U\n'],
      [system, 'counter.desktop', '[Desktop Entry]\nName=Counter\nExec=/usr/bin/counter-system\n'],
      [system, 'notes.desktop', '[Desktop Entry]\nName=Notes App\nExec="/usr/bin/my notes" %f\n'],
      [system, 'hidden.desktop', '[Desktop Entry]\nName=Secret\nHidden=true\nExec=/usr/bin/secret\n'],
      [system, 'actions.desktop', '[Desktop Entry]\nName=Viewer\nExec=/usr/bin/viewer\n\n[Desktop Action New]\nName=Paint\nExec=/usr/bin/wrong\n'],
    ];
    for (const [base, name, text] of entries) {
      await mkdir(path.join(base, 'applications'), { recursive: true });
      await writeFile(path.join(base, 'applications', name), text);
    }
    const env = { XDG_DATA_HOME: home, XDG_DATA_DIRS: `${path.join(root, 'missing')}:${system}`, HOME: root };
    for (const [app, argv] of [
      ['counter', ['/opt/counter/bin/counter', '--new']],
      ['NOTES', ['/usr/bin/my notes']],
      ['notes app', ['/usr/bin/my notes']],
      ['Secret', null],
      ['hidden', null],
      ['Paint', null],
      ['viewer', ['/usr/bin/viewer']],
    ]) {
      const found = await findDesktopEntry(app, env);
      assert.deepEqual(found?.argv ?? null, argv, app);
    }
  });
});
