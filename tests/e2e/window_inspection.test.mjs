// The agent's look at the desktop and its drawn pointer, on the rig's X server: "agent-ui-view" over
// fw_paint_window windows (one 40 × 40, one iconified), a GTK 3 client on the accessibility bus and
// Framewell's own main window; "agent-click-probe" around clicks posted to one process; and
// "agent-shadow-pointer" heard as "overlay-cursor" in a selection overlay while the real pointer
// stays where it was parked.
import assert from 'node:assert/strict';
import { stat } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { makeTempHome, markOnboarded, startApp, stopApp, waitFor } from './lib/app.mjs';
import { bridgeResult, findInstance } from './lib/bridge.mjs';
import { movePointer, x11Text } from './lib/desktop.mjs';
import { gtkControls } from './lib/gtk_controls.mjs';
import { invoke, pageCall, waitForDoor } from './lib/page_call.mjs';
import { paintWindow } from './lib/paint_window.mjs';

async function pointer() {
  const text = await x11Text('xdotool', ['getmouselocation']);
  const [, x, y] = text.match(/x:(\d+) y:(\d+)/).map(Number);
  return { x, y };
}

const byTitle = (view, title) => view.windows.find((w) => w.title === title);

describe('window inspection', () => {
  let home;
  let app;
  let folder;
  let lower;
  let tiny;
  let upper;
  let hidden;
  let gtk;
  before(async () => {
    home = await makeTempHome();
    await markOnboarded(home);
    app = startApp(home);
    ({ folder } = await findInstance(home.env, app.child.pid));
    await waitForDoor(home, app);
    // Mapped in this order, so front to back: the GTK window, upper, tiny, lower.
    lower = await paintWindow({ title: 'Inspect Lower', color: '30a050', geometry: '300x200+900+300' });
    tiny = await paintWindow({ title: 'Inspect Tiny', color: 'a03050', geometry: '40x40+920+320' });
    upper = await paintWindow({ title: 'Inspect Upper', color: '3050a0', geometry: '300x200+1000+350', logInput: true });
    hidden = await paintWindow({ title: 'Inspect Hidden', color: '808080', geometry: '200x200+1300+600' });
    await x11Text('xdotool', ['windowminimize', '--sync', String(hidden.window)]);
    gtk = await gtkControls();
  });
  after(async () => {
    await gtk?.stop();
    for (const w of [hidden, upper, tiny, lower]) await w?.stop();
    if (app) await stopApp(app);
    await home?.cleanup();
  });

  it('lists the windows front to back with their z index, surfaces and controls', async () => {
    const view = await waitFor(async () => {
      const v = await bridgeResult(folder, 'agent-ui-view', {});
      const g = byTitle(v, 'Controls');
      // GTK exposes a button's actions a moment after the button itself.
      const press = g?.axControls?.find((c) => c.label === 'Press me');
      return press?.accessibilityActions?.length > 0 && v;
    }, { what: 'the GTK window listed with its controls' });
    assert.deepEqual(Object.keys(view), ['displays', 'instanceId', 'notes', 'unmatched', 'windows']);
    assert.equal(view.instanceId.split('-')[0], String(app.child.pid));
    assert.deepEqual(view.displays.map((d) => Object.keys(d)),
      [['area', 'backingScale', 'displayId', 'displayIndex', 'pixelHeight', 'pixelWidth']]);
    assert.deepEqual(view.unmatched, []);
    assert.equal(view.notes.length, 3);
    // Sorted by z index; the 40 × 40 window uses one but is not listed, the iconified one is not on screen.
    const z = view.windows.map((w) => w.zIndex);
    assert.deepEqual(z, [...z].sort((a, b) => a - b));
    const [controls, up, low] = ['Controls', 'Inspect Upper', 'Inspect Lower'].map((t) => byTitle(view, t));
    assert.ok(controls.zIndex < up.zIndex, JSON.stringify(z));
    assert.equal(low.zIndex, up.zIndex + 2);
    assert.equal(byTitle(view, 'Inspect Tiny'), undefined);
    assert.equal(byTitle(view, 'Inspect Hidden'), undefined);
    assert.deepEqual([up.surface, up.activation, up.onScreen, up.windowLayer, up.id],
      [`app:FwPaintWindow#${upper.window}`, 'accessibility', true, 0, upper.window]);
    assert.equal(up.backingScaleSource, 'containing-display-fallback');
    assert.equal(up.axControls, undefined);  // no accessible application behind it
    const press = controls.axControls.find((c) => c.label === 'Press me');
    assert.deepEqual([press.role, press.enabled, press.accessibilityActions], ['AXButton', true, ['AXPress']]);
    // Framewell's widget: its own surface, driven through its own bridge.
    const main = view.windows.find((w) => w.windowLabel === 'main');
    assert.deepEqual([main.surface, main.activation, main.owner_pid, main.onScreen, 'axControls' in main],
      ['framewell.main', 'self', app.child.pid, true, false]);
    // Other applications' titles and labels: the instance folder and its reply stay private.
    assert.equal((await stat(folder)).mode & 0o777, 0o700);
    assert.equal((await stat(path.join(folder, 'response.json'))).mode & 0o777, 0o600);
  });

  it('filters by name, lists the iconified window off screen, and reads controls only inside controlsWithin', async () => {
    const filtered = await bridgeResult(folder, 'agent-ui-view', { windows: ['  INSPECT upper ', 'nomatch', 'NoMatch', ' '], controls: false });
    assert.deepEqual(filtered.windows.map((w) => w.title), ['Inspect Upper']);
    assert.deepEqual(filtered.unmatched, ['nomatch', 'nomatch']);

    const offscreen = await bridgeResult(folder, 'agent-ui-view', [['inspect'], false, true]);
    const titles = offscreen.windows.map((w) => w.title);
    assert.deepEqual(titles.slice(-1), ['Inspect Hidden']);
    const gone = byTitle(offscreen, 'Inspect Hidden');
    assert.deepEqual([gone.onScreen, 'zIndex' in gone, 'windowLayer' in gone], [false, false, false]);
    assert.ok(offscreen.windows.slice(0, -1).every((w) => w.onScreen && Number.isInteger(w.zIndex)), JSON.stringify(titles));

    const { bounds } = byTitle(await bridgeResult(folder, 'agent-ui-view', { windows: ['controls'], controls: false }), 'Controls');
    const beside = { x: bounds.x + bounds.width, y: bounds.y, width: 50, height: 50 };
    const touching = await bridgeResult(folder, 'agent-ui-view', { windows: ['controls'], controlsWithin: beside });
    assert.equal('axControls' in byTitle(touching, 'Controls'), false);
    // The controls are read within a time budget, which a busy machine can spend: asked again until read.
    await waitFor(async () => {
      const overlapping = await bridgeResult(folder, 'agent-ui-view',
        { windows: ['controls'], controlsWithin: { ...beside, x: beside.x - 1 } });
      return byTitle(overlapping, 'Controls').axControls?.length > 0;
    }, { what: 'the controls of a window overlapping controlsWithin' });
  });

  it('probes clicks: the events are posted to the process and the focus frame decides', async () => {
    const from = upper.events().length;
    const at = { x: upper.x + 20, y: upper.y + 30 };
    assert.deepEqual(await bridgeResult(folder, 'agent-click-probe', { pid: upper.child.pid, ...at }),
      { focusAfter: null, focusBefore: null, registered: false });
    const clicks = await waitFor(() => {
      const seen = upper.events().slice(from).filter((e) => e.event === 'ButtonPress' || e.event === 'ButtonRelease');
      return seen.length >= 2 && seen;
    }, { what: 'the probe\'s press and release' });
    assert.deepEqual(clicks.map((e) => [e.event, e.send_event]), [['ButtonPress', true], ['ButtonRelease', true]]);

    // The entry holds the focus (given by a real click); a probe inside it registers, one beside it not.
    const [ex, ey, ew, eh] = gtk.main.widgets['Name field'];
    await movePointer(ex + 10, ey + eh / 2);
    await x11Text('xdotool', ['click', '1']);
    await waitFor(() => gtk.events().some((e) => e.event === 'focus' && e.widget === 'entry'), { what: 'the entry focused' });
    // The focus frame comes from accessibility, which a busy machine can leave unanswered: probed again until read.
    const inside = await waitFor(async () => {
      const probe = await bridgeResult(folder, 'agent-click-probe', { pid: gtk.pid, x: ex + ew, y: ey + eh });
      return probe.focusAfter && probe;
    }, { what: 'a probe inside the focused entry with its focus frame' });
    assert.deepEqual(inside.focusAfter, { height: eh, width: ew, x: ex, y: ey });
    assert.equal(inside.registered, true);
    const [lx, ly] = gtk.main.widgets['Status label'];
    const beside = await bridgeResult(folder, 'agent-click-probe', { pid: gtk.pid, x: lx + 2, y: ly + 2 });
    assert.equal(beside.registered, false);
  });

  it('moves the selection overlay\'s drawn pointer while the real one stays put', async () => {
    const parked = { x: 7, y: 9 };
    await movePointer(parked.x, parked.y);
    const started = await invoke(home, app, 'start_interactive_selection', '{}');
    assert.equal(started.code, 0, started.stdout + started.stderr);
    await waitFor(async () => (await pageCall(home, app, ['--window', 'overlay', '--listen', 'overlay-cursor'])).code === 0,
      { what: 'the overlay listening' });
    const events = [];
    const heard = async (test) => {
      const drained = (await pageCall(home, app, ['--window', 'overlay', '--events', 'overlay-cursor'])).value ?? [];
      events.push(...drained);
      return events.find(test);
    };
    await waitFor(() => heard((e) => e.absX === parked.x && e.absY === parked.y), { what: 'the real pointer in the overlay' });

    const answer = await bridgeResult(folder, 'agent-shadow-pointer', {
      startEpochMs: Date.now() + 300,
      origin: { x: 100, y: 200 },
      gestures: [
        { id: 'drag', atMs: 0, points: [[0, 0], [400, 0]], durationMs: 2000, dragFromStart: true },
        { id: 'move', atMs: 2300, points: [[400, 0], [400, 300]], durationMs: 300 },
      ],
    });
    assert.deepEqual(answer, { acknowledged: true, gestures: 2 });
    const dragging = await waitFor(() => heard((e) => e.pressed && e.absY === 200 && e.absX > 100 && e.absX < 500),
      { what: 'the shadow pointer pressed mid-drag' });
    assert.equal(dragging.displayIndex, 0);
    await waitFor(() => heard((e) => !e.pressed && e.absX === 500 && e.absY === 500), { what: 'the shadow pointer at its end, released' });
    assert.deepEqual(await pointer(), parked);

    assert.deepEqual(await bridgeResult(folder, 'agent-shadow-pointer-clear', {}), { acknowledged: true });
    events.length = 0;
    await waitFor(() => heard((e) => e.absX === parked.x && e.absY === parked.y && !e.pressed), { what: 'the real pointer again' });
    await invoke(home, app, 'close_overlay', '{}');
  });
});
