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
import { editorCalls, makeNumberedBundle, pointerTo, rightClickForMenu } from './lib/editor.mjs';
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
    if (process.env.FRAME_EXPORT_DEBUG) await (await import('node:fs/promises')).writeFile(process.env.FRAME_EXPORT_DEBUG, app.stderr + app.stdout);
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
    if (process.env.FRAME_EXPORT_DEBUG) await (await import('node:fs/promises')).writeFile(`${process.env.FRAME_EXPORT_DEBUG}.png`, bytes);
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
});
