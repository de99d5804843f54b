// The agent's one-shot input commands against other applications on the rig's X server: text, key
// chords, clicks and drags logged by fw_paint_window with the user's pointer left where it was, an
// Accessibility press and the alert stop on fw_gtk_controls (a real GTK 3 client on the
// accessibility bus), "agent-key" heard by a page and kept in a telemetry take's "keys.json", the
// refusals, and the texts of an instance without Accessibility trust.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { makeTempHome, startApp, stopApp, waitFor } from './lib/app.mjs';
import { bridgeCall, bridgeResult, findInstance } from './lib/bridge.mjs';
import { x11Text } from './lib/desktop.mjs';
import { gtkControls } from './lib/gtk_controls.mjs';
import { pageCall, waitForDoor } from './lib/page_call.mjs';
import { paintWindow } from './lib/paint_window.mjs';

const ALERT =
  'Stopped the take because the app opened an alert: Delete the file? This cannot be undone.. No further actions ' +
  'were sent. Inspect the app and re-plan before filming again.';

async function refusal(folder, command, args) {
  const { reply } = await bridgeCall(folder, command, args);
  assert.equal(reply.ok, false, `${command} ${JSON.stringify(args)} answered ${JSON.stringify(reply.result)}`);
  return reply.error;
}

async function pointer() {
  const text = await x11Text('xdotool', ['getmouselocation']);
  const [, x, y] = text.match(/x:(\d+) y:(\d+)/).map(Number);
  return { x, y };
}

const centre = ([x, y, width, height]) => ({ x: x + width / 2, y: y + height / 2 });
const inputEvents = (painted, from) => painted.events().slice(from).filter((e) => e.event !== 'Expose');

describe('agent input commands', () => {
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
    await waitForDoor(home, app);
    painted = await paintWindow({ title: 'Input Target', color: '30a050', geometry: '400x300+300+200', logInput: true });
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

  it('types "héllo" into another application\'s window and leaves the pointer where it was', async () => {
    const from = painted.events().length;
    assert.deepEqual(await bridgeResult(folder, 'agent-post-text', { pid: painted.child.pid, text: 'héllo', intervalMs: 10 }),
      { acknowledged: true, characters: 5 });
    const presses = await waitFor(() => {
      const keys = inputEvents(painted, from).filter((e) => e.event === 'KeyPress');
      return keys.length >= 5 && keys;
    }, { what: 'five key presses' });
    assert.deepEqual(presses.map((e) => e.keysym), [0x68, 0xe9, 0x6c, 0x6c, 0x6f]);
    assert.ok(presses.every((e) => e.send_event));
    assert.deepEqual(await pointer(), parked);
  });

  it('presses a chord inside its modifiers', async () => {
    const from = painted.events().length;
    assert.deepEqual(await bridgeResult(folder, 'agent-post-key', { pid: painted.child.pid, chord: 'Cmd+Shift+K', holdMs: 0 }),
      { acknowledged: true, keyCode: 40, modifiers: 9 });
    const keys = await waitFor(() => {
      const got = inputEvents(painted, from).filter((e) => e.event.startsWith('Key'));
      return got.length >= 6 && got;
    }, { what: 'six key events' });
    assert.deepEqual(keys.map((e) => `${e.event} ${e.keysym.toString(16)}`),
      ['KeyPress ffeb', 'KeyPress ffe1', 'KeyPress 6b', 'KeyRelease 6b', 'KeyRelease ffe1', 'KeyRelease ffeb']);
    assert.equal(keys[2].state, 0x41); // Shift and Mod4
  });

  it('clicks and drags into the window without moving the pointer', async () => {
    const at = { x: painted.x + 50, y: painted.y + 40 };
    let from = painted.events().length;
    assert.deepEqual(await bridgeResult(folder, 'agent-post-click', { pid: painted.child.pid, ...at, clickCount: 7 }),
      { acknowledged: true, clickCount: 3 });
    const clicks = await waitFor(() => {
      const got = inputEvents(painted, from).filter((e) => e.event.startsWith('Button'));
      return got.length >= 6 && got;
    }, { what: 'three clicks' });
    assert.deepEqual(clicks.map((e) => `${e.event} ${e.button} ${e.x_root},${e.y_root}`),
      Array(3).fill([`ButtonPress 1 ${at.x},${at.y}`, `ButtonRelease 1 ${at.x},${at.y}`]).flat());

    from = painted.events().length;
    assert.deepEqual(await bridgeResult(folder, 'agent-post-click', { pid: painted.child.pid, ...at, right: true }),
      { acknowledged: true, clickCount: 1 });
    const right = await waitFor(() => {
      const got = inputEvents(painted, from).filter((e) => e.event.startsWith('Button'));
      return got.length >= 2 && got;
    }, { what: 'a right click' });
    assert.deepEqual(right.map((e) => e.button), [3, 3]);

    from = painted.events().length;
    const start = { x: painted.x + 10, y: painted.y + 10 };
    const end = { x: painted.x + 210, y: painted.y + 110 };
    assert.deepEqual(await bridgeResult(folder, 'agent-post-drag', { pid: painted.child.pid, from: start, to: end, durationMs: 50 }),
      { acknowledged: true, samples: 5 });
    const drag = await waitFor(() => {
      const got = inputEvents(painted, from);
      return got.some((e) => e.event === 'ButtonRelease') && got;
    }, { what: 'the drag' });
    assert.deepEqual(drag.map((e) => e.event),
      ['ButtonPress', 'MotionNotify', 'MotionNotify', 'MotionNotify', 'MotionNotify', 'MotionNotify', 'ButtonRelease']);
    assert.deepEqual([drag[0].x_root, drag[0].y_root], [start.x, start.y]);
    assert.deepEqual([drag[5].x_root, drag[5].y_root], [end.x, end.y]);
    assert.deepEqual([drag[6].button, drag[6].x_root, drag[6].y_root], [1, end.x, end.y]);
    const xs = drag.slice(1, 6).map((e) => e.x_root);
    assert.deepEqual(xs, [...xs].sort((a, b) => a - b));
    assert.deepEqual(await pointer(), parked);
  });

  it('presses a control by Accessibility', async () => {
    const button = centre(gtk.main.widgets['Press me']);
    // A client that has just mapped may not answer its first Accessibility messages in time (-25204),
    // nor have its accessible children under the point yet (-25206, nothing pressable there).
    const early = ['AX press failed with native status -25204', 'AX press failed with native status -25206'];
    const { reply } = await waitFor(async () => {
      const answer = await bridgeCall(folder, 'agent-ax-press', { pid: gtk.pid, ...button });
      return (answer.reply.ok || !early.includes(answer.reply.error)) && answer;
    }, { what: 'an Accessibility press', intervalMs: 250 });
    assert.deepEqual(reply.result, { acknowledged: true }, reply.error);
    await waitFor(() => gtk.events().find((e) => e.event === 'clicked' && e.label === 'Press me'), { what: 'Press me clicked' });
    assert.deepEqual(await pointer(), parked);
  });

  it('stops typing once the application shows an alert', async () => {
    gtk.send('dialog');
    await gtk.ready('Question');
    // The dialog reaches the accessibility bus a moment after it maps.
    await waitFor(async () => {
      const { reply } = await bridgeCall(folder, 'agent-post-text', { pid: gtk.pid, text: 'x' });
      return !reply.ok && reply.error === ALERT;
    }, { what: 'the alert sentence', intervalMs: 200 });
    // Without an agent activity only typing asks the guard.
    const away = centre(gtk.main.widgets['Status label']);
    assert.deepEqual(await bridgeResult(folder, 'agent-post-click', { pid: gtk.pid, ...away }), { acknowledged: true, clickCount: 1 });
    assert.deepEqual(await bridgeResult(folder, 'agent-post-key', { pid: gtk.pid, chord: 'shift+a' }),
      { acknowledged: true, keyCode: 0, modifiers: 1 });
  });

  it('refuses with its exact texts', async () => {
    const cases = [
      ['agent-post-key', { pid: 0, chord: 'a' }, 'pid must name a running process'],
      ['agent-post-text', { pid: -4, text: 'a' }, 'pid must name a running process'],
      ['agent-post-drag', { pid: 0, from: [0, 0], to: [1, 1] }, 'pid must name a running process'],
      ['agent-post-click', { pid: 0, x: 1, y: 1 }, 'pid must name a running process'],
      ['agent-ax-press', { pid: 0, x: 1, y: 1 }, 'AX press failed with native status -25200'],
      ['agent-post-text', { pid: painted.child.pid, text: '' }, 'text must be 1 to 2000 characters'],
      ['agent-post-text', { pid: painted.child.pid, text: 'x'.repeat(2001) }, 'text must be 1 to 2000 characters'],
      ['agent-post-key', { pid: painted.child.pid, chord: 'cmd+shift' }, "no key named in chord 'cmd+shift'"],
      ['agent-post-key', { pid: painted.child.pid, chord: 'cmd++' }, "unsupported key ''"],
      ['agent-post-key', { pid: painted.child.pid, chord: ' F5 ' }, "unsupported key 'f5'"],
      ['agent-post-key', { chord: 'a' }, 'invalid key arguments: missing field `pid`'],
      ['agent-key', { keyChar: 'a' }, 'invalid key arguments: missing field `keyCode`'],
      ['agent-post-drag', { pid: 3, from: { x: 1 }, to: [1, 1] }, 'invalid drag arguments: missing field `y`'],
    ];
    const from = painted.events().length;
    for (const [command, args, error] of cases) {
      assert.equal(await refusal(folder, command, args), error, `${command} ${JSON.stringify(args)}`);
    }
    assert.deepEqual(inputEvents(painted, from), []);
  });

  it('announces "agent-key" to the pages and keeps its samples in a telemetry take', async () => {
    assert.equal((await pageCall(home, app, ['--listen', 'agent-key'])).code, 0);
    await bridgeResult(folder, 'recording-start-telemetry', { width: 640, height: 360, fps: 30 });
    assert.deepEqual(await bridgeResult(folder, 'agent-key', { keyCode: 36, keyChar: '↩', holdMs: 120 }),
      { acknowledged: true, keyCode: 36 });
    assert.deepEqual(await bridgeResult(folder, 'agent-post-text', { pid: painted.child.pid, text: 'a\tb', intervalMs: 10 }),
      { acknowledged: true, characters: 3 });
    const stopped = await bridgeResult(folder, 'recording-stop', { openEditor: false });
    const keys = JSON.parse(await readFile(path.join(path.dirname(stopped.filePath), 'keys.json'), 'utf8'));
    assert.deepEqual(keys.map((k) => [k.event_type, k.key_code, k.key_char, k.modifiers]), [
      ['keyDown', 36, '↩', 0], ['keyUp', 36, '↩', 0],
      ['keyDown', 0, 'a', 0], ['keyUp', 0, 'a', 0],
      ['keyDown', 48, '\u21e5', 0], ['keyUp', 48, '\u21e5', 0],
      ['keyDown', 0, 'b', 0], ['keyUp', 0, 'b', 0],
    ]);
    const stamps = keys.map((k) => k.timestamp);
    assert.deepEqual(stamps, [...stamps].sort((a, b) => a - b));
    assert.ok(stamps[1] - stamps[0] >= 120, `the hold lies between the samples: ${stamps}`);

    const heard = await waitFor(async () => {
      const events = (await pageCall(home, app, ['--events', 'agent-key'])).value;
      return events?.length >= 2 && events;
    }, { what: 'agent-key in main' });
    assert.deepEqual(heard, [
      { keyChar: '↩', keyCode: 36, modifiers: 0, phase: 'down' },
      { keyChar: '↩', keyCode: 36, modifiers: 0, phase: 'up' },
    ]);
    // Without a recording the command still announces, and a missing character is null.
    assert.deepEqual(await bridgeResult(folder, 'agent-key', { keyCode: 7, holdMs: 0 }), { acknowledged: true, keyCode: 7 });
    const bare = await waitFor(async () => {
      const events = (await pageCall(home, app, ['--events', 'agent-key'])).value;
      return events?.length >= 2 && events;
    }, { what: 'the second agent-key' });
    assert.deepEqual(bare.map((e) => [e.keyChar, e.phase]), [[null, 'down'], [null, 'up']]);
  });
});

describe('agent input commands without Accessibility trust', () => {
  let home;
  let app;
  let folder;
  let painted;
  before(async () => {
    home = await makeTempHome();
    app = startApp(home, { args: ['--framewell-background-agent'], env: { FRAMEWELL_DENY_PERMISSIONS: 'accessibility' } });
    ({ folder } = await findInstance(home.env, app.child.pid));
    painted = await paintWindow({ title: 'Untrusted Target', color: 'a03030', geometry: '200x150+50+50', logInput: true });
  });
  after(async () => {
    await painted?.stop();
    await stopApp(app);
    await home.cleanup();
  });

  it('answers the lost permission with the step that failed, and nothing arrives', async () => {
    const pid = painted.child.pid;
    const cases = [
      ['agent-post-key', { pid, chord: 'cmd+a' }, 'PID keyDown lost Accessibility permission'],
      ['agent-post-text', { pid, text: 'ab' }, 'PID unicode key lost Accessibility permission'],
      ['agent-post-text', { pid, text: '\n' }, 'PID keyDown lost Accessibility permission'],
      ['agent-post-click', { pid, x: 60, y: 60 }, 'PID mouseDown lost Accessibility permission'],
      ['agent-post-drag', { pid, from: [60, 60], to: [90, 90] }, 'PID mouseDown lost Accessibility permission'],
      ['agent-ax-press', { pid, x: 60, y: 60 }, 'AX press lost Accessibility permission'],
    ];
    for (const [command, args, error] of cases) {
      assert.equal(await refusal(folder, command, args), error, `${command} ${JSON.stringify(args)}`);
    }
    assert.deepEqual(inputEvents(painted, 0), []);
  });
});
