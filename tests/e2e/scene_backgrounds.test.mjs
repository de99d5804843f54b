// The 3D scene's backgrounds and device in the editor preview of the real executable, one app
// start: the studio and each of the seven environments draw a picture of their own around the
// laptop (read from the screen's pixels), and the "macbook-neo" model, once loaded, reports its
// own screen corners through `get-camera`: with its lid opened they turn about the model's hinge,
// which the fallback geometry never does. A render window whose environment files are missing still
// draws its still: a failed file never holds the render page's readiness.
import assert from 'node:assert/strict';
import { mkdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { makeTempHome, markOnboarded, startApp, stopApp, waitFor } from './lib/app.mjs';
import { bridgeCall, findInstance } from './lib/bridge.mjs';
import { useOwnDesktop } from './lib/desktop.mjs';
import { editorCalls, makeNumberedBundle } from './lib/editor.mjs';
import { chooseInDialog, waitForDoor } from './lib/page_call.mjs';
import { decodePng } from './lib/png.mjs';
import { grabArea, windowGeometry } from './lib/x11_window.mjs';

const SCREEN = [1280, 800];
const desktop = useOwnDesktop(SCREEN);
const ENVIRONMENTS = ['artist-workshop', 'brown-photostudio', 'london-hall', 'christmas-studio', 'ninomaru-teien', 'blue-grotto', 'cave-wall'];
// Set to a folder to keep each background's picture there (for looking at them).
const SHOTS = process.env.FRAMEWELL_SCENE_SHOTS;

const SHOWN = `return Number(document.querySelector('[data-editor-overlays]')?.dataset.editorOverlays ?? 0);`;
// The scene canvas's rect on the page and the projected screen's outline (the layers' own pixels).
const LAYOUT = `
  const scaled = document.querySelector('[data-framewell-preview-scale]');
  const canvas = document.querySelector('[data-framewell-mockup-scene] canvas');
  const polygon = document.querySelector('[data-framewell-mockup-foreground]')?.getAttribute('data-framewell-clip-polygon');
  const r = canvas?.getBoundingClientRect();
  return {
    scale: Number(scaled?.dataset.framewellPreviewScale), canvas: r ? { x: r.left, y: r.top, width: r.width, height: r.height } : null,
    polygon: polygon ? JSON.parse(polygon) : null,
    sceneOpacity: document.querySelector('[data-framewell-mockup-scene]')?.style.opacity,
  };`;
// The background the scene draws, once its files have settled.
const DRAWN = `const c = document.querySelector('[data-framewell-mockup-scene] canvas');
  return c?.getAttribute('data-framewell-scene-loaded') === 'true' ? c.getAttribute('data-framewell-scene-background') : null;`;

// Points on a grid over the scene outside the screen's bounding box (page pixels).
function backgroundPoints(layout) {
  const { canvas, polygon, scale } = layout;
  const xs = polygon.map((p) => canvas.x + p.x * scale);
  const ys = polygon.map((p) => canvas.y + p.y * scale);
  const box = { x0: Math.min(...xs) - 6, x1: Math.max(...xs) + 6, y0: Math.min(...ys) - 6, y1: Math.max(...ys) + 6 };
  const points = [];
  for (let i = 0; i < 12; i++) {
    for (let j = 0; j < 8; j++) {
      const x = canvas.x + 4 + ((canvas.width - 8) * i) / 11;
      const y = canvas.y + 4 + ((canvas.height - 8) * j) / 7;
      if (x < box.x0 || x > box.x1 || y < box.y0 || y > box.y1) points.push([Math.round(x), Math.round(y)]);
    }
  }
  return points;
}

// Mean colour and spread (largest channel range) of the picture at the points.
function measure(image, points) {
  const px = points.map(([x, y]) => image.at(x, y).slice(0, 3));
  const mean = [0, 1, 2].map((c) => px.reduce((s, p) => s + p[c], 0) / px.length);
  const spread = Math.max(...[0, 1, 2].map((c) => Math.max(...px.map((p) => p[c])) - Math.min(...px.map((p) => p[c]))));
  return { mean, spread, px };
}

const apart = (a, b) => Math.max(...a.px.map((p, i) => Math.max(...p.map((c, k) => Math.abs(c - b.px[i][k])))));

describe('the 3D scene backgrounds and device in the editor preview', () => {
  let home;
  let app;
  let folder;
  let editor;
  let segmentId;
  const { value, evalIn, openEditor } = editorCalls(() => ({ home, app }));
  const ok = async (command, args) => {
    const { reply } = await bridgeCall(folder, command, { ...args, editorWindowLabel: editor.label }, { timeoutMs: 30000 });
    assert.equal(reply.ok, true, `${command}: ${reply.error}`);
    return reply.result;
  };

  before(async () => {
    home = await makeTempHome();
    await markOnboarded(home);
    const bundle = path.join(home.home, 'Takes', 'Scenes.framewell');
    await makeNumberedBundle(bundle);
    app = startApp(home);
    await waitForDoor(home, app);
    ({ folder } = await findInstance(home.env, app.child.pid));
    await chooseInDialog(home, app, path.dirname(bundle));
    await value('allow_asset_access_for_path', { path: path.dirname(bundle) });
    editor = await openEditor(bundle, 'Scenes');
    await waitFor(async () => (await evalIn(editor.label, SHOWN)) > 0, { what: 'the editor showing its document', timeoutMs: 60000 });
    ({ segment: { id: segmentId } } = await ok('create-scene-segment', { from: 0, durationInFrames: 240, presetKey: 'leftHigh', scalePreset: 'wide' }));
    await ok('set-scene-enabled', { enabled: true });
    if (SHOTS) await mkdir(SHOTS, { recursive: true });
  });
  after(async () => {
    await stopApp(app);
    await home.cleanup();
  });

  it('draws the studio and each environment as a picture of its own', async () => {
    let last = null;
    const layout = await waitFor(async () => {
      const l = (last = await evalIn(editor.label, LAYOUT));
      return l?.canvas && l.polygon && l.sceneOpacity === '1' && l.scale > 0 ? l : null;
    }, { what: 'the mock-up projected in the preview', timeoutMs: 60000 }).catch((error) => assert.fail(`${error.message}: ${JSON.stringify(last)}`));
    const area = await windowGeometry(desktop(), app.child.pid, '^Scenes$');
    const points = backgroundPoints(layout);
    assert.ok(points.length > 40, `${points.length} points beside the laptop`);

    const backgrounds = [
      { name: 'studio', patch: { type: 'studio' }, mark: 'studio' },
      ...ENVIRONMENTS.map((id) => ({ name: id, patch: { type: 'environment', environmentPreset: id }, mark: `environment:${id}` })),
    ];
    const seen = [];
    for (const { name, patch, mark } of backgrounds) {
      await ok('patch-segment-scene', { segmentId, patch: { background: patch } });
      await waitFor(async () => (await evalIn(editor.label, DRAWN)) === mark, { what: `the ${name} background's files`, timeoutMs: 30000, intervalMs: 100 });
      // A picture with detail, unlike the one before.
      let m = null;
      const image = await waitFor(async () => {
        const grabbed = await grabArea(desktop(), SCREEN, area);
        m = measure(grabbed, points);
        const previous = seen.at(-1);
        return m.spread > 24 && Math.max(...m.mean) > 10 && (!previous || apart(m, previous.m) > 30) ? grabbed : null;
      }, { what: `the ${name} background`, timeoutMs: 10000, intervalMs: 200 }).catch((error) =>
        assert.fail(`${error.message}: mean ${m?.mean.map(Math.round)}, spread ${m?.spread}`));
      if (SHOTS) await desktop().run('ffmpeg', ['-loglevel', 'error', '-y', '-f', 'x11grab', '-video_size', SCREEN.join('x'), '-i', desktop().display, '-frames:v', '1', path.join(SHOTS, `${name}.png`)]);
      assert.ok(image.width > 0);
      seen.push({ name, m });
    }
    // No two backgrounds draw the same picture.
    for (let i = 0; i < seen.length; i++) {
      for (let j = i + 1; j < seen.length; j++) assert.ok(apart(seen[i].m, seen[j].m) > 30, `${seen[i].name} and ${seen[j].name} look alike`);
    }
  });

  it('reports the neo model\'s own screen corners, turning with its lid about the hinge', async () => {
    await ok('set-segment-model', { segmentId, modelId: 'macbook-neo' });
    // The neo's fallback (and, at a closed lid, its model's) top-left corner and its hinge.
    const fallbackTopLeft = [-0.14, 0.189, -0.1];
    const hinge = { y: 0.01, z: -0.1 };
    const degrees = 25;
    await ok('patch-segment-screen', { segmentId, patch: { lidAngleDeg: degrees } });
    const a = (degrees * Math.PI) / 180;
    const arm = fallbackTopLeft[1] - hinge.y;
    const expected = [-0.14, hinge.y + arm * Math.cos(a), hinge.z - arm * Math.sin(a)];
    let camera = null;
    await waitFor(async () => {
      camera = await ok('get-camera', { frame: 60 });
      const tl = camera.screenCorners?.[0];
      return tl && tl.every((v, i) => Math.abs(v - expected[i]) < 0.002);
    }, { what: 'the opened neo lid\'s corners', timeoutMs: 30000, intervalMs: 200 }).catch((error) =>
      assert.fail(`${error.message}: ${JSON.stringify(camera?.screenCorners)} (expected top-left ${expected})`));
    const [tl, tr, br, bl] = camera.screenCorners;
    assert.ok(Math.abs(tl[2] - fallbackTopLeft[2]) > 0.05, `top-left ${tl} moved back from the fallback ${fallbackTopLeft}`);
    // The bottom edge stays by the hinge; the screen keeps its width and height.
    assert.ok(Math.abs(bl[1] - 0.019) < 0.003 && Math.abs(br[0] - 0.14) < 0.002, `bottom corners ${bl} ${br}`);
    assert.ok(Math.abs(Math.hypot(tr[0] - tl[0], tr[1] - tl[1], tr[2] - tl[2]) - 0.28) < 0.002);
    assert.ok(Math.abs(Math.hypot(tl[0] - bl[0], tl[1] - bl[1], tl[2] - bl[2]) - 0.17) < 0.002);
    // The centre is the corners' middle.
    const mid = [0, 1, 2].map((k) => (tl[k] + tr[k] + br[k] + bl[k]) / 4);
    assert.ok(camera.screenCenter.every((v, k) => Math.abs(v - mid[k]) < 0.002), `centre ${camera.screenCenter} vs ${mid}`);
  });

  it('renders a still in a render window when the environment\'s files are missing', async () => {
    const mockup = {
      enabled: true,
      sceneSettings: { background: { type: 'environment', environmentPreset: 'missing-room' } },
      viewSegments: [{ id: 1, from: 0, durationInFrames: 10, presetKey: 'centerMid', scalePreset: 'fit', transitionMode: 'smooth' }],
    };
    await value('set_render_params', {
      overlaysJson: '[]', backgroundColor: 'black', backgroundImage: '#2050c0', sourceWidth: 1280, sourceHeight: 720,
      mockup3dJson: JSON.stringify(mockup), cursorDataJson: null, cursorSettingsJson: null, canvasPadding: 0, editorSettingsJson: null, sourceAreasJson: null,
    });
    let png;
    try {
      const file = await value('start_browser_snapshot', {
        options: { width: 320, height: 180, fps: 30, duration_frames: 10, output_filename: 'missing-room', format: 'png', quality: 1, color_space: 'srgb', start_frame: 0 },
      });
      png = decodePng(await readFile(file));
    } finally {
      await value('clear_render_params');
    }
    // The composition on the laptop's screen in the middle; the scene's colour around it.
    const [r, g, b] = png.at(160, 90);
    assert.ok(b > 150 && r < 80, `the composition at the centre: ${[r, g, b]}`);
    assert.ok(Math.max(...png.at(6, 6).slice(0, 3)) > 60, `the scene around the laptop: ${png.at(6, 6)}`);
  });
});
