// The zoom camera, the pointer and the key badges in exports of the real executable, on a grid
// recording with hand-written "cursors.json" and "keys.json": stills drawn by render windows from
// render parameters set through the page-call rig (the zoom scale read back from the grid's line
// spacing mid-ease and at full zoom, a click-following zoom's focus, the pointer's hot spot where
// the camera puts it), and a new project's exports from its editor (a key badge only while the key
// is active, and a still of a frame equal to that frame of the video).
import assert from 'node:assert/strict';
import { execFile, execFileSync } from 'node:child_process';
import { mkdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, it } from 'node:test';

import { makeTempHome, markOnboarded, startApp, stopApp, waitFor } from './lib/app.mjs';
import { useOwnDesktop } from './lib/desktop.mjs';
import { answerFileDialog, editorCalls, pointerTo, rightClickForMenu } from './lib/editor.mjs';
import { GRID_SIZE, GRID_SPACING, darkRuns, makeGridBundle, spacingOf } from './lib/grid_recording.mjs';
import { chooseInDialog, waitForDoor } from './lib/page_call.mjs';
import { decodePng } from './lib/png.mjs';

const run = promisify(execFile);

useOwnDesktop([1920, 1080]);

// Pictures are read at the recording's size: the 16:9 canvas (1280x720) drawn at 384x216, with the
// recording's video filling it, so a picture's pixel is the recording's pixel.
const { width: W, height: H } = GRID_SIZE;
const CANVAS = { width: 1280, height: 720 };
const FPS = 60;
// The pointer rests at P0 until it clicks at C at 2000 ms (frame 120) and stays there; "k" is
// pressed at 300 ms, so its badge shows from frame 18 to frame 138 (2000 ms after the press).
const P0 = { x: 96, y: 54 };
const C = { x: 240, y: 81 };
const CURSORS = [
  { ...P0, timestamp: 0, event_type: 'position', cursor_type: 'arrow' },
  { ...P0, timestamp: 1990, event_type: 'position', cursor_type: 'arrow' },
  { ...C, timestamp: 2000, event_type: 'mouseDown', cursor_type: 'arrow' },
  { ...C, timestamp: 2050, event_type: 'mouseUp', cursor_type: 'arrow' },
  { ...C, timestamp: 4000, event_type: 'position', cursor_type: 'arrow' },
];
const KEYS = [
  { timestamp: 300, event_type: 'keyDown', key_code: 40, key_char: 'k', modifiers: 0 },
  { timestamp: 380, event_type: 'keyUp', key_code: 40, key_char: 'k', modifiers: 0 },
];

// The spring's unit step response that eases zooms in and out.
function ease(t) {
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  const omega = Math.sqrt(204 / 2.3);
  const zeta = 41 / (2 * Math.sqrt(204 * 2.3));
  const omegaD = omega * Math.sqrt(1 - zeta * zeta);
  return Math.min(1, 1 - Math.exp(-zeta * omega * t) * (Math.cos(omegaD * t) + ((zeta * omega) / omegaD) * Math.sin(omegaD * t)));
}
// A click-following zoom's focus coordinate for a click at v (0..1) at scale z, snap 0.25.
function edgeMapped(v, z) {
  const m = Math.min(0.25, Math.min(0.5, 1 / z));
  const lo = m;
  const hi = 1 - m + 0.0001;
  return Math.min(1, Math.max(0, (v - lo) / (hi - lo)));
}

// The saved overlays without zooms, the recording's own video filling the canvas without corners
// or shadow, all cut to `frames`.
const plainOverlays = (overlays, frames) => overlays.filter((o) => o.type !== 'zoom').map((o) => {
  const cut = { ...o, durationInFrames: Math.min(o.durationInFrames, frames) };
  if (o.type !== 'video' || o.id !== 0) return cut;
  return { ...cut, left: 0, top: 0, width: CANVAS.width, height: CANVAS.height, styles: { ...o.styles, borderRadius: 0, boxShadow: 'none' } };
});
const zoom = (fields) => ({ id: 900, type: 'zoom', row: -1, zoomScale: 2, ...fields });
// A fixed 2x zoom on (0.4, 0.4) from frame 6, easing in over 24 frames.
const FIXED = zoom({ from: 6, durationInFrames: 60, followMouse: false, customX: 0.4, customY: 0.4, easeInFrames: 24, easeOutFrames: 12 });
// A 2x zoom that follows the click at frame 120.
const FOLLOWING = zoom({ from: 90, durationInFrames: 120, followMouse: true, easeInFrames: 30, easeOutFrames: 30 });

// Spacing and (continuous) centres of the grid's vertical lines along the first of `rows` that
// crosses at least three of them and lies on no horizontal line.
function gridLines(png, rows) {
  for (const y of rows) {
    let dark = 0;
    for (let x = 0; x < png.width; x++) if (png.rgba[(y * png.width + x) * 4] < 70) dark++;
    if (dark > png.width * 0.4) continue;
    const centres = darkRuns(png, y, 0, png.width - 1).map((c) => c + 0.5);
    if (centres.length >= 3) return { spacing: spacingOf(centres), centres };
  }
  return null;
}

// Distance of each line from the nearest line of a grid zoomed by `scale` about the fixed point
// `focusX` (recording pixels); the recording's lines have their centres at 24k + 1.
const phaseErrors = (centres, scale, focusX) => centres.map((c) => {
  const period = GRID_SPACING * scale;
  const r = (((c - (focusX + scale * (1 - focusX))) % period) + period) % period;
  return Math.min(r, period - r);
});

// Bounding box and count of the white pixels in an area: the pointer's white edge (nothing else
// in the grid's pictures is white) or a badge's letter.
function whiteBox(png, area = { x0: 0, y0: 0, x1: png.width, y1: png.height }) {
  let box = null;
  for (let y = area.y0; y < area.y1; y++) {
    for (let x = area.x0; x < area.x1; x++) {
      const i = (y * png.width + x) * 4;
      if (png.rgba[i] > 235 && png.rgba[i + 1] > 235 && png.rgba[i + 2] > 235) {
        box = box ? { x0: Math.min(box.x0, x), y0: Math.min(box.y0, y), x1: Math.max(box.x1, x), y1: Math.max(box.y1, y), n: box.n + 1 } : { x0: x, y0: y, x1: x, y1: y, n: 1 };
      }
    }
  }
  return box;
}
// The badge row of the 1280x720 canvas (centred, its bottom 64 px above the bottom edge, 31 px
// text), read at full size in every frame of a file: shown when its white letter is there.
function badgeShownIn(file) {
  const crop = { width: 200, height: 100, x: 540, y: 570 };
  const raw = execFileSync('ffmpeg', ['-v', 'error', '-i', file, '-vf', `crop=${crop.width}:${crop.height}:${crop.x}:${crop.y}`, '-f', 'rawvideo', '-pix_fmt', 'rgba', '-'], { maxBuffer: 1 << 26 });
  const size = crop.width * crop.height * 4;
  const shown = [];
  for (let at = 0; at + size <= raw.length; at += size) {
    const picture = { width: crop.width, height: crop.height, rgba: raw.subarray(at, at + size) };
    shown.push((whiteBox(picture)?.n ?? 0) > 20);
  }
  return shown;
}

// Every decoded frame of a video or image file at the reading size, as a picture {width, height, rgba}.
function decodedFrames(file) {
  const raw = execFileSync('ffmpeg', ['-v', 'error', '-i', file, '-vf', `scale=${W}:${H}`, '-f', 'rawvideo', '-pix_fmt', 'rgba', '-'], { maxBuffer: 1 << 28 });
  const size = W * H * 4;
  const frames = [];
  for (let at = 0; at + size <= raw.length; at += size) frames.push({ width: W, height: H, rgba: raw.subarray(at, at + size) });
  return frames;
}
// The largest mean difference of the RGB channels over the 8x8 blocks of two pictures.
function blockDifference(a, b) {
  let worst = 0;
  for (let by = 0; by + 8 <= H; by += 8) {
    for (let bx = 0; bx + 8 <= W; bx += 8) {
      let sum = 0;
      for (let y = by; y < by + 8; y++) {
        for (let x = bx; x < bx + 8; x++) {
          const i = (y * W + x) * 4;
          for (let c = 0; c < 3; c++) sum += Math.abs(a.rgba[i + c] - b.rgba[i + c]);
        }
      }
      worst = Math.max(worst, sum / 192);
    }
  }
  return worst;
}

const text = (selector) => `return document.querySelector('${selector}')?.textContent ?? null;`;
const SAVE = `document.querySelector('button[aria-label="Save"]').click(); return true;`;
const LAYERS = `const box = document.querySelector('[data-framewell-player-container]');
  const cursor = document.querySelector('[data-framewell-cursor]');
  if (!box || !cursor) return null;
  return { frame: Number(box.dataset.framewellPlayerFrame), cursorShown: cursor.style.display === 'block',
    badges: [...document.querySelectorAll('[data-framewell-keystroke-badge]')].filter((b) => b.style.display !== 'none').map((b) => b.textContent) };`;
const PREVIEW_CORNER = `const r = document.querySelector('[data-framewell-preview]').getBoundingClientRect();
  return { x: Math.round(r.left + 4), y: Math.round(r.top + 4) };`;

describe('zoom camera, pointer and key layers in exports', () => {
  let home;
  let app;
  let bundle;
  let base;
  const { value, evalIn, newestSave, openEditor, closeEditor, exportVideo } = editorCalls(() => ({ home, app }));

  before(async () => {
    home = await makeTempHome();
    await markOnboarded(home);
    bundle = path.join(home.home, 'Takes', 'GridExport.framewell');
    await makeGridBundle(bundle, { seconds: 4, cursors: CURSORS, keys: KEYS });
    app = startApp(home, { env: { FRAMEWELL_TEST_PAGE_CONSOLE: '1', FRAMEWELL_LIBRARY_ROOT: path.join(home.root, 'library') } });
    await waitForDoor(home, app);
    await chooseInDialog(home, app, path.dirname(bundle));
    await value('allow_asset_access_for_path', { path: path.dirname(bundle) });
    // The new project's first timeline, saved once its pointer is drawn.
    const first = await openEditor(bundle, 'Grid first');
    await waitFor(async () => (await evalIn(first.label, LAYERS))?.cursorShown === true, { what: 'the first timeline', timeoutMs: 60000 });
    assert.equal(await evalIn(first.label, SAVE), true);
    base = await waitFor(() => newestSave(bundle).catch(() => null), { what: 'the first save', timeoutMs: 30000 });
    await closeEditor(first);
  });
  after(async () => {
    await stopApp(app);
    await home.cleanup();
  });

  describe('stills of render windows', () => {
    let cursorData;
    // One frame of the recording with `zooms`, as a render window draws it, decoded.
    const still = async (frame, zooms) => {
      await value('set_render_params', {
        overlaysJson: JSON.stringify([...plainOverlays(base.overlays, 240), ...zooms]),
        backgroundColor: 'white', backgroundImage: 'white', sourceWidth: CANVAS.width, sourceHeight: CANVAS.height, mockup3dJson: null,
        cursorDataJson: JSON.stringify(cursorData), cursorSettingsJson: null, canvasPadding: 0,
        editorSettingsJson: JSON.stringify({ keystrokeDisplayEnabled: false }), sourceAreasJson: null,
      });
      try {
        const file = await value('start_browser_snapshot', {
          options: { width: W, height: H, fps: FPS, duration_frames: 240, output_filename: '', format: 'png', quality: 1, color_space: 'srgb', start_frame: frame },
        });
        return decodePng(await readFile(file));
      } finally {
        await value('clear_render_params');
      }
    };
    let plain;
    let pointerOffset;

    before(async () => {
      // The driver's reading of the pointer data.
      const answer = await value('load_cursor_data', { path: path.join(bundle, 'recording', 'cursors.json') });
      cursorData = {
        width: answer.width, height: answer.height,
        positions: answer.positions.map((p) => ({ x: p.x, y: p.y, timestamp: p.timestamp, eventType: p.event_type ?? p.eventType ?? 'position', cursorType: p.cursor_type ?? p.cursorType })),
      };
      plain = await still(30, []);
      const box = whiteBox(plain);
      assert.ok(box, 'the pointer is drawn');
      pointerOffset = { x: box.x0 - P0.x, y: box.y0 - P0.y, width: box.x1 - box.x0, height: box.y1 - box.y0 };
    });

    it('draws the unzoomed grid at its own size', () => {
      const grid = gridLines(plain, [8, 10, 12, 14]);
      assert.ok(grid, 'grid lines are found');
      assert.ok(Math.abs(grid.spacing - GRID_SPACING) <= 0.5, `spacing ${grid.spacing}`);
      assert.ok(Math.max(...phaseErrors(grid.centres, 1, 0)) <= 1, `lines at ${grid.centres}`);
    });

    it('zooms by the eased scale mid-ease and by the zoom scale at full zoom, about the focus', async () => {
      // Frame 12 lies a quarter into the 24-frame ease: scale 1 + E(0.25), the focus a share E(0.25)
      // of the way from the centre to (0.4, 0.4).
      const k = ease(6 / 24);
      const cases = [
        { frame: 12, scale: 1 + k, focusX: (0.5 - 0.1 * k) * W },
        { frame: 42, scale: 2, focusX: 0.4 * W },
      ];
      for (const c of cases) {
        const png = await still(c.frame, [FIXED]);
        const grid = gridLines(png, [4, 6, 8, 10, 12, 14, 16, 18]);
        assert.ok(grid, `frame ${c.frame}: grid lines are found`);
        assert.ok(Math.abs(grid.spacing / GRID_SPACING - c.scale) < 0.03, `frame ${c.frame}: spacing ${grid.spacing} for scale ${c.scale}`);
        const errors = phaseErrors(grid.centres, c.scale, c.focusX);
        assert.ok(Math.max(...errors) <= 1.5, `frame ${c.frame}: lines at ${grid.centres} for the focus ${c.focusX}`);
        if (c.frame === 42) {
          // The pointer at the image of P0 under the camera, drawn twice as large.
          const hot = { x: c.focusX + 2 * (P0.x - c.focusX), y: 0.4 * H + 2 * (P0.y - 0.4 * H) };
          const box = whiteBox(png);
          assert.ok(box, 'the zoomed pointer is drawn');
          assert.ok(Math.abs(box.x0 - (hot.x + 2 * pointerOffset.x)) <= 2 && Math.abs(box.y0 - (hot.y + 2 * pointerOffset.y)) <= 2,
            `pointer fill at ${box.x0},${box.y0} for the hot spot ${hot.x},${hot.y}`);
          assert.ok(Math.abs((box.x1 - box.x0) - 2 * pointerOffset.width) <= 3, `pointer width ${box.x1 - box.x0} for ${2 * pointerOffset.width}`);
        }
      }
    });

    it('centres a click-following zoom on the edge-mapped click, with the pointer where the camera puts it', async () => {
      const png = await still(160, [FOLLOWING]);
      const focus = { x: edgeMapped(C.x / W, 2) * W, y: edgeMapped(C.y / H, 2) * H };
      const grid = gridLines(png, [4, 6, 8, 10, 12, 14, 16, 18]);
      assert.ok(grid, 'grid lines are found');
      assert.ok(Math.abs(grid.spacing / GRID_SPACING - 2) < 0.03, `spacing ${grid.spacing}`);
      assert.ok(Math.max(...phaseErrors(grid.centres, 2, focus.x)) <= 1.5, `lines at ${grid.centres} for the focus ${focus.x}`);
      const hot = { x: focus.x + 2 * (C.x - focus.x), y: focus.y + 2 * (C.y - focus.y) };
      const box = whiteBox(png);
      assert.ok(box, 'the pointer is drawn');
      assert.ok(Math.abs(box.x0 - (hot.x + 2 * pointerOffset.x)) <= 2 && Math.abs(box.y0 - (hot.y + 2 * pointerOffset.y)) <= 2,
        `pointer fill at ${box.x0},${box.y0} for the hot spot ${hot.x},${hot.y}`);
    });
  });

  it('exports a new project\'s key badge only while the key is active, and a still equal to its video frame', async () => {
    // The editor's own video has no pointer or key data in the save: the drivers fill it from the
    // editor's stores. A 160-frame timeline with key badges on and a zoom easing in from frame 40.
    const own = base.overlays.find((o) => o.type === 'video' && o.id === 0);
    assert.ok(own, 'the recording\'s own video');
    assert.equal(own._recordingCursorData, undefined);
    const overlays = [
      ...plainOverlays(base.overlays, 160),
      zoom({ from: 40, durationInFrames: 60, followMouse: false, customX: 0.4, customY: 0.4, easeInFrames: 40, easeOutFrames: 10 }),
    ];
    await value('save_project_state', {
      path: bundle, manual: true, label: 'badges',
      data: JSON.stringify({ ...base, overlays, keystrokeDisplayEnabled: true, canvasPadding: 0 }),
    });
    const editor = await openEditor(bundle, 'Grid export');
    await waitFor(async () => (await evalIn(editor.label, LAYERS))?.cursorShown === true, { what: 'the editor drawing its pointer', timeoutMs: 60000 });
    // The playhead moved near frame 50, a fifth into the zoom's ease, by a click on the ruler.
    const point = await evalIn(editor.label, `const r = document.querySelector('[data-timeline-ruler]');
      const box = r.getBoundingClientRect();
      return { x: Math.round(box.left + 50 / 60 * Number(r.dataset.pxPerSecond)), y: Math.round(box.top + box.height / 2) };`);
    await pointerTo(editor.id, point);
    await run('xdotool', ['click', '1']);
    const { frame: stillFrame } = await waitFor(async () => {
      const state = await evalIn(editor.label, LAYERS);
      return state && Math.abs(state.frame - 50) <= 2 && state.badges.length === 1 ? state : null;
    }, { what: 'the playhead near frame 50 with its badge', timeoutMs: 30000 });

    // "Export Frame to File…" of the playhead's frame: the last entry of the video's menu (Up from
    // no selection picks it).
    const folder = path.join(home.root, 'out');
    await mkdir(folder, { recursive: true });
    const stillFile = path.join(folder, 'frame.png');
    await rightClickForMenu(editor.id, await evalIn(editor.label, PREVIEW_CORNER));
    await run('xdotool', ['key', 'Up']);
    await run('xdotool', ['key', 'Return']);
    await answerFileDialog('Export Frame', stillFile);
    const stillPng = decodePng(await waitFor(async () => readFile(stillFile).catch(() => null), { what: 'the exported frame', timeoutMs: 90000, intervalMs: 250 }));
    assert.deepEqual([stillPng.width, stillPng.height], [CANVAS.width, CANVAS.height]);
    const [frameStill] = decodedFrames(stillFile);
    await waitFor(async () => (await evalIn(editor.label, text('[data-framewell-frame-export]'))) === 'Frame exported', { what: '"Frame exported"', timeoutMs: 10000 });

    // The video at the project's size and rate.
    const videoFile = path.join(folder, 'take.mp4');
    const { choice, outcome } = await exportVideo(editor, 'native', videoFile);
    assert.equal(choice, `Project Native (${CANVAS.width}x${CANVAS.height})`);
    assert.equal(outcome, 'complete');
    await closeEditor(editor);

    const frames = decodedFrames(videoFile);
    assert.equal(frames.length, 160);
    const badges = badgeShownIn(videoFile);
    const shown = [6, 12, 30, 90, 130, 145, 155].map((f) => [f, badges[f]]);
    assert.deepEqual(shown, [[6, false], [12, false], [30, true], [90, true], [130, true], [145, false], [155, false]]);
    // Frame by frame the zoom moves the grid, so only the same frame matches the still (up to the
    // video's compression at the lines' edges).
    assert.deepEqual(badgeShownIn(stillFile), [true], 'the still shows the badge');
    const same = blockDifference(frameStill, frames[stillFrame]);
    const neighbours = [stillFrame - 1, stillFrame + 1].map((f) => blockDifference(frameStill, frames[f]));
    assert.ok(same < 30, `the still differs from video frame ${stillFrame} by ${same}`);
    assert.ok(neighbours.every((d) => d > 3 * same), `neighbouring frames differ by ${neighbours}, the same frame by ${same}`);
  });
});
