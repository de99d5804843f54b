// Video exports of the real executable on both paint paths and in parallel windows: a numbered
// recording with a text layer (1280x720 canvas) exported at 1080p. The software path (no GL
// compositing, 2D canvas videos) and the path forced to GL give the same frames; three parallel
// windows give the single window's frames; a cancelled parallel export leaves no file, and one
// whose window's web process dies fails with the reason and leaves none either; the 1080p
// frame's text is painted at 1920 wide, not scaled up from a smaller paint.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdir, readdir } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { makeTempHome, markOnboarded, startApp, stopApp, waitFor } from './lib/app.mjs';
import { makeNumberedVideo, readFrameNumbers } from './lib/numbered_video.mjs';
import { chooseInDialog, commandHelpers, waitForDoor } from './lib/page_call.mjs';

const SOURCE = { width: 1280, height: 720 };
const OUT = { width: 1920, height: 1080 };
const FPS = 30;
const FRAMES = 90;
const asset = (file) => `asset://localhost/${encodeURIComponent(file)}`;
// The text layer's box on the 1280x720 canvas; `scale` places it on a canvas that many times larger.
const TEXT = { left: 700, top: 540, width: 520, height: 120 };
const TEXT_OUT = { x: 1050, y: 810, width: 780, height: 180 };

// The editor's default clip shadow on a rounded picture below the video, left of the text: the
// software path draws the shadow on a canvas of its own, the GL path as CSS.
const SHADOWED = { objectFit: 'fill', borderRadius: '12px', boxShadow: '0 24px 48px rgba(0, 0, 0, 0.4), 0 6px 16px rgba(0, 0, 0, 0.29)' };
const PICTURE = { left: 40, top: 540, width: 560, height: 60 };
// Its shadow on the white below it, in output pixels.
const SHADOW_BAND = { x: 60, y: 915, width: 840, height: 110 };

function overlays(video, scale = 1, { picture = null } = {}) {
  const box = (b) => ({ left: b.left * scale, top: b.top * scale, width: b.width * scale, height: b.height * scale });
  return [
    { id: 1, type: 'video', from: 0, durationInFrames: FRAMES, row: 1, ...box({ left: 0, top: 0, width: 1280, height: 520 }), rotation: 0,
      src: asset(video), content: asset(video), videoStartTime: 0, segments: [{ startFrame: 0, endFrame: FRAMES, speed: 1 }], styles: { objectFit: 'fill' } },
    ...(picture ? [{ id: 3, type: 'image', from: 0, durationInFrames: FRAMES, row: 2, ...box(PICTURE), rotation: 0,
      src: asset(picture), content: asset(picture), styles: SHADOWED }] : []),
    { id: 2, type: 'shape', from: 0, durationInFrames: FRAMES, row: 0, ...box(TEXT), rotation: 0, shapeType: 'text',
      content: 'Sharp text 1080p', styles: { color: '#111111', fontSize: `${56 * scale}px`, fontWeight: 'bold' } },
  ];
}

// Decoded frames of a file as 8-bit grey, optionally cropped: {count, frame(k) → Uint8Array}.
function greyFrames(file, { crop = null } = {}) {
  const w = crop ? crop.width : OUT.width;
  const h = crop ? crop.height : OUT.height;
  const filters = crop ? [`crop=${crop.width}:${crop.height}:${crop.x}:${crop.y}`] : [];
  const raw = execFileSync('ffmpeg', ['-v', 'error', '-i', file, ...(filters.length ? ['-vf', filters.join(',')] : []),
    '-f', 'rawvideo', '-pix_fmt', 'gray', '-'], { maxBuffer: 1 << 30 });
  const size = w * h;
  return { count: Math.floor(raw.length / size), frame: (k) => raw.subarray(k * size, (k + 1) * size) };
}

function psnr(a, b) {
  let sum = 0;
  for (let i = 0; i < a.length; i++) sum += (a[i] - b[i]) ** 2;
  const mse = sum / a.length;
  return mse === 0 ? Infinity : 10 * Math.log10((255 * 255) / mse);
}

// The frame numbers that a file's frames show (read at a third of the size).
function shownNumbers(file) {
  const [w, h] = [640, 360];
  const raw = execFileSync('ffmpeg', ['-v', 'error', '-i', file, '-vf', `scale=${w}:${h}`, '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'], { maxBuffer: 1 << 30 });
  const size = w * h * 3;
  const shown = [];
  for (let at = 0; at + size <= raw.length; at += size) {
    const base = at;
    const image = { width: w, height: h, at: (x, y) => [...raw.subarray(base + (y * w + x) * 3, base + (y * w + x) * 3 + 3)] };
    shown.push(readFrameNumbers(image)[0]?.frame ?? null);
  }
  return shown;
}

const frameCount = (file) => Number(JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-count_frames', '-show_entries', 'stream=nb_read_frames',
  '-of', 'json', file], { encoding: 'utf8' })).streams[0].nb_read_frames);

describe('video exports on both paint paths and in parallel windows', () => {
  let home;
  let video;
  let picture;
  const files = {};
  let app = null;
  const { value } = commandHelpers(() => ({ home, app }));
  const progress = () => value('get_browser_render_progress').catch((e) => (/gave no answer|main thread/.test(String(e)) ? {} : Promise.reject(e)));

  const launch = async (env) => {
    app = startApp(home, { env: { FRAMEWELL_LIBRARY_ROOT: path.join(home.root, 'library'), ...env } });
    await waitForDoor(home, app);
    await chooseInDialog(home, app, path.dirname(video));
    await value('allow_asset_access_for_path', { path: path.dirname(video) });
  };
  const webProcesses = () => execFileSync('ps', ['-o', 'pid=,comm=', '--ppid', String(app.child.pid)], { encoding: 'utf8' })
    .split('\n').filter((line) => line.includes('WebKitWebProces')).map((line) => Number(line.trim().split(/\s+/)[0]));
  let startup = new Set();  // the web processes of the last launch before its first export
  const stop = async () => {
    await stopApp(app);
    app = null;
  };
  // Starts an export of the composition (source size `source`) at 1080p, painted at `viewport`.
  const start = async (name, { list, source = SOURCE, viewport = OUT, frames = FRAMES }) => {
    await value('set_render_params', {
      overlaysJson: JSON.stringify(list), backgroundColor: 'white', backgroundImage: 'white', sourceWidth: source.width, sourceHeight: source.height,
      mockup3dJson: null, cursorDataJson: null, cursorSettingsJson: null, canvasPadding: 0, editorSettingsJson: null, sourceAreasJson: null,
    });
    return value('start_browser_render', { options: {
      width: OUT.width, height: OUT.height, viewport_width: viewport.width, viewport_height: viewport.height, fps: FPS, duration_frames: frames,
      source_fps: FPS, source_duration_frames: frames, output_filename: `${name}.mp4`, has_audio: false,
    } });
  };
  const render = async (name, options) => {
    const started = await start(name, options);
    const ended = await waitFor(async () => {
      const p = await progress();
      return p.active === false ? p : null;
    }, { what: `${name} rendered`, timeoutMs: 280000, intervalMs: 250 });
    assert.equal(ended.stage, 'complete', `${name}: ${ended.error}`);
    await value('clear_render_params');
    return started.output_path;
  };

  before(async () => {
    home = await makeTempHome();
    await markOnboarded(home);
    video = path.join(home.home, 'Takes', 'numbered.mp4');
    await mkdir(path.dirname(video), { recursive: true });
    await makeNumberedVideo(video, { fps: FPS, frames: FRAMES, width: 384, height: 216 });
    picture = path.join(path.dirname(video), 'picture.png');
    execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'color=c=0x3366cc:s=280x30', '-frames:v', '1', picture]);

    await launch({ FRAMEWELL_RENDER_PATH: 'gl', FRAMEWELL_RENDER_WORKERS: '1' });
    await app.waitForOutput('stdout', /\[paint-path\] gl \(forced by FRAMEWELL_RENDER_PATH\)/);
    files.gl = await render('gl', { list: overlays(video, 1, { picture }) });
    await stop();

    await launch({ FRAMEWELL_RENDER_PATH: 'software', FRAMEWELL_RENDER_WORKERS: '1' });
    await app.waitForOutput('stdout', /\[paint-path\] software \(forced by FRAMEWELL_RENDER_PATH\)/);
    files.software = await render('software', { list: overlays(video, 1, { picture }) });
    // The same text painted on a 1920x1080 canvas, and painted at 1280 and scaled up.
    files.direct = await render('direct', { list: overlays(video, 1.5), source: OUT, frames: 3 });
    files.upscaled = await render('upscaled', { list: overlays(video), viewport: SOURCE, frames: 3 });
    await stop();

    // The first window paints its share slowly: the other two take frames over from it.
    await launch({ FRAMEWELL_RENDER_PATH: 'software', FRAMEWELL_RENDER_WORKERS: '3', FRAMEWELL_TEST_FAULT: 'render:slow-window' });
    startup = new Set(webProcesses());
    files.parallel = await render('parallel', { list: overlays(video, 1, { picture }) });
    await app.waitForOutput('stdout', /🪟 Rendering in 3 parallel windows/);
  });
  after(async () => {
    if (app) await stop();
    await home?.cleanup();
  });

  it('the software path and the GL path give the same frames', (t) => {
    assert.equal(frameCount(files.software), FRAMES);
    assert.equal(frameCount(files.gl), FRAMES);
    const software = greyFrames(files.software);
    const gl = greyFrames(files.gl);
    for (const k of [5, 45, 85]) {
      const db = psnr(software.frame(k), gl.frame(k));
      t.diagnostic(`frame ${k}: ${db.toFixed(1)} dB between the paths`);
      assert.ok(db > 45, `frame ${k}: ${db.toFixed(1)} dB between the paths`);
    }
    assert.deepEqual(shownNumbers(files.software), [...Array(FRAMES).keys()], 'frame k shows source frame k');
    // The picture's shadow on the white below it, drawn as a canvas in software and as CSS on the
    // GL path: there in both, and alike.
    const [softBand, glBand] = [files.software, files.gl].map((file) => greyFrames(file, { crop: SHADOW_BAND }).frame(45));
    const mean = (a) => a.reduce((sum, v) => sum + v, 0) / a.length;
    t.diagnostic(`shadow band: mean ${mean(softBand).toFixed(1)} in software, ${mean(glBand).toFixed(1)} on GL, ${psnr(softBand, glBand).toFixed(1)} dB`);
    for (const b of [softBand, glBand]) assert.ok(mean(b) < 235, `a shadow darkens the band: mean ${mean(b).toFixed(1)}`);
    assert.ok(psnr(softBand, glBand) > 40, `the shadows differ: ${psnr(softBand, glBand).toFixed(1)} dB`);
  });

  it('three parallel windows give the single window\'s frames', async (t) => {
    assert.equal(frameCount(files.parallel), FRAMES);
    assert.deepEqual(shownNumbers(files.parallel), [...Array(FRAMES).keys()], 'frame k shows source frame k');
    const parallel = greyFrames(files.parallel);
    const single = greyFrames(files.software);
    const worst = Math.min(...[...Array(FRAMES).keys()].map((k) => psnr(parallel.frame(k), single.frame(k))));
    t.diagnostic(`worst frame ${worst.toFixed(1)} dB`);
    assert.ok(worst > 40, `the worst frame is ${worst.toFixed(1)} dB from the single window's`);
    const metrics = await value('get_last_native_render_metrics');
    // A row per segment, in frame order: the three first shares, the first one cut short where a
    // window took its rest over.
    const rows = metrics.windows.map((w) => [w.workerId, w.firstFrame, w.lastFrame]);
    t.diagnostic(`segments ${JSON.stringify(rows)}`);
    assert.deepEqual(rows.slice(0, 1).map(([id, first]) => [id, first]), [[1, 0]]);
    assert.ok(rows[0][2] < 29, `window 1 kept all its frames: ${JSON.stringify(rows)}`);
    assert.deepEqual(rows.filter(([, first]) => first === 30 || first === 60).map(([id, first]) => [id, first]), [[2, 30], [3, 60]]);
    rows.forEach(([, first], k) => assert.equal(first, k === 0 ? 0 : rows[k - 1][2] + 1, `segments meet: ${JSON.stringify(rows)}`));
    assert.equal(rows.at(-1)[2], FRAMES - 1);
    for (const w of metrics.windows) {
      assert.ok(w.samples === w.lastFrame - w.firstFrame + 1 && w.readyMs > 0 && w.captureMs > 0, JSON.stringify(w));
    }
    assert.match(app.stdout, /🪟 Window [23] takes over frames \d+\.\.\d+ from window 1/);
    const folder = path.dirname(files.parallel);
    assert.deepEqual((await readdir(folder)).filter((f) => f.includes('.part-')), [], 'no segment left');
  });

  it('a cancelled parallel export leaves no file', async () => {
    const started = await start('cancelled', { list: overlays(video), frames: 900 });
    await waitFor(async () => (await progress()).current_frame >= 6, { what: 'frames captured', timeoutMs: 120000 });
    assert.equal(await value('cancel_browser_render'), null);
    await app.waitForOutput('stdout', new RegExp(`Ignoring stale browser result for superseded session ${started.session_id}: Render cancelled`), { timeoutMs: 60000 });
    const record = await progress();
    assert.deepEqual([record.active, record.stage, record.error], [false, 'error', 'Cancelled by user']);
    assert.equal(existsSync(started.output_path), false, 'nothing at the output path');
    const folder = path.dirname(started.output_path);
    assert.deepEqual((await readdir(folder)).filter((f) => f.startsWith('.cancelled.mp4')), [], 'no segment left');
    await waitFor(async () => !(await value('plugin:window|get_all_windows')).some((l) => l.startsWith('render-window')),
      { what: 'the render windows closed', timeoutMs: 30000 });
  });

  it('fails the export with the reason when a render window\'s web process dies', async () => {
    const started = await start('crashed', { list: overlays(video), frames: 900 });
    await waitFor(async () => (await progress()).current_frame >= 6, { what: 'frames captured', timeoutMs: 120000 });
    // Every web process started since the launch: the render windows' (WebKit keeps a closed
    // view's process for the next view, so one of them may be an earlier export's).
    const victims = webProcesses().filter((pid) => !startup.has(pid));
    assert.ok(victims.length > 0, 'a render window\'s web process');
    const logFrom = app.stdout.length;  // a frame retried before the kill is a busy machine's, not the crash's
    for (const pid of victims) process.kill(pid, 'SIGKILL');
    const ended = await waitFor(async () => {
      const p = await progress();
      return p.active === false ? p : null;
    }, { what: 'the export failed', timeoutMs: 60000 });
    assert.equal(ended.stage, 'error');
    assert.equal(ended.error, "Export failed: the render window's web process crashed");
    assert.doesNotMatch(app.stdout.slice(logFrom), /Rewinding \d+ frame\(s\) and retrying/, 'no retry');
    assert.equal(existsSync(started.output_path), false, 'nothing at the output path');
    await waitFor(async () => !(await value('plugin:window|get_all_windows')).some((l) => l.startsWith('render-window')),
      { what: 'the render windows closed', timeoutMs: 30000 });
    await value('clear_render_params');
  });

  it('paints the 1080p frame\'s text at 1920 wide, not scaled up', (t) => {
    const crop = TEXT_OUT;
    const ours = greyFrames(files.software, { crop }).frame(1);
    const direct = greyFrames(files.direct, { crop }).frame(1);
    const upscaled = greyFrames(files.upscaled, { crop }).frame(1);
    const oursDb = psnr(ours, direct);
    const upscaledDb = psnr(upscaled, direct);
    t.diagnostic(`ours ${oursDb.toFixed(1)} dB, the upscale ${upscaledDb.toFixed(1)} dB from the direct paint`);
    assert.ok(oursDb > upscaledDb + 3, `ours ${oursDb.toFixed(1)} dB, the upscale ${upscaledDb.toFixed(1)} dB from the direct paint`);
  });
});
