// A guided demo from an AI client on the rig's X server: the installed MCP server, through the
// official SDK client, starts a GTK 3 application from its desktop entry with recording_prepare,
// stages it on the 2x capture display with its accessible controls, then films compose there on the
// button's ref and delivers the project in an editor, and a second take as a rendered MP4. The
// button logs each click, the window goes back, the display is released and ffprobe reads the files.
// e2e: runs alone
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { before, describe, it } from 'node:test';

import { waitFor } from './lib/app.mjs';
import { jsonOf, useMcpDemoStage } from './lib/mcp_app.mjs';
import { decodePng } from './lib/png.mjs';
import { probe } from './lib/takes.mjs';
import { naturalDemoStyle, nearestStandardAspect } from '../../scripts/mcp/standard-aspects.mjs';

const APP = 'fw_gtk_controls';
const execFileAsync = promisify(execFile);

const inside = (r, a) => r.x >= a.x && r.y >= a.y && r.x + r.width <= a.x + a.width && r.y + r.height <= a.y + a.height;

// The capture display's desktop, the executable, the GTK client behind its desktop entry and the client.
const stage = useMcpDemoStage(APP);
const desktop = () => stage().desktop;

describe('a guided demo from an AI client', { timeout: 290000 }, () => {
  let sdk;
  let gtk;
  before(() => void ({ sdk, app: gtk } = stage()));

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
  const clicks = async () => (await gtk.lines()).filter((e) => e.event === 'clicked');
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
    stage().launched(staged.ownerPid);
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
    // window framing films the whole staged window, in the display's device pixels
    assert.ok(Math.abs(video.width - staged.bounds.width * k) <= 2 && Math.abs(video.height - staged.bounds.height * k) <= 2,
      JSON.stringify({ video, bounds: staged.bounds }));
    await releasedAndBack(staged, prepared.isolatedDisplay.area);
    await sdk.callTool({ name: 'project_close', arguments: { editorWindow: filmed.delivery.editorWindow } });
  });

  it('films a second take and delivers it as a rendered H.264 MP4 of the natural canvas', async () => {
    const { prepared, button } = await prepare();
    const staged = prepared.targets[0].window;
    assert.ok(button, JSON.stringify(prepared.driveableControls));
    const clicksBefore = (await clicks()).length;
    const filmed = jsonOf(await sdk.callTool({ name: 'compose', arguments: {
      snapshotId: prepared.snapshotId, beats: [{ ref: button.ref }], fps: 30, tailMs: 300, naturalStyle: true, output: { mode: 'video' },
    } }, undefined, { timeout: 280000 }));
    assert.equal(filmed.delivery.mode, 'video');
    assert.equal(filmed.delivery.cleanupWarning, undefined);
    assert.match(filmed.delivery.exportId, /^export-/);
    await waitFor(async () => (await clicks()).length > clicksBefore, { what: 'the click in the GTK log' });
    const video = await probe(filmed.delivery.videoPath);
    assert.equal(video.codec_name, 'h264');
    // the standard canvas nearest the window's shape, with its padding
    const recording = path.join(filmed.delivery.projectPath, 'recording', 'recording.mp4');
    const source = await probe(recording);
    const aspect = nearestStandardAspect(source.width, source.height);
    assert.deepEqual([video.width, video.height], [aspect.width, aspect.height]);
    const { canvasPadding: pad } = naturalDemoStyle(source.width, source.height).editor;
    // The MP4 is the styled project: the whole recording fitted inside the padding (a recording this
    // small gets no zooms), so its frame, fitted the same way, is dark where the recording is.
    const scale = Math.min((video.width - 2 * pad) / source.width, (video.height - 2 * pad) / source.height);
    const [w, h] = [Math.round(source.width * scale), Math.round(source.height * scale)];
    const fitted = `scale=${w}:${h},pad=${video.width}:${video.height}:${Math.round((video.width - w) / 2)}:${Math.round((video.height - h) / 2)}:white`;
    const frameOf = async (file, filter) => (await execFileAsync('ffmpeg', ['-loglevel', 'error', '-ss', '0.3', '-i', file,
      '-frames:v', '1', ...(filter ? ['-vf', filter] : []), '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'],
    { encoding: 'buffer', maxBuffer: 64 << 20 })).stdout;
    const [exported, recorded] = await Promise.all([frameOf(filmed.delivery.videoPath, null), frameOf(recording, fitted)]);
    assert.equal(exported.length, recorded.length);
    const luma = (b, i) => 0.299 * b[i] + 0.587 * b[i + 1] + 0.114 * b[i + 2];
    let dark = 0;
    let kept = 0;
    for (let i = 0; i < recorded.length; i += 3) {
      if (luma(recorded, i) >= 140) continue;
      dark += 1;
      if (luma(exported, i) < 170) kept += 1;
    }
    assert.ok(dark > 200, `${dark} dark pixels in the recording`);
    assert.ok(kept / dark > 0.6, `${kept} of ${dark} dark pixels of the recording are dark in the MP4`);
    await releasedAndBack(staged, prepared.isolatedDisplay.area);
  });
});
