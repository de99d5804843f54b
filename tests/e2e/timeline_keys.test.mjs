// The editor's timeline on the real executable with real keys: S splits the recording at the
// playhead, Ctrl+Z (the application menu's accelerator) undoes it and Ctrl+Shift+Z redoes it, each
// seen in the next save; "Split at playhead" from the item's native context menu splits too; a
// click on the 3D scene lane adds a view segment and Delete takes it away again.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, it } from 'node:test';

import { makeTempHome, markOnboarded, startApp, stopApp, waitFor } from './lib/app.mjs';
import { useOwnDesktop } from './lib/desktop.mjs';
import { editorCalls, makeNumberedBundle, pointerTo, rightClickForMenu } from './lib/editor.mjs';
import { chooseInDialog, waitForDoor } from './lib/page_call.mjs';

const run = promisify(execFile);

useOwnDesktop([1920, 1080]);

const PLAYHEAD = 120;
const PIECES = `return [...document.querySelectorAll('[data-timeline-item][data-type="video"]')]
  .map((el) => [Number(el.dataset.from), Number(el.dataset.frames)]).sort((a, b) => a[0] - b[0]);`;
const PLAYER_FRAME = `const el = document.querySelector('[data-framewell-player-container]');
  return el ? Number(el.dataset.framewellPlayerFrame) : null;`;
const SAVE = `document.querySelector('button[aria-label="Save"]').click(); return true;`;

describe('timeline keys and menus in the editor', () => {
  let home;
  let app;
  let bundle;
  let windows = 0;
  const { value, evalIn, newestSave, openEditor, closeEditor: close } = editorCalls(() => ({ home, app }));
  const open = () => openEditor(bundle, `Timeline ${++windows}`);
  const savedPieces = (data) => data.overlays.filter((o) => o.type === 'video').map((o) => [o.from, o.durationInFrames]).sort((a, b) => a[0] - b[0]);
  // Saves through the page's Save button and answers the video pieces of the save that has them.
  const savedAs = async (label, pieces, what) => {
    assert.equal(await evalIn(label, SAVE), true);
    return waitFor(async () => {
      const data = await newestSave(bundle).catch(() => null);
      return data && JSON.stringify(savedPieces(data)) === JSON.stringify(pieces) ? data : null;
    }, { what, timeoutMs: 30000 });
  };
  // Sends a chord to the editor until the timeline shows `pieces` (each chord here is harmless
  // when repeated: a second split at the same frame, undo or redo finds nothing to do).
  const keyUntil = async (editor, chord, pieces) => {
    await waitFor(async () => {
      await run('xdotool', ['windowactivate', '--sync', editor.id]).catch(() => {});
      await run('xdotool', ['key', '--clearmodifiers', chord]);
      const shown = await waitFor(() => evalIn(editor.label, PIECES), { what: 'the timeline', timeoutMs: 5000 }).catch(() => null);
      return JSON.stringify(shown) === JSON.stringify(pieces);
    }, { what: `${chord} showing ${JSON.stringify(pieces)}`, timeoutMs: 60000, intervalMs: 500 });
  };
  // An editor on the first save (one video), the playhead moved to about PLAYHEAD by a click on
  // the ruler (the pointer then rests there, so the hover preview keeps it); answers the editor,
  // the ruler point and the frame the playhead is on.
  let firstSave;
  const openAtPlayhead = async () => {
    await value('save_project_state', { path: bundle, data: JSON.stringify(firstSave), manual: true, label: 'one piece' });
    const editor = await open();
    await waitFor(async () => (await evalIn(editor.label, PIECES))?.length === 1, { what: 'one video on the timeline', timeoutMs: 60000 });
    const point = await evalIn(editor.label, `const r = document.querySelector('[data-timeline-ruler]');
      const box = r.getBoundingClientRect();
      return { x: Math.round(box.left + ${PLAYHEAD} / 60 * Number(r.dataset.pxPerSecond)), y: Math.round(box.top + box.height / 2) };`);
    await pointerTo(editor.id, point);
    await run('xdotool', ['click', '1']);
    const frame = await waitFor(async () => {
      const f = await evalIn(editor.label, PLAYER_FRAME);
      return Math.abs(f - PLAYHEAD) <= 2 ? f : null;
    }, { what: `the playhead near ${PLAYHEAD}`, timeoutMs: 30000 });
    return { editor, point, frame };
  };

  before(async () => {
    home = await makeTempHome();
    await markOnboarded(home);
    bundle = path.join(home.home, 'Takes', 'Timeline.framewell');
    await makeNumberedBundle(bundle);
    app = startApp(home, { env: { FRAMEWELL_TEST_PAGE_CONSOLE: '1' } });
    await waitForDoor(home, app);
    await chooseInDialog(home, app, path.dirname(bundle));
    await value('allow_asset_access_for_path', { path: path.dirname(bundle) });
    // A first save, so that the next editors open at the playhead written into it.
    const editor = await open();
    await waitFor(async () => (await evalIn(editor.label, PIECES))?.length === 1, { what: 'the first timeline', timeoutMs: 60000 });
    const whole = await evalIn(editor.label, PIECES);
    firstSave = await savedAs(editor.label, whole, 'a first save');
    await close(editor);
  });
  after(async () => {
    await stopApp(app);
    await home.cleanup();
  });

  it('splits on S, undoes on Ctrl+Z and redoes on Ctrl+Shift+Z, each seen in the save', async () => {
    const { editor, frame } = await openAtPlayhead();
    const [[from, frames]] = await evalIn(editor.label, PIECES);
    const split = [[from, frame - from], [frame, from + frames - frame]];
    await keyUntil(editor, 's', split);
    await savedAs(editor.label, split, 'the split saved');
    await keyUntil(editor, 'ctrl+z', [[from, frames]]);
    await savedAs(editor.label, [[from, frames]], 'the undo saved');
    await keyUntil(editor, 'ctrl+shift+z', split);
    const redone = await savedAs(editor.label, split, 'the redo saved');
    const ids = redone.overlays.filter((o) => o.type === 'video').map((o) => o.id);
    assert.equal(new Set(ids).size, 2, 'the two pieces have their own ids');
    await close(editor);
  });

  it('splits from the item\'s context menu, seen in the save', async () => {
    const { editor, point, frame } = await openAtPlayhead();
    const [[from, frames]] = await evalIn(editor.label, PIECES);
    // On the item below the ruler point, so that the hover preview keeps the playhead.
    const itemY = await evalIn(editor.label, `const r = document.querySelector('[data-timeline-item][data-type="video"]').getBoundingClientRect();
      return Math.round(r.top + r.height / 2);`);
    await rightClickForMenu(editor.id, { x: point.x, y: itemY });
    // Delete, Duplicate, Split at playhead.
    for (let i = 0; i < 3; i++) await run('xdotool', ['key', 'Down']);
    await run('xdotool', ['key', 'Return']);
    const split = [[from, frame - from], [frame, from + frames - frame]];
    await waitFor(async () => JSON.stringify(await evalIn(editor.label, PIECES)) === JSON.stringify(split), { what: 'the split shown', timeoutMs: 30000 });
    await savedAs(editor.label, split, 'the menu split saved');
    await close(editor);
  });

  it('adds a 3D segment with a click on its lane and deletes it with Delete, each seen in the save', async () => {
    await value('save_project_state', { path: bundle, data: JSON.stringify(firstSave), manual: true, label: 'one piece' });
    const editor = await open();
    await waitFor(async () => (await evalIn(editor.label, PIECES))?.length === 1, { what: 'one video on the timeline', timeoutMs: 60000 });
    const lane = await evalIn(editor.label, `const lane = document.querySelector('[data-scene-lane]');
      const r = lane.getBoundingClientRect();
      const pps = Number(document.querySelector('[data-timeline-ruler]').dataset.pxPerSecond);
      return { x: Math.round(r.left + 2 * pps), y: Math.round(r.top + r.height / 2), title: lane.title };`);
    assert.equal(lane.title, 'Click to add 3D mockup');
    const SEGMENTS = `return [...document.querySelectorAll('[data-scene-segment]')].map((el) => Number(el.dataset.from));`;
    await waitFor(async () => {
      await pointerTo(editor.id, lane);
      await run('xdotool', ['click', '1']);
      return (await evalIn(editor.label, SEGMENTS))?.length === 1;
    }, { what: 'a segment on the 3D lane', timeoutMs: 30000, intervalMs: 1000 });
    const savedSegments = async (count, what) => {
      assert.equal(await evalIn(editor.label, SAVE), true);
      return waitFor(async () => {
        const data = await newestSave(bundle).catch(() => null);
        const segments = data?.mockup3d?.viewSegments;
        return Array.isArray(segments) && segments.length === count ? data : null;
      }, { what, timeoutMs: 30000 });
    };
    const added = await savedSegments(1, 'the segment saved');
    assert.equal(added.mockup3d.enabled, true);
    assert.equal(added.mockup3d.viewSegments[0].presetKey, 'centerMid');
    await waitFor(async () => {
      await run('xdotool', ['windowactivate', '--sync', editor.id]).catch(() => {});
      await run('xdotool', ['key', '--clearmodifiers', 'Delete']);
      return (await evalIn(editor.label, SEGMENTS))?.length === 0;
    }, { what: 'the segment deleted', timeoutMs: 30000, intervalMs: 1000 });
    await savedSegments(0, 'the deletion saved');
    assert.equal((await evalIn(editor.label, PIECES)).length, 1, 'the video stays');
    await close(editor);
  });
});
