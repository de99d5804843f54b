// The zoom camera, the redrawn pointer and the key badges in the editor's preview of the real
// executable: a recording of a grid with hand-written "cursors.json" and "keys.json"; the zoom
// scale is read back from the spacing of the grid's lines in real screenshots, the pointer is
// found where its hot spot belongs, and the badge shows the pressed key.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { makeTempHome, markOnboarded, startApp, stopApp, waitFor } from './lib/app.mjs';
import { useOwnDesktop } from './lib/desktop.mjs';
import { editorCalls, screenPoint } from './lib/editor.mjs';
import { darkRuns, makeGridBundle, spacingOf } from './lib/grid_recording.mjs';
import { chooseInDialog, waitForDoor } from './lib/page_call.mjs';
import { decodePngDataUrl } from './lib/png.mjs';

useOwnDesktop([1920, 1080]);

// The recording: 384x216 at 60 fps, mid grey with black lines every 24 px; the pointer rests at
// (96, 54), a quarter of the way across and down, and "k" is pressed at 0 ms.
const POINTER = { x: 96, y: 54 };
const SAVE = `document.querySelector('button[aria-label="Save"]').click(); return true;`;
const STATE = `const q = (s) => document.querySelector(s);
  const box = q('[data-framewell-player-container]');
  const cursor = q('[data-framewell-cursor]');
  const video = q('[data-framewell-overlay-layer="0"]');
  if (!box || !cursor || !video) return null;
  const rect = (e) => { const r = e.getBoundingClientRect(); return { left: r.left, top: r.top, width: r.width, height: r.height }; };
  return {
    frame: Number(box.dataset.framewellPlayerFrame), player: rect(box), video: rect(video), cursor: rect(cursor),
    cursorShown: cursor.style.display === 'block', src: cursor.getAttribute('src'),
    zoom: q('[data-framewell-zoom-container]').style.transform,
    badges: [...document.querySelectorAll('[data-framewell-keystroke-badge]')].filter((b) => b.style.display !== 'none').map((b) => b.textContent),
  };`;

describe('zoom camera, pointer and key layers in the editor preview', () => {
  let home;
  let app;
  let bundle;
  const { value, evalIn, newestSave, openEditor, closeEditor } = editorCalls(() => ({ home, app }));

  before(async () => {
    home = await makeTempHome();
    await markOnboarded(home);
    bundle = path.join(home.home, 'Takes', 'Grid.framewell');
    await makeGridBundle(bundle, {
      seconds: 10,
      cursors: [
        { ...POINTER, timestamp: 0, event_type: 'position', cursor_type: 'arrow' },
        { ...POINTER, timestamp: 10000, event_type: 'position', cursor_type: 'arrow' },
      ],
      keys: [
        { timestamp: 0, event_type: 'keyDown', key_code: 40, key_char: 'k', modifiers: 0 },
        { timestamp: 80, event_type: 'keyUp', key_code: 40, key_char: 'k', modifiers: 0 },
      ],
    });
    app = startApp(home);
    await waitForDoor(home, app);
    await chooseInDialog(home, app, path.dirname(bundle));
    await value('allow_asset_access_for_path', { path: path.dirname(bundle) });
  });
  after(async () => {
    await stopApp(app);
    await home.cleanup();
  });

  // The page's layer state once the pointer is drawn at frame 0 and `ready` holds.
  const drawn = (editor, ready) => waitFor(async () => {
    const state = await evalIn(editor.label, STATE);
    return state && state.frame === 0 && state.cursorShown && ready(state) ? state : null;
  }, { what: `${editor.title} drawing its layers`, timeoutMs: 60000, intervalMs: 250 });

  // Grid spacing on screen along a row a fifth of the way down the video, and the white pixels of
  // the pointer's picture near the point where its hot spot belongs, once a screenshot shows both
  // as `check` wants (the window may still be painting an older page).
  const measure = async (editor, state, pointerAt, check) => {
    let last = null;
    try {
      return await waitFor(async () => {
        const png = decodePngDataUrl((await value('take_screenshot', {})).data);
        const left = await screenPoint(editor.id, { x: Math.ceil(state.video.left) + 2, y: Math.round(state.video.top + state.video.height / 5) });
        const right = await screenPoint(editor.id, { x: Math.floor(state.video.left + state.video.width) - 2, y: 0 });
        const player = await screenPoint(editor.id, { x: state.player.left, y: state.player.top });
        const runs = darkRuns(png, Math.max(left.y, player.y + 4), Math.max(left.x, player.x), Math.min(right.x, player.x + state.player.width));
        const hot = await screenPoint(editor.id, pointerAt);
        let white = 0;
        for (let y = Math.round(hot.y); y < hot.y + 30; y++) {
          for (let x = Math.round(hot.x) - 2; x < hot.x + 20; x++) {
            const i = (y * png.width + x) * 4;
            if (png.rgba[i] > 235 && png.rgba[i + 1] > 235 && png.rgba[i + 2] > 235) white++;
          }
        }
        last = { spacing: runs.length >= 3 ? spacingOf(runs) : null, white };
        return last.spacing !== null && check(last) ? last : null;
      }, { what: `${editor.title} on screen`, timeoutMs: 60000, intervalMs: 500 });
    } catch (error) {
      throw new Error(`${error.message}; last seen ${JSON.stringify(last)}`);
    }
  };

  it('draws the pointer on its sample, the key badge, and a 2x zoom that doubles the grid on screen', async () => {
    // A fresh project: frame 0 precedes its automatic zoom; its first save is the base of the zoomed one.
    const plain = await openEditor(bundle, 'Grid plain');
    let state = await drawn(plain, (s) => s.zoom === '');
    assert.equal(state.src, '/cursors/macos-tahoe/pointer.svg');
    const hotX = state.cursor.left + 0.14 * state.cursor.width;
    const hotY = state.cursor.top + 0.06 * state.cursor.height;
    const expected = { x: state.video.left + (POINTER.x / 384) * state.video.width, y: state.video.top + (POINTER.y / 216) * state.video.height };
    assert.ok(Math.abs(hotX - expected.x) < 1.5 && Math.abs(hotY - expected.y) < 1.5, `hot spot ${hotX},${hotY} for ${JSON.stringify(expected)}`);
    assert.deepEqual(state.badges, []); // key display is off by default
    const before = await measure(plain, state, expected, (m) => m.white > 10);
    assert.equal(await evalIn(plain.label, SAVE), true);
    const base = await waitFor(() => newestSave(bundle).catch(() => null), { what: 'a first save', timeoutMs: 30000 });
    await closeEditor(plain);

    // The same project with one fixed 2x zoom on the pointer's point from frame 0, without easing,
    // and key badges on.
    const zoom = { id: 900, type: 'zoom', from: 0, durationInFrames: 600, row: -1, zoomScale: 2, followMouse: false,
      customX: 0.5, customY: 0.5, easeInFrames: 0, easeOutFrames: 0 };
    const data = { ...base, overlays: [...base.overlays.filter((o) => o.type !== 'zoom'), zoom], keystrokeDisplayEnabled: true, currentFrame: 0 };
    await value('save_project_state', { path: bundle, data: JSON.stringify(data), manual: true, label: 'zoomed' });
    const zoomed = await openEditor(bundle, 'Grid zoomed');
    state = await drawn(zoomed, (s) => s.zoom !== '' && s.badges.length > 0);
    assert.match(state.zoom, /^scale\(2\) translate\(0px(, 0px)?\)$/); // WebKit reads back "translate(0px)"
    assert.deepEqual(state.badges, ['k']);
    const zoomedHot = { x: state.cursor.left + 0.14 * state.cursor.width, y: state.cursor.top + 0.06 * state.cursor.height };
    // The grid's lines twice as far apart on screen, and the pointer where the camera puts it.
    await measure(zoomed, state, zoomedHot, (m) => Math.abs(m.spacing / before.spacing - 2) < 0.1 && m.white > 10);
    await closeEditor(zoomed);
  });
});
