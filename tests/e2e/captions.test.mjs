// Captions in the real executable: an SRT file chosen in the editor's Caption panel (the GTK file
// chooser answered by the "file-dialog-answer" test door) adds its good cues to the next save, a
// bad block skipped; then a still of that caption exported by the core shows a cue only inside its
// time, with the word being spoken in the highlight colour.
import assert from 'node:assert/strict';
import { readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { makeTempHome, markOnboarded, startApp, stopApp, waitFor } from './lib/app.mjs';
import { editorCalls, makeNumberedBundle } from './lib/editor.mjs';
import { pageCall, waitForDoor } from './lib/page_call.mjs';
import { decodePng } from './lib/png.mjs';

const SRT = [
  '1', '00:00:01,000 --> 00:00:02,000', '<i>Hello</i> world', '',
  '2', '00:00:02,500 --> 00:00:03,500', 'Second cue', '',
  'two', '00:00:04,000 --> 00:00:05,000', 'Skipped', '',
].join('\r\n');

const W = 640;
const H = 360;

describe('captions', () => {
  let home;
  let app;
  let bundle;
  let editor;
  let caption;
  const { value, evalIn, newestSave, openEditor } = editorCalls(() => ({ home, app }));
  const click = (selector) => evalIn(editor.label, `const el = document.querySelector('${selector}'); if (!el) return false; el.click(); return true;`);

  before(async () => {
    home = await makeTempHome();
    await markOnboarded(home);
    bundle = path.join(home.root, 'library', 'Captions.framewell');
    await makeNumberedBundle(bundle);
    app = startApp(home, { env: { FRAMEWELL_LIBRARY_ROOT: path.join(home.root, 'library') } });
    await waitForDoor(home, app);
    editor = await openEditor(bundle, 'Captions');
    await waitFor(async () => Number(await evalIn(editor.label, `return document.querySelector('[data-editor-overlays]')?.dataset.editorOverlays ?? 0;`)) > 0,
      { what: 'the editor timeline', timeoutMs: 30000 });
  });
  after(async () => {
    await stopApp(app);
    await home?.cleanup();
  });

  it('adds the cues of an SRT file chosen in the Caption panel to the save, skipping the bad block', async () => {
    const file = path.join(home.home, 'talk.srt');
    await writeFile(file, SRT);
    assert.equal(await click('[data-framewell-rail="text"]'), true);
    await waitFor(() => evalIn(editor.label, `return !!document.querySelector('[data-framewell-caption-upload]');`), { what: 'the Caption panel', timeoutMs: 10000 });
    assert.equal((await pageCall(home, app, ['--probe', 'file-dialog-answer', JSON.stringify({ answer: file })])).value, null);
    assert.equal(await click('[data-framewell-caption-upload]'), true);
    // The report, or the error view's text when the import failed.
    const report = await waitFor(() => evalIn(editor.label, `return document.querySelector('[data-framewell-srt-report], [data-framewell-srt-error]')?.textContent ?? null;`),
      { what: 'the import report', timeoutMs: 10000 });
    assert.match(report, /Imported 2 captions from talk\.srt/);
    assert.match(report, /Block 3: Invalid subtitle number: "two"/);
    const saved = await waitFor(async () => {
      await evalIn(editor.label, `document.querySelector('button[aria-label="Save"]').click(); return true;`);
      const data = await newestSave(bundle).catch(() => null);
      return data?.overlays.find((o) => o.type === 'caption') ?? null;
    }, { what: 'the caption in the save', timeoutMs: 30000, intervalMs: 500 });
    assert.equal(saved.template, 'bold-subtitle');
    assert.equal(saved.row, 0);
    assert.deepEqual(saved.captions.map((c) => [c.text, c.startMs, c.endMs, c.confidence]), [['Hello world', 1000, 2000, 0.95], ['Second cue', 2500, 3500, 0.95]]);
    assert.deepEqual(saved.captions[0].words, [{ word: 'Hello', startMs: 1000, endMs: 1500 }, { word: 'world', startMs: 1500, endMs: 2000 }]);
    caption = saved;
  });

  it('exports a cue only inside its time, the spoken word highlighted', async (t) => {
    if (!caption) return t.skip('no imported caption');
    // Three copies of the saved item in bands of a 640 x 360 canvas, started so that the one still
    // at 1.8 s meets them at 1.8 s ("world" spoken), 1.2 s ("Hello" spoken) and 0.3 s (before the cue).
    const band = (id, from, top) => ({ ...caption, id, row: id, from, left: 64, top, width: 512, height: 120, styles: { ...caption.styles, fontSize: '56px' } });
    const list = [band(1, 0, 0), band(2, 18, 120), band(3, 45, 240)];
    await value('set_render_params', {
      overlaysJson: JSON.stringify(list), backgroundColor: 'black', backgroundImage: 'black', sourceWidth: W, sourceHeight: H,
      mockup3dJson: null, cursorDataJson: null, cursorSettingsJson: null, canvasPadding: 0, editorSettingsJson: null, sourceAreasJson: null,
    });
    let png;
    try {
      const file = await value('start_browser_snapshot', {
        options: { width: W, height: H, fps: 30, duration_frames: 120, output_filename: 'captions', format: 'png', quality: 1, color_space: 'srgb', start_frame: 54 },
      });
      png = decodePng(await readFile(file));
    } finally {
      await value('clear_render_params');
    }
    // Count and horizontal extent of a band's highlight-yellow ("#FFD84D") and plain white pixels.
    const inks = (top) => {
      const ink = { yellow: { n: 0, min: W, max: -1 }, white: { n: 0, min: W, max: -1 } };
      for (let y = top; y < top + 120; y++) {
        for (let x = 64; x < 576; x++) {
          const [r, g, b] = png.rgba.subarray((y * W + x) * 4, (y * W + x) * 4 + 3);
          const kind = r > 225 && Math.abs(g - 216) < 30 && b < 130 ? ink.yellow : r > 225 && g > 225 && b > 225 ? ink.white : null;
          if (!kind) continue;
          kind.n++;
          kind.min = Math.min(kind.min, x);
          kind.max = Math.max(kind.max, x);
        }
      }
      return ink;
    };
    const [second, first, early] = [inks(0), inks(120), inks(240)];
    const shown = (ink) => JSON.stringify(ink);
    assert.equal(early.yellow.n + early.white.n, 0, `before the cue: ${shown(early)}`);
    // "Hello" spoken: the yellow word lies left of the white one; "world" spoken: the other way.
    assert.ok(first.yellow.n > 150 && first.white.n > 150 && first.yellow.max < first.white.min, `"Hello" spoken: ${shown(first)}`);
    assert.ok(second.yellow.n > 150 && second.white.n > 150 && second.white.max < second.yellow.min, `"world" spoken: ${shown(second)}`);
  });
});
