// Recording a hidden background editor of the real executable: the recorder through the test probe
// "editor-window-recorder", the live status, the refusals of the other parts while the recording
// owns the editor's capture stream, the stop for another editor, the stop's summary and the MP4 it
// leaves (ffprobe: one frame per cadence slot, as many as the summary's `encodedFrames`).
import assert from 'node:assert/strict';
import { mkdtemp, rm, stat, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { makeTempHome, markOnboarded, startApp, stopApp, waitFor } from './lib/app.mjs';
import { bridgeCall, findInstance } from './lib/bridge.mjs';
import { commandHelpers, pageCall, waitForDoor } from './lib/page_call.mjs';
import { frameTimes, probe } from './lib/takes.mjs';

const REFUSED_PRESENTATION =
  'editor bench presentation cannot change while an editor-window recording owns the native SCK surface';

describe('editor window recording', () => {
  let home;
  let app;
  let out;
  let label;
  let folder;
  const bridgeError = async (command, args) => {
    const { reply } = await bridgeCall(folder, command, args);
    assert.equal(reply.ok, false, `${command} should fail: ${JSON.stringify(reply)}`);
    return reply.error;
  };
  const { value, error } = commandHelpers(() => ({ home, app }));
  const recorder = (args) => pageCall(home, app, ['--probe', 'editor-window-recorder', JSON.stringify(args)]);
  const status = () => value('get_editor_window_recording_status');

  before(async () => {
    home = await makeTempHome();
    await markOnboarded(home);
    app = startApp(home);
    await waitForDoor(home, app);
    ({ folder } = await findInstance(home.env, app.child.pid));
    out = await mkdtemp(path.join(os.tmpdir(), 'fw-editor-recording-'));
    label = await value('open_editor_window', { payload: { backgroundOnly: true }, title: 'Recorded' });
  });
  after(async () => {
    if (label) await value('close_editor_window', { windowLabel: label }).catch(() => {});
    await stopApp(app);
    await home.cleanup();
    await rm(out, { recursive: true, force: true });
  });

  it('answers idle and refuses what it cannot record', async () => {
    assert.deepEqual(await status(), { phase: 'idle', recording: false });
    assert.equal(await error('stop_editor_window_recording', { windowLabel: label }),
      'no editor-window recording is active');
    const absent = await recorder({ windowLabel: 'editor-99', outputPath: path.join(out, 'none.mp4'), width: 640, height: 360, fps: 30 });
    assert.equal(absent.code, 1);
    assert.equal(absent.value.error, "editor window 'editor-99' is not open");
    const kept = path.join(out, 'kept.mp4');
    await writeFile(kept, 'keep');
    const exists = await recorder({ windowLabel: label, outputPath: kept, width: 640, height: 360, fps: 30 });
    assert.equal(exists.value.error, `outputPath already exists (pass overwrite=true to replace it): ${kept}`);
    assert.deepEqual(await status(), { phase: 'idle', recording: false });
  });

  it('records the editor at the cadence, refuses the other parts meanwhile and saves the MP4', async () => {
    const file = path.join(out, 'nested', 'take.mp4');
    const started = await recorder({ windowLabel: label, outputPath: file, width: 640, height: 360, fps: 30 });
    assert.equal(started.code, 0, started.stdout + started.stderr);
    assert.equal(started.value.phase, 'recording');
    assert.equal(started.value.recording, true);
    assert.equal(started.value.encodedFrames, 1);
    assert.equal(started.value.editorWindow, label);
    assert.equal(Object.keys(started.value).length, 20);
    assert.ok(Math.abs(started.value.startedAtUnixMs - Date.now()) < 60000);

    // The live status counts what the sampling thread accepts.
    const live = await waitFor(async () => {
      const s = await status();
      return s.capturedFrames >= 30 ? s : null;
    }, { what: '30 captured frames', timeoutMs: 60000 });
    assert.equal(live.phase, 'recording');
    assert.equal(Object.keys(live).length, 20);
    assert.equal(live.encodedFrames, undefined);
    assert.equal(live.outputPath, file);

    // Every part that would disturb the editor's stream refuses while it runs.
    const again = await recorder({ windowLabel: label, outputPath: path.join(out, 'second.mp4'), width: 640, height: 360, fps: 30 });
    assert.equal(again.value.error, 'an editor-window recording is already active');
    assert.equal(await error('start_recording', { options: { fps: 30, show_cursor: false, audio_source: 'None' } }),
      'a dedicated editor-window recording is active; stop it before starting screen recording');
    assert.match(await error('close_editor_window', { windowLabel: label }), /is being recorded or finalized/);
    assert.equal(await error('set_editor_bench_presentation', { windowLabel: label, enabled: false }), REFUSED_PRESENTATION);
    assert.equal(await bridgeError('recording-start-telemetry', { width: 640, height: 360, fps: 30 }),
      'a dedicated editor-window recording is active; stop it before starting telemetry recording');
    assert.equal(await bridgeError('editor-capture-presentation', { editorWindow: label, enabled: true }),
      'outer editor capture presentation cannot change while an in-process editor recorder owns the native surface');
    assert.equal(await error('stop_editor_window_recording', { windowLabel: 'editor-2' }),
      `editor-window recording belongs to ${label}, not editor-2; additionally could not restore the background editor: `
      + REFUSED_PRESENTATION);
    assert.equal((await status()).phase, 'recording');

    await waitFor(async () => (await status()).elapsedMs >= 2000, { what: '2 s of recording', timeoutMs: 60000 });
    const saved = await value('stop_editor_window_recording', { windowLabel: label });
    assert.equal(saved.phase, 'saved');
    assert.equal(saved.recording, false);
    assert.equal(saved.capturedFrames, undefined);
    assert.equal(Object.keys(saved).length, 20);
    assert.equal(saved.outputPath, file);
    assert.equal(saved.droppedFrames, 0);
    assert.ok(saved.encodedFrames >= 60, `frames: ${saved.encodedFrames}`);
    assert.equal(saved.encodedFrames, saved.nativeCompleteFrames + saved.nativeIdleFrames + saved.cadenceHeldFrames,
      'every written frame is a fresh sample (the first one included) or a hold');
    assert.deepEqual(await status(), { phase: 'idle', recording: false });

    assert.ok((await stat(file)).size > 0);
    const info = await probe(file);
    assert.equal(info.codec_name, 'h264');
    assert.equal(info.width, 640);
    assert.equal(info.height, 360);
    assert.equal(info.nb_read_frames, saved.encodedFrames);
    // One frame per slot: slot n at round(n·1000/30) ms after the first (the fragmented form keeps the
    // encoder's reorder delay in its first time stamp).
    const times = await frameTimes(file);
    assert.equal(times.length, saved.encodedFrames);
    times.forEach((t, n) => assert.ok(Math.abs(t - times[0] - Math.round((n * 1000) / 30) / 1000) < 0.002,
      `frame ${n} at ${t}`));

    // The recording is over: the editor closes, a new stop finds nothing.
    assert.equal(await error('stop_editor_window_recording', { windowLabel: label }), 'no editor-window recording is active');
  });
});
