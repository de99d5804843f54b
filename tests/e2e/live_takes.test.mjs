// Takes started from the widget of the real executable on a plain desktop without a compositing
// manager (Xvfb and openbox): the screen stays live once a display take starts (the overlays stay
// up but their picture of the display is gone from the screen), and an area take holds only the area: none of
// its frames shows the overlay's panel ("Record", "+", "Adjust area") nor any other window of
// Framewell, while an outside window moves behind it.
// e2e: runs alone
import assert from 'node:assert/strict';
import { readdir } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { makeTempHome, markOnboarded, startApp, stopApp, waitFor } from './lib/app.mjs';
import { movePointer, startDesktop } from './lib/desktop.mjs';
import { paintWindow } from './lib/paint_window.mjs';
import { invoke, pageCall, waitForDoor } from './lib/page_call.mjs';
import { framesOf } from './lib/takes.mjs';
import { clickAt, colourCount, countPixels, grabArea, windowGeometry } from './lib/x11_window.mjs';

const SCREEN = [1280, 800];
// The outside window: flat green, moved about behind the overlays during the takes.
const GREEN = '20c040';
const isGreen = (r, g, b) => r < 70 && g > 160 && b > 30 && b < 110;
// The panel's record button (#2f6fed) and its other buttons (#3a3f52), give or take the blending
// of the panel's dark glass.
const isRecordBlue = (r, g, b) => Math.abs(r - 47) < 24 && Math.abs(g - 111) < 24 && Math.abs(b - 237) < 24;
const isPanelGrey = (r, g, b) => Math.abs(r - 58) < 8 && Math.abs(g - 63) < 8 && Math.abs(b - 82) < 8;
// The widget's stop button red (#ef4444).
const isStopRed = (r, g, b) => r > 200 && g < 100 && b < 100;

let desktop;
let ctx;

async function call(command, args) {
  const answer = await invoke(ctx.home, ctx.app, command, args === undefined ? undefined : JSON.stringify(args));
  assert.equal(answer.code, 0, `${command} ${JSON.stringify(args)}: ${answer.stdout}${answer.stderr}`);
  return answer.value;
}
const evalIn = async (window, script) => {
  const answer = await pageCall(ctx.home, ctx.app, ['--window', window, '--eval', script]);
  return answer.code === 0 ? answer.value : null;
};
const x11 = (command, args) => desktop.x11(command, args);
const move = (x, y) => movePointer(x, y, desktop.run);
const grabScreen = () => grabArea(desktop, SCREEN, { x: 0, y: 0, width: SCREEN[0], height: SCREEN[1] });
const mainGeometry = () => windowGeometry(desktop, ctx.app.child.pid, '^Framewell$');
const overlayMapped = async () => (await windowGeometry(desktop, ctx.app.child.pid, '^Screen Capture Overlay$')) !== null;

// Green pixels of the screen inside a rectangle.
const greenIn = (image, { x, y, width, height }) => {
  let n = 0;
  for (let row = y; row < y + height; row++) {
    for (let col = x; col < x + width; col++) {
      const i = (row * image.width + col) * 4;
      if (isGreen(image.rgba[i], image.rgba[i + 1], image.rgba[i + 2])) n++;
    }
  }
  return n;
};

async function clickWidget(dx, dy) {
  const geometry = await waitFor(mainGeometry, { what: 'main mapped' });
  await desktop.run('xdotool', ['windowraise', geometry.id]);
  await clickAt(desktop, geometry, dx, dy);
}

// The widget's record button, then the overlay of the only display with its picture drawn.
async function openOverlay() {
  await waitFor(async () => {
    const g = await mainGeometry();
    return g && g.width === 100 && colourCount(await grabArea(desktop, SCREEN, g)) > 8;
  }, { what: 'the drawn 100 × 100 widget', timeoutMs: 30000 });
  await clickWidget(50, 72);
  await waitFor(overlayMapped, { what: 'the overlay mapped', timeoutMs: 30000 });
  await waitFor(async () => (await evalIn('overlay', 'const i = document.querySelector("img.still"); return !!(i && i.complete && i.naturalWidth);')) === true,
    { what: "the overlay's picture of the display", timeoutMs: 30000 });
}

// A real click on the panel's record button, found in the overlay's page.
async function clickRecord() {
  const rect = await waitFor(async () => {
    const r = await evalIn('overlay', `const b = document.querySelector('[data-framewell-control="overlay.record"]');
      if (!b || getComputedStyle(b.closest('.panel')).opacity !== '1') return null;
      const { x, y, width, height } = b.getBoundingClientRect(); return { x, y, width, height };`);
    return r && r.width > 0 ? r : null;
  }, { what: "the panel's Record button", timeoutMs: 15000 });
  await move(Math.round(rect.x + rect.width / 2), Math.round(rect.y + rect.height / 2));
  await desktop.run('xdotool', ['click', '1']);
}

const recordingStarted = () => waitFor(() => /First video frame at/.test(ctx.app.stdout), { what: 'the first frame', timeoutMs: 30000 });

// The stop button of the widget's recording face, then the take's video.
async function stopFromWidget() {
  await waitFor(async () => {
    const g = await mainGeometry();
    return g && countPixels(await grabArea(desktop, SCREEN, g), isStopRed) > 800;
  }, { what: 'the stop button', timeoutMs: 30000 });
  await clickWidget(50, 41);
  const projects = path.join(ctx.library, 'Projects');
  const video = await waitFor(async () => {
    for (const name of await readdir(projects).catch(() => [])) {
      const folder = path.join(projects, name, 'recording');
      if (ctx.seen.has(name)) continue;
      if ((await readdir(folder).catch(() => [])).includes('metadata.json')) {
        ctx.seen.add(name);
        return path.join(folder, 'recording.mp4');
      }
    }
    return null;
  }, { what: 'the finished take', timeoutMs: 60000 });
  // The stop opens the take in an editor: acknowledge its teardown and close it.
  const editor = await waitFor(async () => (await call('plugin:window|get_all_windows')).find((l) => /^editor-\d+$/.test(l)) ?? null,
    { what: 'the take in an editor', timeoutMs: 30000 });
  const token = await call('get_editor_teardown_token', { windowLabel: editor });
  await call('mark_editor_teardown_ready', { windowLabel: editor, token });
  await call('plugin:window|close', { label: editor });
  await waitFor(async () => !(await call('plugin:window|get_all_windows')).includes(editor), { what: 'the editor closed', timeoutMs: 30000 });
  return video;
}

before(async () => {
  desktop = await startDesktop(SCREEN);
  const home = await makeTempHome();
  await markOnboarded(home);
  const library = path.join(home.root, 'library');
  const app = startApp(home, { env: { DISPLAY: desktop.display, FRAMEWELL_LIBRARY_ROOT: library } });
  ctx = { home, app, library, seen: new Set() };
  await waitForDoor(home, app);
});
after(async () => {
  if (ctx) {
    await stopApp(ctx.app);
    await ctx.home.cleanup();
  }
  await desktop?.stop();
});

describe('takes from the widget without a compositor', () => {
  it('a display take leaves the screen live at once', async () => {
    const outside = await paintWindow({ title: 'Outside', color: GREEN, geometry: '200x150+100+450', env: { DISPLAY: desktop.display } });
    try {
      await openOverlay();
      // The top of the display offers the whole display ("Capture Screen").
      await move(640, 120);
      await clickRecord();
      await recordingStarted();
      // Moved during the take, the outside window shows at its new place on the screen.
      await desktop.run('xdotool', ['windowmove', '--sync', String(outside.window), '800', '450']);
      const shown = await waitFor(async () => {
        const image = await grabScreen();
        return greenIn(image, { x: 820, y: 470, width: 160, height: 110 }) > 15000 ? image : null;
      }, { what: 'the moved window on the live screen', timeoutMs: 20000 });
      assert.ok(greenIn(shown, { x: 120, y: 470, width: 160, height: 110 }) < 100, 'nothing left at the old place');
      assert.ok(await overlayMapped(), 'the overlay stays up, showing nothing');
      await desktop.run('xdotool', ['windowmove', '--sync', String(outside.window), '450', '200']);
      await waitFor(async () => greenIn(await grabScreen(), { x: 470, y: 220, width: 160, height: 110 }) > 15000,
        { what: 'the window moved again on the live screen', timeoutMs: 20000 });
      const video = await stopFromWidget();
      // The take's last frame shows the window where it went last, and no panel.
      const frames = await framesOf(video, 4);
      const last = frames.at(-1);
      const scale = last.width / SCREEN[0];
      assert.ok(greenIn(last, { x: Math.round(470 * scale), y: Math.round(220 * scale), width: Math.round(160 * scale), height: Math.round(110 * scale) }) > 1000,
        'the take shows the moved window');
      // The widget's stop button is on the display all along, but in no frame.
      for (const [i, frame] of frames.entries()) {
        assert.ok(countPixels(frame, isRecordBlue) < 50, `frame ${i} holds the panel's Record button`);
        assert.ok(countPixels(frame, isStopRed) < 50, `frame ${i} holds the widget's stop button`);
      }
    } finally {
      await outside.stop();
    }
  });

  it("an area take holds the area only, never the overlay's panel", async () => {
    const outside = await paintWindow({ title: 'Outside', color: GREEN, geometry: '160x120+380+300', env: { DISPLAY: desktop.display } });
    try {
      await openOverlay();
      // Drawn over the outside window: the panel with "Adjust area" shows at the area's centre.
      await move(300, 250);
      await desktop.run('xdotool', ['mousedown', '1']);
      await move(500, 400);
      await move(700, 550);
      await desktop.run('xdotool', ['mouseup', '1']);
      await waitFor(async () => (await evalIn('overlay', `return document.querySelector('[data-framewell-control="overlay.adjustArea"]')?.textContent ?? null;`)) === 'Adjust area',
        { what: 'the area panel' });
      await waitFor(async () => countPixels(await grabScreen(), isRecordBlue) > 200, { what: 'the panel on screen before the take' });
      await clickRecord();
      await recordingStarted();
      for (const x of [420, 460, 500]) {
        await desktop.run('xdotool', ['windowmove', '--sync', String(outside.window), String(x), '320']);
        await waitFor(async () => greenIn(await grabScreen(), { x: x + 20, y: 340, width: 120, height: 80 }) > 9000,
          { what: `the outside window at x ${x} on screen`, timeoutMs: 20000 });
      }
      // The area stays clear of Framewell's windows on screen too.
      const during = await grabScreen();
      const area = { x: 300, y: 250, width: 400, height: 300 };
      const cropped = { width: area.width, height: area.height, rgba: Buffer.alloc(area.width * area.height * 4) };
      for (let row = 0; row < area.height; row++) {
        during.rgba.copy(cropped.rgba, row * area.width * 4, ((area.y + row) * during.width + area.x) * 4, ((area.y + row) * during.width + area.x + area.width) * 4);
      }
      assert.ok(countPixels(cropped, isRecordBlue) < 50, 'no panel over the recorded area');
      const video = await stopFromWidget();
      const frames = await framesOf(video, 10);
      assert.ok(frames.length >= 5, `only ${frames.length} frames`);
      assert.equal(frames[0].width / frames[0].height, 4 / 3, 'the frames are the area');
      for (const [i, frame] of frames.entries()) {
        assert.ok(countPixels(frame, isRecordBlue) < 50, `frame ${i} holds the panel's Record button`);
        assert.ok(countPixels(frame, isPanelGrey) < 200, `frame ${i} holds the panel's grey buttons`);
        assert.ok(countPixels(frame, isStopRed) < 50, `frame ${i} holds the widget's stop button`);
      }
      // The last frames show the outside window where it went last: the take is live.
      const last = frames.at(-1);
      const s = last.width / area.width;
      assert.ok(greenIn(last, { x: Math.round(220 * s), y: Math.round(90 * s), width: Math.round(120 * s), height: Math.round(80 * s) }) > 1000,
        'the take shows the moved window');
    } finally {
      await outside.stop();
    }
  });
});
