// The first run of the real executable from a fresh HOME on a private desktop: the welcome window
// read back from the X screen, its buttons pressed with real pointer clicks at places found in the
// grabbed pixels, and what that leaves behind (onboarding.json, the widget's face, the next start).
import assert from 'node:assert/strict';
import { readFile, stat } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { makeTempHome, startApp, stopApp, waitFor } from './lib/app.mjs';
import { startDesktop } from './lib/desktop.mjs';
import { invoke, pageCall, waitForDoor } from './lib/page_call.mjs';
import { centreOf, clickAt, colourBands, colourCount, countPixels, grabArea, windowGeometry } from './lib/x11_window.mjs';

const SCREEN = [1280, 800];
const WELCOME = [480, 600];
const WIDGET = 100;

// The welcome window's colours: its ground, a granted row (green), a row still to allow (light),
// Start when live (blue) and when inert (dark grey), and the help pictures' accent (purple).
const ground = (r, g, b) => r === 11 && g === 11 && b === 11;
const green = (r, g, b) => g > 130 && r < 70 && b < 110 && g - r > 80;
const light = (r, g, b) => r > 225 && g > 225 && b > 225;
const blue = (r, g, b) => b > 170 && r < 80 && g > 90 && g < 140;
const inert = (r, g, b) => Math.abs(r - 31) < 3 && Math.abs(g - 31) < 3 && Math.abs(b - 35) < 3;
const purple = (r, g, b) => r > 120 && r < 190 && g > 70 && g < 160 && b > 220;
// Buttons span the content column (360 points); the logo and texts never fill 200 pixels of a row.
const buttons = (image, match) => colourBands(image, match, 200);

let desktop;
before(async () => {
  desktop = await startDesktop(SCREEN);
});
after(() => desktop?.stop());

async function launch(home, env = {}) {
  const app = startApp(home, { env: { DISPLAY: desktop.display, FRAMEWELL_LIBRARY_ROOT: path.join(home.root, 'library'), ...env } });
  await waitForDoor(home, app);
  return { home, app };
}

async function call(ctx, command, args) {
  const answer = await invoke(ctx.home, ctx.app, command, args === undefined ? undefined : JSON.stringify(args));
  assert.equal(answer.code, 0, `${command}: ${answer.stdout}${answer.stderr}`);
  return answer.value;
}

const labels = (ctx) => call(ctx, 'plugin:window|get_all_windows');
const onboardingFile = (home) => path.join(home.env.XDG_DATA_HOME, 'app.framewell', 'onboarding.json');

// The welcome window's geometry and pixels once `ready(image)` holds for a grab of it.
async function welcomeShowing(ctx, ready, what) {
  return waitFor(async () => {
    const geometry = await windowGeometry(desktop, ctx.app.child.pid, '^Welcome to Framewell$');
    if (!geometry) return null;
    const image = await grabArea(desktop, SCREEN, geometry);
    return ready(image) ? { geometry, image } : null;
  }, { what, timeoutMs: 30000 });
}

// "main" drawn at 100 × 100 with the widget's face (more than a flat ground).
async function widgetFace(ctx) {
  const geometry = await windowGeometry(desktop, ctx.app.child.pid, '^Framewell$');
  if (!geometry || geometry.width !== WIDGET || geometry.height !== WIDGET) return null;
  const image = await grabArea(desktop, SCREEN, geometry);
  return colourCount(image) > 8 ? image : null;
}

// An instance started in a fresh home (nothing onboarded) for the tests of the enclosing block,
// stopped and removed after them. A test may restart it: `run.ctx` is the running one.
function freshRun(env = {}) {
  const run = { home: null, ctx: null };
  before(async () => {
    run.home = await makeTempHome();
    run.ctx = await launch(run.home, env);
  });
  after(async () => {
    if (run.ctx) await stopApp(run.ctx.app);
    await run.home?.cleanup();
  });
  return run;
}

describe('first run with the permissions of this desktop', () => {
  const run = freshRun();

  it('shows the welcome window: three rows, screen recording allowed, and a live Start', async () => {
    // Screen recording and the microphone are granted here; there is no camera.
    const { geometry, image } = await welcomeShowing(
      run.ctx,
      (shot) => buttons(shot, green).length === 2 && buttons(shot, light).length === 1 && buttons(shot, blue).length === 1,
      'two granted rows, one to allow and a live Start',
    );
    assert.deepEqual([geometry.width, geometry.height], WELCOME);
    for (const [x, y] of [[2, 2], [WELCOME[0] - 3, 2], [2, WELCOME[1] - 3], [WELCOME[0] - 3, WELCOME[1] - 3]]) {
      assert.ok(ground(...image.at(x, y)), `the ground at (${x}, ${y}) is #0b0b0b: ${image.at(x, y)}`);
    }
    const [screen, mic] = buttons(image, green);
    const [camera] = buttons(image, light);
    const [start] = buttons(image, blue);
    assert.ok(screen.bottom < mic.top && mic.bottom < camera.top && camera.bottom < start.top, 'rows in order, Start below');
    // All of it fits the window at first open: nothing of Start is cut off, and the legal line follows.
    assert.ok(start.bottom < WELCOME[1] - 30, `Start ends at ${start.bottom}`);
    for (const band of [screen, mic, camera, start]) assert.ok(band.right - band.left > 300, 'buttons span the column');
    assert.equal(countPixels(image, purple), 0, 'no help block');
    assert.deepEqual((await labels(run.ctx)).sort(), ['main', 'welcome']);
  });

  it('Start completes onboarding, closes the welcome window, and the widget shows its face and stays', async () => {
    assert.equal((await pageCall(run.home, run.ctx.app, ['--listen', 'welcome-complete'])).code, 0);
    const { geometry, image } = await welcomeShowing(run.ctx, (shot) => buttons(shot, blue).length === 1, 'a live Start');
    await clickAt(desktop, geometry, ...centreOf(buttons(image, blue)[0]));

    await waitFor(async () => !(await labels(run.ctx)).includes('welcome'), { what: 'the welcome window closed' });
    const onboarding = JSON.parse(await readFile(onboardingFile(run.home), 'utf8'));
    assert.equal(onboarding.complete, true);
    assert.equal(typeof onboarding.acceptedAt, 'number');
    assert.deepEqual((await pageCall(run.home, run.ctx.app, ['--events', 'welcome-complete'])).value, [{}]);
    await waitFor(() => widgetFace(run.ctx), { what: 'the drawn 100 × 100 widget', timeoutMs: 30000 });
    // It stays: grab after grab the face is there and no welcome window came back.
    for (let i = 0; i < 5; i++) {
      assert.ok(await widgetFace(run.ctx), `the face in grab ${i + 1}`);
      assert.deepEqual(await labels(run.ctx), ['main']);
    }
  });

  it('the next start shows the widget at once and no welcome window', async () => {
    await stopApp(run.ctx.app);
    run.ctx = await launch(run.home);
    await waitFor(() => widgetFace(run.ctx), { what: 'the drawn 100 × 100 widget', timeoutMs: 30000 });
    assert.deepEqual(await labels(run.ctx), ['main']);
  });
});

describe('first run with screen recording refused', () => {
  const run = freshRun({ FRAMEWELL_DENY_PERMISSIONS: 'screen-recording' });

  it('keeps Start inert, and asking for screen recording shows the help block', async () => {
    // Screen recording and the camera are still to allow; the microphone is granted.
    const { geometry, image } = await welcomeShowing(
      run.ctx,
      (shot) => buttons(shot, light).length === 2 && buttons(shot, green).length === 1 && buttons(shot, inert).length === 1,
      'two rows to allow, one granted, and an inert Start',
    );
    assert.equal(buttons(image, blue).length, 0, 'Start is not live');
    const [screen, camera] = buttons(image, light);
    const [mic] = buttons(image, green);
    assert.ok(screen.bottom < mic.top && mic.bottom < camera.top);
    await clickAt(desktop, geometry, ...centreOf(buttons(image, inert)[0]));

    await clickAt(desktop, geometry, ...centreOf(screen));
    const { image: helped } = await welcomeShowing(
      run.ctx,
      (shot) => countPixels(shot, purple) > 200,
      'the help block with its pictures',
    );
    assert.equal(buttons(helped, blue).length, 0, 'Start is still not live');
    assert.ok(colourBands(helped, light, 200)[0].top === screen.top, 'the help block grows below the screen row');
    // By now a press of Start would long have been answered.
    assert.ok((await labels(run.ctx)).includes('welcome'));
    await assert.rejects(stat(onboardingFile(run.home)), { code: 'ENOENT' });
  });
});
