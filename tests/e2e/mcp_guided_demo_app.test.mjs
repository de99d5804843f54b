// A guided demo from an AI client on the rig's X server: the installed MCP server, through the
// official SDK client, starts a GTK 3 application from its desktop entry with recording_prepare,
// stages it on the 2x capture display with its accessible controls, then films compose there on the
// button's ref and delivers the project in an editor, and a second take as a rendered MP4. The
// button logs each click, the window goes back, the display is released and ffprobe reads the files.
// e2e: runs alone
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { chmod, mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, it } from 'node:test';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

import { framewellBin, makeTempHome, markOnboarded, startApp, stopApp, waitFor } from './lib/app.mjs';
import { findInstance } from './lib/bridge.mjs';
import { useOwnDesktop } from './lib/desktop.mjs';
import { decodePng } from './lib/png.mjs';
import { probe } from './lib/takes.mjs';

const APP = 'fw_gtk_controls';
const execFileAsync = promisify(execFile);

const jsonOf = (result) => {
  assert.equal(result.isError, undefined, result.content?.[0]?.text);
  return JSON.parse(result.content[0].text);
};

const inside = (r, a) => r.x >= a.x && r.y >= a.y && r.x + r.width <= a.x + a.width && r.y + r.height <= a.y + a.height;

// A framebuffer wide enough for the 2x capture display left of the primary monitor.
const desktop = useOwnDesktop([4320, 1800]);

describe('a guided demo from an AI client', { timeout: 290000 }, () => {
  let home;
  let app;
  let sdk;
  let logFile;
  let launchedPid = null;
  before(async () => {
    await desktop().run('xrandr', ['--setmonitor', '*Main', '1440/381x900/238+2880+0', 'none']);
    home = await makeTempHome();
    await markOnboarded(home);
    app = startApp(home);
    await findInstance(home.env, app.child.pid, { timeoutMs: 60000 });
    // The application's desktop entry runs a wrapper that keeps its output for the test; the client
    // quits at the end of its input, so that input is a FIFO open for writing too (never at its end).
    logFile = path.join(home.root, 'gtk.log');
    const input = path.join(home.root, 'gtk.in');
    await execFileAsync('mkfifo', [input]);
    const wrapper = path.join(home.root, 'run-controls');
    await writeFile(wrapper, `#!/bin/sh\nexec "${path.join(path.dirname(framewellBin), APP)}" <>"${input}" >"${logFile}" 2>&1\n`);
    await chmod(wrapper, 0o755);
    const applications = path.join(home.env.XDG_DATA_HOME, 'applications');
    await mkdir(applications, { recursive: true });
    await writeFile(path.join(applications, `org.example.${APP}.desktop`), `[Desktop Entry]\nType=Application\nName=${APP}\nExec=${wrapper} %U\n`);
    const entry = path.join(home.env.XDG_DATA_HOME, 'Framewell', 'mcp', 'framewell-mcp.mjs');
    sdk = new Client({ name: 'framewell-e2e', version: '1.0.0' });
    await sdk.connect(new StdioClientTransport({ command: process.execPath, args: [entry], env: { ...process.env, ...home.env }, stderr: 'pipe' }));
  });
  after(async () => {
    await sdk?.close();
    if (launchedPid !== null) {
      try {
        process.kill(launchedPid);
      } catch {
        // already gone
      }
    }
    if (app) await stopApp(app);
    await home?.cleanup();
  });

  // The window's controls come from the application's walk of the accessible tree, whose short
  // deadline a busy machine sometimes misses: preparation is asked again until the button is listed.
  const prepare = async () => {
    for (let attempt = 1; ; attempt += 1) {
      const prepared = jsonOf(await sdk.callTool({ name: 'recording_prepare', arguments: { app: APP, framing: 'window', allowSystemDisplayPrompt: true } },
        undefined, { timeout: 120000 }));
      const button = prepared.driveableControls.find((c) => c.label === 'Press me');
      if (button || attempt === 5) return { prepared, button };
      await sdk.callTool({ name: 'recording_cancel_preparation', arguments: {} });
    }
  };
  const clicks = async () => (await readFile(logFile, 'utf8')).split('\n').filter((l) => l.startsWith('{'))
    .map((l) => JSON.parse(l)).filter((e) => e.event === 'clicked');
  const releasedAndBack = async (staged, area) => {
    const after = jsonOf(await sdk.callTool({ name: 'view', arguments: {} }));
    const back = after.targets.find((t) => t.window.id === staged.id);
    assert.ok(back && !inside(back.window.bounds, area), JSON.stringify(back?.window));
    const display = jsonOf(await sdk.callTool({ name: 'virtual_capture_display_status', arguments: {} }));
    assert.notEqual(display.active, true);
  };

  it('prepares the app on the isolated display, presses its button there and presents the styled project in an editor', async () => {
    const { prepared, button } = await prepare();
    assert.equal(prepared.targets.length, 1);
    const staged = prepared.targets[0].window;
    launchedPid = staged.ownerPid;
    assert.ok(staged.backingScale >= 2, JSON.stringify(staged));
    assert.ok(inside(staged.bounds, prepared.isolatedDisplay.area), JSON.stringify({ staged, display: prepared.isolatedDisplay }));
    const png = decodePng(await readFile(prepared.screenshot.path));
    assert.deepEqual([png.width, png.height], [prepared.screenshot.width, prepared.screenshot.height]);
    // the image is in device pixels of the 2x display
    const k = staged.backingScale;
    assert.deepEqual([png.width, png.height], [Math.round(staged.bounds.width * k), Math.round(staged.bounds.height * k)]);
    assert.equal(prepared.screenshot.pixelsPerPoint, k);
    assert.deepEqual(prepared.screenshot.origin, { x: staged.bounds.x, y: staged.bounds.y });
    // the button's bounds are global points inside the staged window
    assert.ok(button, JSON.stringify(prepared.driveableControls));
    assert.ok(inside(button.bounds.screen, staged.bounds), JSON.stringify({ button, window: staged.bounds }));
    assert.match(prepared.next, /Aim beats at refs where a control exists/);

    const clicksBefore = (await clicks()).length;
    const filmed = jsonOf(await sdk.callTool({ name: 'compose', arguments: {
      snapshotId: prepared.snapshotId, beats: [{ ref: button.ref }], fps: 30, tailMs: 300, naturalStyle: true,
      output: { mode: 'editor' },
    } }, undefined, { timeout: 240000 }));
    assert.equal(filmed.isolatedDisplay, true);
    assert.equal(filmed.delivery.mode, 'editor');
    assert.match(filmed.delivery.editorWindow, /^editor-\d+$/);
    assert.equal(filmed.delivery.projectPath, filmed.projectDir);
    assert.deepEqual((await waitFor(async () => {
      const now = await clicks();
      return now.length > clicksBefore && now.slice(clicksBefore);
    }, { what: 'the click in the GTK log' })), [{ event: 'clicked', label: 'Press me' }]);
    const video = await probe(path.join(filmed.projectDir, 'recording', 'recording.mp4'));
    assert.equal(video.codec_name, 'h264');
    // window framing films the staged window, at its size in points
    assert.ok(Math.abs(video.width - staged.bounds.width) <= 1 && Math.abs(video.height - staged.bounds.height) <= 1,
      JSON.stringify({ video, bounds: staged.bounds }));
    await releasedAndBack(staged, prepared.isolatedDisplay.area);
    await sdk.callTool({ name: 'project_close', arguments: { editorWindow: filmed.delivery.editorWindow } });
  });

  it('films a second take and delivers it as a rendered H.264 MP4 of the window', async () => {
    const { prepared, button } = await prepare();
    const staged = prepared.targets[0].window;
    assert.ok(button, JSON.stringify(prepared.driveableControls));
    const clicksBefore = (await clicks()).length;
    const filmed = jsonOf(await sdk.callTool({ name: 'compose', arguments: {
      snapshotId: prepared.snapshotId, beats: [{ ref: button.ref }], fps: 30, tailMs: 300, output: { mode: 'video', height: 480 },
    } }, undefined, { timeout: 280000 }));
    assert.equal(filmed.delivery.mode, 'video');
    assert.equal(filmed.delivery.cleanupWarning, undefined);
    assert.match(filmed.delivery.exportId, /^export-/);
    await waitFor(async () => (await clicks()).length > clicksBefore, { what: 'the click in the GTK log' });
    const video = await probe(filmed.delivery.videoPath);
    assert.equal(video.codec_name, 'h264');
    // full frame: the canvas is the recording's own aspect, rendered 480 high
    assert.equal(video.height, 480);
    assert.ok(Math.abs(video.width / video.height - staged.bounds.width / staged.bounds.height) < 0.02,
      JSON.stringify({ video, bounds: staged.bounds }));
    await releasedAndBack(staged, prepared.isolatedDisplay.area);
  });
});
