// The timeline of the real executable on a 40 s take with clicks (so automatic zooms are made):
// zoomed out as far as it goes with real Ctrl+- keys, the whole take fits the visible track width;
// switching to "Image" and back keeps every item and zoom, and Ctrl+Z takes each switch back in
// one step, as the next save shows.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, it } from 'node:test';

import { makeTempHome, markOnboarded, startApp, stopApp, waitFor } from './lib/app.mjs';
import { useOwnDesktop } from './lib/desktop.mjs';
import { editorCalls } from './lib/editor.mjs';
import { makeGridBundle } from './lib/grid_recording.mjs';
import { chooseInDialog, waitForDoor } from './lib/page_call.mjs';

const run = promisify(execFile);

useOwnDesktop([1920, 1080]);

const SECONDS = 40;
const FPS = 60;
// The pointer rests at a new place for each click, 8 s apart: one automatic zoom per click.
const CLICKS = [4000, 12000, 20000, 28000];
function pointerSamples() {
  const samples = [];
  for (let t = 0; t <= SECONDS * 1000; t += 100) {
    const k = Math.min(CLICKS.length - 1, Math.max(0, Math.floor((t - 1000) / 8000)));
    const at = { x: 60 + k * 80, y: 40 + k * 40 };
    samples.push({ ...at, timestamp: t, event_type: 'position', cursor_type: 'arrow' });
    if (CLICKS.includes(t)) samples.push({ ...at, timestamp: t, event_type: 'mouseDown', cursor_type: 'arrow' }, { ...at, timestamp: t + 60, event_type: 'mouseUp', cursor_type: 'arrow' });
  }
  return samples;
}

// Every timeline item and zoom as [type, id, from, frames], and the mode shown.
const TIMELINE = `const items = [...document.querySelectorAll('[data-timeline-item]')]
    .map((el) => [el.dataset.type, Number(el.dataset.id), Number(el.dataset.from), Number(el.dataset.frames)])
    .sort((a, b) => a[1] - b[1]);
  const mode = document.querySelector('select[aria-label="Timeline Mode"]');
  return mode ? { mode: mode.value, items } : null;`;
// The view of the widest zoom: the slider's value and minimum, the take's item on screen and the
// track area it is shown in (the scroller's visible part right of the track handles).
const VIEW = `const slider = document.querySelector('input[aria-label="Timeline zoom"]');
  const video = document.querySelector('[data-timeline-item][data-type="video"]');
  const ruler = document.querySelector('[data-timeline-ruler]');
  let scroller = video.parentElement;
  while (scroller && getComputedStyle(scroller).overflow !== 'auto') scroller = scroller.parentElement;
  const box = scroller.getBoundingClientRect();
  const item = video.getBoundingClientRect();
  return { zoom: Number(slider.value), min: Number(slider.min), pps: Number(ruler.dataset.pxPerSecond), scrollLeft: scroller.scrollLeft,
    item: { left: item.left, right: item.right }, view: { left: box.left + 94, right: box.left + scroller.clientWidth },
    window: window.innerWidth, section: document.querySelector('[data-framewell-timeline]').getBoundingClientRect().width };`;
const SAVE = `document.querySelector('button[aria-label="Save"]').click(); return true;`;
// Chooses a timeline mode as the select does: an input event, then a change event.
const choose = (mode) => `const s = document.querySelector('select[aria-label="Timeline Mode"]');
  Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(s, '${mode}');
  s.dispatchEvent(new Event('input', { bubbles: true }));
  s.dispatchEvent(new Event('change', { bubbles: true }));
  return true;`;

describe('timeline modes and the widest view on a 40 s take', () => {
  let home;
  let app;
  let bundle;
  const { value, evalIn, openEditor, closeEditor } = editorCalls(() => ({ home, app }));

  before(async () => {
    home = await makeTempHome();
    await markOnboarded(home);
    bundle = path.join(home.home, 'Takes', 'Forty.framewell');
    await makeGridBundle(bundle, { seconds: SECONDS, cursors: pointerSamples(), keys: [] });
    app = startApp(home);
    await waitForDoor(home, app);
    await chooseInDialog(home, app, path.dirname(bundle));
    await value('allow_asset_access_for_path', { path: path.dirname(bundle) });
  });
  after(async () => {
    await stopApp(app);
    await home.cleanup();
  });

  it('fits the whole take at the widest zoom and keeps the zooms through image mode, one undo step each way', async () => {
    const editor = await openEditor(bundle, 'Forty seconds', { duration: SECONDS });
    try {
      const first = await waitFor(async () => {
        const t = await evalIn(editor.label, TIMELINE);
        return t && t.items.some((i) => i[0] === 'video' && i[3] === SECONDS * FPS) && t.items.filter((i) => i[0] === 'zoom').length >= CLICKS.length ? t : null;
      }, { what: 'the take and its automatic zooms on the timeline', timeoutMs: 90000, intervalMs: 500 });
      assert.equal(first.mode, 'video');

      // Zoomed out with real keys until the zoom stops changing.
      let last = null;
      const widest = await waitFor(async () => {
        await run('xdotool', ['windowactivate', '--sync', editor.id]).catch(() => {});
        await run('xdotool', ['key', '--clearmodifiers', 'ctrl+minus']);
        const view = await evalIn(editor.label, VIEW);
        const settled = last && view && view.zoom === last.zoom && view.zoom === view.min;
        last = view;
        return settled ? view : null;
      }, { what: 'the widest zoom', timeoutMs: 60000, intervalMs: 200 });
      // The items follow the zoom with a short transition.
      const shown = await waitFor(async () => {
        const view = await evalIn(editor.label, VIEW);
        return Math.abs(view.item.right - view.item.left - SECONDS * view.pps) <= 2 ? view : null;
      }, { what: 'the take drawn at the widest zoom', timeoutMs: 20000, intervalMs: 250 }).catch(async (error) => {
        throw new Error(`${error.message}: ${JSON.stringify(await evalIn(editor.label, VIEW))}`);
      });
      assert.equal(shown.zoom, widest.zoom);
      assert.ok(widest.min < 0.5, `the widest zoom ${widest.min} is below the default minimum for a take this long`);
      assert.equal(shown.scrollLeft, 0);
      assert.ok(shown.item.left >= shown.view.left - 1 && shown.item.right <= shown.view.right + 1,
        `the take lies inside the visible track width: ${JSON.stringify(shown)}`);
      assert.ok(SECONDS * shown.pps <= shown.view.right - shown.view.left);

      // To image mode: every item one frame at 0, nothing removed.
      assert.equal(await evalIn(editor.label, choose('image')), true);
      const image = await waitFor(async () => {
        const t = await evalIn(editor.label, TIMELINE);
        return t?.mode === 'image' ? t : null;
      }, { what: 'image mode', timeoutMs: 30000 });
      assert.deepEqual(image.items.map(([type, id, from, frames]) => [type, id, from, frames]), first.items.map(([type, id]) => [type, id, 0, 1]));

      // And back: everything where it was.
      assert.equal(await evalIn(editor.label, choose('video')), true);
      const back = await waitFor(async () => {
        const t = await evalIn(editor.label, TIMELINE);
        return t?.mode === 'video' ? t : null;
      }, { what: 'video mode again', timeoutMs: 30000 });
      assert.deepEqual(back.items, first.items);

      // Ctrl+Z: one press back to image mode, one more back to video mode with the same zooms.
      for (const mode of ['image', 'video']) {
        await run('xdotool', ['windowactivate', '--sync', editor.id]).catch(() => {});
        await run('xdotool', ['key', '--clearmodifiers', 'ctrl+z']);
        const undone = await waitFor(async () => {
          const t = await evalIn(editor.label, TIMELINE);
          return t?.mode === mode ? t : null;
        }, { what: `undo to ${mode} mode`, timeoutMs: 30000 });
        if (mode === 'video') assert.deepEqual(undone.items, first.items);
      }

      const newest = () => value('load_project_save', { path: bundle, timestamp: 0 }).catch(() => null);
      const earlier = (await newest())?.timestamp ?? 0;
      assert.equal(await evalIn(editor.label, SAVE), true);
      const zooms = first.items.filter((i) => i[0] === 'zoom').map(([, id, from, frames]) => [id, from, frames]);
      const stored = await waitFor(async () => {
        const s = await newest();
        return s && s.manual && s.timestamp > earlier ? s : null;
      }, { what: 'the save after the round trip', timeoutMs: 30000 });
      const saved = typeof stored.data === 'string' ? JSON.parse(stored.data) : stored.data;
      assert.equal(saved.timelineMode, 'video');
      assert.deepEqual(saved.overlays.filter((o) => o.type === 'zoom').map((o) => [o.id, o.from, o.durationInFrames]).sort((a, b) => a[0] - b[0]), zooms);
    } finally {
      await closeEditor(editor);
    }
  });
});
