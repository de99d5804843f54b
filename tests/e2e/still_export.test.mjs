// The still export from a real page against the render test card: PNG, JPEG and WebP files written
// into Images/Exports and checked by their bytes (pngcheck, webpinfo, identify, exiftool, the export
// mark) and pixels (the red quarter, the grey of the clamped frame, in sRGB and Display P3); the
// refusals; and, on a card that never signals, the debug window, a second export refused while one
// runs, the readiness time-out and a cancel during the load wait. No temporary file or render
// window is left behind. The pictures are the render window's own pixels, read without the
// fallback to the web view's snapshot.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { describe, it } from 'node:test';

import { waitFor } from './lib/app.mjs';
import { mappedWindows, useOwnDesktop, x11Text } from './lib/desktop.mjs';
import { commandHelpers } from './lib/page_call.mjs';
import { decodePng } from './lib/png.mjs';
import { withCardApp } from './lib/render_card.mjs';

// A desktop of its own: the debug window's focus is not shared with other files' windows.
useOwnDesktop([1280, 800]);

const W = 320;
const H = 240;

const snapshotOptions = (more = {}) => ({
  width: W, height: H, fps: 30, duration_frames: 10, output_filename: '', format: 'png', ...more,
});

const grey = (frame) => 16 + 16 * (frame % 14);

const FALLBACK_LINE = '[SCK-image] ScreenCaptureKit capture failed, falling back to WKWebView snapshot';

// The RGBA pixels of any image file, through ffmpeg.
function rgbaOf(file) {
  const raw = execFileSync('ffmpeg', ['-v', 'error', '-i', file, '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'rgba', '-'],
    { maxBuffer: 1 << 26 });
  assert.equal(raw.length, W * H * 4, `${file} decodes to ${W}x${H}`);
  return (x, y) => [...raw.subarray((y * W + x) * 4, (y * W + x) * 4 + 4)];
}

function assertNear(got, want, tolerance, what) {
  for (let c = 0; c < want.length; c++) {
    assert.ok(Math.abs(got[c] - want[c]) <= tolerance, `${what}: got ${got} for ${want} (±${tolerance})`);
  }
}

const run = (file, args) => execFileSync(file, args, { encoding: 'utf8' });
const profileName = (file) => run('exiftool', ['-s3', '-ICC_Profile:ProfileDescription', file]).trim();
const exportMark = (file) => execFileSync('getfattr', ['--only-values', '-n', 'user.app.framewell.export', file]).toString('hex');

// JPEG markers in file order up to SOS.
function jpegMarkers(bytes) {
  const markers = [bytes[1]];
  for (let at = 2; at + 4 <= bytes.length && bytes[at] === 0xff;) {
    markers.push(bytes[at + 1]);
    if (bytes[at + 1] === 0xda) break;
    at += 2 + bytes.readUInt16BE(at + 2);
  }
  return markers;
}

describe('still export on the plain card', () => {
  const s = withCardApp('plain');
  const { value, error } = commandHelpers(() => s);
  const exportsDir = () => path.join(s.library, 'Images', 'Exports');

  const leftovers = async () => {
    const names = await readdir(exportsDir()).catch(() => []);
    assert.deepEqual(names.filter((n) => n.endsWith('.tmp')), [], 'no temporary file');
    assert.ok(!s.app.stderr.includes(FALLBACK_LINE), 'every picture came from the window capture');
    await waitFor(async () => !(await value('plugin:window|get_all_windows')).includes('render-window'),
      { what: 'the render window closed', timeoutMs: 10000 });
  };

  it('writes a Display P3 PNG of the clamped frame', async () => {
    const written = await value('start_browser_snapshot',
      { options: snapshotOptions({ output_filename: 'cover', format: 'PNG', color_space: ' P3 ', start_frame: 250 }) });
    assert.equal(written, path.join(exportsDir(), 'cover.png'));
    const check = run('pngcheck', ['-v', written]);
    assert.match(check, /chunk iCCP/);
    assert.match(check, /No errors detected/);
    assert.equal(profileName(written), 'Display P3');
    assert.equal(exportMark(written), '01');
    const image = decodePng(await readFile(written));
    assert.deepEqual([image.width, image.height], [W, H]);
    // sRGB red in Display P3, and grey stays grey; frame 9 is the last of 10.
    assertNear(image.at(W / 4, H / 4), [234, 51, 35, 255], 3, 'red quarter in P3');
    assertNear(image.at(W / 2 - 1, H / 2 - 1), [234, 51, 35, 255], 3, 'the quarter’s last pixel');
    assertNear(image.at(W / 2, H / 2), [grey(9), grey(9), grey(9), 255], 2, 'grey of frame 9');
    const record = await value('get_browser_render_progress');
    assert.deepEqual([record.active, record.stage, record.current_frame, record.total_frames, record.percentage, record.error],
      [false, 'complete', 1, 1, 100, null]);
    await leftovers();
  });

  // The window's top rows lie on screen while it waits; the picture, read from the window itself,
  // shows the page there and down to its last row, not what the screen showed of the window.
  it('paints the page from the picture\'s top edge to its bottom edge', async () => {
    const image = decodePng(await readFile(path.join(exportsDir(), 'cover.png')));
    for (const y of [0, 1, 2, 3, 4, 5, 6, 7, H - 8, H - 7, H - 6, H - 5, H - 4, H - 3, H - 2, H - 1]) {
      for (let x = 0; x < W; x++) {
        const want = x < W / 2 && y < H / 2 ? [234, 51, 35, 255] : [grey(9), grey(9), grey(9), 255];
        assertNear(image.at(x, y), want, 3, `row ${y} at ${x}`);
      }
    }
  });

  it('writes JPEG at the default quality and at 0.5, sRGB', async () => {
    for (const [name, quality, q] of [['q90', undefined, 90], ['q50', 0.5, 50]]) {
      const written = await value('start_browser_snapshot',
        { options: snapshotOptions({ output_filename: name, format: 'jpeg', quality, start_frame: 3 }) });
      assert.equal(written, path.join(exportsDir(), `${name}.jpg`));
      const bytes = await readFile(written);
      assert.deepEqual(jpegMarkers(bytes), [0xd8, 0xe0, 0xe2, 0xc0, 0xdb, 0xdb, 0xc4, 0xc4, 0xc4, 0xc4, 0xda]);
      assert.equal(run('identify', ['-format', '%m %Q %wx%h', written]), `JPEG ${q} ${W}x${H}`);
      assert.equal(profileName(written), 'sRGB IEC61966-2.1');
      const at = rgbaOf(written);
      assertNear(at(W / 4, H / 4), [255, 0, 0], q === 90 ? 4 : 10, `${name} red quarter`);
      assertNear(at((3 * W) / 4, (3 * H) / 4), [grey(3), grey(3), grey(3)], 4, `${name} grey of frame 3`);
    }
    await leftovers();
  });

  it('writes lossless WebP under a generated name', async () => {
    const written = await value('start_browser_snapshot', { options: snapshotOptions({ format: 'webp', start_frame: 0 }) });
    assert.match(path.basename(written), /^snapshot_\d{8}_\d{6}\.webp$/);
    assert.equal(path.dirname(written), exportsDir());
    const info = run('webpinfo', [written]);
    assert.match(info, /Chunk VP8X/);
    assert.match(info, /Chunk ICCP/);
    assert.match(info, /No error detected/);
    assert.equal(profileName(written), 'sRGB IEC61966-2.1');
    assert.equal(exportMark(written), '01');
    // Lossless: every pixel is the card's, the red quarter over the grey of frame 0.
    const at = rgbaOf(written);
    const wrong = [];
    for (let y = 0; y < H; y++) {
      for (let x = 0; x < W; x++) {
        const want = x < W / 2 && y < H / 2 ? [255, 0, 0, 255] : [grey(0), grey(0), grey(0), 255];
        if (at(x, y).some((c, i) => c !== want[i])) wrong.push(`${x},${y}: ${at(x, y)}`);
      }
    }
    assert.deepEqual(wrong.slice(0, 5), [], `${wrong.length} pixels differ from the card`);
    await leftovers();
  });

  it('refuses bad options and paths without touching Exports', async () => {
    const before = (await readdir(exportsDir())).sort();
    const refusals = [
      [{ output_filename: 'sub/x.png' }, 'Image output filename must be a filename, not a path'],
      [{ output_filename: '../x' }, 'Image output filename must be a filename, not a path'],
      [{ format: 'gif' }, 'Unsupported image format'],
      [{ width: 40000, height: 2 }, 'Invalid image export dimensions or frame rate'],
      [{ fps: 0 }, 'Invalid image export dimensions or frame rate'],
    ];
    for (const [more, text] of refusals) {
      assert.equal(await error('start_browser_snapshot', { options: snapshotOptions(more) }), text, JSON.stringify(more));
    }
    assert.equal(await error('start_browser_snapshot', { options: { width: 1 } }),
      'invalid args `options` for command `start_browser_snapshot`: missing field `height`');
    assert.deepEqual((await readdir(exportsDir())).sort(), before);
    await leftovers();
  });
});

describe('still export on a card that never signals, in debug mode', () => {
  const s = withCardApp('never', { FRAMEWELL_RENDER_DEBUG: 'YES' });
  const { call, value, error } = commandHelpers(() => s);
  const progress = () => value('get_browser_render_progress');
  const rendering = () => waitFor(async () => (await progress()).stage === 'rendering', { what: 'stage rendering', timeoutMs: 20000 });

  it('shows the debug window, refuses a second export and times out', async () => {
    const started = Date.now();
    const slow = call('start_browser_snapshot', { options: snapshotOptions({ output_filename: 'slow' }) });
    await rendering();
    assert.equal(await error('start_browser_snapshot', { options: snapshotOptions({ output_filename: 'other' }) }),
      'Another export is already running');
    assert.equal((await progress()).stage, 'rendering', 'the running export is untouched');

    // Shown on screen at its content size, on top and focused; the page asked for settle=balanced.
    const ids = await waitFor(async () => {
      const found = await mappedWindows(s.app.child.pid, 'Render Window');
      return found.length ? found : null;
    }, { what: 'a mapped render window', timeoutMs: 20000 });
    const info = await x11Text('xwininfo', ['-id', ids[0]]);
    assert.match(info, new RegExp(`Width: ${W}\\b`));
    assert.match(info, new RegExp(`Height: ${H}\\b`));
    const y = Number(info.match(/Absolute upper-left Y:\s+(-?\d+)/)[1]);
    const screenHeight = Number((await x11Text('xdotool', ['getdisplaygeometry'])).trim().split(' ')[1]);
    assert.ok(y >= 0 && y + H <= screenHeight, `wholly on screen at y ${y} of ${screenHeight}`);
    assert.match(await x11Text('xprop', ['-id', ids[0], '_NET_WM_STATE']), /_NET_WM_STATE_ABOVE/);
    let active = '';
    await waitFor(async () => {
      active = (await x11Text('xdotool', ['getactivewindow'])).trim();
      return Number(active) === Number(ids[0]);
    }, { what: 'the render window focused', timeoutMs: 10000 }).catch(async (e) => {
      throw new Error(`${e.message}: active ${active} (${(await x11Text('xdotool', ['getwindowname', active])).trim()}), render window ${ids}`);
    });
    // WebKitGTK writes page console lines to the web process's standard error.
    const line = await s.app.waitForOutput('stderr', /CONSOLE LOG \[render-test-card\] (\?render=true&frame=0&\S*)/);
    assert.match(line[1], new RegExp(`^\\?render=true&frame=0&width=${W}&height=${H}&fps=30&durationInFrames=10&settle=balanced&renderSession=\\d+&mode=image&testCard=never$`));

    const answer = await slow;
    const text = 'Timeout waiting for render window to signal readiness. The render page may have failed to load or did not call signal_render_ready.';
    assert.equal(answer.code, 1, answer.stdout);
    assert.equal(answer.value.error, text);
    assert.ok(Date.now() - started >= 29000, 'about 30 s of polls');
    const record = await progress();
    assert.deepEqual([record.active, record.stage, record.current_frame, record.error], [false, 'error', 0, text]);
    await waitFor(async () => !(await value('plugin:window|get_all_windows')).includes('render-window'),
      { what: 'the render window closed', timeoutMs: 10000 });
    assert.deepEqual(await readdir(path.join(s.library, 'Images', 'Exports')), []);
  });

  it('answers a cancel during the load wait with Render superseded', async () => {
    await waitFor(async () => !(await progress()).active, { what: 'no export running', timeoutMs: 40000 });
    const pending = call('start_browser_snapshot', { options: snapshotOptions({ output_filename: 'cancelled' }) });
    await rendering();
    assert.equal(await value('cancel_browser_render'), null);
    const answer = await pending;
    assert.equal(answer.code, 1, answer.stdout);
    assert.equal(answer.value.error, 'Render superseded');
    const record = await progress();
    assert.deepEqual([record.active, record.stage, record.error], [false, 'error', 'Cancelled by user']);
    await waitFor(async () => !(await value('plugin:window|get_all_windows')).includes('render-window'),
      { what: 'the render window closed', timeoutMs: 10000 });
    assert.deepEqual(await readdir(path.join(s.library, 'Images', 'Exports')), []);
  });
});
