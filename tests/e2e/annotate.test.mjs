// Annotations on the real executable: with the Annotate panel's arrow tool chosen, a real pointer
// drag (xdotool) over the CSS-scaled preview adds an arrow whose box and ends the next save holds
// where the pointer went, and Ctrl+Z takes the whole drag back as one step.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, it } from 'node:test';

import { makeTempHome, markOnboarded, startApp, stopApp, waitFor } from './lib/app.mjs';
import { useOwnDesktop } from './lib/desktop.mjs';
import { editorCalls, makeNumberedBundle, pointerTo, screenPoint } from './lib/editor.mjs';
import { waitForDoor } from './lib/page_call.mjs';

const run = promisify(execFile);

useOwnDesktop([1920, 1080]);

const SHAPES = `return document.querySelectorAll('[data-timeline-item][data-type="shape"]').length;`;
const SAVE = `document.querySelector('button[aria-label="Save"]').click(); return true;`;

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
    assert.equal(await click('[data-framewell-rail="annotate"]'), true);
    await waitFor(() => click('[data-framewell-annotate-control="tool-arrow"]'), { what: 'the arrow tool', timeoutMs: 10000 });
    // The layer's box on the page and the composition size it maps to.
    const layer = await waitFor(() => evalIn(editor.label, `const el = document.querySelector('[data-framewell-draw-layer="arrow"]');
      if (!el) return null; const r = el.getBoundingClientRect();
      return { left: r.left, top: r.top, width: r.width, height: r.height, canvasWidth: el.offsetWidth, canvasHeight: el.offsetHeight };`),
    { what: 'the draw layer', timeoutMs: 10000 });
    const scale = layer.width / layer.canvasWidth;
    assert.ok(scale > 0.1 && Math.abs(scale - 1) > 0.05, `the preview is scaled (${scale})`);
    const page = (fx, fy) => ({ x: Math.round(layer.left + fx * layer.width), y: Math.round(layer.top + fy * layer.height) });
    // From lower right to upper left, so the arrow starts at the box's far corner.
    const from = page(0.7, 0.65);
    const to = page(0.25, 0.3);

    await pointerTo(editor.id, from);
    await run('xdotool', ['mousedown', '1']);
    for (const f of [0.25, 0.5, 0.75, 1]) {
      const at = await screenPoint(editor.id, { x: Math.round(from.x + (to.x - from.x) * f), y: Math.round(from.y + (to.y - from.y) * f) });
      await run('xdotool', ['mousemove', '--sync', String(at.x), String(at.y)]);
    }
    await run('xdotool', ['mouseup', '1']);
    await waitFor(async () => (await evalIn(editor.label, SHAPES)) === 1, { what: 'the arrow on the timeline', timeoutMs: 10000 });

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
});
