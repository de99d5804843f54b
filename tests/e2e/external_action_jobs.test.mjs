// External action jobs against other applications on the rig's X server: a preflight of the test
// windows, a started click-and-type take logged by fw_paint_window with the user's pointer left
// where it was, a cancelled drag that still ends with its release, an Accessibility click on
// fw_gtk_controls, the alert stop, and the refusals with their texts.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import { makeTempHome, startApp, stopApp, waitFor } from './lib/app.mjs';
import { bridgeCall, bridgeResult, findInstance } from './lib/bridge.mjs';
import { x11Text } from './lib/desktop.mjs';
import { gtkControls } from './lib/gtk_controls.mjs';
import { paintWindow } from './lib/paint_window.mjs';

const SCHEMA = 'framewell.external-actions/v1';
const ALERT_START = 'Stopped the take because the app opened an alert: ';

async function pointer() {
  const text = await x11Text('xdotool', ['getmouselocation']);
  const [, x, y] = text.match(/x:(\d+) y:(\d+)/).map(Number);
  return { x, y };
}

async function refusal(folder, command, args) {
  const { reply } = await bridgeCall(folder, command, args);
  assert.equal(reply.ok, false, `${command} answered ${JSON.stringify(reply.result)}`);
  return reply.error;
}

const inputEvents = (painted, from) => painted.events().slice(from).filter((e) => e.event !== 'Expose');

function track(id, targets, actions, extra = {}) {
  return { schemaVersion: SCHEMA, id, durationMs: 3000, targets, actions, ...extra };
}

// Preflights the track, starts it `leadMs` ahead with the preflight's hash; answers both answers.
async function startTrack(folder, trackValue, leadMs = 400) {
  const preflight = await bridgeResult(folder, 'external-action-choreography-preflight', { track: trackValue });
  const started = await bridgeResult(folder, 'external-action-choreography-start', {
    startEpochMs: Date.now() + leadMs,
    expectedTrackHash: preflight.trackHash,
    track: trackValue,
  });
  return { preflight, started };
}

function finalStatus(folder, jobId, timeoutMs = 30000) {
  return waitFor(async () => {
    const status = await bridgeResult(folder, 'external-action-choreography-status', { jobId });
    return !['armed', 'running'].includes(status.phase) && status;
  }, { what: `job ${jobId} finished`, timeoutMs, intervalMs: 100 });
}

describe('external action jobs', () => {
  let home;
  let app;
  let folder;
  let painted;
  let gtk;
  const parked = { x: 7, y: 9 };
  before(async () => {
    home = await makeTempHome();
    app = startApp(home);
    ({ folder } = await findInstance(home.env, app.child.pid));
    painted = await paintWindow({ title: 'Take Target', color: '3050a0', geometry: '400x300+300+200', logInput: true });
    gtk = await gtkControls();
    await x11Text('xdotool', ['mousemove', String(parked.x), String(parked.y)]);
    await waitFor(async () => {
      const at = await pointer();
      return at.x === parked.x && at.y === parked.y;
    }, { what: 'the pointer parked' });
  });
  after(async () => {
    await gtk?.stop();
    await painted?.stop();
    await stopApp(app);
    await home.cleanup();
  });

  it('preflights the test window with its facts and the fixed delivery object', async () => {
    const preflight = await bridgeResult(folder, 'external-action-choreography-preflight', {
      track: track('pre', [{ id: 'w', windowId: painted.window }], [
        { type: 'focus', id: 'f', atMs: 0, targetId: 'w', point: [0.5, 0.5] },
      ], { failurePolicy: 'continue' }),
    });
    assert.equal(preflight.ready, true);
    assert.equal(preflight.schemaVersion, SCHEMA);
    assert.match(preflight.trackHash, /^sha256-[0-9a-f]{64}$/);
    assert.equal(preflight.failurePolicy, 'continue');
    assert.deepEqual([preflight.targetCount, preflight.actionCount, preflight.durationMs], [1, 1, 3000]);
    assert.equal(preflight.targets[0].ownerPid, painted.child.pid);
    assert.deepEqual(preflight.targets[0].bounds, { x: 300, y: 200, width: 400, height: 300 });
    assert.equal(preflight.delivery.heldDragDelivery, 'one-down-dense-dragged-one-up');
    assert.equal(preflight.delivery.globalEvents, false);
    assert.equal(Object.keys(preflight).length, 10);
  });

  it('delivers a click and text on schedule while the pointer stays put', async () => {
    const from = painted.events().length;
    const take = track('click-and-type', [{ id: 'w', windowId: painted.window }], [
      { type: 'click', id: 'c', atMs: 100, targetId: 'w', pointerGestureId: 'g', point: [0.25, 0.5], method: 'pidEvent', holdMs: 150 },
      { type: 'typeText', id: 't', atMs: 600, targetId: 'w', text: 'ok', intervalMs: 40 },
    ], { durationMs: 1200 });
    const { started } = await startTrack(folder, take);
    assert.equal(started.phase, 'armed');
    assert.match(started.jobId, new RegExp(`^external-actions-${app.child.pid}-\\d+-1$`));
    const done = await finalStatus(folder, started.jobId);
    assert.equal(done.phase, 'completed', JSON.stringify(done));
    assert.deepEqual(done.results.map((r) => [r.id, r.status]), [['c', 'completed'], ['t', 'completed']]);
    assert.equal(done.completedActionCount, 2);
    assert.equal(done.results[0].actualStartedAtEpochMs, done.startEpochMs + done.results[0].actualStartedAtMs);

    const events = inputEvents(painted, from);
    const buttons = events.filter((e) => e.event.startsWith('Button'));
    assert.deepEqual(buttons.map((e) => `${e.event} ${e.button} ${e.x_root},${e.y_root}`),
      ['ButtonPress 1 400,350', 'ButtonRelease 1 400,350']);
    const held = buttons[1].t - buttons[0].t;
    assert.ok(held >= 100, `press and release ${held} ms apart for a hold of 150 ms`);
    const keys = events.filter((e) => e.event === 'KeyPress');
    assert.deepEqual(keys.map((e) => e.keysym), [0x6f, 0x6b]);
    assert.ok(keys[0].t - buttons[0].t >= 400, 'the text comes at its own time');
    assert.deepEqual(await pointer(), parked);
  });

  it('takes the real pointer in exclusive mode and puts it back at the end', async () => {
    // Device events go to whatever window is on top at the point.
    await x11Text('xdotool', ['windowraise', String(painted.window)]);
    const from = painted.events().length;
    const take = track('exclusive', [{ id: 'w', windowId: painted.window }], [
      { type: 'click', id: 'c', atMs: 0, targetId: 'w', pointerGestureId: 'g', point: [0.5, 0.5], method: 'pidEvent', holdMs: 60 },
    ], { durationMs: 400, pointerControl: 'exclusive', allowPointerTakeover: true });
    const { started } = await startTrack(folder, take, 0);
    const done = await finalStatus(folder, started.jobId);
    assert.equal(done.phase, 'completed', done.error);
    const buttons = inputEvents(painted, from).filter((e) => e.event.startsWith('Button'));
    assert.deepEqual(buttons.map((e) => `${e.event} ${e.x_root},${e.y_root} ${e.send_event}`),
      ['ButtonPress 500,350 false', 'ButtonRelease 500,350 false'],
      `device events from XTest; gtk frame ${JSON.stringify(gtk.main.frame)}`);
    assert.deepEqual(await pointer(), parked);
  });

  it('releases a cancelled drag at its last dragged point', async () => {
    const from = painted.events().length;
    const take = track('drag', [{ id: 'w', windowId: painted.window }], [
      { type: 'drag', id: 'd', atMs: 0, targetId: 'w', pointerGestureId: 'g', fromPoint: [0.1, 0.1], toPoint: [0.9, 0.9], durationMs: 5000 },
    ], { durationMs: 6000 });
    const { started } = await startTrack(folder, take, 0);
    await waitFor(() => inputEvents(painted, from).filter((e) => e.event === 'MotionNotify').length >= 5, { what: 'drag samples' });
    const cancelled = await bridgeResult(folder, 'external-action-choreography-cancel', { jobId: started.jobId });
    assert.equal(cancelled.cancellationRequested, true);
    const done = await finalStatus(folder, started.jobId);
    assert.equal(done.phase, 'cancelled');
    assert.equal(done.results[0].status, 'cancelled');
    const events = await waitFor(() => {
      const got = inputEvents(painted, from);
      return got.some((e) => e.event === 'ButtonRelease') && got;
    }, { what: 'the release' });
    const motions = events.filter((e) => e.event === 'MotionNotify');
    const release = events.at(-1);
    assert.equal(release.event, 'ButtonRelease');
    assert.deepEqual([release.x_root, release.y_root], [motions.at(-1).x_root, motions.at(-1).y_root]);
    assert.ok(release.x_root < 300 + 0.9 * 400, 'not at the end point');
    assert.deepEqual(await pointer(), parked);
  });

  it('clicks a GTK button by Accessibility', async () => {
    const target = [{ id: 'g', expectedOwnerPid: gtk.pid, expectedTitleContains: 'Controls' }];
    const probe = await bridgeResult(folder, 'external-action-choreography-preflight', {
      track: track('probe', target, [{ type: 'focus', id: 'f', atMs: 0, targetId: 'g', point: [0.5, 0.5] }]),
    });
    const { bounds } = probe.targets[0];
    const [x, y, width, height] = gtk.main.widgets['Press me'];
    const point = [(x + width / 2 - bounds.x) / bounds.width, (y + height / 2 - bounds.y) / bounds.height];
    // A client that has just mapped may not answer its first Accessibility messages in time
    // (-25204), nor show the button's press action on its first hit tests (-25206).
    const settling = ['AX press failed with native status -25204', 'AX press failed with native status -25206'];
    const done = await waitFor(async () => {
      const take = track('ax-click', target, [{ type: 'click', id: 'c', atMs: 0, targetId: 'g', pointerGestureId: 'g', point }],
        { durationMs: 500 });
      const { started } = await startTrack(folder, take, 0);
      const status = await finalStatus(folder, started.jobId);
      return (status.phase === 'completed' || !settling.includes(status.error)) && status;
    }, { what: 'an Accessibility click', intervalMs: 250 });
    assert.equal(done.phase, 'completed', `${done.error}: ${JSON.stringify({ bounds, frame: gtk.main.frame, point })}`);
    await waitFor(() => gtk.events().find((e) => e.event === 'clicked' && e.label === 'Press me'), { what: 'Press me clicked' });
    assert.deepEqual(await pointer(), parked);
  });

  it('refuses with its exact texts and keeps one job active at a time', async () => {
    // The job waits 15 s for its only action, so it stays active meanwhile.
    const take = track('refusals', [{ id: 'w', windowId: painted.window }], [
      { type: 'focus', id: 'f', atMs: 15000, targetId: 'w', point: [0.5, 0.5] },
    ], { durationMs: 20000 });
    const preflight = await bridgeResult(folder, 'external-action-choreography-preflight', { track: take });
    const start = (fields) => refusal(folder, 'external-action-choreography-start',
      { startEpochMs: Date.now(), expectedTrackHash: preflight.trackHash, track: take, ...fields });
    assert.equal(await start({ startEpochMs: Date.now() + 60000 }), 'startEpochMs may be at most 30000ms ahead');
    assert.equal(await start({ startEpochMs: Date.now() - 60000 }), 'startEpochMs may be at most 2000ms in the past');
    assert.equal(await start({ expectedTrackHash: preflight.trackHash.toUpperCase() }),
      'external action track or live window geometry changed after preflight; recompile the complete take');
    assert.equal(await refusal(folder, 'external-action-choreography-status', { jobId: 'external-actions-1-2-3' }),
      'external action job external-actions-1-2-3 was not found');
    assert.equal(await refusal(folder, 'external-action-choreography-cancel', {}),
      'invalid external action cancel arguments: missing field `jobId`');

    const running = await bridgeResult(folder, 'external-action-choreography-start',
      { startEpochMs: Date.now(), expectedTrackHash: preflight.trackHash, track: take });
    assert.equal(await start({}), 'another external action choreography is already active');
    // Preflight still answers and leaves the job alone.
    await bridgeResult(folder, 'external-action-choreography-preflight', { track: take });
    await bridgeResult(folder, 'external-action-choreography-cancel', { jobId: running.jobId });
    assert.equal((await finalStatus(folder, running.jobId)).phase, 'cancelled');
  });

  it('stops the take when the application opens an alert', async () => {
    gtk.send('dialog');
    await gtk.ready('Question');
    const target = [{ id: 'g', expectedOwnerPid: gtk.pid, expectedTitleContains: 'Controls' }];
    // The dialog reaches the accessibility bus a moment after it maps.
    const done = await waitFor(async () => {
      const take = track('alert', target, [
        { type: 'typeText', id: 't', atMs: 0, targetId: 'g', text: 'x' },
        { type: 'key', id: 'k', atMs: 300, targetId: 'g', keyCode: 0 },
      ], { durationMs: 1000, failurePolicy: 'continue' });
      const { started } = await startTrack(folder, take, 0);
      const status = await finalStatus(folder, started.jobId);
      return status.error?.startsWith(ALERT_START) && status;
    }, { what: 'the alert stop', intervalMs: 200 });
    assert.equal(done.phase, 'failed');
    assert.deepEqual(done.results.map((r) => r.status), ['failed'], 'nothing after the alert');
  });
});
