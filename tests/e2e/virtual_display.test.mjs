// The virtual capture display on a wide Xvfb (4320 × 1800, -noreset) whose primary 1440 × 900 monitor
// sits at root x 2880: a background-agent instance starts a 2× monitor left of it, another X client
// (xrandr) sees it, the source listing, a window on it, input posted to it, a recording and an MCP
// client use it, and stop, exit and SIGTERM remove it; then the background agent's windows, the
// promotion to an interactive instance, the idle close, a framebuffer too small and no RandR.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

import { makeTempHome, startApp, stopApp, waitFor } from './lib/app.mjs';
import { bridgeCall, bridgeResult, findInstance } from './lib/bridge.mjs';
import { mappedWindows, startDesktop, useOwnDesktop } from './lib/desktop.mjs';
import { invoke, waitForDoor } from './lib/page_call.mjs';
import { paintWindow } from './lib/paint_window.mjs';
import { probe } from './lib/takes.mjs';
import { menuLayout } from './lib/tray_menu.mjs';

const NAME = 'Framewell Retina Capture';
const SLOW_MS = 60000;

const desktop = useOwnDesktop([4320, 1800]);

// xrandr's geometry of the virtual monitor ("W/mmxH/mm+X+Y"), or '' when it is not listed.
async function listedMonitor() {
  const { stdout } = await desktop().run('xrandr', ['--listmonitors']);
  const line = stdout.split('\n').find((l) => l.includes(NAME));
  return line?.match(/\d+\/\d+x\d+\/\d+[+-]\d+[+-]\d+/)?.[0] ?? '';
}

async function refusal(folder, command, args) {
  const { reply } = await bridgeCall(folder, command, args, { timeoutMs: SLOW_MS });
  assert.equal(reply.ok, false, `${command} ${JSON.stringify(args)} answered ${JSON.stringify(reply.result)}`);
  return reply.error;
}

const trayLabels = async (pid) => (await menuLayout(pid).catch(() => [])).map((item) => item.text);

async function withAgent(body, { args = ['--framewell-background-agent'] } = {}) {
  const home = await makeTempHome();
  const library = path.join(home.root, 'library');
  const app = startApp(home, { args, env: { FRAMEWELL_LIBRARY_ROOT: library } });
  try {
    const { folder } = await findInstance(home.env, app.child.pid);
    await body({ app, folder, home });
  } finally {
    await stopApp(app);
    await home.cleanup();
  }
}

describe('virtual capture display', () => {
  before(async () => {
    await desktop().run('xrandr', ['--setmonitor', '*Main', '1440/381x900/238+2880+0', 'none']);
  });
  after(async () => {
    await desktop()?.x11('xrandr', ['--delmonitor', NAME]);
  });

  it('starts left of the primary monitor, records at 2x and stops', async () => {
    await withAgent(async ({ app, folder }) => {
      // Refused starts create nothing.
      for (const [args, text] of [
        [{}, 'invalid virtual capture display start arguments: missing field `allowSystemDisplayPrompt`'],
        [{ allowSystemDisplayPrompt: true, scale: 2 }, /^invalid virtual capture display start arguments: unknown field `scale`/],
        [{ allowSystemDisplayPrompt: false }, 'virtual capture display start requires allowSystemDisplayPrompt=true because macOS may show one-time system display UI'],
      ]) {
        const error = await refusal(folder, 'virtual-capture-display-start', args);
        if (typeof text === 'string') assert.equal(error, text);
        else assert.match(error, text);
      }
      assert.equal(await listedMonitor(), '');

      const started = await bridgeResult(folder, 'virtual-capture-display-start',
        { allowSystemDisplayPrompt: true, logicalWidth: 1400, logicalHeight: 900 }, { timeoutMs: SLOW_MS });
      assert.equal(started.operation, 'start');
      assert.equal(started.lifecycle, 'running');
      assert.equal(started.allowSystemDisplayPrompt, true);
      assert.deepEqual(started.frame, { x: -1400, y: 0, width: 1400, height: 900 });
      assert.deepEqual(started.physical, { width: 2800, height: 1800 });
      assert.equal(started.attestation.exactMode, true);
      assert.equal(started.displayState.main, false);
      assert.equal(typeof started.displayId, 'number');
      // Another X client sees the monitor: 2800 × 1800 root pixels at 220 ppi, left of the primary.
      assert.equal(await listedMonitor(), '2800/323x1800/208+80+0');

      // A second start of the same size keeps the display and its serial.
      const again = await bridgeResult(folder, 'virtual-capture-display-start',
        { allowSystemDisplayPrompt: true, logicalWidth: 1400, logicalHeight: 900 }, { timeoutMs: SLOW_MS });
      assert.equal(again.identity.serialNumber, started.identity.serialNumber);
      assert.equal(again.displayId, started.displayId);
      const status = await bridgeResult(folder, 'virtual-capture-display-status');
      assert.equal(status.operation, 'status');
      assert.equal(status.lifecycle, 'running');
      // The tray's display list names it.
      await waitFor(async () => (await trayLabels(app.child.pid)).includes('Virtual Display (1400\u00d7900)'),
        { what: 'the tray listing the virtual display' });

      // The source listing shows it at scale 2; a recording of it is 2800 × 1800.
      const sources = await bridgeResult(folder, 'recording-list-sources');
      const listed = sources.displays.find((d) => d.displayId === started.displayId);
      assert.ok(listed, JSON.stringify(sources.displays));
      assert.deepEqual(listed.area, { x: -1400, y: 0, width: 1400, height: 900 });
      assert.equal(listed.backingScale, 2);
      assert.equal(listed.pixelWidth, 2800);
      // A window whose centre lies on the virtual monitor reports points and backing scale 2.
      const painted = await paintWindow({ title: 'On The Virtual Display', color: '30a060', geometry: '400x300+600+400',
        logInput: true });
      try {
        const target = await waitFor(async () => (await bridgeResult(folder, 'recording-list-sources')).targets
          .find((t) => t.id === painted.window && t.bounds?.x < 0), { what: 'the painted window on the virtual display' });
        assert.equal(target.backingScale, 2);
        assert.equal(target.displayId, started.displayId);
        assert.equal(target.bounds.width, 200);
        assert.equal(target.pixelWidth, 400);
        // A click posted at its centre in points lands at its centre in root pixels.
        const from = painted.events().length;
        await bridgeResult(folder, 'agent-post-click', { pid: painted.child.pid, x: target.bounds.x + 100, y: target.bounds.y + 75 });
        const press = await waitFor(() => painted.events().slice(from).find((e) => e.event === 'ButtonPress'), { what: 'the click' });
        assert.deepEqual([press.x_root, press.y_root], [painted.x + 200, painted.y + 150]);
      } finally {
        await painted.stop();
      }
      const main = sources.displays.find((d) => d.area.x === 0 && d.area.y === 0);
      assert.deepEqual(main?.area, { x: 0, y: 0, width: 1440, height: 900 }, 'the whole-screen monitor is left out');
      assert.equal(sources.displays.length, 2);

      await bridgeResult(folder, 'recording-start', { displayIndex: listed.displayIndex, fps: 30, audioSource: 'None' },
        { timeoutMs: SLOW_MS });
      await waitFor(async () => (await bridgeResult(folder, 'recording-status')).elapsedMs >= 1000, {
        timeoutMs: SLOW_MS, intervalMs: 100, what: 'a second of recording',
      });
      const stoppedTake = await bridgeResult(folder, 'recording-stop', { openEditor: false }, { timeoutMs: SLOW_MS });
      const video = await probe(stoppedTake.filePath);
      assert.equal(video.codec_name, 'h264');
      assert.equal(video.width, 2800);
      assert.equal(video.height, 1800);

      const stopped = await bridgeResult(folder, 'virtual-capture-display-stop', {}, { timeoutMs: SLOW_MS });
      assert.equal(stopped.operation, 'stop');
      assert.equal(stopped.removed, true);
      assert.equal(stopped.lifecycle, 'stopped');
      assert.equal(await listedMonitor(), '');
      await waitFor(async () => !(await trayLabels(app.child.pid)).some((l) => l?.startsWith('Virtual Display (')),
        { what: 'the tray without the virtual display' });
      const after = await bridgeResult(folder, 'virtual-capture-display-status');
      assert.equal(after.lifecycle, 'stopped');
      assert.equal(after.displayId, null);
      assert.equal(after.retainedByProcess, false);
    });
  });

  it('serves an agent through the MCP server: start, list, record on it, stop', async () => {
    await withAgent(async ({ home }) => {
      const entry = path.join(home.env.XDG_DATA_HOME, 'Framewell', 'mcp', 'framewell-mcp.mjs');
      const sdk = new Client({ name: 'framewell-e2e', version: '1.0.0' });
      await sdk.connect(new StdioClientTransport({ command: process.execPath, args: [entry], env: { HOME: home.home }, stderr: 'pipe' }));
      const call = async (name, args = {}) => {
        const result = await sdk.callTool({ name, arguments: args });
        assert.ok(!result.isError, `${name}: ${result.content.map((c) => c.text).join('\n')}`);
        return JSON.parse(result.content[0].text);
      };
      try {
        const started = await call('virtual_capture_display_start', { allowSystemDisplayPrompt: true, logicalWidth: 1400, logicalHeight: 900 });
        assert.equal(started.lifecycle, 'running');
        const sources = await call('recording_list_sources');
        const listed = sources.displays.find((d) => d.displayId === started.displayId);
        assert.deepEqual(listed?.area, { x: -1400, y: 0, width: 1400, height: 900 }, JSON.stringify(sources.displays));
        await call('recording_start', { fps: 30, audioSource: 'None' });
        await waitFor(async () => (await call('recording_status')).elapsedMs >= 1000, {
          timeoutMs: SLOW_MS, intervalMs: 100, what: 'a second of recording',
        });
        const take = await call('recording_stop');
        const video = await probe(take.filePath);
        assert.deepEqual([video.codec_name, video.width, video.height], ['h264', 2800, 1800]);
        assert.equal((await call('virtual_capture_display_stop')).removed, true);
        assert.equal(await listedMonitor(), '');
      } finally {
        await sdk.close();
      }
    });
  });

  it('lets a background agent show its windows while the display runs and puts them away at the stop', async () => {
    await withAgent(async ({ app, folder, home }) => {
      await waitForDoor(home, app);
      assert.deepEqual((await invoke(home, app, 'open_settings')).value,
        { error: 'background agent refuses to show Settings without a running isolated capture display' });
      await bridgeResult(folder, 'virtual-capture-display-start', { allowSystemDisplayPrompt: true, logicalWidth: 1400, logicalHeight: 900 },
        { timeoutMs: SLOW_MS });
      assert.equal((await invoke(home, app, 'open_settings')).code, 0);
      await waitFor(async () => (await mappedWindows(app.child.pid, 'Settings')).length === 1, { what: 'Settings shown' });
      assert.equal(await refusal(folder, 'agent-close-idle-instance'),
        'This instance has an editor or auxiliary window open; save and close its work before closing the instance');
      await bridgeResult(folder, 'virtual-capture-display-stop', {}, { timeoutMs: SLOW_MS });
      await waitFor(async () => (await mappedWindows(app.child.pid, 'Settings')).length === 0, { what: 'Settings closed' });
      assert.deepEqual(await mappedWindows(app.child.pid, 'Framewell'), []);
    });
  });

  it('replaces a stale monitor of its name and removes its own at SIGTERM', async () => {
    await desktop().run('xrandr', ['--setmonitor', NAME, '1000/100x600/60+0+0', 'none']);
    await withAgent(async ({ app, folder }) => {
      const started = await bridgeResult(folder, 'virtual-capture-display-start',
        { allowSystemDisplayPrompt: true, logicalWidth: 1280, logicalHeight: 800 }, { timeoutMs: SLOW_MS });
      assert.equal(started.lifecycle, 'running');
      assert.deepEqual(started.frame, { x: -1280, y: 0, width: 1280, height: 800 });
      assert.equal(await listedMonitor(), '2560/296x1600/185+320+0');
      await app.waitForOutput('stderr', /\[VirtualCaptureDisplay\] deleting a stale "Framewell Retina Capture" monitor/);
      const exit = await stopApp(app);
      assert.equal(exit.code, 0);
      assert.equal(await listedMonitor(), '');
    });
  });

  it('promotes the instance to an interactive one that places its windows in points', async () => {
    await withAgent(async ({ app, folder }) => {
      const promoted = await bridgeResult(folder, 'agent-promote-interactive');
      assert.equal(promoted.backgroundAgent, false);
      const instance = JSON.parse(await readFile(path.join(folder, 'instance.json'), 'utf8'));
      assert.equal(instance.backgroundAgent, false);
      // Regular activation: the main widget shows and the tray offers it again.
      await waitFor(async () => (await mappedWindows(app.child.pid, 'Framewell')).length === 1, { what: 'the main window shown' });
      await waitFor(async () => (await trayLabels(app.child.pid)).includes('Show Main Widget'), { what: 'the tray of an interactive instance' });
      // Its own windows are placed in global points: (60, 70) is 60, 70 from the primary monitor's corner.
      const [main] = await mappedWindows(app.child.pid, 'Framewell');
      await bridgeResult(folder, 'agent-place-window', { windowLabel: 'main', x: 60, y: 70 });
      await waitFor(async () => {
        const info = await desktop().x11('xwininfo', ['-id', main]);
        return /Absolute upper-left X:\s+2940\n/.test(info) && /Absolute upper-left Y:\s+70\n/.test(info);
      }, { what: 'the main window at root (2940, 70)' });
      await bridgeResult(folder, 'agent-restore-scene', {});
      assert.equal(promoted.instanceId, instance.instanceId);
    });
  });

  it('refuses to close an instance that holds the display, then closes it after the reply', async () => {
    await withAgent(async ({ app, folder }) => {
      const instance = JSON.parse(await readFile(path.join(folder, 'instance.json'), 'utf8'));
      await bridgeResult(folder, 'virtual-capture-display-start', { allowSystemDisplayPrompt: true }, { timeoutMs: SLOW_MS });
      assert.equal(await refusal(folder, 'agent-close-idle-instance'),
        'This instance retains the capture display; release the unused display before closing its owner');
      await bridgeResult(folder, 'virtual-capture-display-stop', {}, { timeoutMs: SLOW_MS });
      const closing = await bridgeResult(folder, 'agent-close-idle-instance');
      assert.deepEqual(closing, { closing: true, instanceId: instance.instanceId });
      const exit = await app.waitForExit({ timeoutMs: SLOW_MS });
      assert.equal(exit.code, 0);
    });
  });

  it('refuses a display that the framebuffer cannot hold and logs why', async () => {
    const small = await startDesktop([1280, 800]);
    const saved = process.env.DISPLAY;
    process.env.DISPLAY = small.display;
    try {
      await withAgent(async ({ app, folder }) => {
        assert.equal(await refusal(folder, 'virtual-capture-display-start', { allowSystemDisplayPrompt: true, logicalWidth: 1400, logicalHeight: 900 }),
          'CoreGraphics rejected the fixed 1400x900 HiDPI virtual display settings (native code -8)');
        await app.waitForOutput('stderr', /\[VirtualCaptureDisplay\] the root window has no free 2800x1800 area left of the leftmost monitor/);
        const status = await bridgeResult(folder, 'virtual-capture-display-status');
        assert.equal(status.lifecycle, 'stopped');
        assert.equal(status.retainedByProcess, false);
        const { stdout } = await small.run('xrandr', ['--listmonitors']);
        assert.doesNotMatch(stdout, /Framewell Retina Capture/);
      });
    } finally {
      process.env.DISPLAY = saved;
      await small.stop();
    }
  });

  it('answers unsupported on a server without RandR', async () => {
    const bare = await startDesktop([1280, 800], { serverArgs: ['-extension', 'RANDR'] });
    const saved = process.env.DISPLAY;
    process.env.DISPLAY = bare.display;
    try {
      await withAgent(async ({ folder }) => {
        assert.equal(await refusal(folder, 'virtual-capture-display-start', { allowSystemDisplayPrompt: true }),
          'this macOS release does not expose the required CGVirtualDisplay runtime classes (native code -3)');
        const status = await bridgeResult(folder, 'virtual-capture-display-status');
        assert.equal(status.lifecycle, 'unsupported');
        assert.equal(status.supported, false);
        assert.equal(status.displayId, null);
      });
    } finally {
      process.env.DISPLAY = saved;
      await bare.stop();
    }
  });
});
