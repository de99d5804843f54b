// Media masks in the real executable: a render window draws three masked strips (a video with a
// "linear" mask, a video with a "hold" mask, an image whose mask is invalid), the core exports
// frames as PNG, and the pixels are read back where each mask should keep or drop. Then an editor
// opens the mask editor from a clip's "Mask…" entry, a vertex is nudged with real keys, and the
// save holds the applied mask.
import assert from 'node:assert/strict';
import { execFile, execFileSync } from 'node:child_process';
import { mkdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { promisify } from 'node:util';

import { makeTempHome, markOnboarded, startApp, stopApp, waitFor } from './lib/app.mjs';
import { useOwnDesktop } from './lib/desktop.mjs';
import { chooseInDialog, commandHelpers, waitForDoor } from './lib/page_call.mjs';
import { decodePng } from './lib/png.mjs';
import { editorCalls, makeNumberedBundle, pointerTo, rightClickForMenu } from './lib/editor.mjs';

const run = promisify(execFile);

useOwnDesktop([1280, 800]);

const W = 640;
const H = 360;
const FPS = 30;
const STRIP = H / 3;
const ffmpeg = (...args) => execFileSync('ffmpeg', ['-v', 'error', '-y', ...args]);
const asset = (file) => `asset://localhost/${encodeURIComponent(file)}`;

// A 2 s blue clip and a blue picture.
function makeFixtures(folder) {
  const clip = path.join(folder, 'blue.mp4');
  ffmpeg('-f', 'lavfi', '-i', `color=c=0x0000ff:s=320x60:r=${FPS}:d=2`, '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', clip);
  const picture = path.join(folder, 'blue.png');
  ffmpeg('-f', 'lavfi', '-i', 'color=c=0x0000ff:s=320x60', '-frames:v', '1', picture);
  return { clip, picture };
}

/** A rectangle over the full height from x0 to x1 (fractions of the source width). */
const band = (x0, x1) => [{ x: x0, y: 0 }, { x: x1, y: 0 }, { x: x1, y: 1 }, { x: x0, y: 1 }];
const mask = (interpolation, keyframes) => ({ version: 1, kind: 'polygon', coordinateSpace: 'source-normalized', enabled: true, interpolation, keyframes });

function overlays({ clip, picture }) {
  const strip = (id, type, src, more) => ({
    id, type, from: 0, durationInFrames: 60, row: id, left: 0, top: (id - 1) * STRIP, width: W, height: STRIP, rotation: 0,
    src: asset(src), content: asset(src), styles: { objectFit: 'fill' }, ...more,
  });
  const video = { videoStartTime: 0, segments: [{ startFrame: 0, endFrame: 60, speed: 1 }] };
  return [
    // Slides from the first quarter (frame 0) to the third (frame 58).
    strip(1, 'video', clip, { ...video, mask: mask('linear', [{ sourceFrame: 0, points: band(0, 0.25) }, { sourceFrame: 58, points: band(0.5, 0.75) }]) }),
    // Jumps from the first quarter to the last at frame 30.
    strip(2, 'video', clip, { ...video, mask: mask('hold', [{ sourceFrame: 0, points: band(0, 0.25) }, { sourceFrame: 30, points: band(0.75, 1) }]) }),
    // A self-intersecting polygon: ignored, so the whole picture shows.
    strip(3, 'image', picture, { mask: mask('linear', [{ sourceFrame: 0, points: [{ x: 0.1, y: 0.1 }, { x: 0.9, y: 0.9 }, { x: 0.9, y: 0.3 }, { x: 0.1, y: 0.6 }] }]) }),
  ];
}

describe('media masks in exported stills', () => {
  let home;
  let app;
  const stills = {};
  const { value } = commandHelpers(() => ({ home, app }));
  const { evalIn, newestSave, openEditor } = editorCalls(() => ({ home, app }));
  // The centre of the first element matching `selector` in the editor's page.
  const centreOf = (label, selector) => evalIn(label, `const el = document.querySelector('${selector}');
    if (!el) return null;
    const r = el.getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`);

  // Frame `frame` of `list` exported as PNG and decoded.
  const still = async (list, frame) => {
    await value('set_render_params', {
      overlaysJson: JSON.stringify(list), backgroundColor: 'white', backgroundImage: 'white', sourceWidth: W, sourceHeight: H,
      mockup3dJson: null, cursorDataJson: null, cursorSettingsJson: null, canvasPadding: 0, editorSettingsJson: null, sourceAreasJson: null,
    });
    try {
      const file = await value('start_browser_snapshot', {
        options: { width: W, height: H, fps: FPS, duration_frames: 60, output_filename: `mask-${frame}`, format: 'png', quality: 1, color_space: 'srgb', start_frame: frame },
      });
      return decodePng(await readFile(file));
    } finally {
      await value('clear_render_params');
    }
  };

  before(async () => {
    home = await makeTempHome();
    await markOnboarded(home);
    const folder = path.join(home.home, 'Pictures', 'masks');
    await mkdir(folder, { recursive: true });
    const files = makeFixtures(folder);
    app = startApp(home, { env: { FRAMEWELL_TEST_PAGE_CONSOLE: '1', FRAMEWELL_LIBRARY_ROOT: path.join(home.root, 'library') } });
    await waitForDoor(home, app);
    await chooseInDialog(home, app, folder);
    await value('allow_asset_access_for_path', { path: folder });
    const list = overlays(files);
    for (const frame of [29, 30]) stills[frame] = await still(list, frame);
  });
  after(async () => {
    await stopApp(app);
    await home.cleanup();
  });

  const blue = (p) => p[2] > 180 && p[0] < 80 && p[1] < 80;
  const white = (p) => p.every((v) => v > 215);
  /** Whether the middle row of strip `strip` is blue at each x, as a string of "B", "W" and "?". */
  const row = (picture, strip, xs) => xs.map((x) => {
    const y = Math.round((strip - 0.5) * STRIP);
    const p = [...picture.rgba.subarray((y * W + x) * 4, (y * W + x) * 4 + 3)];
    return blue(p) ? 'B' : white(p) ? 'W' : '?';
  }).join('');

  it('shows a linear mask halfway between its keys', () => {
    assert.equal(stills[29].width, W);
    // Halfway from 0..0.25 to 0.5..0.75 the band covers 0.25..0.5 of the width (x 160..320).
    assert.equal(row(stills[29], 1, [20, 150, 170, 240, 310, 330, 400, 620]), 'WWBBBWWW');
  });

  it('switches a hold mask exactly at its key', () => {
    assert.equal(row(stills[29], 2, [20, 140, 170, 460, 500, 620]), 'BBWWWW');
    assert.equal(row(stills[30], 2, [20, 140, 460, 500, 620]), 'WWWBB');
  });

  it('ignores an invalid mask and logs why', () => {
    assert.equal(row(stills[29], 3, [10, 60, 320, 580, 630]), 'BBBBB');
    assert.match(app.stderr, /\[media-mask\] overlay 3: mask ignored: mask\.keyframes\[0\]\.points must not self-intersect/);
  });

  it('edits a clip\'s mask from its Mask… entry with real keys, and the save holds it', async () => {
    const bundle = path.join(home.home, 'Takes', 'Masked.framewell');
    await makeNumberedBundle(bundle);
    await chooseInDialog(home, app, path.dirname(bundle));
    await value('allow_asset_access_for_path', { path: path.dirname(bundle) });
    const editor = await openEditor(bundle, 'Masked');
    const clip = await waitFor(() => centreOf(editor.label, '[data-overlay-outline-id]'), { what: 'the recording clip in the preview', timeoutMs: 60000 });
    await rightClickForMenu(editor.id, clip);
    // "Crop", then "Mask…".
    await run('xdotool', ['key', 'Down', 'Down', 'Return']);
    const vertex = await waitFor(() => centreOf(editor.label, '[data-framewell-mask-vertex="0"]'), { what: 'the mask editor', timeoutMs: 20000 });
    await pointerTo(editor.id, vertex);
    await run('xdotool', ['click', '1']);
    await waitFor(() => evalIn(editor.label, `return document.querySelector('[data-framewell-mask-position]')?.textContent ?? null;`), { what: 'the selected point', timeoutMs: 10000 });
    await run('xdotool', ['key', 'Right', 'shift+Down']);
    const position = await waitFor(async () => {
      const text = await evalIn(editor.label, `return document.querySelector('[data-framewell-mask-position]')?.textContent ?? null;`);
      return text === '1, 10 px' ? text : null;
    }, { what: 'the nudged position', timeoutMs: 10000 });
    assert.equal(position, '1, 10 px');
    await evalIn(editor.label, `document.querySelector('[data-framewell-mask-control="apply"]').click(); return true;`);
    await waitFor(async () => (await evalIn(editor.label, `return document.querySelector('[data-framewell-mask-editor]') === null;`)) === true, { what: 'the mask editor closed', timeoutMs: 10000 });
    await evalIn(editor.label, `document.querySelector('button[aria-label="Save"]').click(); return true;`);
    const masked = await waitFor(async () => (await newestSave(bundle))?.overlays?.find((o) => o.type === 'video' && o.mask) ?? null,
      { what: 'a save with the mask', timeoutMs: 20000 });
    assert.equal(masked.mask.interpolation, 'linear');
    assert.equal(masked.mask.keyframes.length, 1);
    const [first, ...rest] = masked.mask.keyframes[0].points;
    assert.ok(Math.abs(first.x - 1 / 384) < 1e-9 && Math.abs(first.y - 10 / 216) < 1e-9, `the nudged corner: ${JSON.stringify(first)}`);
    assert.deepEqual(rest, [{ x: 1, y: 0 }, { x: 1, y: 1 }, { x: 0, y: 1 }]);
  });
});
