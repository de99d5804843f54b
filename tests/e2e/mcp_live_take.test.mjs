// The live take runner of the MCP server: gesture timing to the millisecond, and compose against
// fake instances with a timed request log (stale refs, finds, refusals, activation lanes and timing).
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { createBridgeClient } from '../../scripts/mcp/bridge-client.mjs';
import { readBridgeSettings } from '../../scripts/mcp/bridge-settings.mjs';
import { compose } from '../../scripts/mcp/live-take.mjs';
import { beatsToGestures, nativeGestures, travelMsForDistance } from '../../scripts/mcp/take-gestures.mjs';
import { createSnapshotRegistry, viewTool } from '../../scripts/mcp/window-view.mjs';
import { startFakeInstance, stopAllFakeInstances } from './lib/fake_instance.mjs';

describe('gestures', () => {
  test('travel time by distance', () => {
    for (const [distance, ms] of [[0, 140], [-3, 140], [1, 154], [40, 270], [120, 390], [5000, 900]]) {
      assert.equal(travelMsForDistance(distance), ms, `${distance} points`);
    }
  });

  test('a click from the approach point, then typing and a key on the same spot', () => {
    const plan = beatsToGestures([
      { index: 0, action: 'click', point: { x: 200, y: 150 }, label: 'Open' },
      { index: 1, action: 'type', point: { x: 200, y: 150 }, text: 'abc' },
      { index: 2, action: 'key', point: { x: 200, y: 150 }, dwellMs: 0 },
    ], { bounds: { width: 1000, height: 800 }, idPrefix: 'seg0' });
    const [click, type, key] = plan.gestures;
    assert.deepEqual(click.points, [{ x: 60, y: 40 }, { x: 200, y: 150 }]);
    // hypot(140, 110) = 178.04 points: round(150 + 120 * log2(5.451)) = 444 ms
    assert.deepEqual([click.id, click.atMs, click.durationMs, click.settleBeforeClickMs, click.clickHoldMs, click.pauseAfterMs, click.clickAtEnd],
      ['seg0-0', 0, 444, 120, 110, 420, true]);
    const typeAt = 444 + 120 + 110 + 420;
    assert.deepEqual([type.atMs, type.durationMs, type.pauseAfterMs], [typeAt, 140, 600 + 190]);
    assert.deepEqual([key.atMs, key.pauseAfterMs], [typeAt + 140 + 600 + 190, 0]);
    assert.deepEqual(plan.activations.map((a) => [a.kind, a.atMs, a.durationMs]),
      [['click', 564, undefined], ['type', typeAt + 140, 190], ['key', typeAt + 930 + 140, undefined]]);
    assert.equal(plan.totalMs, typeAt + 930 + 140);
    assert.deepEqual(plan.endPoint, { x: 200, y: 150 });
    // the approach stays inside the frame
    const corner = beatsToGestures([{ action: 'dwell', point: { x: 30, y: 900 } }], { bounds: { width: 1000, height: 800 } });
    assert.deepEqual(corner.gestures[0].points[0], { x: 0, y: 790 });
    assert.equal(corner.gestures[0].id, 'beat-0');
  });

  test('a drag: arrival, pull with its lead-in, the cursor ends at the drop', () => {
    const plan = beatsToGestures([{ index: 3, action: 'drag', point: { x: 100, y: 100 }, to: { x: 140, y: 100 } }],
      { startPoint: { x: 100, y: 100 }, clockStartMs: 1000, idPrefix: 'seg1' });
    const [arrive, pull] = plan.gestures;
    assert.deepEqual([arrive.id, arrive.atMs, arrive.durationMs, arrive.pauseAfterMs, arrive.clickAtEnd], ['seg1-3', 1000, 140, 120, false]);
    assert.deepEqual([pull.id, pull.atMs, pull.durationMs, pull.pauseAfterMs, pull.dragFromStart, pull.leadInMs, pull.settleBeforeClickMs],
      ['seg1-3-drag', 1260, 270, 600, true, 120, 0]);
    assert.deepEqual(plan.activations, [{ index: 3, ref: null, label: null, kind: 'drag', atMs: 1380, durationMs: 270 }]);
    assert.equal(plan.totalMs, 260 + 120 + 270 + 600);
    assert.deepEqual(plan.endPoint, { x: 140, y: 100 });
  });

  test('revisit and pause reasons; the wire caps long holds and names long gaps', () => {
    const p = { x: 10, y: 10 };
    const plan = beatsToGestures([
      { action: 'click', point: p, label: 'Save' },
      { action: 'click', point: { x: 10.4, y: 9.6 }, label: 'Save' },
      { action: 'click', point: p, label: '  Save the document  ', dwellMs: 6000 },
      { action: 'click', point: p },
      { action: 'dwell', point: { x: 500, y: 10 } },
    ]);
    assert.equal(plan.gestures[0].revisitReason, undefined);
    assert.equal(plan.gestures[1].revisitReason, 'the performance acts on this control more than once: Save');
    assert.equal(plan.gestures[2].revisitReason, 'Save the document');
    assert.equal(plan.gestures[2].pauseReason, 'Save the document');
    assert.equal(plan.gestures[3].revisitReason, 'the performance acts on this control more than once');
    const long = beatsToGestures([{ action: 'dwell', point: p, label: 'x'.repeat(300), dwellMs: 3001 }]);
    assert.equal(long.gestures[0].pauseReason.length, 240);

    const wire = nativeGestures(plan.gestures);
    assert.equal(wire[2].pauseAfterMs, 2000);
    assert.equal(plan.gestures[2].pauseAfterMs, 6000);
    assert.equal(wire[3].pauseReason, 'Allow time to read the preceding result before continuing');
    assert.equal(wire[1].pauseReason, undefined);
    assert.ok(wire.every((g) => !('beatIndex' in g)));
    assert.equal(wire[4].atMs, plan.gestures[4].atMs);
  });

  test('gesture refusals', () => {
    const cases = [
      [[], 'compose needs at least one beat'],
      [[{ point: { x: NaN, y: 1 } }], 'beat 0 has no resolved point'],
      [[{ point: { x: 1, y: 1 }, action: 'hover' }], "beat 0 has unknown action 'hover'; expected click, dwell, drag, key or type"],
      [[{ point: { x: 1, y: 1 }, action: 'type' }], 'beat 0 is a type beat with no text'],
      [[{ point: { x: 1, y: 1 }, action: 'drag' }], "beat 0 is a drag, so it needs a 'to' point to drag towards"],
    ];
    for (const [beats, message] of cases) assert.throws(() => beatsToGestures(beats), { message });
  });
});

// A desktop of fake instances: `rec` records; `app` owns the surface "framewell.main" (window 7),
// which `rec` also sees as another application's window; a native window 3 with a button.
let root;
before(async () => {
  root = await mkdtemp(path.join(tmpdir(), 'fw-mcp-take-'));
});
after(async () => {
  await stopAllFakeInstances();
  await rm(root, { recursive: true, force: true });
});

const DISPLAY = { displayIndex: 0, displayId: 1, area: { x: 0, y: 0, width: 1920, height: 1080 } };
const win = (id, extra) => ({ id, title: `window ${id}`, app_name: 'app', owner_pid: 4000 + id, bounds: { x: 100, y: 100, width: 400, height: 300 },
  displayIndex: 0, displayId: 1, backingScale: 1, onScreen: true, ...extra });

let n = 0;
async function desktop({ surfaceControls = () => ['panel.save', 'overlay.record'], button = () => ({ x: 220, y: 300 }), occluded = () => false,
  restoreFails = false, axPressFails = false, unread = () => false } = {}) {
  const bridgeDir = path.join(root, `bridge-${++n}`);
  await mkdir(path.join(bridgeDir, 'instances'), { recursive: true });
  const log = [];
  const state = { recording: false, snapshotsWhileRecording: 0 };
  const workflow = { recordingWorkflowActive: false, phaseText: null, cancelRunningTake: async () => {}, shutdownWorkflow: async () => {} };
  const native = () => unread() ? { ...win(3, { zIndex: 1 }), activation: 'accessibility', surface: 'app:gedit#3' } : ({ ...win(3, { zIndex: 1 }), activation: 'accessibility', surface: 'app:gedit#3',
    axControls: [{ role: 'push button', label: 'OK', accessibilityActions: ['click'], enabled: true, ...button(), width: 80, height: 30,
      ...(occluded() ? { occluded: true } : {}) }] });
  const surface = { ...win(7, { zIndex: 0, bounds: { x: 600, y: 100, width: 400, height: 300 }, owner_pid: process.pid }) };
  const answer = (who) => (command, args) => {
    log.push({ who, command, args, atMs: Date.now() });
    switch (command) {
      case 'agent-ui-view':
        return { displays: [DISPLAY], unmatched: [], windows: who === 'app'
          ? [{ ...surface, activation: 'self', surface: 'framewell.main', windowLabel: 'main' }]
          : [{ ...surface, activation: 'accessibility', surface: 'app:framewell#7' }, native()] };
      case 'ui-snapshot': {
        if (state.recording) state.snapshotsWhileRecording += 1;
        const controls = {};
        surfaceControls(state).forEach((id, i) => {
          controls[id] = { id, rect: { x: 10 + 60 * i, y: 20, width: 50, height: 30 }, role: 'button', ariaLabel: null, disabled: false };
        });
        return { viewport: { width: 400, height: 272 }, controls };
      }
      case 'virtual-capture-display-status': return { active: false };
      case 'recording-start': state.recording = true; return { recording: true };
      case 'recording-stop': state.recording = false; return { phase: 'saved', projectDir: '/tmp/kept-project', filePath: '/tmp/kept-project/recording/screen.mp4' };
      case 'agent-ax-press':
        if (axPressFails) throw new Error('no press action');
        return { ok: true };
      case 'agent-restore-scene':
        if (restoreFails && who === 'app') throw new Error('window 7 is gone');
        return { leftCaptureSelection: false, restored: [] };
      case 'recording-pointer-choreography-start':
        state.workflowDuringTake = { ...workflow };
        return { ok: true };
      default: return { ok: true };
    }
  };
  const rec = await startFakeInstance(bridgeDir, { instanceId: 'rec', startedAtMs: Date.now(), handler: answer('rec') });
  const app = await startFakeInstance(bridgeDir, { instanceId: 'app', startedAtMs: Date.now() + 1, handler: answer('app') });
  const client = createBridgeClient(readBridgeSettings({ HOME: root, FRAMEWELL_AGENT_BRIDGE_DIR: bridgeDir }, 'linux'));
  client.setSelectedInstanceId('rec');
  const registry = createSnapshotRegistry();
  const view = await viewTool({}, client, registry);
  const refOf = (controlId) => view.targets.flatMap((t) => t.controls).find((c) => c.controlId === controlId).ref;
  log.length = 0;
  const ctx = { client, registry, workflow };
  const commands = () => log.map((l) => `${l.who}:${l.command}`);
  return { rec, app, client, registry, view, refOf, log, ctx, commands, state };
}

describe('compose on fake instances', () => {
  test('refusals in validation send no recording-start', async () => {
    const d = await desktop();
    const ok = d.refOf('push button:OK');
    const save = d.refOf('panel.save');
    const snapshotId = d.view.snapshotId;
    const cases = [
      [[{ key: 'Return' }], 'beat 0 is a keystroke with nothing before it; move the cursor somewhere first'],
      [[{ find: 'panel.save' }], 'beat 0 has no frame to choose from; use a ref or point from preparation, then find controls revealed by an earlier beat'],
      [[{ ref: ok }, { key: 'a', type: 'b' }], 'beat 1 is both a key and typed text; give one'],
      [[{ ref: ok }, { key: 'a', ref: ok }], 'beat 1 is a key, so it cannot also name a ref, point or find'],
      [[{ ref: ok }, { type: '' }], 'beat 1 has no text to type'],
      [[{ ref: ok, point: { x: 1, y: 1 } }], 'beat 0 names ref and point; give one'],
      [[{}], 'beat 0 needs a ref (view hands one out per control), a point to move to, or find, for a control that only appears once the take is under way'],
      [[{ ref: ok, action: 'drag' }], 'beat 0 is a drag, which starts from a point rather than a control'],
      [[{ ref: ok, dwellMs: 1.5 }], 'beat 0 dwellMs must be an integer from 0 to 20000'],
      [[{ point: { x: 50, y: 50 }, action: 'click' }],
        'beat 0 clicks at (50,50), which is not inside a native window in this snapshot; a bare point can only dwell there. Click a point inside the prepared window, or a ref'],
      [[{ ref: save }, { type: 'hi' }], 'beat 1 types text, but the beat before it is not on a native window; click or dwell inside the window first'],
      [[{ ref: d.refOf('overlay.record') }], 'beat 0 (w0.c1) is on framewell.main, which compose cannot drive yet. Only Framewell\'s own surfaces and Accessibility-driven native windows are supported; none lanes are still being built.'],
    ];
    for (const [beats, message] of cases.slice(0, -1)) {
      await assert.rejects(compose({ snapshotId, beats }, d.ctx), { message }, JSON.stringify(beats));
    }
    // a click on the recorder's own recording control
    d.client.setSelectedInstanceId('app');
    await assert.rejects(compose({ snapshotId, beats: [{ ref: d.refOf('overlay.record') }] }, d.ctx), {
      message: 'Refusing to film: beat "overlay.record" presses overlay.record on the same Framewell process that is filming this take (app), which would start a second recording over this one. Launch a second Framewell, run view again so the beat names that instance\'s control, and pass recordWith with the instanceId of the process that should hold the camera.',
    });
    // a surface the runner cannot drive yet
    d.registry.get(snapshotId).targets[0].activation = 'none';
    await assert.rejects(compose({ snapshotId, beats: [{ ref: d.refOf('overlay.record') }] }, d.ctx), { message: cases.at(-1)[1] });
    assert.ok(!d.commands().some((c) => c.endsWith(':recording-start')), d.commands().join(' '));
  });

  test('a moved or covered control stops the take before filming', async () => {
    let moved = false;
    let covered = false;
    const d = await desktop({ button: () => ({ x: moved ? 260 : 220, y: 300 }), occluded: () => covered });
    const beats = [{ ref: d.refOf('push button:OK') }];
    moved = true;
    await assert.rejects(compose({ snapshotId: d.view.snapshotId, beats }, d.ctx), {
      message: 'Refusing to film: what is on screen no longer matches this snapshot.\n  ref w1.c0 (push button:OK, "OK") moved from (220,300,80,30) to (260,300,80,30); run view again',
    });
    moved = false;
    covered = true;
    await assert.rejects(compose({ snapshotId: d.view.snapshotId, beats }, d.ctx), { message: /\n {2}ref w1\.c0 \(push button:OK, "OK"\) is now covered$/ });
    assert.ok(!d.commands().some((c) => c.endsWith(':recording-start')));
  });

  test('refs that a look could not read are looked at again before they are judged', async () => {
    let unreadLooks = 0;
    const d = await desktop({ unread: () => unreadLooks-- > 0 });
    const beats = [{ ref: d.refOf('push button:OK') }];
    unreadLooks = 2;
    await compose({ snapshotId: d.view.snapshotId, beats, armLeadMs: 0, tailMs: 0 }, d.ctx);
    const commands = d.commands();
    // each look with controls asks the surface for its own as well
    const looks = commands.slice(0, commands.indexOf('rec:recording-start')).filter((c) => c === 'app:ui-snapshot');
    assert.equal(looks.length, 3, commands.join(' '));
    // a window that never answers its controls again: its ref has gone, after four looks, filming nothing
    const e = await desktop({ unread: () => unreadLooks-- > 0 });
    unreadLooks = 100;
    await assert.rejects(compose({ snapshotId: e.view.snapshotId, beats: [{ ref: e.refOf('push button:OK') }] }, e.ctx), { message: /ref w1\.c0 \(push button:OK, "OK"\) has gone from app:gedit#3; run view again$/ });
    assert.equal(e.commands().filter((c) => c === 'app:ui-snapshot').length, 4);
    assert.ok(!e.commands().some((c) => c.endsWith(':recording-start')));
  });

  test('a native button is pressed through agent-ax-press while recording, released at its moment', async () => {
    const d = await desktop();
    const take = await compose({ snapshotId: d.view.snapshotId, beats: [{ ref: d.refOf('push button:OK') }], armLeadMs: 300, tailMs: 100 }, d.ctx);
    const recCommands = d.log.filter((l) => l.who === 'rec').map((l) => l.command);
    const at = (command) => recCommands.indexOf(command);
    assert.ok(at('recording-start') < at('recording-pointer-choreography-start'));
    assert.ok(at('recording-pointer-choreography-start') < at('agent-ax-press'));
    assert.ok(at('agent-ax-press') < at('recording-stop'));
    assert.ok(at('recording-stop') < at('agent-restore-scene'));
    assert.equal(recCommands.filter((c) => c === 'recording-stop').length, 1);
    const start = d.log.find((l) => l.command === 'recording-start').args;
    assert.deepEqual(start, { displayIndex: 0, fps: 60, recordSelf: true, isolatePhysicalInputTelemetry: true });
    const press = d.log.find((l) => l.command === 'agent-ax-press');
    assert.deepEqual(press.args, { pid: 4003, x: 260, y: 315 });
    const choreo = d.log.find((l) => l.command === 'recording-pointer-choreography-start').args;
    const deadline = choreo.startEpochMs + choreo.gestures[0].durationMs + 120;
    // Never early; how late a busy machine lands it is not this test's to judge (the bench's).
    assert.ok(press.atMs >= deadline - 5 && press.atMs <= deadline + 1000, `${press.atMs - deadline} ms from the moment`);
    assert.deepEqual(choreo.gestures[0].points[1], { x: 260, y: 315 });
    assert.equal(take.pointerControl, 'drawn-cursor-only');
    assert.equal(take.capture, 'display 0');
    assert.equal(take.cleanupWarning, undefined);
    assert.match(take.warning, /^Filmed on a display you may be using\./);
    assert.equal(take.projectDir, '/tmp/kept-project');
    assert.deepEqual(take.beats.map((b) => [b.index, b.segment, b.ref, b.controlId, b.action]), [[0, 0, 'w1.c0', 'push button:OK', 'click']]);
    assert.deepEqual(d.log.find((l) => l.command === 'recording-stop').args, { openEditor: false });
    assert.deepEqual(d.log.find((l) => l.command === 'agent-restore-scene').args, { cancelCaptureSelection: false });
  });

  test('a surface control on the instance recordWith leaves out: ui-activate 120 ms early, Escape to both instances', async () => {
    const d = await desktop({ restoreFails: true });
    d.client.setSelectedInstanceId('app');
    const take = await compose({ snapshotId: d.view.snapshotId, beats: [{ ref: d.refOf('overlay.record') }, { key: 'Escape', dwellMs: 0 }],
      armLeadMs: 300, tailMs: 0, recordWith: 'rec' }, d.ctx);
    assert.equal(take.recordedBy, 'rec');
    assert.equal(take.cleanupWarning, 'The recording was saved, but some staged windows could not be restored; see restored for details');
    assert.deepEqual(take.restored.find((r) => r.instanceId === 'app'), { instanceId: 'app', error: 'window 7 is gone' });
    assert.deepEqual([d.state.workflowDuringTake.recordingWorkflowActive, d.state.workflowDuringTake.phaseText], [true, 'Filming the take']);
    assert.deepEqual([d.ctx.workflow.recordingWorkflowActive, d.ctx.workflow.phaseText], [false, null]);
    const start = d.log.find((l) => l.command === 'recording-start').args;
    assert.equal(start.recordOtherFramewellInstances, true);
    const choreo = d.log.find((l) => l.command === 'recording-pointer-choreography-start').args;
    const activate = d.log.find((l) => l.command === 'ui-activate');
    assert.equal(activate.who, 'app');
    const moment = choreo.startEpochMs + choreo.gestures[0].durationMs + 120;
    assert.deepEqual(activate.args, { windowLabel: 'main', controlId: 'overlay.record', atEpochMs: moment });
    // Released 120 ms early and never before; lateness on a busy machine is the bench's to judge.
    assert.ok(activate.atMs >= moment - 125 && activate.atMs <= moment - 120 + 1000, `${activate.atMs - (moment - 120)} ms from the release`);
    const keys = d.log.filter((l) => l.command === 'agent-key');
    assert.deepEqual(keys.map((k) => [k.who, k.args]).sort(), [['app', { keyCode: 53, keyChar: 'esc' }], ['rec', { keyCode: 53, keyChar: 'esc' }]]);
    const shadow = d.log.find((l) => l.command === 'agent-shadow-pointer');
    assert.equal(shadow.who, 'app');
    assert.deepEqual(shadow.args.origin, { x: 0, y: 0 });
    assert.deepEqual(take.shadowedInstances, [{ instanceId: 'app', armed: true, error: null }]);
    assert.ok(d.log.some((l) => l.who === 'app' && l.command === 'agent-shadow-pointer-clear'));
    assert.deepEqual(take.beats.map((b) => b.label), ['overlay.record', 'press Escape']);
  });

  test('points in a native window go to its process: click, typing, a chord and a drag', async () => {
    const d = await desktop({ axPressFails: true });
    const take = await compose({ snapshotId: d.view.snapshotId, armLeadMs: 200, tailMs: 0, beats: [
      { ref: d.refOf('push button:OK'), dwellMs: 0 },
      { point: { x: 150, y: 150 }, action: 'click', dwellMs: 0 },
      { type: 'hi', dwellMs: 0 },
      { key: 'cmd+s', dwellMs: 0 },
      { point: { x: 150, y: 150 }, action: 'drag', to: { x: 300, y: 200 }, dwellMs: 0 },
    ] }, d.ctx);
    const sent = d.log.filter((l) => l.who === 'rec' && (l.command.startsWith('agent-post') || l.command === 'agent-ax-press')).map((l) => [l.command, l.args]);
    assert.deepEqual(sent, [
      ['agent-ax-press', { pid: 4003, x: 260, y: 315 }],
      ['agent-post-click', { pid: 4003, x: 260, y: 315 }],
      ['agent-post-click', { pid: 4003, x: 150, y: 150 }],
      ['agent-post-text', { pid: 4003, text: 'hi', intervalMs: 55 }],
      ['agent-post-key', { pid: 4003, chord: 'cmd+s' }],
      ['agent-post-drag', { pid: 4003, from: { x: 150, y: 150 }, to: { x: 300, y: 200 }, durationMs: travelMsForDistance(Math.hypot(150, 50)) }],
    ]);
    assert.deepEqual(take.beats.map((b) => b.label), ['push button:OK', 'click at point', 'type "hi"', 'press cmd+s', 'drag at point']);
  });

  test('a server shutting down cancels a running take and waits for its stop', async () => {
    const d = await desktop();
    const running = compose({ snapshotId: d.view.snapshotId, beats: [{ ref: d.refOf('push button:OK') }], armLeadMs: 5000 }, d.ctx);
    const outcome = running.then(() => null, (error) => error.message);
    await new Promise((resolve) => {
      const poll = setInterval(() => {
        if (d.state.recording) resolve(clearInterval(poll));
      }, 5);
    });
    await d.ctx.workflow.shutdownWorkflow();
    assert.equal(d.state.recording, false);
    assert.equal(await outcome, 'compose was cancelled; recording preserved at /tmp/kept-project');
    assert.ok(!d.commands().includes('rec:agent-ax-press'));
    assert.equal(d.ctx.workflow.recordingWorkflowActive, false);
  });

  test('a find waits for its control and reports the wait; one that never appears keeps the recording', async () => {
    const d = await desktop({ surfaceControls: (s) => (s.snapshotsWhileRecording >= 3 ? ['panel.save', 'panel.done'] : ['panel.save']) });
    const beats = [{ ref: d.refOf('push button:OK') }, { find: 'panel.done', dwellMs: 0 }];
    const take = await compose({ snapshotId: d.view.snapshotId, beats, armLeadMs: 200, tailMs: 0 }, d.ctx);
    assert.equal(take.segments, 2);
    assert.equal(take.segmentWaits.length, 1);
    const [wait] = take.segmentWaits;
    assert.deepEqual([wait.segment, wait.waitingFor, wait.looks], [1, ['panel.done'], 3]);
    assert.ok(wait.totalMs >= wait.lookingMs + 2 * 120 - 5, JSON.stringify(wait));
    assert.equal(typeof wait.slowestLook.timing.totalMs, 'number');
    assert.deepEqual(take.beats[1].found, 'panel.done');
    // the looks leave the recorder out: no ref of that segment is on it
    const looks = d.log.filter((l) => l.command === 'agent-ui-view' && l.args.controlsWithin && l.who === 'rec');
    assert.equal(looks.length, 1); // the check before filming only

    const never = await desktop({ restoreFails: true });
    await assert.rejects(compose({ snapshotId: never.view.snapshotId, beats: [{ ref: never.refOf('push button:OK') }, { find: 'panel.gone' }], armLeadMs: 100 }, never.ctx), {
      message: 'Refusing to film: beat 1 looked for "panel.gone" in the display 0 being recorded and it is not there. A control nobody can see cannot be filmed being used; check that the beat before this one reveals it.; recording preserved at /tmp/kept-project',
    });
    const stops = never.log.filter((l) => l.command === 'recording-stop');
    assert.deepEqual(stops.map((s) => s.args), [{ openEditor: false }]);
    assert.ok(never.log.filter((l) => l.command === 'agent-restore-scene').every((l) => l.args.cancelCaptureSelection === true));
  });
});
