// Editor windows on a started instance: page calls, opening an editor on a recording bundle,
// waiting for its document, closing it, the newest save, a video export through the export
// dialog, a right click that opens a native context menu, the answer to a file dialog, and a
// bundle with a numbered recording.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';

import { waitFor } from './app.mjs';
import { mappedWindows, movePointer } from './desktop.mjs';
import { makeNumberedVideo } from './numbered_video.mjs';
import { invoke, pageCall } from './page_call.mjs';

const run = promisify(execFile);

// Page calls against the instance that `current()` answers ({home, app}).
export function editorCalls(current) {
  const value = async (command, args, window) => {
    const { home, app } = current();
    const answer = await invoke(home, app, command, args === undefined ? undefined : JSON.stringify(args), { window });
    assert.equal(answer.code, 0, `${command}: ${answer.stdout}${answer.stderr}`);
    return answer.value;
  };
  // The script's value in a window's page, null when it fails.
  const evalIn = async (window, script) => {
    const { home, app } = current();
    const answer = await pageCall(home, app, ['--window', window, '--eval', script]);
    return answer.code === 0 ? answer.value : null;
  };
  const newestSave = async (bundle) => {
    const stored = await value('load_project_save', { path: bundle, timestamp: 0 });
    if (!stored) return null;
    return typeof stored.data === 'string' ? JSON.parse(stored.data) : stored.data;
  };
  // An editor on the bundle's 384x216 recording (10 s unless `payload` says otherwise), once its
  // window is mapped: {label, title, id}.
  const openEditor = async (bundle, title, payload = {}) => {
    const label = await value('open_editor_window', {
      payload: {
        type: 'recording', filePath: path.join(bundle, 'recording', 'recording.mp4'), width: 384, height: 216, duration: 10,
        projectDir: bundle, hasRecordingMetadata: true, ...payload,
      },
      title,
    });
    const [id] = await waitFor(async () => {
      const ids = await mappedWindows(current().app.child.pid, title);
      return ids.length ? ids : null;
    }, { what: `${title} mapped`, timeoutMs: 30000 });
    return { label, title, id };
  };
  // Waits until the editor's page shows its document: then it also listens for the close handshake,
  // which a page still loading would let run into its 10 s time-out.
  const documentShown = ({ label }, { timeoutMs = 60000 } = {}) => waitFor(
    async () => (await evalIn(label, `return document.querySelector('[data-editor-overlays]') !== null;`)) === true,
    { what: `the document of ${label} shown`, timeoutMs });
  // Closes the editor titled `title` as its window manager would. With its `label`, a page still
  // loading is first given up to 30 s to show its document (a page that never does meets the
  // handshake's time-out either way).
  const closeEditor = async ({ title, label }) => {
    if (label) await documentShown({ label }, { timeoutMs: 30000 }).catch(() => {});
    await run('wmctrl', ['-c', title]);
    await waitFor(async () => (await mappedWindows(current().app.child.pid, title)).length === 0, { what: `${title} closed`, timeoutMs: 30000 });
  };
  // A video export from the editor's dialog at the resolution choice `resolution` into `target`:
  // the choice's label and how the export ended ("complete", or "failed: " and the alert's text);
  // waits at most timeoutMs for the end.
  const exportVideo = async ({ label }, resolution, target, { timeoutMs = 240000 } = {}) => {
    const text = (selector) => `return document.querySelector('${selector}')?.textContent ?? null;`;
    assert.equal(await evalIn(label, `document.querySelector('[data-framewell-overview-control="header.export"]').click(); return true;`), true);
    await waitFor(async () => (await evalIn(label, text('[data-framewell-control="export.start"]'))) === 'Export Video', { what: 'the export dialog', timeoutMs: 10000 });
    const choice = await evalIn(label, `const s = document.querySelector('[data-framewell-control="export.resolution"]');
      Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(s, '${resolution}');
      s.dispatchEvent(new Event('change', { bubbles: true }));
      return new Promise((resolve) => setTimeout(() => resolve(s.selectedOptions[0].textContent), 50));`);
    await evalIn(label, `document.querySelector('[data-framewell-control="export.start"]').click(); return true;`);
    await answerFileDialog('Save Video', target);
    const outcome = await waitFor(async () => {
      const failed = await evalIn(label, text('[role="alert"]'));
      if (failed) return `failed: ${failed}`;
      return (await evalIn(label, `return document.body.textContent.includes('Export complete');`)) ? 'complete' : null;
    }, { what: 'the export to end', timeoutMs, intervalMs: 500 });
    return { choice, outcome };
  };
  return { value, evalIn, newestSave, openEditor, documentShown, closeEditor, exportVideo };
}

// Types `target` into the visible GTK file dialog titled `title` and confirms it.
export async function answerFileDialog(title, target) {
  const dialog = await waitFor(async () => (await run('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`]).catch(() => ({ stdout: '' }))).stdout.split('\n').find(Boolean),
    { what: `the "${title}" dialog`, timeoutMs: 30000 });
  await run('xdotool', ['windowactivate', '--sync', dialog]);
  await run('xdotool', ['key', '--clearmodifiers', 'ctrl+a']);
  await run('xdotool', ['type', '--delay', '5', target]);
  await run('xdotool', ['key', '--clearmodifiers', 'Return']);
}

const topWindows = async () => new Set((await run('xwininfo', ['-root', '-children'])).stdout.split('\n')
  .map((line) => line.match(/^\s+(0x[0-9a-f]+)/)?.[1]).filter(Boolean));

// A point of a window's page in screen pixels.
export async function screenPoint(windowId, point) {
  const info = await run('xwininfo', ['-id', windowId]);
  const x = Number(info.stdout.match(/Absolute upper-left X: +(-?\d+)/)[1]);
  const y = Number(info.stdout.match(/Absolute upper-left Y: +(-?\d+)/)[1]);
  return { x: x + point.x, y: y + point.y };
}

// Moves the real pointer over a point of the window's page (activating the window first).
export async function pointerTo(windowId, point) {
  const at = await screenPoint(windowId, point);
  await run('xdotool', ['windowactivate', '--sync', windowId]);
  await movePointer(at.x, at.y);
}

// Right-clicks the window at a point of its page and waits until the native menu has mapped its
// own window; its entries are then walked with the keyboard.
export async function rightClickForMenu(windowId, point) {
  const before = await topWindows();
  await pointerTo(windowId, point);
  await run('xdotool', ['click', '3']);
  await waitFor(async () => {
    for (const id of await topWindows()) {
      if (!before.has(id) && (await run('xwininfo', ['-id', id])).stdout.includes('IsViewable')) return true;
    }
    return false;
  }, { what: 'the context menu shown', timeoutMs: 30000 });
}

// A project bundle at `bundle` whose recording is a 384x216 numbered video of 600 frames at 60 fps.
export async function makeNumberedBundle(bundle) {
  await mkdir(path.join(bundle, 'recording'), { recursive: true });
  await makeNumberedVideo(path.join(bundle, 'recording', 'recording.mp4'), { fps: 60, frames: 600 });
  await writeFile(path.join(bundle, 'recording', 'metadata.json'), JSON.stringify({
    video_file: 'recording.mp4', width: 384, height: 216, has_audio_file: false, has_mic_audio_file: false,
  }));
}
