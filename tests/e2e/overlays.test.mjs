// Selection overlays of the real executable on a nested two-head Xephyr (1920×1080 at 0,0 and
// 1440×900 at 1920,0) with openbox: one overlay a head exactly on it, the lines the core prints,
// the pointer events that reach each overlay page, click-through, a drawn area recorded with Enter,
// camera shells of a synthetic camera in video mode, and closing with Escape.
// e2e: runs alone
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { promisify } from 'node:util';

import { childExited, endChild, makeTempHome, markOnboarded, startApp, stopApp, waitFor } from './lib/app.mjs';
import { movePointer } from './lib/desktop.mjs';
import { invoke, pageCall, waitForDoor } from './lib/page_call.mjs';

const execFileAsync = promisify(execFile);

function freeDisplay() {
  for (let n = 400; n < 500; n++) {
    if (!existsSync(`/tmp/.X${n}-lock`) && !existsSync(`/tmp/.X11-unix/X${n}`)) return n;
  }
  throw new Error('no free X display');
}

let display;
let children = [];
let home;
let app;
const x11 = (command, args) => execFileAsync(command, args, { env: { ...process.env, DISPLAY: display } }).then((r) => r.stdout);

before(async () => {
  display = `:${freeDisplay()}`;
  // Xephyr shows itself on the rig's display; the rest runs on the nested one.
  const start = (command, args, env = { ...process.env, DISPLAY: display }) => {
    const child = spawn(command, args, { stdio: 'ignore', env });
    children.push({ child, exited: childExited(child) });
  };
  start('Xephyr', [display, '-nolisten', 'tcp', '-screen', '1920x1080', '-screen', '1440x900', '+xinerama'], process.env);
  await waitFor(() => x11('xdpyinfo', []).then(() => true, () => false), { what: `Xephyr on ${display}`, intervalMs: 100 });
  start('openbox', ['--sm-disable']);
  await waitFor(() => x11('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK']).then((t) => /window id/.test(t), () => false),
    { what: 'openbox' });
  home = await makeTempHome();
  await markOnboarded(home);
  app = startApp(home, {
    env: { DISPLAY: display, FRAMEWELL_SYNTHETIC_CAMERA: '1', FRAMEWELL_LIBRARY_ROOT: path.join(home.root, 'library') },
  });
  await waitForDoor(home, app);
});
after(async () => {
  if (app) await stopApp(app);
  await home?.cleanup();
  for (const { child, exited } of children.reverse()) await endChild(child, exited);
});

async function call(command, args, options) {
  const answer = await invoke(home, app, command, args === undefined ? undefined : JSON.stringify(args), options);
  assert.equal(answer.code, 0, `${command} ${JSON.stringify(args)}: ${answer.stdout}${answer.stderr}`);
  return answer.value;
}

// Viewable windows of the app with this title: {id, x, y, width, height}.
async function windowsTitled(title) {
  const ids = (await x11('xdotool', ['search', '--all', '--pid', String(app.child.pid), '--name', title]).catch(() => ''))
    .split('\n').filter(Boolean);
  const found = [];
  for (const id of ids) {
    const info = await x11('xwininfo', ['-id', id]).catch(() => '');
    if (!info.includes('IsViewable')) continue;
    const field = (name) => Number(info.match(new RegExp(`${name}:\\s+(-?\\d+)`))?.[1]);
    found.push({ id: Number(id), x: field('Absolute upper-left X'), y: field('Absolute upper-left Y'),
      width: field('Width'), height: field('Height') });
  }
  return found.sort((a, b) => a.x - b.x);
}

const listenIn = async (window, event) => assert.equal((await pageCall(home, app, ['--window', window, '--listen', event])).code, 0);
const eventsIn = async (window, event) => (await pageCall(home, app, ['--window', window, '--events', event])).value ?? [];
const move = (x, y) => movePointer(x, y, (command, args) => execFileAsync(command, args, { env: { ...process.env, DISPLAY: display } }));
// The X window under the pointer (the root's child that takes pointer events there).
const windowUnderPointer = async () => Number((await x11('xdotool', ['getmouselocation', '--shell'])).match(/WINDOW=(\d+)/)[1]);

const rootWindows = async (property) => ((await x11('xprop', ['-root', property])).match(/0x[0-9a-f]+/g) ?? []).map(Number);
const activeWindow = async () => (await rootWindows('_NET_ACTIVE_WINDOW'))[0];
// The window manager's client windows, bottom first.
const stackingOrder = () => rootWindows('_NET_CLIENT_LIST_STACKING');

describe('selection overlays on two heads', () => {
  it('covers each head with its overlay and prints the build', async () => {
    await move(100, 500);
    await call('start_interactive_selection_video', {});
    await app.waitForOutput('stdout', '✅ All overlay windows created successfully for video mode\n');
    // Other threads' lines (the permission check) may fall between these.
    assert.match(app.stdout,
      /Creating overlay windows for 2 displays\n(?:.*\n)*?✅ Created overlay window overlay at \(0, 0\) size 1920x1080\n(?:.*\n)*?✅ Created overlay window overlay-1 at \(1920, 0\) size 1440x900\n/);
    await app.waitForOutput('stdout', '✅ Main window raised to level 25\n');
    const overlays = await waitFor(async () => {
      const found = await windowsTitled('^Screen Capture Overlay$');
      return found.length === 2 ? found : null;
    }, { what: 'two overlay windows' });
    assert.deepEqual(overlays.map(({ x, y, width, height }) => [x, y, width, height]), [[0, 0, 1920, 1080], [1920, 0, 1440, 900]]);
    // The page was told there is no compositor (transparent windows show black without one).
    const search = await pageCall(home, app, ['--window', 'overlay-1', '--eval', 'return location.search']);
    assert.equal(search.value,
      '?mode=video&displayIndex=1&displayX=1920&displayY=0&displayWidth=1440&displayHeight=900&still=1');
  });

  it('sends the pointer to the overlay under it, leaving the other', async () => {
    await listenIn('overlay', 'overlay-cursor-leave');
    await listenIn('overlay-1', 'overlay-cursor');
    await move(2000, 150);
    const seen = await waitFor(async () => {
      const events = await eventsIn('overlay-1', 'overlay-cursor');
      return events.find((e) => e?.absX === 2000 && e?.absY === 150);
    }, { what: 'overlay-cursor in overlay-1' });
    assert.deepEqual(seen, { absX: 2000, absY: 150, displayIndex: 1, pressed: false, x: 80, y: 150 });
    await waitFor(async () => (await eventsIn('overlay', 'overlay-cursor-leave')).length > 0, { what: 'overlay-cursor-leave' });
  });

  it('passes the pointer through while click-through and takes it again after', async () => {
    await move(2500, 600);
    const overlay1 = (await windowsTitled('^Screen Capture Overlay$'))[1];
    await waitFor(async () => (await windowUnderPointer()) !== 0, { what: 'a window under the pointer' });
    const before = await windowUnderPointer();
    await call('set_overlay_click_through', { enabled: true });
    await waitFor(async () => (await windowUnderPointer()) !== before, { what: 'the pointer through overlay-1' });
    await call('set_overlay_click_through', { enabled: false, label: 'overlay-1' });
    await waitFor(async () => (await windowUnderPointer()) === before, { what: 'overlay-1 under the pointer again' });
    assert.ok(overlay1);
  });

  it('opens a camera shell for the synthetic camera and a click turns it on', async () => {
    await app.waitForOutput('stdout',
      '📷 Camera shell window opened: Synthetic Camera 1 (camera-preview-0) active=false at (1700, 1022)\n');
    await listenIn('main', 'camera-toggled');
    const shell = await waitFor(async () => (await windowsTitled('^Camera Preview$')).find((w) => w.height === 38),
      { what: 'the camera shell window' });
    assert.deepEqual([shell.x, shell.y, shell.width], [1700, 1022, 200]);
    // Across the heads first: Xephyr keeps a jump from the second head to the first inside its bounds.
    await move(500, 500);
    // A focused overlay filling its head must still stay below the shell (and "main") it sits under.
    const overlays = (await windowsTitled('^Screen Capture Overlay$')).map((w) => w.id);
    await call('focus_selection_overlay', {});
    await waitFor(async () => overlays.includes(await activeWindow()), { what: 'the focused overlay' });
    await waitFor(async () => {
      const stacking = await stackingOrder();
      return overlays.every((id) => stacking.indexOf(id) < stacking.indexOf(shell.id));
    }, { what: 'the camera shell above the overlays' });
    await move(shell.x + 100, shell.y + 19);
    await x11('xdotool', ['click', '1']);
    await waitFor(async () => (await eventsIn('main', 'camera-toggled')).some((e) => e?.deviceId === 'synthetic-camera-1'),
      { what: 'camera-toggled' });
    await app.waitForOutput('stdout', /Camera preview shown \(device=synthetic-camera-1, size=200, x=1700, y=822\)\n/);
  });

  it('records a drawn area with Enter', async () => {
    await listenIn('main', 'video-source-added');
    await listenIn('main', 'overlay-record-now');
    await move(2100, 300);
    await x11('xdotool', ['mousedown', '1']);
    await move(2300, 400);
    await move(2400, 500);
    await x11('xdotool', ['mouseup', '1']);
    // Enter goes to the focused window: wait for the drawn area's panel and for the click to have
    // focused the overlay it was drawn on.
    await waitFor(async () => (await pageCall(home, app, ['--window', 'overlay-1', '--eval',
      'return document.querySelector(".panel") !== null'])).value === true, { what: 'the drawn area\'s panel' });
    const overlay1 = (await windowsTitled('^Screen Capture Overlay$'))[1];
    await waitFor(async () => (await activeWindow()) === overlay1.id, { what: 'overlay-1 focused' });
    await x11('xdotool', ['key', 'Return']);
    const added = await waitFor(async () => (await eventsIn('main', 'video-source-added'))[0], { what: 'video-source-added' });
    assert.deepEqual([added.name, added.selection.area], ['Screen Area', { x: 2100, y: 300, width: 300, height: 200 }]);
    await waitFor(async () => (await eventsIn('main', 'overlay-record-now')).length === 1, { what: 'overlay-record-now' });
  });

  it('closes everything with Escape and tells every window', async () => {
    await listenIn('main', 'overlay-closed');
    await move(500, 500);
    await call('focus_selection_overlay', {});
    await x11('xdotool', ['key', 'Escape']);
    await waitFor(async () => (await eventsIn('main', 'overlay-closed')).length > 0, { what: 'overlay-closed' });
    await app.waitForOutput('stdout', /Closed overlay window: overlay\nClosed overlay window: overlay-1\n/);
    // The widget started a take on "overlay-record-now"; its camera's native preview (square) stays.
    const shells = async () => (await windowsTitled('^Camera Preview$')).filter((w) => w.width !== w.height);
    await waitFor(async () => (await windowsTitled('^Screen Capture Overlay$')).length === 0 && (await shells()).length === 0,
      { what: 'overlays and camera shells gone' });
  });
});
