// The media clip panel on the real executable: an image clip of a bundle's save is selected with a
// real pointer press on its timeline item, a filter preset and a padding are chosen in its panel,
// the save holds them, and a still rendered from the saved clip shows the padding's white ring
// around the filtered picture.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, it } from 'node:test';

import { makeTempHome, markOnboarded, startApp, stopApp, waitFor } from './lib/app.mjs';
import { useOwnDesktop } from './lib/desktop.mjs';
import { editorCalls, makeNumberedBundle, pointerTo } from './lib/editor.mjs';
import { chooseInDialog, waitForDoor } from './lib/page_call.mjs';
import { decodePng } from './lib/png.mjs';

const run = promisify(execFile);

useOwnDesktop([1600, 1000]);

const W = 640;
const H = 360;
const IMAGE_ID = 41;
const VINTAGE = 'sepia(0.8) contrast(1.2) brightness(1.1) saturate(0.8)';
const BOX = { left: 100, top: 60, width: 320, height: 180 };

describe('media clip panel', () => {
  let home;
  let app;
  let bundle;
  let editor;
  let saved;
  const { value, evalIn, newestSave, openEditor } = editorCalls(() => ({ home, app }));
  const inPage = (script) => evalIn(editor.label, script);

  before(async () => {
    home = await makeTempHome();
    await markOnboarded(home);
    bundle = path.join(home.home, 'Takes', 'Media.framewell');
    await makeNumberedBundle(bundle);
    // A pure blue picture, so the filter and the white padding stand apart in the still.
    const picture = path.join(bundle, 'uploads', 'blue.png');
    await mkdir(path.dirname(picture), { recursive: true });
    await run('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'color=c=0x0000ff:s=160x90', '-frames:v', '1', picture]);
    app = startApp(home, { env: { FRAMEWELL_TEST_PAGE_CONSOLE: '1' } });
    await waitForDoor(home, app);
    await chooseInDialog(home, app, path.dirname(bundle));
    await value('allow_asset_access_for_path', { path: path.dirname(bundle) });
    // A save with the image clip alone; the editor adds the recording beneath it.
    const src = `asset://localhost/${encodeURIComponent(picture)}`;
    const image = {
      id: IMAGE_ID, type: 'image', from: 0, durationInFrames: 300, row: 0, ...BOX, rotation: 0, isImportedMedia: true, src, content: src,
      styles: { objectFit: 'fill', importedSourceWidth: 160, importedSourceHeight: 90 },
    };
    await value('save_project_state', { path: bundle, data: JSON.stringify({ _projectBundlePath: bundle, overlays: [image] }), manual: true, label: 'image' });
    editor = await openEditor(bundle, 'Media');
  });
  after(async () => {
    if (app) await stopApp(app);
    await home?.cleanup();
  });

  it('a press on the image clip opens its panel; a preset and a padding reach the save', async () => {
    const item = await waitFor(() => inPage(`const r = document.querySelector('[data-timeline-item][data-id="${IMAGE_ID}"]')?.getBoundingClientRect();
      return r && r.width > 8 ? { x: Math.round(r.left + Math.min(40, r.width / 2)), y: Math.round(r.top + r.height / 2) } : null;`),
    { what: 'the image clip on the timeline', timeoutMs: 30000 });
    await pointerTo(editor.id, item);
    await run('xdotool', ['click', '1']);
    await waitFor(() => inPage(`return document.querySelector('[data-framewell-media-clip]')?.dataset.framewellMediaClip === '${IMAGE_ID}';`),
      { what: 'the image panel', timeoutMs: 20000 });
    assert.equal(await inPage(`return [...document.querySelectorAll('[data-framewell-media-clip] [role=tab]')].map((t) => t.textContent).join();`), 'Settings,Style,AI');

    // The Style tab, the preset, then the padding slider moved as a range input is (its value set,
    // then an input event), each after the page has drawn the last.
    await waitFor(() => inPage(`const drawn = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
      const control = (id) => document.querySelector('[data-framewell-media-control="' + id + '"]');
      control('tab.style')?.click();
      await drawn();
      control('filter.vintage')?.click();
      await drawn();
      const s = document.querySelector('input[data-framewell-media-control="padding"]');
      if (!s) return false;
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(s, '20');
      s.dispatchEvent(new Event('input', { bubbles: true }));
      await drawn();
      return document.querySelector('[data-framewell-media-filter]')?.dataset.framewellMediaFilter === 'Vintage'
        && s.closest('div').textContent.includes('20px');`), { what: 'the preset and padding shown', timeoutMs: 20000 });

    saved = await waitFor(async () => {
      await inPage(`document.querySelector('button[aria-label="Save"]')?.click(); return true;`);
      const data = await newestSave(bundle).catch(() => null);
      const clip = data?.overlays?.find((o) => o.id === IMAGE_ID);
      return clip?.styles?.padding === '20px' && clip.styles.filter === VINTAGE ? clip : null;
    }, { what: 'the save with the filter and padding', timeoutMs: 30000, intervalMs: 500 });
    assert.equal(saved.styles.paddingBackgroundColor, 'white');
    assert.equal(saved.styles.objectFit, 'fill');
  });

  it('a still of the saved clip shows the white padding ring around the filtered picture', async () => {
    assert.ok(saved, 'the clip was saved');
    await value('set_render_params', {
      overlaysJson: JSON.stringify([{ ...saved, row: 0 }]), backgroundColor: 'black', backgroundImage: 'black', sourceWidth: W, sourceHeight: H,
      mockup3dJson: null, cursorDataJson: null, cursorSettingsJson: null, canvasPadding: 0, editorSettingsJson: null, sourceAreasJson: null,
    });
    let png;
    try {
      const file = await value('start_browser_snapshot', {
        options: { width: W, height: H, fps: 30, duration_frames: 120, output_filename: 'media-panel', format: 'png', quality: 1, color_space: 'srgb', start_frame: 30 },
      });
      png = decodePng(await readFile(file));
    } finally {
      await value('clear_render_params');
    }
    const pixel = (x, y) => [...png.rgba.subarray((y * W + x) * 4, (y * W + x) * 4 + 3)];
    const white = (p) => p.every((v) => v > 225);
    const { left, top, width, height } = BOX;
    // Inside the box's 20 px padding, on each side.
    for (const [x, y] of [[left + 10, top + height / 2], [left + width - 10, top + height / 2], [left + width / 2, top + 10], [left + width / 2, top + height - 10]]) {
      assert.ok(white(pixel(x, y)), `padding at (${x}, ${y}) is ${pixel(x, y)}`);
    }
    // The picture inside it, toned by the filter: neither white nor the source's pure blue.
    const centre = pixel(left + width / 2, top + height / 2);
    assert.ok(!white(centre) && centre[2] < 200 && centre[2] > centre[0], `filtered picture is ${centre}`);
    assert.deepEqual(pixel(left - 20, top - 20), [0, 0, 0], 'the backdrop outside the box');
  });
});
