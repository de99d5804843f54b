// The human hand-off against a real window of another application: the request opens the
// "Framewell agent" preview grown for the step, other agent commands wait with the hand-off text
// until the cancel, the preview closes when idle, and with the preview switched off the request
// fails with the flag clear again.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import { makeTempHome, startApp, stopApp, waitFor } from './lib/app.mjs';
import { bridgeCall, bridgeResult, findInstance } from './lib/bridge.mjs';
import { mappedWindows, x11Text } from './lib/desktop.mjs';
import { paintWindow } from './lib/paint_window.mjs';
import { choose } from './lib/tray_menu.mjs';

const HANDOFF_REFUSAL = 'The user owns this handoff. Wait for Hand back to AI before continuing.';
const PREVIEW_TEXT = 'The input preview could not open. The agent still owns the app; retry the request.';

async function refusal(folder, command, args) {
  const { reply } = await bridgeCall(folder, command, args);
  assert.equal(reply.ok, false, `${command} answered ${JSON.stringify(reply.result)}`);
  return reply.error;
}

async function geometry(id) {
  const info = await x11Text('xwininfo', ['-id', id]);
  const field = (name) => Number(info.match(new RegExp(`${name}:\\s+(-?\\d+)`))?.[1]);
  return { x: field('Absolute upper-left X'), y: field('Absolute upper-left Y'), width: field('Width'), height: field('Height') };
}

async function rootWidth() {
  const info = await x11Text('xwininfo', ['-root']);
  return Number(info.match(/Width:\s+(\d+)/)[1]);
}

async function withApp(env, body) {
  const home = await makeTempHome();
  const app = startApp(home, { env });
  let painted;
  try {
    const { folder } = await findInstance(home.env, app.child.pid);
    painted = await paintWindow({ title: 'Sign In Target', color: '40a060', geometry: '400x300+300+200' });
    await body({ folder, pid: app.child.pid, painted });
  } finally {
    await painted?.stop();
    await stopApp(app);
    await home.cleanup();
  }
}

describe('human hand-off', () => {
  it('opens the preview, holds other commands until the cancel, then closes the preview', async () => {
    await withApp({}, async ({ folder, pid, painted }) => {
      assert.deepEqual(await bridgeResult(folder, 'agent-user-input-status', {}), { phase: 'idle' });
      for (const [args, text] of [
        [{ message: '   ', windowId: painted.window }, "Describe the user's step in 1\u20131200 characters"],
        [{ message: 'Sign in', windowId: -1 }, "Choose a windowId for the user's step"],
        [{ message: 'Sign in', windowId: 4294967295 }, 'The requested window is no longer available'],
      ]) {
        assert.equal(await refusal(folder, 'agent-user-input-request', args), text);
      }
      assert.deepEqual(await mappedWindows(pid, 'Framewell agent'), []);

      const requested = await bridgeResult(folder, 'agent-user-input-request', {
        message: '  Sign in with the test account ',
        windowId: painted.window,
      });
      assert.match(requested.requestId, new RegExp(`^user-${pid}-\\d+-0$`));
      assert.equal(requested.message, 'Sign in with the test account');
      assert.equal(requested.phase, 'requested');
      assert.equal(requested.windowId, painted.window);
      assert.equal(requested.recording, false);
      assert.equal(requested.windowRevealed, false);
      assert.equal(requested.completedAtUnixMs, null);
      assert.deepEqual(requested.original, { x: 300, y: 200, width: 400, height: 300 });
      assert.equal(Object.keys(requested).length, 11);

      // The preview: undecorated, 320 x 348 while the step waits, at the top right.
      const width = await rootWidth();
      const [preview] = await waitFor(async () => {
        const ids = await mappedWindows(pid, 'Framewell agent');
        if (ids.length !== 1) return false;
        const at = await geometry(ids[0]);
        return at.width === 320 && at.height === 348 && at.x === width - 332 && at.y === 32 && ids;
      }, { what: 'the agent preview at 320 x 348 on the top right' });
      const state = await x11Text('xprop', ['-id', preview, '_NET_WM_STATE']);
      assert.match(state, /_NET_WM_STATE_ABOVE/);

      // Every command but the listed few waits for the user.
      for (const [command, args] of [
        ['agent-user-input-request', { message: 'Again', windowId: painted.window }],
        ['agent-place-window', { windowId: painted.window, x: 100, y: 120 }],
        ['recording-start', {}],
      ]) {
        assert.equal(await refusal(folder, command, args), HANDOFF_REFUSAL, command);
      }
      assert.equal((await bridgeResult(folder, 'agent-user-input-status', {})).phase, 'requested');
      assert.ok(await bridgeResult(folder, 'recording-status', {}));

      assert.equal(await refusal(folder, 'agent-user-input-cancel', {}), 'requestId is required');
      assert.equal(
        await refusal(folder, 'agent-user-input-cancel', { requestId: `${requested.requestId}x` }),
        'This user step is no longer waiting',
      );
      const cancelled = await bridgeResult(folder, 'agent-user-input-cancel', { requestId: requested.requestId });
      assert.equal(cancelled.phase, 'cancelled');
      assert.equal(typeof cancelled.completedAtUnixMs, 'number');
      assert.equal(
        await refusal(folder, 'agent-user-input-cancel', { requestId: requested.requestId }),
        'This user step is no longer waiting',
      );
      assert.deepEqual(await bridgeResult(folder, 'agent-user-input-status', {}), cancelled);
      await waitFor(async () => (await mappedWindows(pid, 'Framewell agent')).length === 0, {
        what: 'the idle preview closed',
      });
      // The gate is open again; the window stayed where it was.
      const placed = await bridgeResult(folder, 'agent-place-window', { windowId: painted.window, x: 100, y: 120 });
      assert.deepEqual(placed.placed.bounds, { x: 100, y: 120, width: 400, height: 300 });
      const next = await bridgeResult(folder, 'agent-user-input-request', { message: 'Once more', windowId: painted.window });
      assert.match(next.requestId, /-1$/);
      await bridgeResult(folder, 'agent-user-input-cancel', { requestId: next.requestId });
    });
  });

  it('hands off the recorded window and ends the step with the recording stop', async () => {
    await withApp({}, async ({ folder, pid, painted }) => {
      const started = await bridgeResult(folder, 'recording-start', { targetId: painted.window, fps: 30, audioSource: 'None' },
        { timeoutMs: 60000 });
      assert.equal(started.recording, true);
      assert.equal(
        await refusal(folder, 'agent-user-input-request', { message: 'Sign in', windowId: painted.window + 1 }),
        'A live handoff requires recording this exact window, so revealing it keeps the capture intact',
      );
      const requested = await bridgeResult(folder, 'agent-user-input-request', { message: 'Sign in' });
      assert.equal(requested.windowId, painted.window);
      assert.equal(requested.recording, true);
      // The agent cannot stop the take while the user owns it; the user's stop ends the step.
      assert.equal(await refusal(folder, 'recording-stop', {}), HANDOFF_REFUSAL);
      await choose(pid, 'Stop Recording');
      const ended = await waitFor(async () => {
        const status = await bridgeResult(folder, 'agent-user-input-status', {});
        return status.phase === 'cancelled' && status;
      }, { what: 'the step cancelled by the stop', timeoutMs: 60000 });
      assert.equal(ended.requestId, requested.requestId);
      await waitFor(async () => (await bridgeResult(folder, 'recording-status', {})).recording === false,
        { what: 'the take stopped', timeoutMs: 60000 });
      await waitFor(async () => (await mappedWindows(pid, 'Framewell agent')).length === 0, {
        what: 'the idle preview closed',
      });
    });
  });

  it('fails the request with the flag clear when the preview is switched off', async () => {
    await withApp({ FRAMEWELL_AGENT_PREVIEW: ' OfF ' }, async ({ folder, pid, painted }) => {
      assert.equal(
        await refusal(folder, 'agent-user-input-request', { message: 'Sign in', windowId: painted.window }),
        PREVIEW_TEXT,
      );
      const status = await bridgeResult(folder, 'agent-user-input-status', {});
      assert.equal(status.phase, 'failed');
      assert.match(status.requestId, /-0$/);
      assert.deepEqual(await mappedWindows(pid, 'Framewell agent'), []);
      // Not refused with the hand-off text: no step waits.
      assert.equal(
        await refusal(folder, 'agent-user-input-cancel', { requestId: status.requestId }),
        'This user step is no longer waiting',
      );
      assert.equal(
        (await refusal(folder, 'agent-user-input-request', { message: 'Sign in', windowId: painted.window })),
        PREVIEW_TEXT,
      );
    });
  });
});
