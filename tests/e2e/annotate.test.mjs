// Annotations on the real executable: with the Annotate panel's arrow tool chosen, a real pointer
// drag (xdotool) over the CSS-scaled preview adds an arrow whose box and ends the next save holds
// where the pointer went, and Ctrl+Z takes the whole drag back as one step. The preview's box fits
// its frame as soon as a panel opens and stays put as the pointer comes and goes; the page never
// scrolls and every rail label fits the rail.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, it } from 'node:test';

import { makeTempHome, markOnboarded, startApp, stopApp, waitFor } from './lib/app.mjs';
import { movePointer, useOwnDesktop } from './lib/desktop.mjs';
import { editorCalls, makeNumberedBundle, pointerTo, screenPoint } from './lib/editor.mjs';
import { chooseInDialog, waitForDoor } from './lib/page_call.mjs';

const run = promisify(execFile);

useOwnDesktop([1920, 1080]);

const SHAPES = `return document.querySelectorAll('[data-timeline-item][data-type="shape"]').length;`;
const SAVE = `document.querySelector('button[aria-label="Save"]').click(); return true;`;
// The scaled preview's box on the page, the composition size it shows, and the width that fits
// its frame.
const PREVIEW = `const frame = document.querySelector('[data-framewell-preview]'); const content = frame?.firstElementChild;
  if (!content) return null; const r = content.getBoundingClientRect(); const w = content.offsetWidth; const h = content.offsetHeight;
  return { left: r.left, top: r.top, width: r.width, height: r.height, canvasWidth: w, canvasHeight: h,
    fitWidth: Math.min(frame.clientWidth / w, frame.clientHeight / h) * w };`;

describe('drawing annotations on the preview', () => {
  let home;
  let app;
  let bundle;
  let editor;
  const { value, evalIn, newestSave, openEditor } = editorCalls(() => ({ home, app }));
  const click = (selector) => evalIn(editor.label, `const el = document.querySelector('${selector}'); if (!el) return false; el.click(); return true;`);
  const savedShapes = async (count) => {
    assert.equal(await evalIn(editor.label, SAVE), true);
    return waitFor(async () => {
      const data = await newestSave(bundle).catch(() => null);
      const shapes = data?.overlays?.filter((o) => o.type === 'shape');
      return shapes && shapes.length === count ? { data, shapes } : null;
    }, { what: `a save with ${count} shape(s)`, timeoutMs: 30000 });
  };

  before(async () => {
    home = await makeTempHome();
    await markOnboarded(home);
    bundle = path.join(home.home, 'Takes', 'Annotate.framewell');
    await makeNumberedBundle(bundle);
    app = startApp(home);
    await waitForDoor(home, app);
    await chooseInDialog(home, app, path.dirname(bundle));
    await value('allow_asset_access_for_path', { path: path.dirname(bundle) });
    editor = await openEditor(bundle, 'Annotate');
    await waitFor(async () => Number(await evalIn(editor.label, `return document.querySelector('[data-editor-overlays]')?.dataset.editorOverlays ?? 0;`)) > 0,
      { what: 'the editor timeline', timeoutMs: 60000 });
  });
  after(async () => {
    await stopApp(app);
    await home?.cleanup();
  });

  it('an xdotool drag adds an arrow the next save holds where it was dragged, undone as one step', async () => {
    // Opening the panel narrows the frame; the content is refitted before any later task runs.
    const opened = await evalIn(editor.label, `document.querySelector('[data-framewell-rail="annotate"]').click();
      return new Promise((resolve) => setTimeout(() => resolve((() => { ${PREVIEW} })()), 0));`);
    assert.ok(Math.abs(opened.width - opened.fitWidth) < 0.5, `the preview fits its frame at once: ${JSON.stringify(opened)}`);
    await waitFor(() => click('[data-framewell-annotation-control="tool-arrow"]'), { what: 'the arrow tool', timeoutMs: 10000 });
    const measure = () => evalIn(editor.label, PREVIEW);
    // The pointer over the header, then over the preview: the preview's box is the same.
    await pointerTo(editor.id, { x: 20, y: 20 });
    const outside = await waitFor(() => measure(), { what: 'the preview', timeoutMs: 10000 });
    await pointerTo(editor.id, { x: Math.round(outside.left + outside.width / 2), y: Math.round(outside.top + outside.height / 2) });
    const layer = await measure();
    assert.deepEqual(layer, outside, 'the preview keeps its box when the pointer enters it');
    const scale = layer.width / layer.canvasWidth;
    assert.ok(scale > 0.1 && Math.abs(scale - 1) > 0.05, `the preview is scaled (${scale})`);
    const page = (fx, fy) => ({ x: Math.round(layer.left + fx * layer.width), y: Math.round(layer.top + fy * layer.height) });
    // From lower right to upper left, so the arrow starts at the box's far corner.
    const from = page(0.7, 0.65);
    const to = page(0.25, 0.3);

    const origin = await screenPoint(editor.id, { x: 0, y: 0 });
    const moveTo = (p) => movePointer(origin.x + p.x, origin.y + p.y);
    await moveTo(from);
    await run('xdotool', ['mousedown', '1']);
    for (const f of [0.25, 0.5, 0.75, 1]) await moveTo({ x: Math.round(from.x + (to.x - from.x) * f), y: Math.round(from.y + (to.y - from.y) * f) });
    await run('xdotool', ['mouseup', '1']);
    await waitFor(async () => (await evalIn(editor.label, SHAPES)) === 1, { what: 'the arrow on the timeline', timeoutMs: 10000 });
    assert.deepEqual(await measure(), layer, 'the preview kept its box through the drag');

    const { data, shapes: [arrow] } = await savedShapes(1);
    // Composition pixels of the two page points; one screen pixel is 1/scale of them.
    const comp = (p) => ({ x: ((p.x - layer.left) / layer.width) * layer.canvasWidth, y: ((p.y - layer.top) / layer.height) * layer.canvasHeight });
    const a = comp(to);
    const b = comp(from);
    const near = (actual, expected, what) => assert.ok(Math.abs(actual - expected) <= 1 / scale + 1, `${what}: ${actual} vs ${expected}`);
    near(arrow.left, a.x, 'left');
    near(arrow.top, a.y, 'top');
    near(arrow.width, b.x - a.x, 'width');
    near(arrow.height, b.y - a.y, 'height');
    assert.deepEqual([arrow.x1, arrow.y1, arrow.x2, arrow.y2], [100, 100, 0, 0]);
    assert.equal(arrow.shapeType, 'arrow');
    assert.equal(arrow.durationInFrames, 90);
    assert.equal(arrow.row, 0);
    assert.equal(arrow.arrowHeadStyle, 'stealth');
    assert.equal(arrow.arrowHeadScale, 0.42);
    assert.equal(arrow.styles.stroke, '#ff0000');
    assert.ok(data.overlays.filter((o) => o.type !== 'zoom' && o.id !== arrow.id).every((o) => o.row >= 1), 'other rows moved down');
    assert.equal(data.selectedOverlayId, arrow.id);
    // The arrow is drawn in the preview and its panel edits it.
    assert.equal(await evalIn(editor.label, `return !!document.querySelector('[data-framewell-overlay-layer="${arrow.id}"] [data-framewell-arrow-head="stealth"]');`), true);
    assert.equal(await evalIn(editor.label, `return !!document.querySelector('[data-framewell-annotate-selected="${arrow.id}"]');`), true);

    await waitFor(async () => {
      await run('xdotool', ['windowactivate', '--sync', editor.id]).catch(() => {});
      await run('xdotool', ['key', '--clearmodifiers', 'ctrl+z']);
      return waitFor(async () => (await evalIn(editor.label, SHAPES)) === 0, { what: 'the arrow gone', timeoutMs: 3000 }).then(() => true, () => false);
    }, { what: 'Ctrl+Z taking the arrow back', timeoutMs: 30000, intervalMs: 500 });
    const undone = await savedShapes(0);
    assert.deepEqual(undone.data.overlays.filter((o) => o.type !== 'zoom').map((o) => o.row).sort(), data.overlays.filter((o) => o.type !== 'zoom' && o.id !== arrow.id).map((o) => o.row - 1).sort());
  });

  it('fits the window: the page never scrolls and every rail label fits the rail', async () => {
    const fit = await evalIn(editor.label, `const page = document.scrollingElement; const main = document.querySelector('main');
      const lines = (el) => { const range = document.createRange(); range.selectNodeContents(el);
        return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size; };
      return { page: [page.scrollWidth - page.clientWidth, page.scrollHeight - page.clientHeight],
        main: [main.scrollWidth - main.clientWidth, main.scrollHeight - main.clientHeight],
        labels: [...document.querySelectorAll('[data-framewell-rail]')].map((b) => ({ label: b.getAttribute('aria-label'),
          spill: [b.scrollWidth - b.clientWidth, b.scrollHeight - b.clientHeight], lines: lines(b),
          pieces: b.textContent.split(/[ \\u00ad]/).length })) };`);
    assert.deepEqual(fit.page, [0, 0], 'the page does not scroll');
    assert.deepEqual(fit.main, [0, 0], 'nothing in the editor spills out of its window');
    assert.deepEqual(fit.labels.map((l) => l.label),
      ['Background', 'Cursor', 'Zoom', 'Annotate', '3D Scene', '3D Object', 'AI', 'Text', 'Audio', 'Record', 'Uploads', 'Settings']);
    // A label breaks only between its words or at a soft hyphen, onto two lines at most.
    for (const { label, spill, lines, pieces } of fit.labels) {
      assert.deepEqual(spill, [0, 0], `${label} fits its button`);
      assert.ok(lines <= Math.min(2, pieces), `${label} takes ${lines} lines`);
    }
  });
});
