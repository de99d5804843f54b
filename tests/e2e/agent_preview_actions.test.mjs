// The agent preview's buttons and the small windows' side of the agent bridge, on the real
// executable and a desktop of its own (1440 x 900): an agent lists the widget's controls and opens
// Settings by pressing one; real presses (xdotool) on the card expand and collapse it, answer a mouse
// request and drive a hand-off step on a real window. Under Xvfb every device is XTEST, so the
// answers run with FRAMEWELL_TEST_XTEST_IS_PHYSICAL=1; without it the same press is refused.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { describe, it } from 'node:test';
import { promisify } from 'node:util';

import { makeTempHome, markOnboarded, startApp, stopApp, waitFor } from './lib/app.mjs';
import { askUntil, bridgeCall, bridgeResult, findInstance } from './lib/bridge.mjs';
import { previewAt, windowGeometry as geometry } from './lib/agent_preview.mjs';
import { useOwnDesktop } from './lib/desktop.mjs';
import { pageCall, waitForDoor } from './lib/page_call.mjs';
import { paintWindow } from './lib/paint_window.mjs';

const execFileAsync = promisify(execFile);
const xdotool = (...args) => execFileAsync('xdotool', args.map(String));
const GESTURE_TEXT = 'Click this control yourself to hand control between you and the agent';
const WIDTH = 1440;
const HEIGHT = 900;

useOwnDesktop([WIDTH, HEIGHT]);

async function withApp({ env = {}, args = [], onboarded = false }, body) {
  const home = await makeTempHome();
  if (onboarded) await markOnboarded(home);
  const app = startApp(home, { args, env });
  try {
    const { folder } = await findInstance(home.env, app.child.pid);
    await waitForDoor(home, app);
    await body({ home, app, folder, pid: app.child.pid });
  } finally {
    await stopApp(app);
    await home.cleanup();
  }
}

// The preview card as its page shows it.
function cardPage(home, app) {
  const evaluate = async (script) => {
    const got = await pageCall(home, app, ['--window', 'agent-preview', '--eval', script]);
    assert.equal(got.code, 0, got.stderr || got.stdout);
    return got.value;
  };
  return {
    text: (field) => evaluate(`return document.querySelector('[data-field="${field}"]').textContent`),
    shown: (field) => evaluate(`return !document.querySelector('[data-field="${field}"]').hidden`),
    clearError: () => evaluate(`document.querySelector('[data-field="error"]').textContent = ''`),
    visible: (selector) => evaluate(`return !document.querySelector(${JSON.stringify(selector)}).hidden`),
    // The centre of an element, in view pixels.
    centre: (selector) => evaluate(`const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 }`),
  };
}

const previewWindow = (pid, want = {}, what = 'the preview') => previewAt(pid, want, what);

// Holds the left button on `selector` of the card until `until` holds, then lets go.
async function holdOn(pid, card, selector, until, what) {
  const preview = await previewWindow(pid);
  const at = await geometry(preview);
  const point = await card.centre(selector);
  await xdotool('mousemove', Math.round(at.x + point.x), Math.round(at.y + point.y));
  await xdotool('mousedown', 1);
  try {
    return await waitFor(until, { what, timeoutMs: 20000 });
  } finally {
    await xdotool('mouseup', 1);
  }
}

async function clickOn(pid, card, selector) {
  const at = await geometry(await previewWindow(pid));
  const point = await card.centre(selector);
  await xdotool('mousemove', Math.round(at.x + point.x), Math.round(at.y + point.y));
  await xdotool('click', 1);
}

const status = (folder, command) => bridgeResult(folder, command, {});
const near = (a, b) => Math.abs(a - b) <= 3;

describe('agent preview actions', () => {
  it('lets an agent list and press the widget controls, and opens Settings', async () => {
    await withApp({ onboarded: true }, async ({ folder }) => {
      const { result: snapshot } = await askUntil(folder, 'ui-snapshot', { windowLabel: 'main' },
        (reply) => reply.ok && reply.result.controls['settings.open'], { what: 'the widget listing its settings button' });
      assert.equal(snapshot.surface, 'framewell.widget');
      assert.equal(snapshot.windowLabel, 'main');
      assert.equal(snapshot.controls['settings.open'].ariaLabel, 'Open settings');

      const { reply: refused } = await bridgeCall(folder, 'ui-snapshot', { windowLabel: 'main', controlIds: ['Capture.Start'] });
      assert.deepEqual([refused.ok, refused.error], [false, 'args.controlIds must be stable widget control IDs']);
      const { reply: foreign } = await bridgeCall(folder, 'editor-state', { windowLabel: 'main' });
      assert.equal(foreign.error, "framewell.widget handles ui-snapshot and ui-activate; 'editor-state' belongs to another window");

      const pressed = await bridgeResult(folder, 'ui-activate', { windowLabel: 'main', controlId: 'settings.open' });
      assert.equal(pressed.controlId, 'settings.open');
      assert.equal(pressed.surface, 'framewell.widget');
      const { result: settings } = await askUntil(folder, 'ui-snapshot', { windowLabel: 'settings' }, (reply) => reply.ok,
        { what: 'the Settings window answering' });
      assert.equal(settings.surface, 'framewell.settings');
      assert.ok(Object.keys(settings.controls).length > 0);
    });
  });

  it('answers a mouse request and a hand-off step only on real presses on the card', async () => {
    await withApp({ args: ['--framewell-background-agent'], env: { FRAMEWELL_TEST_XTEST_IS_PHYSICAL: '1' } }, async ({ home, app, folder, pid }) => {
      const card = cardPage(home, app);
      assert.deepEqual(await bridgeResult(folder, 'agent-preparing', { subject: 'Calculator', phase: 'Launching Calculator' }),
        { acknowledged: true, preparing: true });
      await previewWindow(pid, { x: WIDTH - 332, y: 32, width: 320, height: 268 }, 'the compact preview');
      await waitFor(async () => (await card.text('subject')) === 'Preparing Calculator', { what: 'the preparing card' });
      assert.equal(await card.text('waiting'), 'Launching Calculator');

      // A page other than the preview is refused.
      const wrong = await pageCall(home, app, ['--window', 'main', 'agent_preview_action', JSON.stringify({ action: 'expand' })]);
      assert.deepEqual(wrong.value, { error: 'Use the agent preview' });

      // Expand and collapse by clicks on the card.
      await clickOn(pid, card, '[data-field="frame"]');
      await previewWindow(pid, { x: WIDTH - 960 - 12, y: 32, width: 960, height: 720 }, 'the expanded preview');
      await clickOn(pid, card, '[data-field="expand"]');
      await previewWindow(pid, { x: WIDTH - 332, y: 32, width: 320, height: 268 }, 'the collapsed preview');

      // The mouse request: allowed, then a second one declined.
      for (const [selector, phase] of [['[data-action="approve"]', 'approved'], ['[data-action="decline"]', 'declined']]) {
        const asked = await bridgeResult(folder, 'agent-pointer-approval-request', { message: 'drag the file' });
        await previewWindow(pid, { width: 320, height: 348 }, 'the preview grown for the question');
        await waitFor(async () => (await card.text('subject')) === 'Needs your mouse', { what: 'the question on the card' });
        const answered = await holdOn(pid, card, selector, async () => {
          const now = await status(folder, 'agent-pointer-approval-status');
          return now.phase !== 'requested' && now;
        }, `the request ${phase}`);
        assert.deepEqual(answered, { ...asked, phase });
        await previewWindow(pid, { width: 320, height: 268 }, 'the preview shrunk after the answer');
      }

      // The hand-off: the window comes to the middle of the display, then goes back.
      const painted = await paintWindow({ title: 'Sign In Target', color: '40a060', geometry: '400x300+300+200' });
      try {
        for (const finish of ['complete', 'cancel']) {
          const requested = await bridgeResult(folder, 'agent-user-input-request', { message: 'Sign in', windowId: painted.window });
          await waitFor(async () => (await card.text('subject')) === 'Your turn', { what: 'the step on the card' });
          assert.equal(await card.text('footer'), 'The agent is waiting for you');
          await holdOn(pid, card, '[data-action="reveal"]', async () => (await status(folder, 'agent-user-input-status')).phase === 'user',
            'the step given to the user');
          const moved = await geometry(painted.window);
          assert.ok(near(moved.x, (WIDTH - 400) / 2), `revealed at ${JSON.stringify(moved)}`);
          await waitFor(async () => (await card.text('footer')) === 'You’re in control', { what: 'the user in control' });
          const selector = `[data-action="${finish}"]`;
          await waitFor(() => card.visible(selector), { what: `the ${finish} button` });
          const done = await holdOn(pid, card, selector, async () => {
            const now = await status(folder, 'agent-user-input-status');
            return now.phase !== 'user' && now;
          }, `the step ${finish}d`);
          assert.equal(done.requestId, requested.requestId);
          assert.equal(done.phase, finish === 'complete' ? 'completed' : 'cancelled');
          if (finish === 'complete') {
            await waitFor(async () => {
              const back = await geometry(painted.window);
              return near(back.x, 300) && near(back.y, 200);
            }, { what: 'the window back where it was' });
          }
        }
      } finally {
        await painted.stop();
      }
    });
  });

  it('refuses presses posted through XTest, its own included, without the test allowance', async () => {
    await withApp({ args: ['--framewell-background-agent'] }, async ({ home, app, folder, pid }) => {
      const card = cardPage(home, app);
      const asked = await bridgeResult(folder, 'agent-pointer-approval-request', { message: 'drag the file' });
      await previewWindow(pid, { width: 320, height: 348 }, 'the preview asking for the mouse');
      await waitFor(async () => (await card.text('subject')) === 'Needs your mouse', { what: 'the question on the card' });
      // The application's own click posted to its window, then a press held by another XTest
      // client: neither answers (the refusal of the second shows on the card).
      const preview = await geometry(await previewWindow(pid));
      const allow = await card.centre('[data-action="approve"]');
      assert.deepEqual(await bridgeResult(folder, 'agent-post-click',
        { pid, x: Math.round(preview.x + allow.x), y: Math.round(preview.y + allow.y) }), { acknowledged: true, clickCount: 1 });
      assert.deepEqual(await status(folder, 'agent-pointer-approval-status'), asked);
      await card.clearError();
      await holdOn(pid, card, '[data-action="approve"]', async () => (await card.text('error')) === GESTURE_TEXT,
        'the held XTest press refused on the card');
      assert.equal(await card.shown('error'), true);
      assert.deepEqual(await status(folder, 'agent-pointer-approval-status'), asked);
    });
  });
});
