// Frames out of a real editor through the render page: "Export Frame to File…" from the preview's
// native context menu answers the GTK save dialog and writes a PNG of the project size showing the
// playhead's frame; "Copy Frame to Clipboard" puts image/png on the X clipboard. The still goes
// through a hidden render window that draws the composition with the render page.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdir, readFile, readdir } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, it } from 'node:test';

import { makeTempHome, markOnboarded, startApp, stopApp, waitFor } from './lib/app.mjs';
import { useOwnDesktop } from './lib/desktop.mjs';
import { editorCalls, makeNumberedBundle, rightClickForMenu } from './lib/editor.mjs';
import { readFrameNumbers } from './lib/numbered_video.mjs';
import { waitForDoor } from './lib/page_call.mjs';
import { decodePng } from './lib/png.mjs';

const run = promisify(execFile);

useOwnDesktop([1920, 1080]);

const PLAYHEAD = 150;
const VIDEOS = `return document.querySelectorAll('[data-framewell-overlay-layer]').length;`;
const PLAYER_FRAME = `const el = document.querySelector('[data-framewell-player-container]');
  return el ? Number(el.dataset.framewellPlayerFrame) : null;`;
const CANVAS = `const el = document.querySelector('[data-framewell-composition-root]');
  return el ? { width: parseInt(el.style.width, 10), height: parseInt(el.style.height, 10) } : null;`;
// A point of the preview outside every overlay (its top left corner, inside the canvas padding).
const PREVIEW_CORNER = `const r = document.querySelector('[data-framewell-preview]').getBoundingClientRect();
  return { x: Math.round(r.left + 4), y: Math.round(r.top + 4) };`;
const STATUS = `return document.querySelector('[data-framewell-frame-export]')?.textContent ?? null;`;

describe('frame grabs from the preview', () => {
  let home;
  let app;
  let bundle;
  let editor;
  const { value, evalIn, openEditor, closeEditor } = editorCalls(() => ({ home, app }));

  // Chooses entry `index` (1-based) of the frame menu opened on the preview's corner.
  const chooseFrameEntry = async (index) => {
    await rightClickForMenu(editor.id, await evalIn(editor.label, PREVIEW_CORNER));
    for (let i = 0; i < index; i++) await run('xdotool', ['key', 'Down']);
    await run('xdotool', ['key', 'Return']);
  };

  before(async () => {
    home = await makeTempHome();
    await markOnboarded(home);
    bundle = path.join(home.home, 'Takes', 'Frames.framewell');
    await makeNumberedBundle(bundle);
    app = startApp(home, { env: { FRAMEWELL_TEST_PAGE_CONSOLE: '1', FRAMEWELL_LIBRARY_ROOT: path.join(home.root, 'library') } });
    await waitForDoor(home, app);
    await value('allow_asset_access_for_path', { path: path.dirname(bundle) });
    // A first editor writes the first timeline; the second opens on a save with the playhead set.
    const first = await openEditor(bundle, 'Frames 1');
    await waitFor(async () => (await evalIn(first.label, VIDEOS)) >= 1, { what: 'the first timeline', timeoutMs: 60000 });
    await evalIn(first.label, `document.querySelector('button[aria-label="Save"]').click(); return true;`);
    const saved = await waitFor(async () => {
      const stored = await value('load_project_save', { path: bundle, timestamp: 0 }).catch(() => null);
      return stored ? (typeof stored.data === 'string' ? JSON.parse(stored.data) : stored.data) : null;
    }, { what: 'the first save', timeoutMs: 30000 });
    await closeEditor(first);
    await value('save_project_state', { path: bundle, data: JSON.stringify({ ...saved, currentFrame: PLAYHEAD }), manual: true, label: 'playhead' });
    editor = await openEditor(bundle, 'Frames 2');
    await waitFor(async () => (await evalIn(editor.label, PLAYER_FRAME)) === PLAYHEAD, { what: `the playhead at ${PLAYHEAD}`, timeoutMs: 60000 });
  });
  after(async () => {
    await stopApp(app);
    await home.cleanup();
  });

  it('exports the playhead\'s frame through the save dialog as a PNG of the project size', async () => {
    const folder = path.join(home.root, 'frames');
    await mkdir(folder, { recursive: true });
    const target = path.join(folder, 'grab.png');
    const canvas = await evalIn(editor.label, CANVAS);
    await chooseFrameEntry(2);
    const dialog = await waitFor(async () => (await run('xdotool', ['search', '--onlyvisible', '--name', '^Export Frame$']).catch(() => ({ stdout: '' }))).stdout.split('\n').find(Boolean),
      { what: 'the "Export Frame" dialog', timeoutMs: 30000 });
    const offered = (await run('xdotool', ['getwindowname', dialog])).stdout.trim();
    assert.equal(offered, 'Export Frame');
    await run('xdotool', ['windowactivate', '--sync', dialog]);
    // The name field holds "frame_<stamp>.png"; a full path replaces it.
    await run('xdotool', ['key', '--clearmodifiers', 'ctrl+a']);
    await run('xdotool', ['type', '--delay', '5', target]);
    await run('xdotool', ['key', '--clearmodifiers', 'Return']);
    const bytes = await waitFor(async () => readFile(target).catch(() => null), { what: 'the exported frame', timeoutMs: 90000, intervalMs: 250 });
    const image = decodePng(bytes);
    assert.deepEqual({ width: image.width, height: image.height }, canvas, 'the PNG has the project size');
    const seen = readFrameNumbers(image);
    assert.ok(seen.length > 0, 'the frame number is readable');
    assert.equal(seen[0].frame, PLAYHEAD, `the PNG shows frame ${PLAYHEAD} (read ${JSON.stringify(seen.slice(0, 3))})`);
    await waitFor(async () => (await evalIn(editor.label, STATUS)) === 'Frame exported', { what: 'the status "Frame exported"', timeoutMs: 10000 });
    // The temporary still was removed by the copy.
    const exports = path.join(home.root, 'library', 'Images', 'Exports');
    const left = (await readdir(exports).catch(() => [])).filter((name) => name.startsWith('frame_export_'));
    assert.deepEqual(left, [], 'no temporary frame is left in Exports');
  });

  it('copies the frame to the X clipboard as image/png', async () => {
    await chooseFrameEntry(1);
    await waitFor(async () => (await evalIn(editor.label, STATUS)) === 'Frame copied to clipboard', { what: 'the status "Frame copied to clipboard"', timeoutMs: 90000, intervalMs: 250 });
    const targets = await waitFor(async () => {
      const listed = await run('xclip', ['-selection', 'clipboard', '-t', 'TARGETS', '-o']).catch(() => null);
      return listed?.stdout.includes('image/png') ? listed.stdout : null;
    }, { what: 'image/png on the clipboard', timeoutMs: 10000 });
    assert.match(targets, /image\/png/);
    const png = (await run('xclip', ['-selection', 'clipboard', '-t', 'image/png', '-o'], { encoding: 'buffer', maxBuffer: 1 << 26 })).stdout;
    const image = decodePng(png);
    assert.equal(readFrameNumbers(image)[0]?.frame, PLAYHEAD, 'the clipboard holds the playhead\'s frame');
  });
});
