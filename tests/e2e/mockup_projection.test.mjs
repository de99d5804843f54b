// The 3D mock-up in a render window of the real executable: a still of a red and blue
// checkerboard composition with one enabled view segment, drawn on the stand-in laptop's default
// screen by WebKitGTK's WebGL and the perspective projection, read back pixel by pixel: the
// checkerboard lies inside the projected screen, the scene's background outside it; and a short
// video under the manual frame loop whose camera turns between two segments.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import { after, before, describe, it } from 'node:test';

import { makeTempHome, markOnboarded, startApp, stopApp, waitFor } from './lib/app.mjs';
import { commandHelpers, waitForDoor } from './lib/page_call.mjs';
import { decodePng } from './lib/png.mjs';

const W = 320;
const H = 180;
const SOURCE = { width: 1280, height: 720 };
const CHECKER = 'repeating-conic-gradient(#ff0000 0 25%, #0000ff 0 50%) 0 0 / 80px 80px';
const SCENE_BACKGROUND = [0xe8, 0xdc, 0xc8];
// A plain scene: the background colour alone, no desk, lens blur or post-processing.
const PLAIN_SCENE = {
  background: { type: 'bokeh' }, bokeh: { enabled: false }, deskSurface: { enabled: false }, lens: { maxBlur: 0 },
  postProcessing: { bloom: { enabled: false }, vignette: { enabled: false }, chromaticAberration: { enabled: false }, noise: { enabled: false } },
};
const MOCKUP = {
  enabled: true,
  sceneSettings: PLAIN_SCENE,
  viewSegments: [{ id: 1, from: 0, durationInFrames: 10, presetKey: 'centerMid', scalePreset: 'fit', transitionMode: 'smooth' }],
};

// The default screen (0.33 m wide, 0.2608 m high, pads 0.003) seen straight along its normal from
// 1 m at fill 0.95: height-limited on 16:9, centred; the 1280x720 composition fills the width of
// the 1.2655:1 surface and its middle 720 of 1011 rows.
const SCREEN_H = Math.hypot(0.26, 0.02);
const QUAD_H = 0.95 * H * 1.006;
const QUAD_W = QUAD_H * (0.33 / SCREEN_H);
const QUAD = { x0: W / 2 - QUAD_W / 2, x1: W / 2 + QUAD_W / 2, y0: H / 2 - QUAD_H / 2, y1: H / 2 + QUAD_H / 2 };
const SURFACE_H = SOURCE.width / (0.33 / SCREEN_H);
const PICTURE = { y0: H / 2 - (QUAD_H * SOURCE.height) / SURFACE_H / 2, y1: H / 2 + (QUAD_H * SOURCE.height) / SURFACE_H / 2 };

const isRed = ([r, g, b]) => r > 180 && g < 80 && b < 80;
const isBlue = ([r, g, b]) => b > 180 && r < 80 && g < 80;
// Red, blue or their blend along a square's edge.
const isChecker = ([r, g, b]) => g < 90 && r + b > 200;

const params = (mockup) => ({
  overlaysJson: '[]', backgroundColor: 'black', backgroundImage: CHECKER, sourceWidth: SOURCE.width, sourceHeight: SOURCE.height,
  mockup3dJson: JSON.stringify(mockup), cursorDataJson: null, cursorSettingsJson: null, canvasPadding: 0,
  editorSettingsJson: null, sourceAreasJson: null,
});

// The horizontal extent of the checker pixels along the middle rows of each decoded frame of a
// video (loose: H.264 softens the colours).
function checkerBoxes(file) {
  const raw = execFileSync('ffmpeg', ['-v', 'error', '-i', file, '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'], { maxBuffer: 1 << 26 });
  const size = W * H * 3;
  const boxes = [];
  for (let at = 0; at + size <= raw.length; at += size) {
    let box = null;
    for (let y = 60; y < 120; y++) {
      for (let x = 0; x < W; x++) {
        const i = at + (y * W + x) * 3;
        if (!(raw[i + 1] < 110 && raw[i] + raw[i + 2] > 180)) continue;
        box = box ? { x0: Math.min(box.x0, x), y0: Math.min(box.y0, y), x1: Math.max(box.x1, x), y1: Math.max(box.y1, y) } : { x0: x, y0: y, x1: x, y1: y };
      }
    }
    boxes.push(box);
  }
  return boxes;
}

describe('the 3D mock-up in a render window', () => {
  let home;
  let app;
  const { value } = commandHelpers(() => ({ home, app }));

  before(async () => {
    home = await makeTempHome();
    await markOnboarded(home);
    app = startApp(home, { env: { FRAMEWELL_TEST_PAGE_CONSOLE: '1' } });
    await waitForDoor(home, app);
  });
  after(async () => {
    await stopApp(app);
    await home.cleanup();
  });

  it('projects a checkerboard still onto the default screen, the scene background around it', async () => {
    await value('set_render_params', params(MOCKUP));
    let png;
    try {
      const file = await value('start_browser_snapshot', {
        options: { width: W, height: H, fps: 30, duration_frames: 10, output_filename: 'mockup', format: 'png', quality: 1, color_space: 'srgb', start_frame: 0 },
      });
      png = decodePng(await readFile(file));
    } finally {
      await value('clear_render_params');
    }
    assert.deepEqual([png.width, png.height], [W, H]);

    // Far from the laptop: the scene's background colour drawn by WebGL.
    for (const [x, y] of [[4, 4], [W - 5, 4], [4, H / 2], [W - 5, H / 2]]) {
      const at = png.at(x, y);
      assert.ok(at.slice(0, 3).every((c, i) => Math.abs(c - SCENE_BACKGROUND[i]) <= 14), `scene background at ${x},${y}: ${at}`);
    }
    // No checker pixel outside the projected screen (1.5 px of edge blending allowed).
    const outside = [];
    let red = 0;
    let blue = 0;
    for (let y = 0; y < H; y++) {
      for (let x = 0; x < W; x++) {
        const at = png.at(x, y);
        if (!isChecker(at)) continue;
        if (isRed(at)) red++;
        if (isBlue(at)) blue++;
        if (x < QUAD.x0 - 1.5 || x > QUAD.x1 + 1.5 || y < PICTURE.y0 - 1.5 || y > PICTURE.y1 + 1.5) outside.push(`${x},${y}`);
      }
    }
    assert.deepEqual(outside.slice(0, 5), [], `${outside.length} checker pixels outside the screen ${JSON.stringify(QUAD)}`);
    // Inside the picture's part of the screen: all checkerboard, both colours, in squares of 40
    // composition pixels (the gradient's 80 px tile holds four).
    let inner = 0;
    let checker = 0;
    for (let y = Math.ceil(PICTURE.y0 + 4); y < PICTURE.y1 - 4; y++) {
      for (let x = Math.ceil(QUAD.x0 + 4); x < QUAD.x1 - 4; x++) {
        inner++;
        const at = png.at(x, y);
        if (isChecker(at)) checker++;
      }
    }
    assert.ok(checker / inner > 0.98, `${checker} of ${inner} pixels inside the screen are checker`);
    assert.ok(red > 1000 && blue > 1000, `red ${red}, blue ${blue}`);
    const row = Math.round(H / 2);
    let changes = 0;
    const redder = (x) => png.at(x, row)[0] > png.at(x, row)[2];
    for (let x = Math.ceil(QUAD.x0 + 2); x < QUAD.x1 - 2; x++) if (redder(x) !== redder(x - 1)) changes++;
    const expected = SOURCE.width / 40;
    assert.ok(Math.abs(changes - (expected - 1)) <= 2, `${changes} colour changes along row ${row} for ${expected} squares`);
  });

  it('renders a video frame by frame under the manual frame loop, the camera turning between two segments', async () => {
    // centerMid for frames 0-3, rightMid from 4: the camera moves in the window 3..5 around the cut.
    const segments = [
      { id: 1, from: 0, durationInFrames: 4, presetKey: 'centerMid', scalePreset: 'fit', transitionMode: 'smooth' },
      { id: 2, from: 4, durationInFrames: 4, presetKey: 'rightMid', scalePreset: 'fit', transitionMode: 'smooth' },
    ];
    await value('set_render_params', params({ enabled: true, sceneSettings: PLAIN_SCENE, viewSegments: segments }));
    let boxes;
    try {
      const started = await value('start_browser_render', { options: { width: W, height: H, fps: 30, duration_frames: 8, output_filename: 'mockup.mp4', has_audio: false } });
      await waitFor(async () => (await value('get_browser_render_progress')).stage === 'complete', { what: 'the video export', timeoutMs: 120000 });
      boxes = checkerBoxes(started.output_path);
    } finally {
      await value('clear_render_params');
    }
    assert.equal(boxes.length, 8);
    assert.ok(boxes.every(Boolean), 'every frame shows the checkerboard');
    const centre = (b) => (b.x0 + b.x1) / 2;
    for (const i of [0, 1, 2]) assert.ok(Math.abs(centre(boxes[i]) - W / 2) <= 2, `frame ${i} straight on: ${JSON.stringify(boxes[i])}`);
    // Turned 20 degrees to the screen's right: the screen's picture moves off centre, and stays once there.
    assert.ok(Math.abs(centre(boxes[7]) - W / 2) > 3, `frame 7 turned: ${JSON.stringify(boxes[7])}`);
    assert.deepEqual(boxes[6], boxes[7]);
    const moving = centre(boxes[4]);
    assert.ok(Math.abs(moving - centre(boxes[0])) > 0.5 && Math.abs(moving - centre(boxes[7])) > 0.5, `frame 4 on the way: ${JSON.stringify(boxes)}`);
  });
});
