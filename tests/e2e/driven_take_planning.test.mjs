// "recording-run-take" as an agent asks for it from a background-agent instance: the reader's texts
// for malformed steps, the keyboard target brought to the front before the scale refusal of Xvfb's
// 1x display (and the take run once 1x is allowed), the take refused while another recording runs
// without touching the focus, and nothing recorded by the refused ones.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import { makeTempHome, startApp, stopApp, waitFor } from './lib/app.mjs';
import { bridgeCall, bridgeResult, findInstance } from './lib/bridge.mjs';
import { x11Text } from './lib/desktop.mjs';
import { paintWindow } from './lib/paint_window.mjs';

const TAKE_TIMEOUT_MS = 60000;

async function refusal(folder, command, args) {
  const { reply } = await bridgeCall(folder, command, args, { timeoutMs: TAKE_TIMEOUT_MS });
  assert.equal(reply.ok, false, `${command} ${JSON.stringify(args)} answered ${JSON.stringify(reply.result)}`);
  return reply.error;
}

const activeWindow = async () => Number((await x11Text('xdotool', ['getactivewindow'])).trim());

async function bringToFront(painted) {
  await x11Text('xdotool', ['windowactivate', String(painted.window)]);
  await waitFor(async () => (await activeWindow()) === painted.window, { what: `window ${painted.window} in front` });
}

describe('driven take planning', () => {
  let home;
  let app;
  let folder;
  let target;
  let other;
  before(async () => {
    home = await makeTempHome();
    app = startApp(home, { args: ['--framewell-background-agent'] });
    ({ folder } = await findInstance(home.env, app.child.pid));
    target = await paintWindow({ title: 'Take Target', color: '3060a0', geometry: '400x300+200+150' });
    other = await paintWindow({ title: 'Other App', color: 'a06030', geometry: '400x300+700+150' });
  });
  after(async () => {
    await other?.stop();
    await target?.stop();
    await stopApp(app);
    await home.cleanup();
  });

  it('answers the readers\' and the checks\' texts for bad takes', async () => {
    const cases = [
      [{}, 'invalid recording_run_take arguments: missing field `steps`'],
      [{ steps: [{ x: 1 }] }, 'invalid recording_run_take arguments: missing field `action`'],
      [{ steps: [['click', 10, 20]] },
        'invalid recording_run_take arguments: invalid length 3, expected struct DrivenTakeStep with 11 elements'],
      [{ steps: [] }, 'recording_run_take needs at least one step'],
      [{ steps: [{ action: 'click', x: 5 }] },
        'step 0 is a click with no x/y; the first pointer step must name a global screen point rather than ' +
        'inheriting wherever the mouse happens to be'],
      [{ steps: [{ action: 'type', text: 'hi' }], displayIndex: 0 },
        'Keyboard steps require inputTargetId (or a window capture targetId) from recording_list_sources. ' +
        'Area/display captures must name the app window that should receive input; keyboard input is never sent ' +
        'to an unbound foreground app.'],
    ];
    for (const [args, error] of cases) {
      assert.equal(await refusal(folder, 'recording-run-take', args), error, JSON.stringify(args));
    }
    // A job answers its id at once; the reader's text is the job's error.
    const { jobId } = await bridgeResult(folder, 'recording-run-take-start', { steps: [{}] });
    await waitFor(async () => (await bridgeResult(folder, 'recording-run-take-status', { jobId })).phase !== 'running',
      { what: `take ${jobId} finished` });
    assert.deepEqual(await bridgeResult(folder, 'recording-run-take-status', { jobId }),
      { error: 'invalid recording_run_take arguments: missing field `action`', jobId, phase: 'error' });
    assert.equal((await bridgeResult(folder, 'recording-status')).recording, false);
  });

  it('brings the keyboard target to the front, then refuses the 1x display', async () => {
    await bringToFront(other);
    const args = { steps: [{ action: 'key', key: 'return' }], inputTargetId: target.window, displayIndex: 0 };
    assert.equal(
      await refusal(folder, 'recording-run-take', args),
      'Refusing to film at 1x: display 0 is not on a Retina display. Move the window to a Retina (2x) display and ' +
      'derive fresh coordinates from its new bounds — or, if 1x capture is genuinely wanted, confirm with the user ' +
      'and pass allowNonRetinaCapture: true.',
    );
    assert.equal(await activeWindow(), target.window);
    // With 1x allowed every check passes and the take runs.
    await bringToFront(other);
    const reply = await bridgeResult(folder, 'recording-run-take',
      { ...args, allowNonRetinaCapture: true, leadInMs: 0, tailMs: 0, openEditor: false },
      { timeoutMs: TAKE_TIMEOUT_MS });
    assert.deepEqual(reply.steps.map((s) => s.action), ['key']);
    assert.equal(await activeWindow(), target.window);
    assert.equal((await bridgeResult(folder, 'recording-status')).recording, false);
  });

  it('refuses a take during another recording without bringing anything to the front', async () => {
    await bringToFront(other);
    const started = await bridgeResult(folder, 'recording-start', { displayIndex: 0, fps: 30, audioSource: 'None' },
      { timeoutMs: TAKE_TIMEOUT_MS });
    assert.equal(started.recording, true);
    try {
      assert.equal(
        await refusal(folder, 'recording-run-take',
          { steps: [{ action: 'type', text: 'x' }], inputTargetId: target.window, allowNonRetinaCapture: true }),
        'Recording already in progress',
      );
      assert.equal(await activeWindow(), other.window);
    } finally {
      await bridgeCall(folder, 'recording-stop', { openEditor: false }, { timeoutMs: TAKE_TIMEOUT_MS });
    }
  });
});
