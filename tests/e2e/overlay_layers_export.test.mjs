// Overlay layers in stills of the real executable: a render window draws a set of overlays from
// render parameters (a keyed green-screen image, an image cropped to a source area, a cropped and
// masked image, shapes, a text shape and a text layer whose font family the bundle lacks; then a
// keyed video at two times), the core exports each frame as PNG, and the pixels are read back
// where the records put each layer. The missing font is logged and falls back without holding the
// export.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { makeTempHome, markOnboarded, startApp, stopApp } from './lib/app.mjs';
import { useOwnDesktop } from './lib/desktop.mjs';
import { chooseInDialog, commandHelpers, waitForDoor } from './lib/page_call.mjs';
import { decodePng } from './lib/png.mjs';

useOwnDesktop([1280, 800]);

const W = 640;
const H = 360;
const ffmpeg = (...args) => execFileSync('ffmpeg', ['-v', 'error', '-y', ...args]);
const asset = (file) => `asset://localhost/${encodeURIComponent(file)}`;

// Two PNG fixtures: green beside red (for keying), and a blue top-left quadrant on yellow (for crops).
function makeFixtures(folder) {
  const keyed = path.join(folder, 'green-red.png');
  ffmpeg('-f', 'lavfi', '-i', 'color=c=0x00ff00:s=80x90', '-f', 'lavfi', '-i', 'color=c=0xff0000:s=80x90',
    '-filter_complex', 'hstack', '-frames:v', '1', keyed);
  const quadrants = path.join(folder, 'quadrants.png');
  ffmpeg('-f', 'lavfi', '-i', 'color=c=0xffff00:s=160x90', '-f', 'lavfi', '-i', 'color=c=0x0000ff:s=80x45',
    '-filter_complex', 'overlay=0:0', '-frames:v', '1', quadrants);
  // A 2 s clip: green beside red for its first second, then all red.
  const clip = path.join(folder, 'green-red.mp4');
  ffmpeg('-f', 'lavfi', '-i', 'color=c=0x00ff00:s=80x90:r=30:d=1', '-f', 'lavfi', '-i', 'color=c=0xff0000:s=80x90:r=30:d=1',
    '-f', 'lavfi', '-i', 'color=c=0xff0000:s=160x90:r=30:d=1',
    '-filter_complex', '[0][1]hstack[a];[a][2]concat=n=2:v=1', '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', clip);
  return { keyed, quadrants, clip };
}

const base = (id, type, box, more = {}) => ({ id, type, from: 0, durationInFrames: 120, row: id, ...box, rotation: 0, ...more });

function overlays(files) {
  return [
    base(1, 'image', { left: 0, top: 0, width: 320, height: 180 }, {
      src: asset(files.keyed), content: asset(files.keyed), styles: { objectFit: 'fill' }, greenscreen: { enabled: true },
    }),
    base(2, 'image', { left: 320, top: 0, width: 320, height: 180 }, {
      src: asset(files.quadrants), content: asset(files.quadrants), styles: { objectFit: 'fill', _sourceArea: { nx: 0, ny: 0, nw: 0.5, nh: 0.5 } },
    }),
    // The quadrants cropped to their right half and masked to the bottom half of that.
    base(3, 'image', { left: 0, top: 180, width: 160, height: 90 }, {
      src: asset(files.quadrants), content: asset(files.quadrants),
      styles: { objectFit: 'fill', cropEnabled: true, cropX: 50, cropY: 0, cropWidth: 50, cropHeight: 100, clipPath: 'inset(0% 0% 0% 50%)' },
      mask: { version: 1, kind: 'polygon', coordinateSpace: 'source-normalized', enabled: true, interpolation: 'hold',
        keyframes: [{ sourceFrame: 0, points: [{ x: 0, y: 0.5 }, { x: 1, y: 0.5 }, { x: 1, y: 1 }, { x: 0, y: 1 }] }] },
    }),
    base(4, 'shape', { left: 180, top: 200, width: 100, height: 60 }, { shapeType: 'filled_rect', styles: { fill: '#00a000' } }),
    base(5, 'shape', { left: 300, top: 200, width: 200, height: 40 }, {
      shapeType: 'arrow', x1: 0, y1: 50, x2: 100, y2: 50, styles: { stroke: '#000000', strokeWidth: 8 },
    }),
    base(6, 'shape', { left: 180, top: 280, width: 160, height: 70 }, {
      shapeType: 'text', content: 'MMMM', styles: { color: '#0000ff', fontSize: '40px', fontWeight: 'bold' },
    }),
    base(7, 'text', { left: 360, top: 260, width: 270, height: 90 }, {
      content: 'WWWW', styles: { color: '#ff00ff', fontFamily: 'No Such Family', fontWeight: '700' },
    }),
  ];
}

describe('overlay layers in exported stills', () => {
  let home;
  let app;
  let png;
  let videoStills;
  const { value } = commandHelpers(() => ({ home, app }));
  const pixel = (x, y) => [...png.rgba.subarray((y * W + x) * 4, (y * W + x) * 4 + 3)];
  const near = (x, y, want, tolerance = 40) => {
    const got = pixel(x, y);
    assert.ok(want.every((v, c) => Math.abs(got[c] - v) <= tolerance), `pixel (${x}, ${y}) is ${got}, wanted ${want}`);
  };
  // Pixels in a rectangle for which `test` holds.
  const count = (x0, y0, x1, y1, test) => {
    let n = 0;
    for (let y = y0; y < y1; y++) for (let x = x0; x < x1; x++) if (test(pixel(x, y))) n++;
    return n;
  };

  before(async () => {
    home = await makeTempHome();
    await markOnboarded(home);
    const folder = path.join(home.home, 'Pictures', 'layers');
    await mkdir(folder, { recursive: true });
    const files = makeFixtures(folder);
    app = startApp(home, { env: { FRAMEWELL_TEST_PAGE_CONSOLE: '1', FRAMEWELL_LIBRARY_ROOT: path.join(home.root, 'library') } });
    await waitForDoor(home, app);
    await chooseInDialog(home, app, folder);
    await value('allow_asset_access_for_path', { path: folder });
    png = await still(overlays(files), 60, 'layers');
    // The keyed clip filling the canvas, at 0.5 s (green beside red) and 1.5 s (red).
    const video = base(1, 'video', { left: 0, top: 0, width: W, height: H }, {
      src: asset(files.clip), content: asset(files.clip), videoStartTime: 0, durationInFrames: 60,
      segments: [{ startFrame: 0, endFrame: 60, speed: 1 }], styles: { objectFit: 'fill' }, greenscreen: { enabled: true },
    });
    videoStills = [await still([video], 15, 'keyed-early'), await still([video], 45, 'keyed-late')];
  });
  // Frame `frame` of `list` exported as PNG and decoded.
  const still = async (list, frame, name) => {
    await value('set_render_params', {
      overlaysJson: JSON.stringify(list), backgroundColor: 'white', backgroundImage: 'white', sourceWidth: W, sourceHeight: H,
      mockup3dJson: null, cursorDataJson: null, cursorSettingsJson: null, canvasPadding: 0, editorSettingsJson: null, sourceAreasJson: null,
    });
    try {
      const file = await value('start_browser_snapshot', {
        options: { width: W, height: H, fps: 30, duration_frames: 120, output_filename: name, format: 'png', quality: 1, color_space: 'srgb', start_frame: frame },
      });
      return decodePng(await readFile(file));
    } finally {
      await value('clear_render_params');
    }
  };
  after(async () => {
    await stopApp(app);
    await home.cleanup();
  });

  it('keys the green half of the green-screen image away and keeps the red half', () => {
    assert.equal(png.width, W);
    near(80, 90, [255, 255, 255]);
    near(240, 90, [255, 0, 0]);
  });

  it('keys every frame of a green-screen video as it plays', () => {
    const at = (picture, x, y) => [...picture.rgba.subarray((y * W + x) * 4, (y * W + x) * 4 + 3)];
    const [early, late] = videoStills;
    const white = (p) => p.every((v) => v > 215);
    const red = (p) => p[0] > 200 && p[1] < 60 && p[2] < 60;
    assert.ok(white(at(early, 160, 180)), `the green half at 0.5 s is keyed away: ${at(early, 160, 180)}`);
    assert.ok(red(at(early, 480, 180)), `the red half at 0.5 s stays: ${at(early, 480, 180)}`);
    assert.ok(red(at(late, 160, 180)), `the whole frame at 1.5 s is red: ${at(late, 160, 180)}`);
  });

  it('shows only the source area of the cropped image, and the crop and mask of the third', () => {
    near(330, 10, [0, 0, 255]);
    near(630, 170, [0, 0, 255]);
    // Crop keeps the right half (yellow, x 80..160); the mask keeps its bottom half (y 225..270).
    near(120, 250, [255, 255, 0]);
    near(120, 200, [255, 255, 255]);
    near(40, 250, [255, 255, 255]);
  });

  it('draws the filled rectangle and the arrow where their records say', () => {
    near(230, 230, [0, 160, 0]);
    near(175, 230, [255, 255, 255], 10);
    // The shaft along the middle and the head's wide back, 4 px from its tip.
    near(340, 220, [0, 0, 0], 60);
    assert.ok(count(460, 205, 500, 235, (p) => p[0] < 60 && p[1] < 60 && p[2] < 60) > 150, 'the arrow head is drawn');
    near(300 + 199 + 6, 220, [255, 255, 255], 10);
  });

  it('draws the text shape and the text layer in its fallback family, and logs the font failure', () => {
    const blue = count(180, 280, 340, 350, (p) => p[2] > 180 && p[0] < 90 && p[1] < 90);
    assert.ok(blue > 300, `blue text pixels: ${blue}`);
    const magenta = count(360, 260, 630, 350, (p) => p[0] > 180 && p[2] > 180 && p[1] < 90);
    assert.ok(magenta > 300, `magenta text pixels: ${magenta}`);
    assert.match(app.stderr, /Font loading error:.*No Such Family/);
  });
});
