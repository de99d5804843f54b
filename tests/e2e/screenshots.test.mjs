// Screenshots of the real executable, taken through a real page, of windows painted by
// fw_paint_window and checked pixel by pixel; screenshot bundles; refusals without screen capture;
// and the displays of a nested two-head Xephyr.
import assert from 'node:assert/strict';
import { spawn, execFile } from 'node:child_process';
import { existsSync } from 'node:fs';
import { readdir, readFile, rm } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { childExited, endChild, makeTempHome, startApp, stopApp, waitFor, waitForFileText } from './lib/app.mjs';
import { invoke, waitForDoor } from './lib/page_call.mjs';
import { startDesktop } from './lib/desktop.mjs';
import { paintWindow } from './lib/paint_window.mjs';
import { decodePng, decodePngDataUrl } from './lib/png.mjs';

const BLUE = [0, 0, 255, 255];
const RED = [255, 0, 0, 255];
const GREEN = [0, 255, 0, 255];
const YELLOW = [255, 255, 0, 255];
const MAGENTA = [255, 0, 255, 255];

// The parsed answer of a command that must succeed.
async function call(home, app, command, args) {
  const answer = await invoke(home, app, command, args === undefined ? undefined : JSON.stringify(args));
  assert.equal(answer.code, 0, `${command} ${JSON.stringify(args)}: ${answer.stdout}${answer.stderr}`);
  return answer;
}

async function screenshot(home, app, args) {
  const { value } = await call(home, app, 'take_screenshot', args);
  const image = decodePngDataUrl(value.data);
  assert.deepEqual([value.width, value.height], [image.width, image.height]);
  return image;
}

function assertOpaque(image) {
  for (let i = 3; i < image.rgba.length; i += 4) {
    if (image.rgba[i] !== 255) assert.fail(`pixel ${(i - 3) / 4} has alpha ${image.rgba[i]}`);
  }
}

// Every pixel of the rectangle (image coordinates) has `color`.
function assertFilled(image, x0, y0, width, height, color, what) {
  for (let y = y0; y < y0 + height; y++) {
    for (let x = x0; x < x0 + width; x++) {
      const pixel = image.at(x, y);
      if (pixel.some((v, i) => v !== color[i])) assert.fail(`${what}: pixel (${x}, ${y}) is ${pixel}, not ${color}`);
    }
  }
}

function assertPngChunks(image) {
  assert.equal(image.colorType, 6, 'an 8-bit RGBA PNG');
  assert.equal(image.chunks[0], 'IHDR');
  assert.equal(image.chunks.at(-1), 'IEND');
  assert.deepEqual([...new Set(image.chunks)].sort(), ['IDAT', 'IEND', 'IHDR']);
}

// The windows of a private 1920×1080 desktop (target ids are positions in the window list, so no
// other test's window may come or go between a listing and a screenshot), away from the main window:
//   Backdrop (another program's, blue)   1400,700 300×200
//   Settings (ours, red, kept above)     1450,750 100×100 — left out of screenshots
//   Notes    (ours, yellow)              1750,700  80×80  — kept: not an own-window title
//   Settings (another program's, green)  1400,920 200×150 — kept: not ours
describe('screenshots of painted windows', () => {
  let desktop;
  let home;
  let app;
  const windows = [];
  before(async () => {
    desktop = await startDesktop([1920, 1080]);
    const env = { DISPLAY: desktop.display };
    home = await makeTempHome();
    app = startApp(home, { env: { ...env, FRAMEWELL_LIBRARY_ROOT: path.join(home.root, 'library') } });
    await waitForDoor(home, app);
    const pid = app.child.pid;
    windows.push(await paintWindow({ title: 'Backdrop', color: '0000FF', geometry: '300x200+1400+700', above: true, env }));
    windows.push(await paintWindow({ title: 'Settings', color: 'FF0000', geometry: '100x100+1450+750', pid, above: true, env }));
    windows.push(await paintWindow({ title: 'Notes', color: 'FFFF00', geometry: '80x80+1750+700', pid, above: true, env }));
    windows.push(await paintWindow({ title: 'Settings', color: '00FF00', geometry: '200x150+1400+920', above: true, env }));
    // The app sees all four, our Settings window on top of the backdrop.
    await waitFor(
      async () => {
        const { value } = await invoke(home, app, 'get_window_under_cursor', '{"x": 1500, "y": 800}');
        return value?.title === 'Settings' && value?.owner_pid === pid;
      },
      { what: 'our Settings window under the pointer' },
    );
  });
  after(async () => {
    for (const w of windows) await w.stop();
    if (app) await stopApp(app);
    await home?.cleanup();
    await desktop?.stop();
  });

  it('leaves only our own Settings window out of an opaque area shot', async () => {
    const [backdrop, ownSettings, notes, foreignSettings] = windows;
    assert.deepEqual([ownSettings.x, ownSettings.y, ownSettings.width, ownSettings.height], [1450, 750, 100, 100]);
    const area = { x: 1380, y: 680, width: 480, height: 400 };
    const image = await screenshot(home, app, { area });
    assert.deepEqual([image.width, image.height], [480, 400]);
    assertPngChunks(image);
    assertOpaque(image);
    const local = (w, inset = 2) => [w.x - area.x + inset, w.y - area.y + inset, w.width - 2 * inset, w.height - 2 * inset];
    // Where our Settings window lies, the backdrop below it shows.
    assertFilled(image, ...local(ownSettings), BLUE, 'our Settings window left out');
    assertFilled(image, backdrop.x - area.x + 2, backdrop.y - area.y + 2, 40, 40, BLUE, 'backdrop');
    assertFilled(image, ...local(notes), YELLOW, 'our Notes window');
    assertFilled(image, ...local(foreignSettings), GREEN, "another program's Settings window");
  });

  it('crops to what is left of the display and captures windows and selections', async () => {
    const edge = await screenshot(home, app, { area: { x: 1500, y: 1000, width: 600, height: 200 } });
    assert.deepEqual([edge.width, edge.height], [420, 80]);
    assertFilled(edge, 0, 0, 90, 60, GREEN, 'edge crop');

    const { value: targets } = await call(home, app, 'get_capture_targets');
    assert.equal(targets[0].is_window, false);
    assert.match(targets[0].title, /^Display [1-9]\d*$/);
    // Both Settings windows are targets; captured alone, each shows its own colour.
    const settingsTargets = targets.filter((t) => t.title === 'Settings' && t.is_window);
    assert.equal(settingsTargets.length, 2, JSON.stringify(targets));
    const colours = [];
    for (const target of settingsTargets) {
      const byWindow = await screenshot(home, app, { targetId: target.id });
      const ours = byWindow.at(0, 0)[0] === 255;  // red: our Settings window, 100×100
      assert.deepEqual([byWindow.width, byWindow.height], ours ? [100, 100] : [200, 150]);
      assertOpaque(byWindow);
      assertFilled(byWindow, 0, 0, byWindow.width, byWindow.height, byWindow.at(0, 0), 'window target');
      colours.push(byWindow.at(0, 0));
    }
    assert.deepEqual(colours.sort(), [GREEN, RED].sort());

    const whole = await screenshot(home, app, { targetId: 100000 });  // past the end: the main display
    assert.deepEqual([whole.width, whole.height], [1920, 1080]);

    const { value: selected } = await call(home, app, 'capture_selection', {
      selection: { selection_type: 'window', area: { x: 1410, y: 930, width: 50, height: 40 } },
    });
    const selection = decodePngDataUrl(selected.data);
    assert.deepEqual([selection.width, selection.height], [50, 40]);
    assertFilled(selection, 0, 0, 50, 40, GREEN, 'window selection');
  });

  it('puts several selections side by side with 8 transparent pixels between them', async () => {
    const { value } = await call(home, app, 'capture_multiple_selections', {
      selections: [
        { selection_type: 'area', area: { x: 1410, y: 930, width: 30, height: 20 } },
        { selection_type: 'area', area: { x: 1760, y: 710, width: 10, height: 40 } },
        { selection_type: 'area', area: { x: 1410, y: 710, width: 12, height: 12 } },
      ],
    });
    const canvas = decodePngDataUrl(value.data);
    assert.deepEqual([value.width, value.height, canvas.width, canvas.height], [68, 40, 68, 40]);
    assertPngChunks(canvas);
    assertFilled(canvas, 0, 0, 30, 20, GREEN, 'first capture');
    assertFilled(canvas, 30, 0, 8, 40, [0, 0, 0, 0], 'first gap');
    assertFilled(canvas, 0, 20, 30, 20, [0, 0, 0, 0], 'below the first capture');
    assertFilled(canvas, 38, 0, 10, 40, YELLOW, 'second capture');
    assertFilled(canvas, 48, 0, 8, 40, [0, 0, 0, 0], 'second gap');
    assertFilled(canvas, 56, 0, 12, 12, BLUE, 'third capture');

    // An area past every display crops to nothing: refused, and the app lives on.
    const refused = await invoke(home, app, 'capture_multiple_selections', JSON.stringify({
      selections: [
        { selection_type: 'area', area: { x: 50000, y: 50000, width: 10, height: 10 } },
        { selection_type: 'area', area: { x: 0, y: 0, width: 10, height: 10 } },
      ],
    }));
    assert.equal(refused.code, 1);
    assert.match(refused.value.error, /^Failed to capture frame: /);
    assert.equal(app.running(), true);
  });

  it('saves two bundles of the same second into separate folders', async () => {
    const shot = await call(home, app, 'take_screenshot', { area: { x: 1400, y: 920, width: 20, height: 10 } });
    const extra = await call(home, app, 'take_screenshot', { area: { x: 1750, y: 700, width: 8, height: 6 } });
    const request = {
      primaryPngBase64: shot.value.data,
      primaryWidth: 20,
      primaryHeight: 10,
      extras: [{ data: extra.value.data, width: 8, height: 6 }],
      sourceAreas: [{ x: 1400, y: 920, width: 20, height: 10 }],
      recordingArea: { x: 1400, y: 920, width: 20, height: 10 },
      cursorUnionBox: { x: 1, y: 2, width: 3, height: 4 },
    };
    const projects = path.join(home.root, 'library', 'Screenshot Projects');
    // Two saves at once; tried again (a few times at most) when they straddle a second.
    let saved;
    for (let attempt = 0; attempt < 5 && !saved; attempt++) {
      const answers = await Promise.all([0, 1].map(() => call(home, app, 'save_screenshot_bundle', request)));
      const stamps = answers.map((a) => path.basename(a.value.bundlePath).match(/^Screenshot (.+?)(?: \(\d+\))?\.framewell$/)[1]);
      if (stamps[0] === stamps[1]) saved = { answers, stamp: stamps[0] };
      // Straddled: remove both, so that the next pair starts from an empty second.
      else for (const a of answers) await rm(a.value.bundlePath, { recursive: true });
    }
    assert.ok(saved, 'two saves within one second');
    const { answers, stamp } = saved;
    for (const a of answers) assert.match(a.stdout, /^\{"bundlePath":"[^"]+","imagePath":"[^"]+"\}\n/);
    const names = answers.map((a) => path.basename(a.value.bundlePath)).sort();
    assert.deepEqual(names, [`Screenshot ${stamp} (2).framewell`, `Screenshot ${stamp}.framewell`]);

    const expectedMetadata = JSON.stringify({
      cursor_union_box: { height: 4, width: 3, x: 1, y: 2 },
      extra_images: [{ height: 6, image_file: 'screenshot-1.png', width: 8 }],
      height: 10,
      image_file: 'screenshot.png',
      kind: 'screenshot',
      recording_area: { height: 10, width: 20, x: 1400, y: 920 },
      source_areas: [{ height: 10, width: 20, x: 1400, y: 920 }],
      timestamp: stamp,
      version: '0.2.0',
      width: 20,
    }, null, 2);
    for (const { value } of answers) {
      assert.equal(path.dirname(value.bundlePath), projects);
      const folder = path.join(value.bundlePath, 'screenshot');
      assert.equal(value.imagePath, path.join(folder, 'screenshot.png'));
      assert.deepEqual((await readdir(folder)).sort(), ['metadata.json', 'screenshot-1.png', 'screenshot.png']);
      assert.equal(await readFile(path.join(folder, 'metadata.json'), 'utf8'), expectedMetadata);
      const primary = decodePng(await readFile(path.join(folder, 'screenshot.png')));
      assert.deepEqual([primary.width, primary.height], [20, 10]);
      assertFilled(primary, 0, 0, 20, 10, GREEN, 'saved screenshot');
      const second = decodePng(await readFile(path.join(folder, 'screenshot-1.png')));
      assertFilled(second, 0, 0, 8, 6, YELLOW, 'saved extra image');
    }
  });
});

describe('without screen capture permission', () => {
  let home;
  let app;
  before(async () => {
    home = await makeTempHome();
    app = startApp(home, { env: { FRAMEWELL_DENY_PERMISSIONS: 'camera,screen-recording' } });
    await waitForDoor(home, app);
  });
  after(async () => {
    if (app) await stopApp(app);
    await home?.cleanup();
  });

  it('refuses screenshots and targets and finds no window', async () => {
    const cases = [
      ['take_screenshot', {}, 1, { error: 'Screen capture permission not granted' }],
      ['take_screenshot', { area: { x: 0, y: 0, width: 10, height: 10 } }, 1, { error: 'Screen capture permission not granted' }],
      ['capture_selection', { selection: { selection_type: 'screen' } }, 1, { error: 'Screen capture permission not granted' }],
      ['get_capture_targets', {}, 1, { error: 'Screen capture permission not granted. Please request permission first.' }],
      ['get_window_under_cursor', { x: 10, y: 10 }, 0, null],
    ];
    for (const [command, args, code, value] of cases) {
      const answer = await invoke(home, app, command, JSON.stringify(args));
      assert.deepEqual([answer.code, answer.value], [code, value], `${command} ${JSON.stringify(args)}`);
    }
    // The display list needs no permission.
    const { value } = await call(home, app, 'get_display_info', {});
    assert.deepEqual(value, { displays: [{ height: 1080, width: 1920, x: 0, y: 0 }], height: 1080, width: 1920 });
  });
});

// A display number no server holds.
function freeDisplay() {
  for (let n = 300; n < 400; n++) {
    if (!existsSync(`/tmp/.X${n}-lock`) && !existsSync(`/tmp/.X11-unix/X${n}`)) return n;
  }
  throw new Error('no free X display');
}

function displayAnswers(display) {
  return new Promise((resolve) => execFile('xdpyinfo', ['-display', display], (error) => resolve(!error)));
}

// Xephyr inside the rig's display: one Xinerama screen made of 1920×1080 at 0,0 and 1440×900 at
// 1920,0, without a window manager.
describe('two displays of a nested Xephyr', () => {
  let xephyr;
  let xephyrExited;
  let display;
  let home;
  let app;
  let painted;
  before(async () => {
    display = `:${freeDisplay()}`;
    xephyr = spawn('Xephyr', [display, '-nolisten', 'tcp', '-screen', '1920x1080', '-screen', '1440x900', '+xinerama'], {
      stdio: 'ignore',
    });
    xephyrExited = childExited(xephyr);
    await waitFor(() => displayAnswers(display), { what: `Xephyr on ${display}`, intervalMs: 100 });
    const env = { DISPLAY: display };
    painted = await paintWindow({ title: 'Far Away', color: 'FF00FF', geometry: '200x100+2000+100', env });
    home = await makeTempHome();
    app = startApp(home, { env });
    await waitForDoor(home, app);
  });
  after(async () => {
    if (app) await stopApp(app);
    await painted?.stop();
    await home?.cleanup();
    if (xephyr) await endChild(xephyr, xephyrExited);
  });

  it('lists both heads, prints them and crops to the second one', async () => {
    const info = await call(home, app, 'get_display_info', {});
    assert.equal(info.stdout,
      '{"displays":[{"height":1080,"width":1920,"x":0,"y":0},{"height":900,"width":1440,"x":1920,"y":0}],' +
      '"height":1080,"width":1920}\n');
    // One line a head, in order (another thread's line may come between them).
    await waitForFileText(home.logPath, /Display 1: x=0, y=0, width=1920, height=1080\n[^]*Display 2: x=1920, y=0, width=1440, height=900\n/);

    const { value: targets } = await call(home, app, 'get_capture_targets', {});
    assert.deepEqual(targets.slice(0, 2).map((t) => [t.title, t.is_window]), [['Display 1', false], ['Display 2', false]]);

    const image = await screenshot(home, app, { area: { x: 1950, y: 50, width: 300, height: 200 } });
    assert.deepEqual([image.width, image.height], [300, 200]);
    assertOpaque(image);
    assertFilled(image, painted.x - 1950, painted.y - 50, 200, 100, MAGENTA, 'window on the second head');
    await waitForFileText(home.logPath, '✅ Crop area is within display 1 at (1920, 0) 1440x900');
    await waitForFileText(home.logPath, '🖥️ Will capture from display 1');

    // Past the second head's right and bottom edges: held to what is left of it.
    const edge = await screenshot(home, app, { area: { x: 3300, y: 850, width: 100, height: 100 } });
    assert.deepEqual([edge.width, edge.height], [60, 50]);
    // Centred beyond both heads: the main display's origin, nothing left to capture.
    const beyond = await invoke(home, app, 'take_screenshot', JSON.stringify({ area: { x: 3300, y: 850, width: 200, height: 100 } }));
    assert.equal(beyond.code, 1);
    assert.match(beyond.value.error, /^Failed to capture frame: /);
  });
});
