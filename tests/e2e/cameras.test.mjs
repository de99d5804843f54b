// Cameras of the real executable on a private desktop, with two synthetic test cameras
// (FRAMEWELL_SYNTHETIC_CAMERA=2): floating previews read back from the X screen (geometry, pixels,
// stacking), left out of screenshots and recordings; the camera shell windows and "camera-toggled";
// and a take that records one camera from the start and enables, disables and enables a second one,
// each camera file checked with ffprobe and its decoded colour.
// e2e: runs alone
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync } from 'node:fs';
import { readFile, stat } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { promisify } from 'node:util';

import { makeTempHome, markOnboarded, startApp, stopApp, waitFor } from './lib/app.mjs';
import { startDesktop } from './lib/desktop.mjs';
import { invoke, pageCall, waitForDoor } from './lib/page_call.mjs';
import { decodePngDataUrl } from './lib/png.mjs';
import { grabArea, windowGeometry } from './lib/x11_window.mjs';

const run = promisify(execFile);
const SCREEN = [1920, 1080];
const BLUE = [40, 80, 200]; // synthetic camera 1
const ORANGE = [200, 80, 40]; // synthetic camera 2

let desktop;
let home;
let app;
before(async () => {
  desktop = await startDesktop(SCREEN);
  home = await makeTempHome();
  await markOnboarded(home);
  app = startApp(home, {
    env: { DISPLAY: desktop.display, FRAMEWELL_SYNTHETIC_CAMERA: '2', FRAMEWELL_LIBRARY_ROOT: path.join(home.root, 'library') },
  });
  await waitForDoor(home, app);
});
after(async () => {
  await stopApp(app);
  await home.cleanup();
  await desktop?.stop();
});

async function call(command, args, options) {
  const answer = await invoke(home, app, command, args === undefined ? undefined : JSON.stringify(args), options);
  assert.equal(answer.code, 0, `${command} ${JSON.stringify(args)}: ${answer.stdout}${answer.stderr}`);
  return answer.value;
}

async function refused(command, args) {
  const answer = await invoke(home, app, command, JSON.stringify(args));
  assert.equal(answer.code, 1, `${command} should fail: ${answer.stdout}`);
  return answer.value.error;
}

const near = (pixel, colour, tolerance = 12) => colour.every((c, i) => Math.abs(pixel[i] - c) <= tolerance);
const count = (text, pattern) => (text.match(pattern) ?? []).length;
const previewWindow = () => windowGeometry(desktop, app.child.pid, '^Camera Preview$');
// The native preview and shell windows both carry the title "Camera Preview": the shells are 200 wide
// and 38 or 238 high, previews square.
async function windowsTitled(title) {
  const ids = (await desktop.x11('xdotool', ['search', '--all', '--pid', String(app.child.pid), '--name', title]))
    .split('\n').filter(Boolean);
  const found = [];
  for (const id of ids) {
    const info = await desktop.x11('xwininfo', ['-id', id]);
    if (!info.includes('IsViewable')) continue;
    const field = (name) => Number(info.match(new RegExp(`${name}:\\s+(-?\\d+)`))?.[1]);
    found.push({ id: Number(id), x: field('Absolute upper-left X'), y: field('Absolute upper-left Y'),
      width: field('Width'), height: field('Height') });
  }
  return found;
}
const squarePreview = async (geometry) =>
  (await windowsTitled('^Camera Preview$')).find((w) => w.width === w.height &&
    (!geometry || (w.x === geometry.x && w.y === geometry.y && w.width === geometry.width)));

// The X window manager's stacking list, bottom first, as client window ids.
async function stacking() {
  const text = await desktop.x11('xprop', ['-root', '_NET_CLIENT_LIST_STACKING']);
  return [...text.matchAll(/0x[0-9a-f]+/g)].map((m) => Number(m[0]));
}

// The mean colour of the screen inside a rectangle.
async function screenColour(rect) {
  const image = await grabArea(desktop, SCREEN, rect);
  const sum = [0, 0, 0];
  for (let i = 0; i < image.rgba.length; i += 4) for (let c = 0; c < 3; c++) sum[c] += image.rgba[i + c];
  return sum.map((s) => Math.round(s / (image.rgba.length / 4)));
}

describe('camera previews', () => {
  it('lists the synthetic cameras after the V4L2 ones and counts them as authorised', async () => {
    const cameras = await call('list_camera_devices');
    assert.deepEqual(cameras.slice(-2), [
      { id: 'synthetic-camera-1', name: 'Synthetic Camera 1' },
      { id: 'synthetic-camera-2', name: 'Synthetic Camera 2' },
    ]);
    assert.deepEqual(cameras.slice(0, -2).filter((c) => !/^\/dev\/video\d+$/.test(c.id)), []);
    assert.equal(await call('check_camera_permission'), true);
  });

  // Machines with a camera (CI has none, nor a loopback module): the node previews like any camera.
  const node = ['/dev/video0', '/dev/video1', '/dev/video2'].find((p) => existsSync(p));
  it('previews a V4L2 camera when the machine has one', { skip: !node && 'no V4L2 node' }, async () => {
    const v4l2 = (await call('list_camera_devices')).find((c) => c.id.startsWith('/dev/video'));
    if (!v4l2) return;
    await call('show_camera_preview', { deviceId: v4l2.id, size: 200, x: 700, y: 60 });
    await app.waitForOutput('stderr', `[CameraCapture] Using device: ${v4l2.name}\n`);
    await waitFor(() => squarePreview({ x: 700, y: 60, width: 200 }), { what: 'the V4L2 preview' });
    await call('hide_camera_preview', { deviceId: v4l2.id });
  });

  it('shows a preview where the page asked, moves, resizes and hides it', async () => {
    assert.equal(await call('show_camera_preview', { deviceId: 'synthetic-camera-1', size: 200, x: 40, y: 60 }), null);
    await app.waitForOutput('stdout', 'Camera preview shown (device=synthetic-camera-1, size=200, x=40, y=60)\n');
    const shown = await waitFor(() => squarePreview({ x: 40, y: 60, width: 200 }), { what: 'a 200 × 200 preview at (40, 60)' });
    // The live picture: the camera's colour, aspect-filled; the top corners rounded, the bottom square.
    await waitFor(async () => near(await screenColour({ x: 60, y: 100, width: 160, height: 140 }), BLUE),
      { what: 'the camera picture in the preview' });
    const corners = await grabArea(desktop, SCREEN, { x: 40, y: 60, width: 200, height: 200 });
    assert.ok(!near(corners.at(199, 0), BLUE), 'top right corner rounded off');
    assert.ok(near(corners.at(199, 199), BLUE) && near(corners.at(0, 199), BLUE), 'bottom corners square');

    // A screenshot of the whole screen leaves the preview out.
    const shot = decodePngDataUrl((await call('take_screenshot', {})).data);
    assert.ok(!near(shot.at(140, 160), BLUE), 'the preview is not in the screenshot');

    // Showing the device again moves and resizes the same window; the layout command does the same.
    await call('show_camera_preview', { deviceId: 'synthetic-camera-1', size: 300, x: 500, y: 200 });
    await waitFor(() => squarePreview({ x: 500, y: 200, width: 300 }), { what: 'the preview moved to (500, 200), 300 wide' });
    await call('update_camera_preview_layout', { deviceId: 'synthetic-camera-1', size: 100, x: 10, y: 900 });
    const moved = await waitFor(() => squarePreview({ x: 10, y: 900, width: 100 }), { what: 'the preview at (10, 900), 100 wide' });
    assert.equal(moved.id, shown.id, 'one window for one camera');
    assert.equal(count(app.stdout, /Camera preview shown \(device=synthetic-camera-1/g), 1, 'one camera opened');

    assert.equal(await call('hide_camera_preview', { deviceId: 'synthetic-camera-1' }), null);
    await waitFor(async () => !(await squarePreview()), { what: 'the preview gone' });
    assert.equal(await call('hide_camera_preview', { deviceId: 'synthetic-camera-1' }), null);
    assert.equal(count(app.stdout, /Camera preview hidden for synthetic-camera-1\n/g), 1, 'hidden once');
    assert.equal(await call('update_camera_preview_layout', { deviceId: 'synthetic-camera-1', size: 50, x: 0, y: 0 }), null);
  });
});

describe('camera shell windows', () => {
  it('opens, replaces and closes shells, and keeps previews above shells above main', async () => {
    // An active shell's page shows its camera's preview at the shell; the preview asked for below
    // moves that same camera.
    await call('open_camera_preview',
      { deviceId: 'synthetic-camera-2', deviceName: 'Cam & Co #1', index: 0, x: 1500, y: 700, active: true });
    await app.waitForOutput('stdout', '📷 Camera shell window opened: Cam & Co #1 (camera-preview-0) active=true at (1500, 700)\n');
    await app.waitForOutput('stderr', '⚠️ Failed to apply liquid glass to camera preview: ');
    await call('open_camera_preview', { deviceId: 'synthetic-camera-2', deviceName: 'Two', index: 2, x: 1500, y: 400, active: false });
    await call('open_camera_preview', { deviceId: 'synthetic-camera-2', deviceName: 'Two', index: 2, x: 1600, y: 450, active: false });
    const labels = await call('plugin:window|get_all_windows');
    assert.deepEqual(labels.filter((l) => l.startsWith('camera-preview-')).sort(), ['camera-preview-0', 'camera-preview-2']);
    const shells = await waitFor(async () => {
      const found = (await windowsTitled('^Camera Preview$')).filter((w) => w.width === 200 && w.height !== 200);
      return found.length === 2 ? found : null;
    }, { what: 'two shell windows' });
    assert.deepEqual(shells.map((w) => [w.x, w.y, w.height]).sort(), [[1500, 700, 238], [1600, 450, 38]]);
    // A shell's page reaches the core like any page of the interface.
    assert.deepEqual(await call('list_camera_devices', undefined, { window: 'camera-preview-2' }).then((l) => l.length), 2);

    // A preview over the shell: stacking main < shell < preview, restored after main is raised.
    await call('show_camera_preview', { deviceId: 'synthetic-camera-2', size: 200, x: 1500, y: 720 });
    const preview = await waitFor(() => squarePreview({ x: 1500, y: 720, width: 200 }), { what: 'the preview over the shell' });
    const shell = shells.find((w) => w.y === 700);
    const main = await waitFor(() => windowGeometry(desktop, app.child.pid, '^Framewell$'), { what: 'main' });
    const ordered = async () => {
      const list = await stacking();
      const [m, s, p] = [Number(main.id), shell.id, preview.id].map((id) => list.indexOf(id));
      return m >= 0 && m < s && s < p;
    };
    await waitFor(ordered, { what: 'main below the shell below the preview' });
    await desktop.run('xdotool', ['windowraise', String(main.id)]);
    await waitFor(ordered, { what: 'the order restored after main was raised' });
    // The preview shows its camera on top of the (transparent) shell.
    await waitFor(async () => near(await screenColour({ x: 1550, y: 800, width: 100, height: 100 }), ORANGE),
      { what: 'the preview picture above the shell' });

    await call('close_camera_preview', { index: 0 });
    await app.waitForOutput('stdout', '📷 Camera preview window closed: camera-preview-0\n');
    const before = app.stdout.length;
    await call('close_camera_preview', { index: 9 });
    assert.equal(app.stdout.slice(before).includes('Camera preview window closed'), false);
    await call('hide_camera_preview', { deviceId: 'synthetic-camera-2' });
  });

  it('passes a toggle on to every page as "camera-toggled"', async () => {
    const listen = await pageCall(home, app, ['--listen', 'camera-toggled']);
    assert.equal(listen.code, 0, listen.stderr);
    assert.equal(await call('toggle_camera_source', { deviceId: 'abc' }), null);
    const heard = await waitFor(async () => {
      const events = (await pageCall(home, app, ['--events', 'camera-toggled'])).value;
      return events?.length ? events : null;
    }, { what: 'camera-toggled in main' });
    assert.deepEqual(heard, [{ deviceId: 'abc' }]);
  });
});

// --- A take with cameras ------------------------------------------------------------------------

// The writer's files are BT.709, limited range; the scaler's default matrix would be BT.601.
const BT709_TO_RGB = 'scale=in_color_matrix=bt709:in_range=tv,format=rgb24';

// Codec, size and decoded frames of a camera file; its mean colour in the middle of one frame.
async function probe(file) {
  const { stdout } = await run('ffprobe', ['-v', 'error', '-count_frames', '-select_streams', 'v:0', '-show_entries',
    'stream=codec_name,width,height,nb_read_frames', '-of', 'json', file]);
  const s = JSON.parse(stdout).streams[0];
  return { codec: s.codec_name, width: s.width, height: s.height, frames: Number(s.nb_read_frames) };
}
async function fileColour(file) {
  const { stdout } = await run('ffmpeg', ['-v', 'error', '-i', file, '-frames:v', '1', '-vf',
    `crop=iw/2:ih/2:iw/4:ih/4,${BT709_TO_RGB},scale=1:1:flags=area`, '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'],
  { encoding: 'buffer' });
  return [...stdout.subarray(0, 3)];
}
// The mean colour of a rectangle in the last decoded frame of a screen recording.
async function lastScreenFrame(file, rect) {
  const { stdout } = await run('ffmpeg', ['-v', 'error', '-sseof', '-0.5', '-i', file, '-vf',
    `crop=${rect.width}:${rect.height}:${rect.x}:${rect.y},${BT709_TO_RGB},scale=1:1:flags=area`, '-f', 'rawvideo',
    '-pix_fmt', 'rgb24', '-'],
  { encoding: 'buffer' });
  return [...stdout.subarray(stdout.length - 3)];
}
// Fragmented files grow past their header once the first fragment is written (at a key frame).
const hasFragment = async (file) => (await stat(file).catch(() => ({ size: 0 }))).size > 4096;

describe('a take with cameras', () => {
  it('records a camera from the start and a second one enabled, disabled and enabled again', async () => {
    assert.equal(await refused('set_recording_camera_enabled', { deviceId: 'synthetic-camera-2', enabled: true }),
      'No recording in progress');
    await call('set_camera_capture_config', { longEdge: 1280, fps: 30 });
    await app.waitForOutput('stderr', '[CameraCapture] Target config set: 1280p long-edge @ 30 FPS\n');
    await call('start_recording', { options: { fps: 30, show_cursor: false, audio_source: 'None', camera_enabled: true,
      camera_device_id: 'synthetic-camera-1', camera_device_ids: ['synthetic-camera-1'] } });
    const started = await app.waitForOutput('stdout', /✅ Camera-0 recording started for synthetic-camera-1: (.+camera-0\.mp4)\n/,
      { timeoutMs: 30000 });
    const folder = path.dirname(started[1]);
    const file = (n) => path.join(folder, `camera-${n}.mp4`);

    // The recorded camera had no preview: showing it opens one, and shows no second camera.
    const opened = count(app.stdout, /Camera preview shown/g);
    await call('show_camera_preview', { deviceId: 'synthetic-camera-1', size: 200, x: 300, y: 300 });
    await waitFor(() => squarePreview({ x: 300, y: 300, width: 200 }), { what: 'the recorded camera shown' });
    assert.equal(count(app.stdout, /Camera preview shown/g), opened, 'the recorded camera, not a second one');
    await call('open_camera_preview', { deviceId: 'synthetic-camera-1', deviceName: 'One', index: 5, x: 900, y: 100, active: false });

    for (const n of [1, 2]) {
      assert.equal(await call('set_recording_camera_enabled', { deviceId: 'synthetic-camera-2', enabled: true }), null);
      assert.equal(await call('set_recording_camera_enabled', { deviceId: 'synthetic-camera-2', enabled: true }), null,
        'a recorded camera is not added twice');
      await waitFor(() => hasFragment(file(n)), { what: `a first fragment in camera-${n}.mp4`, timeoutMs: 30000 });
      if (n === 1) assert.equal(await call('set_recording_camera_enabled', { deviceId: 'synthetic-camera-2', enabled: false }), null);
    }
    assert.equal(await call('set_recording_camera_enabled', { deviceId: 'synthetic-camera-9', enabled: false }), null);
    await waitFor(() => hasFragment(file(0)), { what: 'a first fragment in camera-0.mp4' });
    const recording = await call('stop_recording');

    assert.deepEqual((await probe(file(0))).codec, 'h264');
    for (const [n, colour] of [[0, BLUE], [1, ORANGE], [2, ORANGE]]) {
      const info = await probe(file(n));
      assert.deepEqual([info.codec, info.width, info.height], ['h264', 1280, 720], `camera-${n}.mp4`);
      assert.ok(info.frames > 0, `camera-${n}.mp4 has frames`);
      const shown = await fileColour(file(n));
      assert.ok(near(shown, colour), `camera-${n}.mp4 shows its camera's colour ${colour}, not ${shown}`);
    }
    assert.equal(existsSync(file(3)), false, 'no fourth file');
    const metadata = JSON.parse(await readFile(path.join(folder, 'metadata.json'), 'utf8'));
    assert.deepEqual(metadata.camera_files, ['camera-0.mp4', 'camera-1.mp4', 'camera-2.mp4']);
    assert.deepEqual(metadata.camera_recordings.map((c) => c.device_id),
      ['synthetic-camera-1', 'synthetic-camera-2', 'synthetic-camera-2']);

    // The preview stood on screen at (300, 300) until the stop; the screen recording left it out.
    assert.ok(!near(await lastScreenFrame(recording, { x: 320, y: 340, width: 160, height: 140 }), BLUE),
      'the preview is not in the screen recording');
    // The stop closed the camera shell windows and the take's cameras.
    await waitFor(async () => !(await call('plugin:window|get_all_windows')).some((l) => l.startsWith('camera-preview-')),
      { what: 'camera shells closed by the stop' });
    await waitFor(async () => !(await squarePreview()), { what: 'the recorded camera closed' });
  });
});
