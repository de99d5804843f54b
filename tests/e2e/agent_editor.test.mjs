// An editor of the real executable driven through the agent bridge folder, as an outside agent drives
// it from a fresh home: a recorded bundle opened with "project-open", then seek, add-text, undo and
// redo, two requests at once, regenerated automatic zooms, a save found in the bundle, refusals, an
// export, and a command that outlives its 30 s limit.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, it } from 'node:test';

import { makeTempHome, markOnboarded, startApp, stopApp, waitFor } from './lib/app.mjs';
import { bridgeCall, dropRequest, findInstance, waitForReply } from './lib/bridge.mjs';
import { useOwnDesktop } from './lib/desktop.mjs';
import { editorCalls } from './lib/editor.mjs';
import { waitForDoor } from './lib/page_call.mjs';

const run = promisify(execFile);

useOwnDesktop([1920, 1080]);

// A 6 s 640×360 recording at 30 fps with pointer samples: a sweep around one click at 2.5 s.
async function makeBundle(bundle) {
  const folder = path.join(bundle, 'recording');
  await mkdir(folder, { recursive: true });
  await run('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=640x360:rate=30', '-t', '6',
    '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', path.join(folder, 'recording.mp4')]);
  await writeFile(path.join(folder, 'metadata.json'), JSON.stringify({
    video_file: 'recording.mp4', width: 640, height: 360, has_audio_file: false, has_mic_audio_file: false,
  }));
  const samples = [];
  for (let t = 0; t <= 6000; t += 50) {
    const busy = t >= 1500 && t <= 3500;
    samples.push({ x: busy ? 200 + (t % 400) : 40, y: busy ? 120 + (t % 200) : 40, timestamp: t, event_type: 'position', cursor_type: 'arrow' });
  }
  samples.push({ x: 320, y: 180, timestamp: 2500, event_type: 'mouseDown', cursor_type: 'arrow' });
  samples.push({ x: 320, y: 180, timestamp: 2580, event_type: 'mouseUp', cursor_type: 'arrow' });
  await writeFile(path.join(folder, 'cursors.json'), JSON.stringify(samples.sort((a, b) => a.timestamp - b.timestamp)));
}

const SHOWN = `const main = document.querySelector('[data-editor-overlays]');
  return main ? { overlays: Number(main.dataset.editorOverlays), pointer: Number(main.dataset.pointerSamples) } : null;`;
const PLAYING = `return document.querySelector('[data-framewell-player-container]')?.dataset.framewellPlayerPlaying ?? null;`;

describe('the editor driven through the agent bridge', () => {
  let home;
  let app;
  let bundle;
  let folder;
  let label;
  const { value, evalIn, newestSave } = editorCalls(() => ({ home, app }));
  const call = (command, args = {}, timeoutMs = 30000) => bridgeCall(folder, command, { ...args, editorWindowLabel: label }, { timeoutMs });
  const ok = async (command, args) => {
    const { reply } = await call(command, args);
    assert.equal(reply.ok, true, `${command}: ${reply.error}`);
    assert.equal(reply.command, command);
    return reply.result;
  };
  const refused = async (command, args) => {
    const { reply } = await call(command, args);
    assert.equal(reply.ok, false, `${command} ${JSON.stringify(args)} answered ${JSON.stringify(reply.result)}`);
    return reply.error;
  };
  const overlays = async () => (await ok('list-overlays')).overlays;

  before(async () => {
    home = await makeTempHome();
    await markOnboarded(home);
    bundle = path.join(home.home, 'Takes', 'Agent.framewell');
    await makeBundle(bundle);
    app = startApp(home);
    ({ folder } = await findInstance(home.env, app.child.pid));
    await waitForDoor(home, app);
    const { reply } = await bridgeCall(folder, 'project-open', { projectPath: bundle }, { timeoutMs: 150000 });
    assert.equal(reply.ok, true, reply.error);
    label = reply.result.editorWindow;
    await waitFor(async () => {
      const shown = await evalIn(label, SHOWN);
      return shown && shown.overlays > 0 && shown.pointer > 0;
    }, { what: 'the editor showing its document and pointer samples', timeoutMs: 90000 });
  });
  after(async () => {
    if (label) await value('close_editor_window', { windowLabel: label }).catch(() => {});
    await stopApp(app);
    await home.cleanup();
  });

  it('seeks, adds text at the playhead, and undoes and redoes it', async () => {
    const { text, reply } = await call('seek', { frame: 90 });
    assert.equal(text, JSON.stringify({ id: reply.id, ok: true, command: 'seek', result: { frame: 90, currentFrame: 90 } }, null, 2));

    const added = await ok('add-text', { content: 'Agent title' });
    assert.deepEqual({ ...added, id: typeof added.id },
      { id: 'number', preset: 'bold-subtitle', customized: false, placement: 'viewport', from: 90, durationInFrames: 180, compositionSize: added.compositionSize });
    const { overlay } = await ok('get-overlay', { id: added.id });
    assert.deepEqual([overlay.type, overlay.shapeType, overlay.content, overlay.row, overlay.textPresetId], ['shape', 'text', 'Agent title', 0, 'bold-subtitle']);

    assert.deepEqual(await ok('undo'), { applied: true });
    assert.equal((await overlays()).some((o) => o.id === added.id), false, 'undo took the text away');
    assert.deepEqual(await ok('redo'), { applied: true });
    const back = (await overlays()).find((o) => o.id === added.id);
    assert.deepEqual([back?.from, back?.durationInFrames, back?.content], [90, 180, 'Agent title']);
  });

  it('refuses a second request while one is in flight', async () => {
    assert.deepEqual(await ok('pause'), { isPlaying: false });
    const slow = `slow-${Date.now()}`;
    const slowReply = waitForReply(folder, slow, {
      timeoutMs: 30000,
      send: () => dropRequest(folder, { id: slow, command: 'play-preview-range', args: { startFrame: 0, endFrame: 150, editorWindowLabel: label } }),
    });
    await waitFor(async () => (await evalIn(label, PLAYING)) === 'true', { what: 'the bounded range playing', timeoutMs: 20000, intervalMs: 20 });
    const { reply: busy } = await call('seek', { frame: 10 });
    assert.deepEqual(busy, { id: busy.id, ok: false, error: 'another command is in flight' });
    const found = await slowReply;
    assert.ok(found, 'the bounded range answered');
    assert.equal(found.reply.ok, true, found.reply.error);
    assert.ok(found.reply.result.reachedFrame >= 150, JSON.stringify(found.reply.result));
    assert.equal(found.reply.result.clock, 'native-preview-clock');
  });

  it('regenerates the automatic zooms with the default motion and saves them with the text', async () => {
    const result = await ok('redo-auto-zoom', { useDefaultMotion: true });
    assert.equal(result.regenerated, true);
    assert.ok(result.zoomCount >= 1, JSON.stringify(result));
    assert.ok(result.zooms.some((z) => z.from <= 150 && z.from + z.durationInFrames > 150), 'a zoom covers the click at 2.5 s');
    const listed = (await overlays()).filter((o) => o.type === 'zoom');
    assert.deepEqual(listed.map((z) => [z.id, z.from, z.durationInFrames]), result.zooms.map((z) => [z.id, z.from, z.durationInFrames]));
    const { overlay: zoom } = await ok('get-overlay', { id: result.zooms[0].id });
    assert.deepEqual([zoom.easeInFrames, zoom.easeOutFrames, zoom.easingCurve, zoom.cameraSmoothness, zoom.cameraResponsiveness, zoom.followMouse],
      [67, 68, [0.4, 0, 0.2, 1], 0.45, 0.2, true]);

    const saved = await ok('save-project');
    assert.deepEqual(saved, { saved: true, bundlePath: bundle, mockup3D: { enabled: false, segmentCount: 0 } });
    const data = await newestSave(bundle);
    assert.ok(data, 'the bundle holds a save');
    const text = data.overlays.find((o) => o.type === 'shape' && o.content === 'Agent title');
    assert.deepEqual([text?.from, text?.durationInFrames], [90, 180]);
    assert.deepEqual(data.overlays.filter((o) => o.type === 'zoom').map((z) => [z.id, z.from, z.durationInFrames]),
      result.zooms.map((z) => [z.id, z.from, z.durationInFrames]));
  });

  it('reads the preview, and opens a panel through its control id', async () => {
    const health = await ok('preview-health');
    assert.deepEqual([health.healthy, health.problems, health.previewMounted, health.visibilityState], [true, [], true, 'visible']);
    const rect = await ok('preview-rect');
    assert.equal(rect.source, 'video-container');
    assert.ok(rect.rect.width > 0 && rect.rect.height > 0, JSON.stringify(rect));
    assert.equal((await ok('resume-trace')).resuming, false);

    const closed = await ok('ui-snapshot', { controlIds: ['nav.cursor', 'slider.scale'] });
    assert.equal(closed.surface, 'framewell.editor');
    assert.ok(closed.controls['nav.cursor'], JSON.stringify(closed));
    assert.deepEqual(closed.missing, ['slider.scale']);
    const pressed = await ok('ui-activate', { controlId: 'nav.cursor' });
    assert.deepEqual([pressed.controlId, pressed.units], ['nav.cursor', 'css-px']);
    const open = await waitFor(async () => {
      const snapshot = await ok('ui-snapshot', { controlIds: ['slider.scale'] });
      return snapshot.controls['slider.scale'] ?? null;
    }, { what: 'the Cursor panel open', timeoutMs: 10000 });
    assert.deepEqual([open.tagName, open.slider.min, open.slider.max], ['input', 0.5, 7]);
    assert.match(await refused('ui-activate', { controlId: 'nowhere.at-all' }), /^no control 'nowhere\.at-all' is on screen; available: .*nav\.cursor/);
  });

  it('answers refusals with their texts and leaves the document as it was', async () => {
    const before = await ok('get-state');
    const cases = [
      ['add-overlay', { overlay: { id: before.overlays[0].id, type: 'shape' } }, `overlay id ${before.overlays[0].id} is already in use`],
      ['patch-overlay', { id: before.overlays[0].id, patch: JSON.parse('{"styles": {"a": {"__proto__": {"x": 1}}}}') }, 'unsafe patch key: __proto__'],
      ['seek', { frame: 3, at: 1 }, 'unknown argument at for seek'],
      ['import-timeline-rows', { sourcePath: '/tmp/other.screenstudio' }, 'A Framewell project path is required'],
      ['screenshot', { output: 'shots/a.png' }, 'output must be an absolute path'],
      ['editor-recording-start', { outputPath: '/tmp/../tmp/a.mp4' }, 'outputPath must be an absolute path'],
      ['editor-recording-start', { outputPath: '/tmp/a.mp4', width: 1281, height: 720 }, 'width must be even for an exact native-resolution recording'],
      ['eval', {}, 'eval is dev-only'],
      ['choreography-start', {}, 'args.script must be an object'],
      ['set-editor-settings', {}, 'args.settings must be an object'],
      ['set-documentation-select-menu', {}, 'editor command set-documentation-select-menu is not available yet'],
      ['no-such-thing', {}, 'unknown command: no-such-thing'],
    ];
    for (const [command, args, expected] of cases) assert.equal(await refused(command, args), expected, command);
    const afterwards = await ok('get-state');
    assert.deepEqual(afterwards.overlays, before.overlays);
  });

  it('exports the project through the export drivers, one export at a time', async () => {
    const { exportId } = await ok('export-start', { height: 360, includeAudio: false, label: 'agent' });
    assert.match(exportId, /^export-[0-9a-f-]{36}$/);
    assert.equal(await refused('export-start', { height: 360 }), `export ${exportId} is still running`);
    assert.equal(await refused('export-status', {}), 'args.exportId required');
    const ended = await waitFor(async () => {
      const status = await ok('export-status', { exportId });
      return status.state === 'running' ? null : status;
    }, { what: 'the export to end', timeoutMs: 240000, intervalMs: 1000 });
    assert.equal(ended.state, 'done', ended.error);
    assert.ok(path.isAbsolute(ended.outputPath) && ended.outputPath.endsWith('.mp4'), ended.outputPath);
    const { stdout } = await run('ffprobe', ['-v', 'error', '-select_streams', 'v:0', '-show_entries', 'stream=width,height:format=duration', '-of', 'json', ended.outputPath]);
    const probed = JSON.parse(stdout);
    assert.deepEqual([probed.streams[0].width, probed.streams[0].height], [640, 360]);
    const info = await ok('project-info');
    const seconds = info.durationInFrames / info.fps;
    assert.ok(Math.abs(Number(probed.format.duration) - seconds) < 0.2, `duration ${probed.format.duration}, composition ${seconds} s`);
  });

  it('gives up on a command after 30 s and answers the next one', async () => {
    const frames = Array.from({ length: 80 }, (_, i) => i * 4);
    const { reply } = await call('hover-preview-probe', { frames, intervalMs: 500, settleMs: 2000 }, 60000);
    assert.deepEqual(reply, { id: reply.id, ok: false, command: 'hover-preview-probe', error: 'command timed out after 30s' });
    const info = await ok('project-info');
    assert.equal(info.bundlePath, bundle);
    assert.equal(info.fps, 60);
  });
});
