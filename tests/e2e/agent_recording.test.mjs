// Recording through the agent bridge of a real background-agent instance: the source listing with a
// known test window, a display take started, asked for and stopped with its bundle checked by
// ffprobe, a telemetry-only take with its placeholder video, the refusals with their exact texts,
// and the editor a stop opens on its take.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readdir, readFile, stat } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { promisify } from 'node:util';

import { makeTempHome, startApp, stopApp, waitFor } from './lib/app.mjs';
import { bridgeCall, bridgeResult, findInstance } from './lib/bridge.mjs';
import { invoke, waitForDoor } from './lib/page_call.mjs';
import { paintWindow } from './lib/paint_window.mjs';

const run = promisify(execFile);

const TAKE_TIMEOUT_MS = 60000;

async function probe(file) {
  const { stdout } = await run('ffprobe', ['-v', 'error', '-count_frames', '-select_streams', 'v:0', '-show_entries',
    'stream=codec_name,width,height,nb_read_frames,time_base', '-of', 'json', file]);
  const [stream] = JSON.parse(stdout).streams;
  return { ...stream, nb_read_frames: Number(stream.nb_read_frames) };
}

// The error text of a call that must fail.
async function refusal(folder, command, args) {
  const { reply } = await bridgeCall(folder, command, args, { timeoutMs: TAKE_TIMEOUT_MS });
  assert.equal(reply.ok, false, `${command} ${JSON.stringify(args)} answered ${JSON.stringify(reply.result)}`);
  return reply.error;
}

const bundlesIn = async (projects) => (await readdir(projects).catch(() => [])).filter((n) => n.endsWith('.framewell'));

describe('agent recording commands', () => {
  let home;
  let app;
  let folder;
  let instanceId;
  let library;
  let projects;
  let painted;
  before(async () => {
    home = await makeTempHome();
    library = path.join(home.root, 'library');
    projects = path.join(library, 'Projects');
    app = startApp(home, { args: ['--framewell-background-agent'], env: { FRAMEWELL_LIBRARY_ROOT: library } });
    ({ folder, instanceId } = await findInstance(home.env, app.child.pid));
    painted = await paintWindow({ title: 'Agent Target', color: '2060c0', geometry: '320x240+40+60' });
  });
  after(async () => {
    await painted?.stop();
    await stopApp(app);
    await home.cleanup();
  });

  it('lists the display and the test window with encoder sizes', async () => {
    const sources = await bridgeResult(folder, 'recording-list-sources');
    assert.equal(sources.instanceId, instanceId);
    assert.equal(sources.defaultDisplayIndex, 0);
    const [display] = sources.displays;
    assert.equal(display.displayIndex, 0);
    assert.equal(display.isDefault, true);
    assert.equal(display.pixelArea, display.pixelWidth * display.pixelHeight);
    const target = sources.targets.find((t) => t.id === painted.window);
    assert.ok(target, `window ${painted.window} among ${JSON.stringify(sources.targets.map((t) => t.title))}`);
    assert.equal(target.title, 'Agent Target');
    assert.equal(target.displayIndex, 0);
    assert.equal(target.backingScaleSource, 'containing-display-fallback');
    assert.equal(target.pixelWidth, 320);
    assert.equal(target.pixelHeight, 240);
  });

  it('refuses bad starts and idle stops with the exact texts, leaving nothing behind', async () => {
    const cases = [
      // [command, args, error]
      ['recording-start', 7, 'invalid recording_start arguments: invalid type: integer `7`, expected struct AgentRecordingStartArgs'],
      ['recording-start', { fps: 30.5 }, 'invalid recording_start arguments: invalid type: floating point `30.5`, expected u32'],
      ['recording-start', { targetId: 1, displayIndex: 0, fps: 0 }, 'targetId cannot be combined with area or displayIndex'],
      ['recording-start', { fps: 121 }, 'fps must be between 1 and 120'],
      ['recording-start', { expectedIsolatedDisplayId: 7 }, 'expectedIsolatedDisplayId requires an exact targetId or explicit displayIndex'],
      ['recording-start', { displayIndex: 1 }, 'displayIndex 1 is unavailable; 1 display(s) detected'],
      ['recording-start', { targetId: 4294967295 }, 'targetId 4294967295 is no longer available; call recording_list_sources again'],
      ['recording-start', { area: { x: 0, y: 0, width: 0, height: 10 } }, 'area must contain finite x/y and positive width/height'],
      ['recording-start', { audioSource: 'both' }, 'invalid recording_start arguments: unknown variant `both`, expected one of `None`, `SystemAudio`, `Microphone`, `Both`'],
      ['recording-start-telemetry', { width: 100, height: 360, fps: 0 }, 'width must be 640..7680 and height must be 360..7680'],
      ['recording-start-telemetry', { width: 640, height: 360, fps: 121 }, 'fps must be between 1 and 120'],
      ['recording-stop', 'now', 'No recording in progress'],
      ['recording-stop', { openEditor: false }, 'No recording in progress'],
    ];
    for (const [command, args, error] of cases) {
      assert.equal(await refusal(folder, command, args), error, `${command} ${JSON.stringify(args)}`);
    }
    assert.deepEqual(await bundlesIn(projects), []);
    const status = await bridgeResult(folder, 'recording-status', 'ignored');
    assert.equal(status.recording, false);
  });

  it('records a display take: start, status, stop, a saved H.264 bundle', async () => {
    const sources = await bridgeResult(folder, 'recording-list-sources');
    const [display] = sources.displays;
    const started = await bridgeResult(folder, 'recording-start', { displayIndex: 0, fps: 30, audioSource: 'None' },
      { timeoutMs: TAKE_TIMEOUT_MS });
    assert.equal(started.recording, true);
    assert.equal(
      await refusal(folder, 'recording-start-telemetry', { width: 640, height: 360, fps: 30 }),
      'Recording already in progress',
    );
    const status = await bridgeResult(folder, 'recording-status');
    assert.equal(status.recording, true);
    assert.equal(status.captureMode, 'screen');
    await app.waitForOutput('stdout', /🎬 Starting video capture/, { timeoutMs: TAKE_TIMEOUT_MS });
    // Some frames first: wait until the take has run a second by its own clock.
    await waitFor(async () => (await bridgeResult(folder, 'recording-status')).elapsedMs >= 1000, {
      timeoutMs: TAKE_TIMEOUT_MS, intervalMs: 100, what: 'a second of recording',
    });
    assert.equal(
      await refusal(folder, 'recording-stop', { openEditor: false, expectedStartedAtUnixMs: 1 }),
      'Recording ownership changed; leaving the current take untouched',
    );

    const { reply, text } = await bridgeCall(folder, 'recording-stop', { openEditor: false, expectedStartedAtUnixMs: status.startedAtUnixMs },
      { timeoutMs: TAKE_TIMEOUT_MS });
    assert.equal(reply.ok, true, reply.error);
    const stopped = reply.result;
    assert.deepEqual(Object.keys(stopped), [
      'captureMode', 'editorError', 'editorWindow', 'filePath', 'inputTelemetryIsolation', 'keyCollectionMode', 'phase',
      'physicalKeyPolling', 'physicalPointerPolling', 'pointerCollectionMode', 'projectDir', 'recording',
      'replaceableVisualSlot', 'startedAtUnixMs',
    ]);
    assert.match(text, /^\{"command":"recording-stop","id":"[^"]+","ok":true,"result":\{"captureMode":"screen","editorError":null,"editorWindow":null,/);
    assert.equal(stopped.phase, 'saved');
    assert.equal(stopped.recording, false);
    assert.equal(stopped.startedAtUnixMs, status.startedAtUnixMs);
    assert.equal(stopped.projectDir, path.dirname(path.dirname(stopped.filePath)));
    assert.equal(path.dirname(stopped.projectDir), projects);
    assert.equal(path.basename(stopped.filePath), 'recording.mp4');
    const video = await probe(stopped.filePath);
    assert.equal(video.codec_name, 'h264');
    assert.equal(video.width, display.pixelWidth);
    assert.equal(video.height, display.pixelHeight);
    assert.ok(video.nb_read_frames >= 2, `${video.nb_read_frames} frames`);
    await stat(path.join(stopped.projectDir, 'recording', 'metadata.json'));
    assert.equal((await bridgeResult(folder, 'recording-status')).recording, false);
  });

  it('records one window by its targetId under its own size', async () => {
    const { targets } = await bridgeResult(folder, 'recording-list-sources');
    const target = targets.find((t) => t.id === painted.window);
    const started = await bridgeResult(folder, 'recording-start', { targetId: painted.window, fps: 30 },
      { timeoutMs: TAKE_TIMEOUT_MS });
    assert.equal(started.recording, true);
    assert.deepEqual(started.area, { x: painted.x, y: painted.y, width: 320, height: 240 });
    await waitFor(async () => (await bridgeResult(folder, 'recording-status')).elapsedMs >= 500, {
      timeoutMs: TAKE_TIMEOUT_MS, intervalMs: 100, what: 'half a second of recording',
    });
    const stopped = await bridgeResult(folder, 'recording-stop', { openEditor: false }, { timeoutMs: TAKE_TIMEOUT_MS });
    const video = await probe(stopped.filePath);
    assert.deepEqual([video.codec_name, video.width, video.height], ['h264', 320, 240]);
    const metadata = JSON.parse(await readFile(path.join(stopped.projectDir, 'recording', 'metadata.json'), 'utf8'));
    assert.equal(metadata.target_id, painted.window);
    assert.deepEqual(metadata.source_areas.map((a) => [a.name, a.width, a.height, a.fullDisplay]),
      [[`${target.app_name} — Agent Target`, 320, 240, false]]);
  });

  it('runs a telemetry-only take on the placeholder video', async () => {
    const before = new Set(await bundlesIn(projects));
    const started = await bridgeResult(folder, 'recording-start-telemetry', [1280, 720, 30]);
    assert.equal(started.recording, true);
    assert.equal(started.captureMode, 'telemetry');
    const made = (await bundlesIn(projects)).filter((n) => !before.has(n));
    assert.equal(made.length, 1);
    assert.match(made[0], new RegExp(`^Recording \\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d-\\d{3} Telemetry ${app.child.pid}\\.framewell$`));
    const videoPath = path.join(projects, made[0], 'recording', 'recording.mp4');
    await app.waitForOutput('stdout', `Started telemetry-only recording 1280x720 @ 30fps in ${videoPath}\n`);
    const placeholder = await probe(videoPath);
    assert.deepEqual([placeholder.codec_name, placeholder.width, placeholder.height, placeholder.nb_read_frames, placeholder.time_base],
      ['h264', 640, 360, 3, '1/15360']);
    assert.equal(await refusal(folder, 'recording-start-telemetry', [640, 360, 60]), 'Recording already in progress');

    const stopped = await bridgeResult(folder, 'recording-stop', { openEditor: false });
    assert.equal(stopped.filePath, videoPath);
    assert.equal(stopped.captureMode, 'telemetry');
    assert.equal(stopped.inputTelemetryIsolation, true);
    assert.equal(stopped.physicalKeyPolling, false);
    assert.equal(stopped.physicalPointerPolling, false);
    assert.equal(stopped.keyCollectionMode, 'disabled');
    assert.equal(stopped.pointerCollectionMode, 'authored-only');
    assert.equal(stopped.replaceableVisualSlot, true);
    const metadata = JSON.parse(await readFile(path.join(projects, made[0], 'recording', 'metadata.json'), 'utf8'));
    assert.equal(metadata.width, 1280);
    assert.equal(metadata.height, 720);
  });

  it('opens the finished take in an editor when the stop asks for one', async () => {
    await bridgeResult(folder, 'recording-start-telemetry', { width: 640, height: 360, fps: 60 });
    const stopped = await bridgeResult(folder, 'recording-stop', { openEditor: 'yes' }, { timeoutMs: TAKE_TIMEOUT_MS });
    assert.equal(stopped.editorError, null);
    assert.equal(stopped.editorWindow, 'editor-1');
    // The first editor request right after the stop waits for the new editor's page and is answered
    // by it (the page's own answer, never a routing error or silence).
    const first = await bridgeCall(folder, 'get-state', { editorWindowLabel: 'editor-1' }, { timeoutMs: 30000 });
    assert.equal(first.reply.command, 'get-state');
    assert.doesNotMatch(first.reply.error ?? '', /is not open in this instance|failed to route/);
    const projectDir = path.dirname(path.dirname(stopped.filePath));
    await waitForDoor(home, app);
    const call = async (command, args) => {
      const answer = await invoke(home, app, command, JSON.stringify(args));
      assert.equal(answer.code, 0, `${command}: ${answer.stdout}${answer.stderr}`);
      return answer.value;
    };
    assert.equal(await call('plugin:window|title', { label: 'editor-1' }),
      `Framewell \u2014 ${path.basename(projectDir, '.framewell')}`);
    const payload = await call('consume_editor_payload', { editorId: 'editor-1' });
    assert.equal(payload.type, 'recording');
    assert.equal(payload.filePath, stopped.filePath);
    assert.equal(payload.data, stopped.filePath);
    assert.equal(payload.projectDir, projectDir);
    assert.equal(payload.hasRecordingMetadata, true);
    // A background agent's editors are background editors.
    assert.equal(payload.backgroundOnly, true);
    assert.equal(payload.captureProfile, null);
    assert.equal(payload.captureDisplayId, null);
    assert.ok(Array.isArray(payload.screenSize.displays) && payload.screenSize.displays.length >= 1);
    assert.equal(payload.screenSize.width, payload.screenSize.displays[0].width);
    assert.equal(payload.sourceFilePath, undefined);
  });
});
