// Window arrangement against a real window of another application and Framewell's own widgets:
// "agent-place-window" moves and resizes the window through the window manager, "agent-restore-scene"
// puts it back once, refusals keep their texts, the trust refusal under denied Accessibility still
// remembers the window, and "capture-widget-place" moves the main window and keeps it above.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { makeTempHome, startApp, stopApp, waitFor } from './lib/app.mjs';
import { bridgeCall, bridgeResult, findInstance } from './lib/bridge.mjs';
import { mappedWindows, x11Text } from './lib/desktop.mjs';
import { paintWindow } from './lib/paint_window.mjs';

const ONE_X_NOTE =
  'The window is on a 1x display. A take refuses that unless allowNonRetinaCapture is explicitly set, because the footage is soft in a way no export repairs.';
const TRUST_TEXT =
  "Framewell needs Accessibility to move another app's window: grant it in System Settings > Privacy & Security > Accessibility.";

async function refusal(folder, command, args) {
  const { reply } = await bridgeCall(folder, command, args);
  assert.equal(reply.ok, false, `${command} answered ${JSON.stringify(reply.result)}`);
  return reply.error;
}

async function geometry(id) {
  const info = await x11Text('xwininfo', id === 'root' ? ['-root'] : ['-id', String(id)]);
  const field = (name) => Number(info.match(new RegExp(`${name}:\\s+(-?\\d+)`))?.[1]);
  return { x: field('Absolute upper-left X'), y: field('Absolute upper-left Y'), width: field('Width'), height: field('Height') };
}

function waitForGeometry(id, expected, what) {
  return waitFor(async () => {
    const at = await geometry(id);
    return Object.entries(expected).every(([key, value]) => at[key] === value) && at;
  }, { what });
}

async function withApp(env, body) {
  const home = await makeTempHome();
  const app = startApp(home, { env });
  let painted;
  try {
    const { folder } = await findInstance(home.env, app.child.pid);
    painted = await paintWindow({ title: 'Arrange Target', color: 'a05030', geometry: '400x300+300+200' });
    await waitForGeometry(painted.window, { x: 300, y: 200 }, 'the test window mapped at (300, 200)');
    await body({ folder, pid: app.child.pid, painted });
  } finally {
    await painted?.stop();
    await stopApp(app);
    await home.cleanup();
  }
}

describe('window arrangement', () => {
  it('places, resizes and restores another application\'s window', async () => {
    await withApp({}, async ({ folder, painted }) => {
      const placed = await bridgeResult(folder, 'agent-place-window', { windowId: painted.window, x: 100, y: 120 });
      assert.equal(placed.retina, false);
      assert.equal(placed.note, ONE_X_NOTE);
      assert.equal(typeof placed.placed, 'object');
      await waitForGeometry(painted.window, { x: 100, y: 120, width: 400, height: 300 }, 'the window at (100, 120)');

      // Centred on display 0 at a new size; the first frame stays the remembered one.
      const root = await geometry('root');
      await bridgeResult(folder, 'agent-place-window', { windowId: painted.window, displayIndex: 0, width: 500, height: 350 });
      await waitForGeometry(
        painted.window,
        { width: 500, height: 350, x: Math.round((root.width - 500) / 2), y: Math.round((root.height - 350) / 2) },
        'the window resized and centred',
      );

      for (const [args, text] of [
        [{ windowId: painted.window, x: 5 }, 'place needs displayIndex, or both x and y; view lists the displays and their indices'],
        [{ windowId: painted.window, displayIndex: 9 }, 'displayIndex 9 does not exist'],
        [{ windowId: 4294967295, x: 1, y: 1 }, 'window 4294967295 is not on screen'],
        [{ x: 1, y: 1 }, 'place needs windowId (from view) or windowLabel'],
        [{ windowLabel: 'no-such-window', windowId: painted.window, x: 1, y: 1 }, "window 'no-such-window' is not open in this instance"],
      ]) {
        assert.equal(await refusal(folder, 'agent-place-window', args), text, JSON.stringify(args));
      }

      const restored = await bridgeResult(folder, 'agent-restore-scene', {});
      assert.deepEqual(restored, {
        leftCaptureSelection: false,
        restored: [
          { error: null, restored: true, to: { height: 300, width: 400, x: 300, y: 200 }, windowId: painted.window, windowLabel: null },
        ],
      });
      await waitForGeometry(painted.window, { x: 300, y: 200, width: 400, height: 300 }, 'the window back at (300, 200)');
      assert.deepEqual(await bridgeResult(folder, 'agent-restore-scene', {}), { leftCaptureSelection: false, restored: [] });
    });
  });

  it('refuses with the trust text under denied Accessibility and still remembers the window', async () => {
    await withApp({ FRAMEWELL_DENY_PERMISSIONS: 'accessibility' }, async ({ folder, painted }) => {
      assert.equal(await refusal(folder, 'agent-place-window', { windowId: painted.window, x: 100, y: 120 }), TRUST_TEXT);
      const restored = await bridgeResult(folder, 'agent-restore-scene', {});
      assert.equal(restored.restored.length, 1);
      assert.equal(restored.restored[0].restored, false);
      assert.equal(restored.restored[0].error, TRUST_TEXT);
      assert.deepEqual(await geometry(painted.window), { x: 300, y: 200, width: 400, height: 300 });
    });
  });

  it('brings the main widget to a point and keeps it above', async () => {
    await withApp({}, async ({ folder, pid }) => {
      assert.equal(await refusal(folder, 'capture-widget-place', { window: 'nope', x: 1, y: 1 }), 'none of these windows are open: nope');
      const [main] = await waitFor(async () => {
        const ids = await mappedWindows(pid, 'Framewell');
        return ids.length > 0 && ids;
      }, { what: 'the main window mapped' });
      assert.ok(main);
      assert.equal(await refusal(folder, 'capture-widget-place', { displayIndex: 5, x: 1, y: 1 }), 'no display at index 5');
      assert.equal(
        await refusal(folder, 'capture-widget-place', { window: 'main', x: 40 }),
        'capture-widget-place needs displayIndex, or both x and y',
      );
      // The own-window route: placed by label, remembered with its first frame, put back by the restore.
      const before = await geometry(main);
      const placed = await bridgeResult(folder, 'agent-place-window', { windowLabel: 'main', x: 60, y: 70 });
      assert.equal(placed.note.length > 0, true);
      await waitForGeometry(main, { x: 60, y: 70 }, 'the main window at (60, 70)');
      const restored = await bridgeResult(folder, 'agent-restore-scene', {});
      assert.equal(restored.restored.length, 1);
      assert.equal(restored.restored[0].windowLabel, 'main');
      assert.equal(restored.restored[0].restored, true, JSON.stringify(restored));
      await waitForGeometry(main, { width: before.width, height: before.height }, 'the main window at its size again');

      const reply = await bridgeResult(folder, 'capture-widget-place', { window: 'main', x: 40, y: 50 });
      assert.equal(reply.displayIndex, null);
      assert.equal(reply.moved.length, 1);
      assert.equal(reply.moved[0].window, 'main');
      assert.deepEqual(reply.moved[0].position, { x: 40, y: 50 });
      assert.ok(reply.moved[0].size.width > 0);
      await waitFor(async () => {
        for (const id of await mappedWindows(pid, 'Framewell')) {
          if (/_NET_WM_STATE_ABOVE/.test(await x11Text('xprop', ['-id', id, '_NET_WM_STATE']))) return true;
        }
        return false;
      }, { what: 'the main window kept above' });
    });
  });
});
