// The agent preview of the real executable on a desktop of its own (1440 x 900): agent-preparing
// opens the "Framewell agent" card at the top right, a mouse request grows it, answering shrinks it,
// a dragged card is reopened where it was left, done closes it; FRAMEWELL_AGENT_PREVIEW switches it
// off; an agent recording opens it, its frames reach the page as JPEG pictures of the screen, and
// the recording's stop closes it.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { describe, it } from 'node:test';
import { promisify } from 'node:util';

import { makeTempHome, startApp, stopApp, waitFor } from './lib/app.mjs';
import { bridgeCall, bridgeResult, findInstance } from './lib/bridge.mjs';
import { previewAt } from './lib/agent_preview.mjs';
import { mappedWindows, useOwnDesktop, x11Text } from './lib/desktop.mjs';
import { pageCall, waitForDoor } from './lib/page_call.mjs';
import { menuLayout } from './lib/tray_menu.mjs';

const execFileAsync = promisify(execFile);
const TITLE = 'Framewell agent';
const WIDTH = 1440;
const CORNER = { x: WIDTH - 332, y: 32 };

useOwnDesktop([WIDTH, 900]);

const previewGone = (pid, what) =>
  waitFor(async () => (await mappedWindows(pid, TITLE)).length === 0, { what, timeoutMs: 30000 });

async function refusal(folder, command, args) {
  const { reply } = await bridgeCall(folder, command, args);
  assert.equal(reply.ok, false, `${command} answered ${JSON.stringify(reply.result)}`);
  return reply.error;
}

async function withAgent(env, body) {
  const home = await makeTempHome();
  const app = startApp(home, { args: ['--framewell-background-agent'], env });
  try {
    const { folder } = await findInstance(home.env, app.child.pid);
    await body({ home, app, folder, pid: app.child.pid });
  } finally {
    await stopApp(app);
    await home.cleanup();
  }
}

// The frames the preview page heard since the last call.
async function heardFrames(home, app) {
  const got = await pageCall(home, app, ['--window', 'agent-preview', '--events', 'agent-preview-frame']);
  assert.equal(got.code, 0, got.stderr);
  return got.value ?? [];
}

async function nextFrame(home, app, what) {
  return waitFor(async () => (await heardFrames(home, app)).at(-1), { what, timeoutMs: 30000 });
}

describe('agent preview', () => {
  it('opens for preparing, grows with a question, remembers where it was dragged and closes when done', async () => {
    await withAgent({}, async ({ home, app, folder, pid }) => {
      await waitForDoor(home, app);
      assert.deepEqual(await bridgeResult(folder, 'agent-preparing', { subject: 'Mail', phase: 'Opening' }),
        { acknowledged: true, preparing: true });
      const preview = await previewAt(pid, { ...CORNER, width: 320, height: 268 }, 'the compact preview at the top right');
      assert.match(await x11Text('xprop', ['-id', preview, '_NET_WM_STATE']), /_NET_WM_STATE_ABOVE/);
      const active = await x11Text('xprop', ['-root', '_NET_ACTIVE_WINDOW']);
      assert.ok(!active.includes(`0x${Number(preview).toString(16)}`), `the preview took the focus: ${active}`);

      assert.equal((await pageCall(home, app, ['--window', 'agent-preview', '--listen', 'agent-preview-frame'])).code, 0);
      const frame = await nextFrame(home, app, 'a frame without a recording');
      assert.deepEqual(frame, {
        beat: null,
        cursor: null,
        expanded: false,
        frame: null,
        handoff: { phase: 'idle' },
        pointerApproval: { phase: 'idle' },
        preparing: 'Opening',
        subject: 'Mail',
      });

      // A mouse request: the card grows for the question, a second request is refused.
      for (const message of ['   ', 'x'.repeat(601)]) {
        assert.equal(await refusal(folder, 'agent-pointer-approval-request', { message }),
          'Describe why the mouse is needed in 1\u2013600 characters');
      }
      const requested = await bridgeResult(folder, 'agent-pointer-approval-request', { message: '  drag the file  ' });
      assert.equal(requested.message, 'drag the file');
      assert.equal(requested.phase, 'requested');
      assert.match(requested.requestId, new RegExp(`^mouse-${pid}-\\d+$`));
      await previewAt(pid, { ...CORNER, width: 320, height: 348 }, 'the preview grown for the question');
      assert.equal(await refusal(folder, 'agent-pointer-approval-request', { message: 'again' }),
        'A mouse request is already waiting for the user');
      assert.deepEqual(await bridgeResult(folder, 'agent-pointer-approval-status', {}), requested);
      const asked = await waitFor(async () => {
        const last = (await heardFrames(home, app)).at(-1);
        return last?.pointerApproval.phase === 'requested' && last;
      }, { what: 'the question in a frame' });
      assert.deepEqual(asked.pointerApproval, requested);
      assert.deepEqual(await bridgeResult(folder, 'agent-pointer-approval-cancel', {}), { cancelled: true });
      assert.deepEqual(await bridgeResult(folder, 'agent-pointer-approval-status', {}), { phase: 'idle' });
      await previewAt(pid, { ...CORNER, width: 320, height: 268 }, 'the preview shrunk after the answer');

      // Moved by the user: the next frame task tick remembers the corner.
      await execFileAsync('xdotool', ['windowmove', preview, '10', '10']);
      await previewAt(pid, { x: 10, y: 10 }, 'the moved preview');
      await heardFrames(home, app);
      await nextFrame(home, app, 'a frame after the move');
      assert.deepEqual(await bridgeResult(folder, 'agent-preparing', { done: true, subject: 'ignored' }),
        { acknowledged: true, preparing: false });
      await previewGone(pid, 'the idle preview closed');
      assert.deepEqual(await bridgeResult(folder, 'agent-preparing', { done: true }), { acknowledged: true, preparing: false });

      assert.deepEqual(await bridgeResult(folder, 'agent-preparing', {}), { acknowledged: true, preparing: true });
      await previewAt(pid, { x: 10, y: 10, width: 320, height: 268 }, 'the preview reopened where it was left');
      assert.equal((await pageCall(home, app, ['--window', 'agent-preview', '--listen', 'agent-preview-frame'])).code, 0);
      const defaults = await nextFrame(home, app, 'a frame of the default texts');
      assert.equal(defaults.subject, 'the app');
      assert.equal(defaults.preparing, 'Getting ready');
      await bridgeResult(folder, 'agent-preparing', { done: true });
      await previewGone(pid, 'the preview closed again');
    });
  });

  it('is switched off by FRAMEWELL_AGENT_PREVIEW "off" in any case, and only by that', async () => {
    await withAgent({ FRAMEWELL_AGENT_PREVIEW: ' OfF\t' }, async ({ folder, pid }) => {
      assert.deepEqual(await bridgeResult(folder, 'agent-preparing', {}), { acknowledged: true, preparing: true });
      assert.deepEqual(await mappedWindows(pid, TITLE), []);
      assert.equal(await refusal(folder, 'agent-pointer-approval-request', { message: 'drag' }),
        'The preview could not open to ask for the mouse');
      assert.deepEqual(await bridgeResult(folder, 'agent-pointer-approval-status', {}), { phase: 'idle' },
        'the request that could not be asked is withdrawn');
    });
    await withAgent({ FRAMEWELL_AGENT_PREVIEW: '0' }, async ({ folder, pid }) => {
      await bridgeResult(folder, 'agent-preparing', {});
      await previewAt(pid, { ...CORNER, width: 320, height: 268 }, 'the preview with the switch at 0');
    });
  });

  it('opens for an agent recording, shows the live screen every 120 ms and closes with its stop', async () => {
    await withAgent({}, async ({ home, app, folder, pid }) => {
      await waitForDoor(home, app);
      const started = await bridgeResult(folder, 'recording-start', { fps: 30, audioSource: 'None' }, { timeoutMs: 60000 });
      assert.equal(started.recording, true);
      await previewAt(pid, { ...CORNER, width: 320, height: 268 }, 'the preview of the recording');
      await waitFor(async () => (await menuLayout(pid)).some((item) => item.text === 'Show Recording Preview'),
        { what: 'the tray item of the preview' });

      assert.equal((await bridgeResult(folder, 'agent-activity', {
        subject: 'Notes',
        beats: [{ atMs: 0, label: 'Open the menu' }, { atMs: 300, label: 'Pick Save' }],
      })).beats, 2);
      assert.equal((await pageCall(home, app, ['--window', 'agent-preview', '--listen', 'agent-preview-frame'])).code, 0);
      const first = await waitFor(async () => {
        const last = (await heardFrames(home, app)).at(-1);
        return last?.frame && last.beat === '2/2 \u00b7 Pick Save' && last;
      }, { what: 'a picture with the second beat', timeoutMs: 30000 });
      assert.equal(first.subject, 'Notes');
      assert.equal(first.preparing, null);

      // Frames keep coming, never more often than one per 120 ms.
      await heardFrames(home, app);
      const since = Date.now();
      let frames = [];
      await waitFor(async () => {
        frames = frames.concat(await heardFrames(home, app));
        return frames.length >= 10;
      }, { what: 'ten more frames', timeoutMs: 60000 });
      const elapsed = Date.now() - since;
      assert.ok(frames.length <= elapsed / 120 + 2, `${frames.length} frames in ${elapsed} ms`);
      assert.ok(frames.every((f) => f.frame?.startsWith('data:image/jpeg;base64,')));

      const dir = await mkdtemp(path.join(os.tmpdir(), 'agent-preview-'));
      try {
        const file = path.join(dir, 'frame.jpg');
        await writeFile(file, Buffer.from(frames.at(-1).frame.slice('data:image/jpeg;base64,'.length), 'base64'));
        const { stdout } = await execFileAsync('ffprobe', ['-v', 'error', '-show_streams', '-of', 'json', file]);
        const [stream] = JSON.parse(stdout).streams;
        assert.equal(stream.codec_name, 'mjpeg');
        assert.equal(stream.width, WIDTH);
        assert.equal(stream.height, 900);
        assert.equal(stream.pix_fmt, 'yuvj444p');
        // The card opened after the take started, and is still left out of it: where it stands the
        // picture shows the plain desktop beneath.
        const { stdout: rgb } = await execFileAsync('ffmpeg', ['-loglevel', 'error', '-i', file, '-f', 'rawvideo', '-pix_fmt', 'gray', '-'],
          { encoding: 'buffer', maxBuffer: 64 << 20 });
        const card = [];
        for (let y = CORNER.y; y < CORNER.y + 268; y += 2) {
          for (let x = CORNER.x; x < CORNER.x + 320; x += 2) card.push(rgb[y * WIDTH + x]);
        }
        const spread = Math.max(...card) - Math.min(...card);
        assert.ok(spread <= 24, `the card's place in the recording varies by ${spread} levels`);
      } finally {
        await rm(dir, { recursive: true, force: true });
      }

      await bridgeResult(folder, 'recording-stop', { openEditor: false }, { timeoutMs: 60000 });
      await previewGone(pid, 'the preview closed by the stop');
      await waitFor(async () => !(await menuLayout(pid)).some((item) => item.text === 'Show Recording Preview'),
        { what: 'the tray item gone' });
    });
  });
});
