// The capture widget in the real executable's "main" window: readiness at start-up (the welcome
// window, and a face drawn only when ready, read back from the X screen), its buttons pressed with
// real pointer clicks, and a screenshot handed over by the core turned into a bundle on disk and
// an editor.
import assert from 'node:assert/strict';
import { readdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { framewellBin, makeTempHome, markOnboarded, startApp, stopApp, waitFor } from './lib/app.mjs';
import { startDesktop } from './lib/desktop.mjs';
import { invoke, waitForDoor } from './lib/page_call.mjs';
import { decodePng } from './lib/png.mjs';
import { clickAt, colourCount, grabArea, windowGeometry } from './lib/x11_window.mjs';

const WIDGET = 100;
const SCREEN = [1280, 800];

// A desktop of these tests alone (Xvfb and openbox), so that the pointer clicks and screen grabs
// meet no window of a test that runs at the same time in the shared session.
let desktop;
const run = (command, args, options) => desktop.run(command, args, options);
const x11 = (command, args) => desktop.x11(command, args);

before(async () => {
  desktop = await startDesktop(SCREEN);
});
after(() => desktop?.stop());

async function launch({ onboarded = true, env = {} } = {}) {
  const home = await makeTempHome();
  if (onboarded) await markOnboarded(home);
  const library = path.join(home.root, 'library');
  const app = startApp(home, { env: { DISPLAY: desktop.display, FRAMEWELL_LIBRARY_ROOT: library, ...env } });
  await waitForDoor(home, app);
  return { home, app, library };
}

async function call(ctx, command, args, options) {
  const answer = await invoke(ctx.home, ctx.app, command, args === undefined ? undefined : JSON.stringify(args), options);
  assert.equal(answer.code, 0, `${command} ${JSON.stringify(args)}: ${answer.stdout}${answer.stderr}`);
  return answer.value;
}

const labels = (ctx) => call(ctx, 'plugin:window|get_all_windows');
const visible = (ctx, label) => call(ctx, 'plugin:window|is_visible', { label });

// The X window of "main" (titled "Framewell", the first one this process mapped) and its geometry.
const mainGeometry = (ctx) => windowGeometry(desktop, ctx.app.child.pid, '^Framewell$');

// What the X screen shows of "main", as a decoded PNG; null while unmapped.
async function grabMain(ctx) {
  const g = await mainGeometry(ctx);
  return g ? grabArea(desktop, SCREEN, g) : null;
}

// Pixels of the stop button's red (#ef4444, give or take the glass behind it).
function redPixels(image) {
  let n = 0;
  for (let i = 0; i < image.rgba.length; i += 4) {
    const [r, g, b] = [image.rgba[i], image.rgba[i + 1], image.rgba[i + 2]];
    if (r > 200 && g < 100 && b < 100) n++;
  }
  return n;
}

// Waits until the widget is ready: "main" mapped at 100 × 100 with its face drawn.
function widgetReady(ctx) {
  return waitFor(async () => {
    const image = await grabMain(ctx);
    return image && image.width === WIDGET && image.height === WIDGET && colourCount(image) > 8 ? image : null;
  }, { what: 'the drawn 100 × 100 widget', timeoutMs: 30000 });
}

// Not ready: the welcome window opens; once it is closed, "main" shows nothing but its background.
async function assertNotReady(ctx) {
  await waitFor(async () => (await labels(ctx)).includes('welcome'), { what: 'the welcome window', timeoutMs: 30000 });
  assert.equal(await visible(ctx, 'welcome'), true);
  await call(ctx, 'plugin:window|close', { label: 'welcome' });
  await waitFor(async () => !(await labels(ctx)).includes('welcome'), { what: 'the welcome window closed' });
  // The screen shows the closed window's pixels until main repaints, so wait for a plain face.
  await waitFor(async () => {
    const image = await grabMain(ctx);
    return image && colourCount(image) === 1;
  }, { what: 'main showing an empty face', timeoutMs: 10000 });
}

// A real click at (dx, dy) inside the widget window.
async function clickWidget(ctx, dx, dy) {
  const geometry = await waitFor(() => mainGeometry(ctx), { what: 'main mapped' });
  await x11('xdotool', ['windowraise', geometry.id]);
  await clickAt(desktop, geometry, dx, dy);
}

describe('readiness at start-up', () => {
  it('opens the welcome window and draws no face while onboarding is not complete', async () => {
    const ctx = await launch({ onboarded: false });
    try {
      await assertNotReady(ctx);
    } finally {
      await stopApp(ctx.app);
      await ctx.home.cleanup();
    }
  });

  it('is not ready without screen recording permission, even when onboarded', async () => {
    const ctx = await launch({ env: { FRAMEWELL_DENY_PERMISSIONS: 'screen-recording' } });
    try {
      await assertNotReady(ctx);
    } finally {
      await stopApp(ctx.app);
      await ctx.home.cleanup();
    }
  });
});

describe('the ready widget', () => {
  let ctx;
  before(async () => {
    ctx = await launch();
    await widgetReady(ctx);
  });
  after(async () => {
    await stopApp(ctx.app);
    await ctx.home.cleanup();
  });

  it('draws the face in a 100 × 100 main and opens no welcome window', async () => {
    assert.equal((await labels(ctx)).includes('welcome'), false);
    assert.equal(await visible(ctx, 'main'), true);
  });

  it('holds its shortcuts against other applications and leaves Escape free', async () => {
    // Another client's passive grab of a chord the widget holds is refused by the X server.
    const probe = async (...chord) =>
      (await run(path.join(path.dirname(framewellBin), 'fw_try_grab'), chord)).stdout.trim();
    await waitFor(async () => (await probe('r', 'control', 'shift')) === 'taken', { what: 'Control+Shift+R held' });
    assert.equal(await probe('s', 'control', 'shift'), 'taken');
    assert.equal(await probe('r', 'control'), 'free');
    assert.equal(await probe('Escape'), 'free', 'Escape is grabbed only in selection mode');
  });

  // Corner buttons sit 6 points from the edges and take clicks over 22 × 22 points.
  for (const [name, dx, dy, label] of [
    ['the gear opens the settings window', 17, 83, 'settings'],
    ['the folder opens the file browser', 83, 83, 'file-browser'],
  ]) {
    it(name, async () => {
      await clickWidget(ctx, dx, dy);
      await waitFor(async () => (await labels(ctx)).includes(label) && (await visible(ctx, label)), {
        what: `the ${label} window`,
      });
      await call(ctx, 'plugin:window|close', { label });
      await waitFor(async () => !(await labels(ctx)).includes(label) || !(await visible(ctx, label)), {
        what: `the ${label} window closed`,
      });
    });
  }

  it('saves a screenshot the core hands over as a screenshot bundle', async () => {
    const area = { x: 0, y: 0, width: 64, height: 48 };
    const shot = await call(ctx, 'take_screenshot', { area });
    const selection = { selection_type: 'area', area, target_id: null };
    await call(ctx, 'send_screenshot_result', { result: shot, selection });
    const folder = path.join(ctx.library, 'Screenshot Projects');
    const [bundle] = await waitFor(async () => {
      const names = await readdir(folder).catch(() => []);
      const bundles = [];
      for (const name of names.filter((n) => /^Screenshot .+\.framewell$/.test(n))) {
        const files = await readdir(path.join(folder, name, 'screenshot')).catch(() => []);
        if (files.includes('metadata.json')) bundles.push(name);
      }
      return bundles.length ? bundles : null;
    }, { what: 'the screenshot bundle' });
    const dir = path.join(folder, bundle, 'screenshot');
    const image = decodePng(await readFile(path.join(dir, 'screenshot.png')));
    assert.deepEqual([image.width, image.height], [shot.width, shot.height]);
    const metadata = JSON.parse(await readFile(path.join(dir, 'metadata.json'), 'utf8'));
    assert.equal(metadata.kind, 'screenshot');
    assert.deepEqual(metadata.recording_area, area);
    assert.deepEqual(metadata.source_areas, [
      { name: 'Screen Area', x: 0, y: 0, width: shot.width, height: shot.height, recordingIndex: 0 },
    ]);
    // The flow ends in an editor on the screenshot, which hides "main" until it closes.
    await waitFor(async () => (await labels(ctx)).includes('editor-1'), { what: 'the screenshot editor' });
    await waitFor(async () => (await visible(ctx, 'main')) === false, { what: 'main hidden behind the editor' });
    // The editor page does its teardown handshake itself; here the test acknowledges for it, so
    // the close releases the window at once.
    const token = await call(ctx, 'get_editor_teardown_token', { windowLabel: 'editor-1' });
    await call(ctx, 'mark_editor_teardown_ready', { windowLabel: 'editor-1', token });
    await call(ctx, 'plugin:window|close', { label: 'editor-1' });
    await waitFor(async () => !(await labels(ctx)).includes('editor-1'), { what: 'the screenshot editor closed' });
    await widgetReady(ctx);
  });

  it('records the sources the overlays chose and stops from the stop button', async () => {
    const area = (x, y, width, height) => ({ selection_type: 'area', area: { x, y, width, height }, target_id: null });
    await call(ctx, 'add_video_source', { selection: area(0, 0, 320, 240), name: 'Area 1' });
    await call(ctx, 'overlay_record_now', { source: { selection: area(400, 200, 240, 160), name: 'Area 2' } });
    // The recording face: a red stop button (40 points across) in the centre; idle shows only the
    // small red close button.
    await waitFor(async () => {
      const image = await grabMain(ctx);
      return image && redPixels(image) > 800;
    }, { what: 'the stop button', timeoutMs: 30000 });
    await clickWidget(ctx, 50, 41);
    const projects = path.join(ctx.library, 'Projects');
    const recording = await waitFor(async () => {
      for (const name of await readdir(projects).catch(() => [])) {
        const folder = path.join(projects, name, 'recording');
        if ((await readdir(folder).catch(() => [])).includes('metadata.json')) return folder;
      }
      return null;
    }, { what: 'the finished recording', timeoutMs: 60000 });
    const { stdout } = await run('ffprobe', ['-v', 'error', '-select_streams', 'v:0', '-show_entries',
      'stream=codec_name,width,height', '-of', 'json', path.join(recording, 'recording.mp4')]);
    const [stream] = JSON.parse(stdout).streams;
    assert.deepEqual([stream.codec_name, stream.width, stream.height], ['h264', 640, 360]);
    const metadata = JSON.parse(await readFile(path.join(recording, 'metadata.json'), 'utf8'));
    assert.deepEqual(JSON.stringify(metadata).match(/"Area [12]"/g), ['"Area 1"', '"Area 2"']);
    // With no editor open the stop opens the recording in an editor at once, which hides "main"
    // until it closes (the test acknowledges the editor's teardown for it, as above).
    const editor = await waitFor(async () => (await labels(ctx)).find((l) => /^editor-\d+$/.test(l)) ?? null,
      { what: 'the recording editor', timeoutMs: 30000 });
    await waitFor(async () => (await visible(ctx, 'main')) === false, { what: 'main hidden behind the editor' });
    const token = await call(ctx, 'get_editor_teardown_token', { windowLabel: editor });
    await call(ctx, 'mark_editor_teardown_ready', { windowLabel: editor, token });
    await call(ctx, 'plugin:window|close', { label: editor });
    await waitFor(async () => !(await labels(ctx)).includes(editor), { what: 'the recording editor closed' });
    await widgetReady(ctx);
    // Back to idle: the gear works again.
    await waitFor(async () => {
      const image = await grabMain(ctx);
      return image && redPixels(image) < 400;
    }, { what: 'the idle face' });
    // The stop's last steps (the video's duration, the display list) still run after the files are
    // written, and the gear answers once they are done: click until it does (a second open only focuses).
    await waitFor(async () => {
      await clickWidget(ctx, 17, 83);
      return waitFor(async () => (await labels(ctx)).includes('settings'), { what: 'settings', timeoutMs: 1500 })
        .then(() => true, () => false);
    }, { what: 'the settings window again' });
    await call(ctx, 'plugin:window|close', { label: 'settings' });
  });

  // Last: the close button hides "main" (its close request hides it).
  it('the close button hides main', async () => {
    await clickWidget(ctx, 17, 17);
    await waitFor(async () => (await visible(ctx, 'main')) === false, { what: 'main hidden' });
    assert.ok((await labels(ctx)).includes('main'));
  });
});
