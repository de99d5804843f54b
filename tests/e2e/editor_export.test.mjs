// Exports out of a real editor through the render page: "Export Frame to File…" from the preview's
// native context menu answers the GTK save dialog and writes a PNG of the project size showing the
// playhead's frame; "Copy Frame to Clipboard" puts image/png on the X clipboard (each still goes
// through a hidden render window that draws the composition with the render page); "Render Video"
// opens the export dialog, whose export asks for its file in "Save Video", starts the core's render
// and is cancelled from the dialog.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdir, readFile, readdir } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, it } from 'node:test';

import { makeTempHome, markOnboarded, startApp, stopApp, waitFor } from './lib/app.mjs';
import { useOwnDesktop } from './lib/desktop.mjs';
import { editorCalls, makeNumberedBundle, pointerTo, rightClickForMenu } from './lib/editor.mjs';
import { readFrameNumbers } from './lib/numbered_video.mjs';
import { chooseInDialog, waitForDoor } from './lib/page_call.mjs';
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

describe('exports from the editor', () => {
  let home;
  let app;
  let bundle;
  let editor;
  let playhead;
  const { value, evalIn, openEditor } = editorCalls(() => ({ home, app }));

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
    await chooseInDialog(home, app, path.dirname(bundle));
    await value('allow_asset_access_for_path', { path: path.dirname(bundle) });
    // The playhead moved by a click on the ruler.
    editor = await openEditor(bundle, 'Frames');
    await waitFor(async () => (await evalIn(editor.label, VIDEOS)) >= 1, { what: 'the first timeline', timeoutMs: 60000 });
    const point = await evalIn(editor.label, `const r = document.querySelector('[data-timeline-ruler]');
      const box = r.getBoundingClientRect();
      return { x: Math.round(box.left + ${PLAYHEAD} / 60 * Number(r.dataset.pxPerSecond)), y: Math.round(box.top + box.height / 2) };`);
    await pointerTo(editor.id, point);
    await run('xdotool', ['click', '1']);
    playhead = await waitFor(async () => {
      const f = await evalIn(editor.label, PLAYER_FRAME);
      return Math.abs(f - PLAYHEAD) <= 2 ? f : null;
    }, { what: `the playhead near ${PLAYHEAD}`, timeoutMs: 30000 });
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
    assert.equal(seen[0].frame, playhead, `the PNG shows frame ${playhead} (read ${JSON.stringify(seen.slice(0, 3))})`);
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
    assert.equal(readFrameNumbers(image)[0]?.frame, playhead, 'the clipboard holds the playhead\'s frame');
  });

  it('starts a video export from the dialog through "Save Video" and cancels it there', async () => {
    const target = path.join(home.root, 'frames', 'take.mp4');
    await mkdir(path.dirname(target), { recursive: true });
    const click = (selector) => evalIn(editor.label, `const el = document.querySelector('${selector}'); if (!el) return false; el.click(); return true;`);
    assert.equal(await click('[data-framewell-overview-control="header.export"]'), true);
    const startButton = '[data-framewell-control="export.start"]';
    await waitFor(async () => (await evalIn(editor.label, `return document.querySelector('${startButton}')?.textContent ?? null;`)) === 'Export Video',
      { what: 'the dialog\'s "Export Video"', timeoutMs: 10000 });
    assert.equal(await click(startButton), true);
    const dialog = await waitFor(async () => (await run('xdotool', ['search', '--onlyvisible', '--name', '^Save Video$']).catch(() => ({ stdout: '' }))).stdout.split('\n').find(Boolean),
      { what: 'the "Save Video" dialog', timeoutMs: 30000 });
    await run('xdotool', ['windowactivate', '--sync', dialog]);
    await run('xdotool', ['key', '--clearmodifiers', 'ctrl+a']);
    await run('xdotool', ['type', '--delay', '5', target]);
    await run('xdotool', ['key', '--clearmodifiers', 'Return']);
    // The core's render runs (its render window draws with the render page) while the dialog shows it.
    await waitFor(async () => (await value('get_browser_render_progress'))?.active === true, { what: 'the render running', timeoutMs: 60000 });
    await waitFor(async () => (await evalIn(editor.label, `return document.querySelector('${startButton}')?.textContent ?? null;`)) === 'Cancel',
      { what: 'the dialog running the export', timeoutMs: 10000 });
    assert.equal(await click(startButton), true);
    const alert = await waitFor(async () => evalIn(editor.label, `return document.querySelector('[role="alert"]')?.textContent ?? null;`),
      { what: 'the dialog\'s failure box', timeoutMs: 60000 });
    assert.equal(alert, 'Export cancelledCancelled by user');
    await waitFor(async () => (await value('get_browser_render_progress'))?.active !== true, { what: 'the render stopped', timeoutMs: 60000 });
    assert.equal(await click('button[aria-label="Recent Renders"]'), true);
    const recent = await waitFor(async () => evalIn(editor.label, `return document.querySelector('[role="dialog"][aria-label="Recent Renders"]')?.textContent ?? null;`),
      { what: 'the recent renders', timeoutMs: 10000 });
    assert.match(recent, /^Render Failed/);
  });
});
