// The library window in the real executable: "open_file_browser" over a fixture library, posters made
// for the visible cards, a search narrowing the grid, a card opening into an editor through the
// capture widget, and a deletion moving a bundle to the Trash.
import assert from 'node:assert/strict';
import { execFile, execFileSync } from 'node:child_process';
import { access, mkdir, readdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, it } from 'node:test';

import { makeTempHome, markOnboarded, startApp, stopApp, waitFor } from './lib/app.mjs';
import { mappedWindows } from './lib/desktop.mjs';
import { invoke, pageCall, waitForDoor } from './lib/page_call.mjs';

const run = promisify(execFile);
const ffmpeg = (args) => execFileSync('ffmpeg', ['-loglevel', 'error', '-y', ...args], { stdio: ['ignore', 'ignore', 'pipe'] });
const exists = (file) => access(file).then(() => true, () => false);

// A recording bundle whose 2 s video is `colour`.
async function makeTake(root, name, colour) {
  const bundle = path.join(root, 'Projects', `${name}.framewell`);
  await mkdir(path.join(bundle, 'recording'), { recursive: true });
  ffmpeg(['-f', 'lavfi', '-i', `color=c=${colour}:size=320x240:rate=30`, '-t', '2', '-pix_fmt', 'yuv420p', '-c:v', 'libx264',
    path.join(bundle, 'recording', 'recording.mp4')]);
  await writeFile(path.join(bundle, 'recording', 'metadata.json'), JSON.stringify({
    width: 320, height: 240, duration_ms: 2000, source_areas: [{ name: `${name} window` }],
  }));
  await writeFile(path.join(bundle, 'meta.json'), '{"version":"0.2.0","requiredVersion":"0.2.0","createdAt":"2026-01-01 00-00-00"}');
  return bundle;
}

describe('the file browser window', () => {
  let home;
  let app;
  let root;
  let takeA;
  let takeB;
  const evalIn = async (script) => {
    const answer = await pageCall(home, app, ['--window', 'file-browser', '--eval', script]);
    return answer.code === 0 ? answer.value : null;
  };
  const cards = () => evalIn(`return [...document.querySelectorAll('[data-framewell-library-card]')].map((c) => c.dataset.framewellLibraryCard);`);
  const status = () => evalIn(`return document.querySelector('[data-framewell-library-status]')?.textContent ?? null;`);

  before(async () => {
    home = await makeTempHome();
    await markOnboarded(home);
    root = path.join(home.root, 'library');
    takeA = await makeTake(root, 'Take Alpha', 'red');
    takeB = await makeTake(root, 'Take Beta', 'blue');
    const images = path.join(root, 'Images');
    await mkdir(images, { recursive: true });
    ffmpeg(['-f', 'lavfi', '-i', 'color=c=green:size=64x48', '-frames:v', '1', path.join(images, 'diagram.png')]);
    app = startApp(home, { env: { FRAMEWELL_LIBRARY_ROOT: root } });
    await waitForDoor(home, app);
    const opened = await invoke(home, app, 'open_file_browser');
    assert.equal(opened.code, 0, opened.stdout + opened.stderr);
  });
  after(async () => {
    await stopApp(app);
    await home.cleanup();
  });

  it('lists the library and makes posters for the visible recordings', async () => {
    const shown = await waitFor(async () => {
      const list = await cards();
      return list && list.length === 3 ? list : null;
    }, { what: 'three cards', timeoutMs: 30000 });
    assert.deepEqual([...shown].sort(), [takeA, takeB, path.join(root, 'Images', 'diagram.png')].sort());
    assert.equal(await status(), '3 captures');
    // Each recording's card gets the poster the core made for it.
    await waitFor(async () => (await evalIn(`return [...document.querySelectorAll('[data-framewell-library-card] img')]
      .filter((img) => img.complete && img.naturalWidth > 0).length;`)) === 3, { what: 'three pictures drawn', timeoutMs: 60000 });
    for (const bundle of [takeA, takeB]) {
      const files = await readdir(bundle, { recursive: true });
      assert.ok(files.some((f) => /poster/i.test(f)), `a poster in ${bundle}: ${files.join(', ')}`);
    }
  });

  it('narrows the grid by a search', async () => {
    const setSearch = (text) => evalIn(`const input = document.querySelector('input[aria-label="Search captures"]');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, ${JSON.stringify(text)});
      input.dispatchEvent(new Event('input', { bubbles: true })); return true;`);
    await setSearch('beta video');
    await waitFor(async () => JSON.stringify(await cards()) === JSON.stringify([takeB]), { what: 'only Take Beta', timeoutMs: 10000 });
    await setSearch('image');
    await waitFor(async () => (await cards())?.length === 1, { what: 'only the image', timeoutMs: 10000 });
    await setSearch('');
    await waitFor(async () => (await cards())?.length === 3, { what: 'all cards again', timeoutMs: 10000 });
  });

  it('opens a card in an editor through the widget', async () => {
    assert.equal(await evalIn(`document.querySelector('[data-framewell-library-card=${JSON.stringify(JSON.stringify(takeA)).slice(1, -1)}]').click(); return true;`), true);
    await waitFor(async () => (await status()) === 'Opened Take Alpha', { what: 'the opened status', timeoutMs: 60000 });
    const [editor] = await waitFor(async () => {
      const ids = await mappedWindows(app.child.pid, '.*Take Alpha.*');
      return ids.length ? ids : null;
    }, { what: 'the editor window', timeoutMs: 30000 });
    await run('xdotool', ['windowclose', editor]).catch(() => run('wmctrl', ['-i', '-c', editor]));
    await waitFor(async () => (await mappedWindows(app.child.pid, '.*Take Alpha.*')).length === 0, { what: 'the editor closed', timeoutMs: 30000 });
  });

  it('moves a deleted capture to the Trash', async () => {
    // The corner buttons show while the pointer is over the card; the list may still be drawing
    // after the editor closed, so the hover is repeated until the button is there.
    let seen = '';
    await waitFor(async () => {
      seen = await evalIn(`const card = document.querySelector('[data-framewell-library-card=${JSON.stringify(JSON.stringify(takeB)).slice(1, -1)}]');
      if (!card) return 'no card; cards: ' + document.querySelectorAll('[data-framewell-library-card]').length;
      card.dispatchEvent(new MouseEvent('mouseover', { bubbles: true, relatedTarget: document.body }));
      // A timer, not an animation frame: a window the closed editor left behind may not be drawn.
      await new Promise((resolve) => setTimeout(resolve, 50));
      const button = card.querySelector('button[aria-label="Delete"]');
      if (!button) return 'no Delete button; buttons: ' + [...card.querySelectorAll('button')].map((b) => b.getAttribute('aria-label')).join(', ');
      button.click(); return 'clicked';`);
      return seen === 'clicked';
    }, { what: 'the Delete button of the card' }).catch((e) => assert.fail(`${e.message} (last seen: ${seen})`));
    const dialog = await waitFor(async () => (await run('xdotool', ['search', '--onlyvisible', '--name', '^Delete capture$']).catch(() => ({ stdout: '' }))).stdout.split('\n').find(Boolean),
      { what: 'the "Delete capture" dialog', timeoutMs: 30000 });
    await run('xdotool', ['windowactivate', '--sync', dialog]);
    await run('xdotool', ['key', '--clearmodifiers', 'Return']);
    await waitFor(async () => !(await cards())?.includes(takeB), { what: 'the card gone', timeoutMs: 20000 });
    assert.equal(await exists(takeB), false);
    const trash = path.join(home.env.XDG_DATA_HOME, 'Trash', 'files');
    assert.ok((await readdir(trash)).some((name) => name.startsWith('Take Beta')), 'the bundle is in the Trash');
    assert.equal(await exists(takeA), true);
  });
});
