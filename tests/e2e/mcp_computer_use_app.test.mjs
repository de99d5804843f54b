// A computer-use recording from an AI client on the rig's X server: the installed MCP server, through
// the official SDK client, stages a GTK 3 application from its desktop entry on the 2x capture display
// and films it while the test acts as the host: it draws its own "Software Cursor" window, moves it
// onto the "Press me" button and clicks there, then finishes with the logged action into a project.
// The project holds the observed cursor, the action report and a click at the logged point; the
// button logs the click, the window goes back, the display is released and ffprobe reads the video.
// e2e: runs alone
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { waitFor } from './lib/app.mjs';
import { jsonOf, useMcpDemoStage } from './lib/mcp_app.mjs';
import { paintWindow } from './lib/paint_window.mjs';
import { probe } from './lib/takes.mjs';

const APP = 'fw_gtk_controls';
const CAPTURE_MONITOR = 'Framewell Retina Capture';
const CURSOR_SIDE = 24; // root pixels: 12 points on the 2x display

const inside = (r, a) => r.x >= a.x && r.y >= a.y && r.x + r.width <= a.x + a.width && r.y + r.height <= a.y + a.height;

// The capture display's desktop, the executable, the GTK client behind its desktop entry and the client.
const stage = useMcpDemoStage(APP);
const desktop = () => stage().desktop;

// The RandR monitors in root pixels, by name.
async function monitors() {
  const { stdout } = await desktop().run('xrandr', ['--listmonitors']);
  const out = new Map();
  for (const line of stdout.split('\n')) {
    const m = line.match(/^\s*\d+:\s+[+*]*(.+?)\s+(\d+)\/\d+x(\d+)\/\d+\+(-?\d+)\+(-?\d+)/);
    if (m) out.set(m[1], { width: Number(m[2]), height: Number(m[3]), x: Number(m[4]), y: Number(m[5]) });
  }
  return out;
}

describe('a computer-use recording from an AI client', { timeout: 290000 }, () => {
  let sdk;
  let gtk;
  let cursor = null;
  before(() => void ({ sdk, app: gtk } = stage()));
  after(async () => {
    await cursor?.stop();
  });

  const clicks = async () => (await gtk.lines()).filter((e) => e.event === 'clicked');

  // Moves the cursor's centre from `from` to `to` (root pixels) over `ms`, easing out as a host's
  // cursor does, one step per move.
  const glide = async (from, to, ms) => {
    const began = Date.now();
    for (let done = false; !done;) {
      const t = Math.min(1, (Date.now() - began) / ms);
      done = t === 1;
      const k = 1 - (1 - t) ** 3;
      const x = Math.round(from.x + (to.x - from.x) * k - CURSOR_SIDE / 2);
      const y = Math.round(from.y + (to.y - from.y) * k - CURSOR_SIDE / 2);
      await desktop().run('xdotool', ['windowmove', String(cursor.window), String(x), String(y)]);
    }
  };

  // The window's controls come from the application's walk of the accessible tree, whose short
  // deadline a busy machine sometimes misses: the view is asked again until the button is listed.
  const findButton = async (windowId) => waitFor(async () => {
    const view = jsonOf(await sdk.callTool({ name: 'view', arguments: { windows: [APP] } }, undefined, { timeout: 60000 }));
    const target = view.targets.find((t) => t.window.id === windowId);
    return target?.controls?.find((c) => c.label === 'Press me' && c.bounds?.screen);
  }, { timeoutMs: 60000, intervalMs: 200, what: 'the "Press me" button in the view' });

  it('films the host\'s cursor and click on the isolated display and saves a project with an editable click', async () => {
    const started = jsonOf(await sdk.callTool({ name: 'recording_start_computer_use', arguments: { app: APP, allowSystemDisplayPrompt: true } },
      undefined, { timeout: 120000 }));
    assert.equal(started.pointerCollectionMode, 'computer-use-software-cursor');
    assert.equal(started.recording, true);
    assert.equal(started.framing, 'display');
    assert.equal(typeof started.sessionId, 'string');
    assert.ok(Number.isFinite(started.startedAtUnixMs), JSON.stringify(started));
    const staged = started.window;
    stage().launched(staged.ownerPid);
    const area = started.isolatedDisplay.area;
    assert.ok(inside(staged.bounds, area), JSON.stringify({ staged, area }));

    // Global points of the capture display to root pixels, through its RandR monitor.
    const monitor = (await monitors()).get(CAPTURE_MONITOR);
    assert.ok(monitor, `the ${CAPTURE_MONITOR} monitor is listed`);
    const scale = monitor.width / area.width;
    assert.equal(scale, 2);
    const toRoot = (p) => ({ x: Math.round(monitor.x + (p.x - area.x) * scale), y: Math.round(monitor.y + (p.y - area.y) * scale) });

    const button = await findButton(staged.id);
    const b = button.bounds.screen;
    const target = { x: b.x + b.width / 2, y: b.y + b.height / 2 };
    assert.ok(inside(b, staged.bounds), JSON.stringify({ button, window: staged.bounds }));
    const rootTarget = toRoot(target);
    const rootStart = toRoot({ x: staged.bounds.x + 10, y: staged.bounds.y + staged.bounds.height - 10 });

    // The host acts: its overlay cursor (a click-through window titled "Software Cursor" of a
    // "Computer Use" tool) appears, glides onto the button, and the click lands there; the logged
    // click covers the last part of the glide and ends once the button reported it.
    const clicksBefore = (await clicks()).length;
    cursor = await paintWindow({
      title: 'Software Cursor', windowClass: 'Computer Use', color: 'ff2060', clickThrough: true, overrideRedirect: true,
      geometry: `${CURSOR_SIDE}x${CURSOR_SIDE}+${rootStart.x - CURSOR_SIDE / 2}+${rootStart.y - CURSOR_SIDE / 2}`,
    });
    const halfway = { x: (rootStart.x + rootTarget.x) / 2, y: (rootStart.y + rootTarget.y) / 2 };
    await glide(rootStart, halfway, 500);
    const startedAtUnixMs = Date.now();
    await glide(halfway, rootTarget, 400);
    await desktop().run('xdotool', ['mousemove', String(rootTarget.x), String(rootTarget.y), 'click', '1']);
    assert.deepEqual(await waitFor(async () => {
      const now = await clicks();
      return now.length > clicksBefore && now.slice(clicksBefore);
    }, { what: 'the click in the GTK log' }), [{ event: 'clicked', label: 'Press me' }]);
    const completedAtUnixMs = Date.now();
    const to = { x: target.x - staged.bounds.x, y: target.y - staged.bounds.y };
    const actions = [{ kind: 'click', startedAtUnixMs, completedAtUnixMs, to }];

    const request = { sessionId: started.sessionId, actions, output: { mode: 'project' } };
    const finished = jsonOf(await sdk.callTool({ name: 'recording_finish_computer_use', arguments: request }, undefined, { timeout: 120000 }));
    assert.equal(finished.delivery.mode, 'project');
    const folder = finished.delivery.projectPath;
    const read = async (name) => JSON.parse(await readFile(path.join(folder, 'recording', name), 'utf8'));
    const [merged, observed, report] = await Promise.all([read('cursors.json'), read('cursors-observed.json'), read('computer-use-actions.json')]);

    // the host's cursor was seen on the capture display, and the click stands at the logged point
    assert.ok(observed.filter((s) => s.event_type === 'position').length > 5, `observed samples: ${observed.length}`);
    assert.equal(report.input.source, 'computer-use-software-cursor');
    assert.deepEqual(report.input.actions.map((a) => [a.kind, a.source]), [['click', 'observed-software-cursor']], JSON.stringify(report.input));
    assert.equal(report.startedAtUnixMs, started.startedAtUnixMs);
    const mapped = { x: to.x + staged.bounds.x - area.x, y: to.y + staged.bounds.y - area.y };
    assert.deepEqual(report.actions, [{ ...actions[0], to: mapped }]);
    const down = merged.filter((s) => s.event_type === 'mouseDown');
    const up = merged.filter((s) => s.event_type === 'mouseUp');
    assert.equal(down.length, 1, JSON.stringify(down));
    assert.equal(up.length, 1, JSON.stringify(up));
    assert.equal(up[0].timestamp - down[0].timestamp, 1);
    assert.ok(Math.hypot(down[0].x - mapped.x, down[0].y - mapped.y) <= 2,
      JSON.stringify({ down, mapped, report: report.input.actions, lastObserved: observed.slice(-40) }));
    const relative = (unix) => unix - started.startedAtUnixMs;
    assert.ok(down[0].timestamp >= relative(startedAtUnixMs) && down[0].timestamp <= relative(completedAtUnixMs),
      JSON.stringify({ down, startedAtUnixMs, completedAtUnixMs, recording: started.startedAtUnixMs }));

    const video = await probe(path.join(folder, 'recording', 'recording.mp4'));
    assert.equal(video.codec_name, 'h264');
    // display framing films the whole capture display, in its pixels
    assert.deepEqual([video.width, video.height], [area.width * scale, area.height * scale]);

    // the window went back and the display is released
    const view = jsonOf(await sdk.callTool({ name: 'view', arguments: { controls: false } }));
    const back = view.targets.find((t) => t.window.id === staged.id);
    assert.ok(back && !inside(back.window.bounds, area), JSON.stringify(back?.window));
    const display = jsonOf(await sdk.callTool({ name: 'virtual_capture_display_status', arguments: {} }));
    assert.notEqual(display.active, true);

    // finishing again with the same arguments answers the same result
    const again = jsonOf(await sdk.callTool({ name: 'recording_finish_computer_use', arguments: request }, undefined, { timeout: 60000 }));
    assert.deepEqual(again, finished);
  });
});
