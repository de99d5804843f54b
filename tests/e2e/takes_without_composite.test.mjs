// Takes of the real executable on an X server without the Composite extension (Xvfb started with
// "-extension Composite", openbox), where the grabs cannot paint Framewell's windows out: the
// widget leaves the recorded area for the take (hidden in a take of the only display, moved beside
// the area in an area take), every frame of the real file shows the window beneath it instead, and
// the widget is back where it was once the take ends, or once a start fails.
// e2e: runs alone
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { makeTempHome, markOnboarded, startApp, stopApp, waitFor } from './lib/app.mjs';
import { startDesktop } from './lib/desktop.mjs';
import { paintWindow } from './lib/paint_window.mjs';
import { invoke, waitForDoor } from './lib/page_call.mjs';
import { firstFrame, fragments, framesOf, newestVideo, options, startTake, stopTake } from './lib/takes.mjs';
import { colourCount, grabArea, windowGeometry } from './lib/x11_window.mjs';

const SCREEN = [1280, 800];
// A flat green window right under the widget: what the takes must show where the widget stands.
const GREEN = '20c040';
const isGreen = (r, g, b) => r < 70 && g > 160 && b > 30 && b < 110;

let desktop;
let ctx;

const overlap = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
const widget = () => windowGeometry(desktop, ctx.app.child.pid, '^Framewell$');
const grabScreen = () => grabArea(desktop, SCREEN, { x: 0, y: 0, width: SCREEN[0], height: SCREEN[1] });
// Green pixels of `image` inside a rectangle, as a share of it.
function greenShare(image, { x, y, width, height }) {
  let n = 0;
  for (let row = y; row < y + height; row++) {
    for (let col = x; col < x + width; col++) {
      const i = (row * image.width + col) * 4;
      if (isGreen(image.rgba[i], image.rgba[i + 1], image.rgba[i + 2])) n++;
    }
  }
  return n / (width * height);
}

// The widget drawn at its place over the green window, before a take.
async function widgetOverGreen() {
  const g = await waitFor(async () => {
    const found = await widget();
    return found && found.width === 100 && greenShare(await grabScreen(), found) < 0.2 ? found : null;
  }, { what: 'the widget drawn over the green window', timeoutMs: 30000 });
  return { x: g.x, y: g.y, width: g.width, height: g.height };
}

// A take of `extra` options that runs for a second of finished video: its frames at 4 a second.
// `during` gets the app's output since the start.
async function take(extra, during) {
  const from = ctx.app.stdout.length;
  await startTake(ctx.home, ctx.app, { show_cursor: false, ...extra });
  await firstFrame(ctx.app);
  await during(ctx.app.stdout.slice(from));
  await fragments(ctx.library, 1);
  await stopTake(ctx.home, ctx.app);
  return framesOf(await newestVideo(ctx.library), 4);
}

// Every frame shows the green window where the widget stood (`at`, in the frames' own pixels at
// `scale`), not the widget.
function assertWidgetNeverShown(frames, at, scale) {
  assert.ok(frames.length >= 4, `only ${frames.length} frames`);
  const rect = { x: Math.round(at.x * scale) + 2, y: Math.round(at.y * scale) + 2,
    width: Math.round(at.width * scale) - 4, height: Math.round(at.height * scale) - 4 };
  for (const [i, frame] of frames.entries()) {
    assert.ok(greenShare(frame, rect) > 0.95, `frame ${i} shows the widget (green ${greenShare(frame, rect).toFixed(2)})`);
  }
}

const widgetBackAt = (where) => waitFor(async () => {
  const g = await widget();
  return g && g.x === where.x && g.y === where.y && g.width === where.width ? g : null;
}, { what: `the widget back at ${where.x},${where.y}`, timeoutMs: 30000 });

before(async () => {
  desktop = await startDesktop(SCREEN, { serverArgs: ['-extension', 'Composite'] });
  assert.doesNotMatch(await desktop.x11('xdpyinfo', []), /Composite/, 'the server has no Composite extension');
  const home = await makeTempHome();
  await markOnboarded(home);
  const library = path.join(home.root, 'library');
  // The first start fails after the widget went aside, once its stream runs.
  const app = startApp(home, { env: { DISPLAY: desktop.display, FRAMEWELL_LIBRARY_ROOT: library, FRAMEWELL_TEST_FAULT: 'start:stream' } });
  ctx = { home, app, library };
  await waitForDoor(home, app);
  const g = await waitFor(widget, { what: 'the widget mapped', timeoutMs: 30000 });
  const beneath = `${g.width + 200}x${g.height + 100}+${g.x - 100}+${g.y - 50}`;
  ctx.green = await paintWindow({ title: 'Beneath', color: GREEN, geometry: beneath, env: { DISPLAY: desktop.display } });
  await desktop.run('xdotool', ['mousemove', '5', '5']);
});
after(async () => {
  await ctx?.green?.stop();
  if (ctx) {
    await stopApp(ctx.app);
    await ctx.home.cleanup();
  }
  await desktop?.stop();
});

describe('takes without the Composite extension', () => {
  it('a take that fails to start puts the widget back', async () => {
    const before = await widgetOverGreen();
    const failed = await invoke(ctx.home, ctx.app, 'start_recording', options({ show_cursor: false }));
    assert.deepEqual(failed.value, { error: 'Failed to start recording: injected fault at start:stream' });
    assert.match(ctx.app.stdout, /No Composite extension: 0 Framewell window\(s\) moved off the recorded area, 1 hidden/);
    await widgetBackAt(before);
  });

  it('a display take hides the widget for the take and shows it again where it was', async () => {
    const before = await widgetOverGreen();
    const frames = await take({}, async (log) => {
      assert.match(log, /No Composite extension: 0 Framewell window\(s\) moved off the recorded area, 1 hidden/);
      assert.equal(await widget(), null, 'the widget is hidden during the take');
    });
    assert.equal(frames[0].width / frames[0].height, SCREEN[0] / SCREEN[1], 'the frames are the display');
    assertWidgetNeverShown(frames, before, frames[0].width / SCREEN[0]);
    await widgetBackAt(before);
  });

  it('an area take moves the widget beside the area and back after', async () => {
    const before = await widgetOverGreen();
    const area = { x: before.x - 150, y: before.y - 100, width: 400, height: 300 };
    const frames = await take({ area }, async (log) => {
      assert.match(log, /No Composite extension: 1 Framewell window\(s\) moved off the recorded area, 0 hidden/);
      // Off the area, and still on the screen with its face drawn.
      const aside = await widget();
      assert.ok(aside, 'the widget stays on the screen');
      assert.ok(!overlap(aside, area), `the widget at ${JSON.stringify(aside)} is off the area`);
      await waitFor(async () => colourCount(await grabArea(desktop, SCREEN, aside)) > 8,
        { what: 'the widget drawn where it went', timeoutMs: 10000 });
    });
    assert.equal(frames[0].width / frames[0].height, area.width / area.height, 'the frames are the area');
    const scale = frames[0].width / area.width;
    assertWidgetNeverShown(frames, { ...before, x: before.x - area.x, y: before.y - area.y }, scale);
    await widgetBackAt(before);
  });
});
