// The 3D mock-up in the editor's preview, which shows the composition scaled below 1 by a CSS
// transform: the scene's canvas covers the whole preview, and the projected composition lands on
// the stand-in laptop's screen, read back from the page's rects and from the screen's pixels.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { promisify } from 'node:util';

import { makeTempHome, markOnboarded, startApp, stopApp, waitFor } from './lib/app.mjs';
import { bridgeCall, findInstance } from './lib/bridge.mjs';
import { useOwnDesktop } from './lib/desktop.mjs';
import { editorCalls, makeNumberedBundle } from './lib/editor.mjs';
import { chooseInDialog, waitForDoor } from './lib/page_call.mjs';
import { grabArea, windowGeometry } from './lib/x11_window.mjs';

const run = promisify(execFile);
const SCREEN = [1600, 1000];
const desktop = useOwnDesktop(SCREEN);
const SCENE_BACKGROUND = [0xe8, 0xdc, 0xc8];
// A plain scene: the background colour alone, no desk, lens blur or post-processing.
const PLAIN_SCENE = {
  background: { type: 'bokeh' }, bokeh: { enabled: false }, deskSurface: { enabled: false }, lens: { maxBlur: 0 },
  postProcessing: { bloom: { enabled: false }, vignette: { enabled: false }, chromaticAberration: { enabled: false }, noise: { enabled: false } },
};
const isBackground = ([r, g, b]) => [r, g, b].every((c, i) => Math.abs(c - SCENE_BACKGROUND[i]) <= 14);

const SHOWN = `return Number(document.querySelector('[data-editor-overlays]')?.dataset.editorOverlays ?? 0);`;
// On-screen rects (page pixels) of the scaled frame, the scene's canvas and the projected
// recording in the projected composition, the preview scale, and the screen's outline in the layers' own pixels.
const LAYOUT = `
  const box = (el) => { if (!el) return null; const r = el.getBoundingClientRect(); return { x: r.left, y: r.top, width: r.width, height: r.height }; };
  const scaled = document.querySelector('[data-framewell-preview-scale]');
  const root = document.querySelector('[data-framewell-composition-root]');
  const video = root?.querySelector('[data-framewell-overlay-layer]');
  const canvas = document.querySelector('[data-framewell-mockup-scene] canvas');
  const polygon = document.querySelector('[data-framewell-mockup-foreground]')?.getAttribute('data-framewell-clip-polygon');
  return {
    scale: Number(scaled?.dataset.framewellPreviewScale), frame: box(scaled), canvas: box(canvas), video: box(video),
    ready: root?.getAttribute('data-framewell-projection-ready') === 'true',
    sceneOpacity: document.querySelector('[data-framewell-mockup-scene]')?.style.opacity,
    polygon: polygon ? JSON.parse(polygon) : null,
  };`;

describe('the 3D mock-up in the editor preview', () => {
  let home;
  let app;
  let folder;
  let editor;
  const { value, evalIn, openEditor } = editorCalls(() => ({ home, app }));

  before(async () => {
    home = await makeTempHome();
    await markOnboarded(home);
    const bundle = path.join(home.home, 'Takes', 'Preview.framewell');
    await makeNumberedBundle(bundle);
    app = startApp(home);
    await waitForDoor(home, app);
    ({ folder } = await findInstance(home.env, app.child.pid));
    await chooseInDialog(home, app, path.dirname(bundle));
    await value('allow_asset_access_for_path', { path: path.dirname(bundle) });
    editor = await openEditor(bundle, 'Preview');
    await waitFor(async () => (await evalIn(editor.label, SHOWN)) > 0, { what: 'the editor showing its document', timeoutMs: 60000 });
    await run('xdotool', ['windowsize', '--sync', editor.id, '1500', '950']);
  });
  after(async () => {
    await stopApp(app);
    await home.cleanup();
  });

  it('fills the scaled preview with the scene and puts the composition on the device screen', async () => {
    // The playhead stays at frame 0, inside the segment, straight on to the screen.
    const call = async (command, args) => {
      const { reply } = await bridgeCall(folder, command, { ...args, editorWindowLabel: editor.label }, { timeoutMs: 30000 });
      assert.equal(reply.ok, true, `${command}: ${reply.error}`);
    };
    await call('create-scene-segment', { from: 0, durationInFrames: 240, presetKey: 'centerMid', sceneSettings: PLAIN_SCENE });
    await call('set-scene-enabled', { enabled: true });
    let last = null;
    const layout = await waitFor(async () => {
      const l = (last = await evalIn(editor.label, LAYOUT));
      return l?.ready && l.canvas && l.polygon && l.sceneOpacity === '1' && l.scale > 0.3 && l.scale < 0.95 ? l : null;
    }, { what: 'the mock-up projected in a preview scaled below 1', timeoutMs: 60000 }).catch((error) => assert.fail(`${error.message}: ${JSON.stringify(last)}`));

    // The canvas covers the scaled frame exactly, whatever the preview's scale.
    for (const key of ['x', 'y', 'width', 'height']) {
      assert.ok(Math.abs(layout.canvas[key] - layout.frame[key]) <= 1.5, `canvas ${JSON.stringify(layout.canvas)} over the frame ${JSON.stringify(layout.frame)}`);
    }
    // The screen's outline on the page (the polygon is in the layers' own pixels): inside the frame.
    const onPage = layout.polygon.map(({ x, y }) => ({ x: layout.frame.x + x * layout.scale, y: layout.frame.y + y * layout.scale }));
    const quad = {
      x0: Math.min(...onPage.map((p) => p.x)), x1: Math.max(...onPage.map((p) => p.x)),
      y0: Math.min(...onPage.map((p) => p.y)), y1: Math.max(...onPage.map((p) => p.y)),
    };
    assert.ok(quad.x0 > layout.frame.x && quad.x1 < layout.frame.x + layout.frame.width, `screen ${JSON.stringify(quad)} in ${JSON.stringify(layout.frame)}`);
    // The recording is fitted into the screen (the rest of the composition is clipped to it).
    const { video } = layout;
    assert.ok(video.x >= quad.x0 - 1.5 && video.x + video.width <= quad.x1 + 1.5 && video.y >= quad.y0 - 1.5 && video.y + video.height <= quad.y1 + 1.5,
      `recording ${JSON.stringify(video)} within the screen ${JSON.stringify(quad)}`);
    assert.ok(video.width > 0.8 * (quad.x1 - quad.x0), `recording ${JSON.stringify(video)} fills the screen's width ${JSON.stringify(quad)}`);

    // The pixels: the scene's background in every corner of the preview and beside the laptop,
    // and, where the projection puts the screen, the screen and the composition, never the scene's background.
    const area = await windowGeometry(desktop(), app.child.pid, '^Preview$');
    const qw = quad.x1 - quad.x0;
    const qh = quad.y1 - quad.y0;
    const f = layout.frame;
    const background = [
      [f.x + 4, f.y + 4], [f.x + f.width - 5, f.y + 4], [f.x + 4, f.y + f.height - 5], [f.x + f.width - 5, f.y + f.height - 5],
      [quad.x0 - qw * 0.1, (quad.y0 + quad.y1) / 2], [quad.x1 + qw * 0.1, (quad.y0 + quad.y1) / 2],
    ];
    const screen = [0.04, 0.5, 0.96].flatMap((k) => [[quad.x0 + qw * k, quad.y0 + qh * 0.06], [quad.x0 + qw * k, quad.y1 - qh * 0.06]]);
    const at = (image, [x, y]) => image.at(Math.round(x), Math.round(y)).slice(0, 3);
    // The scene draws continuously: wait until it has drawn, then read every point from one grab.
    const image = await waitFor(async () => {
      const grabbed = await grabArea(desktop(), SCREEN, area);
      return background.every((p) => isBackground(at(grabbed, p))) ? grabbed : null;
    }, { what: 'the scene background in the preview', timeoutMs: 30000, intervalMs: 200 }).catch(() => grabArea(desktop(), SCREEN, area));
    for (const p of background) assert.ok(isBackground(at(image, p)), `scene background at ${p.map(Math.round)}: ${at(image, p)}`);
    for (const p of screen) assert.ok(!isBackground(at(image, p)), `the device's screen at ${p.map(Math.round)}: ${at(image, p)}`);
  });
});
