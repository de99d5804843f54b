// The diagnostic pages of the real executable driven through the debug-bridge folder as outside
// tools drive them: the widget's bench requests (capture-plan matrix, window lifecycle), a sync
// calibration recording read back with ffprobe, and a real editor's performance capture and
// "load" bench run that survives its own reload.
import assert from 'node:assert/strict';
import { readFile, rename, rm, stat, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { makeTempHome, markOnboarded, startApp, stopApp, waitFor } from './lib/app.mjs';
import { editorCalls, makeNumberedBundle } from './lib/editor.mjs';
import { chooseInDialog, waitForDoor } from './lib/page_call.mjs';
import { probe } from './lib/takes.mjs';

const bridgeDir = (home) => path.join(home.env.XDG_DATA_HOME, 'Framewell', 'debug-bridge');

// Written as a script does: a temporary sibling, then a rename over the request file.
async function dropRequest(home, name, document) {
  const temporary = path.join(bridgeDir(home), `.${name}.${process.pid}.tmp.json`);
  await writeFile(temporary, JSON.stringify(document));
  await rename(temporary, path.join(bridgeDir(home), name));
}

// The parsed result file once `accept` holds for it (bounded).
async function resultFile(home, name, accept, { timeoutMs = 60000, what = name } = {}) {
  return waitFor(async () => {
    try {
      const parsed = JSON.parse(await readFile(path.join(bridgeDir(home), name), 'utf8'));
      return accept(parsed) ? parsed : null;
    } catch {
      return null;
    }
  }, { what, timeoutMs, intervalMs: 200 });
}

describe('editor diagnostics through the debug-bridge folder', () => {
  let home;
  let app;
  let library;
  const calls = editorCalls(() => ({ home, app }));
  before(async () => {
    home = await makeTempHome();
    await markOnboarded(home);
    library = path.join(home.root, 'library');
    app = startApp(home, { env: { FRAMEWELL_LIBRARY_ROOT: library } });
    await waitForDoor(home, app);
    await app.waitForOutput('stderr', '[bench-watcher] watching ');
    await app.waitForOutput('stderr', '[sync-calibration-watcher] watching ');
    // Requests reach only the pages that listen: the widget has mounted (and listens) first.
    await waitFor(async () => (await calls.evalIn('main', 'return document.querySelector(\'[data-framewell-page="capture-widget"]\') !== null;')) === true,
      { what: 'the capture widget page', timeoutMs: 30000, intervalMs: 100 });
  });
  after(async () => {
    await stopApp(app);
    await home.cleanup();
  });

  it('measures the six default capture plans and refuses to close a window that is no editor', async () => {
    const pid = app.child.pid;
    await dropRequest(home, 'bench-request.json', { mode: 'recording-codec-matrix', request_id: 'matrix-1', run_id: 'run-1', git_sha: 'abc123' });
    const matrix = await resultFile(home, 'bench-result.json', (r) => r.requestId === 'matrix-1');
    assert.equal(matrix.version, 1);
    assert.equal(matrix.mode, 'recording-codec-matrix');
    assert.equal(matrix.handlingAppPid, pid);
    assert.deepEqual(matrix.git, { sha: 'abc123', branch: null, dirty: null, statusCount: null });
    assert.deepEqual(matrix.cases.map((c) => c.label),
      ['1080p60-control', '4k60-allowed', 'customer-retina-60', '5k60-capped', '6k60-capped', '4k120-capped']);
    assert.equal(matrix.summary.count, 6);
    assert.equal(matrix.summary.cappedCount, matrix.cases.filter((c) => c.capped === true).length);
    assert.ok(matrix.cases[0].capped === false && matrix.cases[0].outputLevel52Safe === true, JSON.stringify(matrix.cases[0]));
    assert.ok(matrix.summary.cappedCount >= 1, JSON.stringify(matrix.summary));
    const text = await readFile(path.join(bridgeDir(home), `bench-result-${pid}.json`), 'utf8');
    assert.equal(text, JSON.stringify(matrix, null, 2));

    await dropRequest(home, 'bench-request.json', { mode: 'window-close', request_id: 'close-1', editor_id: 'settings' });
    const closed = await resultFile(home, 'bench-result.json', (r) => r.requestId === 'close-1');
    assert.deepEqual({ ...closed, capturedAtMs: 0 }, {
      version: 1, mode: 'window-close', capturedAtMs: 0, requestId: 'close-1', editorLabel: 'settings',
      error: 'window lifecycle bench request requires editor_id', handlingAppPid: pid,
    });
  });

  it('records a calibration take as a user would and reports where it went', async () => {
    await dropRequest(home, 'sync-calibration-request.json', {
      kind: 'framewell-sync-calibration-v1', requestId: 'cal-e2e', timestampMs: Date.now(),
      audioSource: 'system audio', camera: false, recordSeconds: 3, fps: 30,
      sources: [{ xPct: 10, yPct: 10, wPct: 50, hPct: 50, name: 'Stimulus' }],
    });
    const status = await resultFile(home, 'sync-calibration-status.json', (s) => s.requestId === 'cal-e2e', { timeoutMs: 30000 });
    assert.equal(status.status, 'recording-started', JSON.stringify(status));
    const result = await resultFile(home, 'sync-calibration-result.json', (r) => r.requestId === 'cal-e2e', { timeoutMs: 90000 });
    assert.equal(result.ok, true, JSON.stringify(result));
    const [display] = result.displays;
    assert.equal(result.captureSources[0].name, 'Stimulus');
    assert.deepEqual(result.captureSources[0].area, {
      x: Math.round(display.x + display.width * 0.1), y: Math.round(display.y + display.height * 0.1),
      width: Math.round(display.width * 0.5), height: Math.round(display.height * 0.5),
    });
    assert.equal(path.basename(result.filePath), 'recording.mp4');
    assert.equal(result.recordingDir, path.dirname(result.filePath));
    assert.equal(result.projectDir, path.dirname(result.recordingDir));
    const raw = await readFile(path.join(bridgeDir(home), 'sync-calibration-result.json'), 'utf8');
    assert.equal(raw, JSON.stringify(result, null, 2));
    const video = await probe(result.filePath);
    assert.equal(video.codec_name, 'h264');
    assert.deepEqual([video.width, video.height], [result.captureSources[0].area.width, result.captureSources[0].area.height]);
    assert.ok(Number(video.duration) >= 2 && Number(video.duration) <= 6, `duration ${video.duration}`);
    assert.ok((await stat(path.join(result.recordingDir, 'audio.wav'))).size > 44, 'system audio recorded');

  });

  it('captures the frame pacing of a real editor, then runs "load", "seek-latency", "playback-lag" and the edit matrix in it', async () => {
    const bundle = path.join(home.root, 'projects', 'Diag.framewell');
    await makeNumberedBundle(bundle);
    await chooseInDialog(home, app, path.dirname(bundle));
    await calls.value('allow_asset_access_for_path', { path: path.dirname(bundle) });
    const editor = await calls.openEditor(bundle, 'Diag');
    try {
      await waitFor(async () => (await calls.evalIn(editor.label,
        'return document.querySelector("[data-framewell-video-instance][data-framewell-presented-composition-frame]") !== null;')) === true,
      { what: 'the editor presenting its video', timeoutMs: 60000, intervalMs: 250 });
      await rm(path.join(bridgeDir(home), 'perf-capture-result.json'), { force: true });
      await dropRequest(home, 'perf-capture-request.json', { timestamp: Date.now(), duration_seconds: 2, start_frame: 30, include_logs: true });
      const capture = await resultFile(home, 'perf-capture-result.json', () => true, { timeoutMs: 60000 });
      assert.equal(capture.version, 1);
      assert.equal(capture.error, undefined, capture.error);
      assert.equal(capture.durationSeconds, 2);
      assert.equal(capture.startFrame, 30);
      assert.equal(capture.wasPlaying, false);
      assert.ok(capture.perf.framePacing.samples > 10, JSON.stringify(capture.perf.framePacing));
      assert.ok(Array.isArray(capture.logs) && capture.logs.length > 0 && capture.logs.every((e) => e.source === 'preview'));
      assert.ok(capture.logs.some((e) => e.frame > 30), 'the preview played past the start frame');
      // Logging was turned off before the report was written; the page drops its overlay with its next render.
      await waitFor(async () => (await calls.evalIn(editor.label, 'return document.querySelector("[data-framewell-debug-overlay]") === null;')) === true,
        { what: 'debug logging off again (its overlay gone)', timeoutMs: 5000 });

      const before = await calls.evalIn(editor.label, 'return performance.timeOrigin;');
      await dropRequest(home, 'bench-request.json', { mode: 'load', request_id: 'load-1', target_editor_id: editor.label, label: 'warm' });
      const load = await resultFile(home, 'bench-result.json', (r) => r.requestId === 'load-1', { timeoutMs: 90000 });
      assert.equal(load.mode, 'load');
      assert.equal(load.label, 'warm');
      assert.equal(load.error, null, load.error);
      assert.ok(load.milestones.editorMounted > 0 && load.milestones.fullyInteractive >= load.milestones.editorMounted, JSON.stringify(load.milestones));
      assert.ok(load.peakRssBytes > 10_000_000, `peak ${load.peakRssBytes}`);
      assert.ok((await calls.evalIn(editor.label, 'return performance.timeOrigin;')) > before, 'the page reloaded');
      const lines = (await readFile(path.join(bridgeDir(home), 'bench-status.jsonl'), 'utf8')).trim().split('\n').map((l) => JSON.parse(l))
        .filter((s) => s.requestId === 'load-1').map((s) => s.event);
      assert.deepEqual(lines, ['received', 'claimed', 'progress']);

      // Seeks timed against what the real surfaces present, and the edit matrix on the live document.
      await dropRequest(home, 'bench-request.json', { mode: 'seek-latency', request_id: 'seek-1', target_editor_id: editor.label, frames: [60, 300, 540] });
      const seeks = await resultFile(home, 'bench-result.json', (r) => r.requestId === 'seek-1', { timeoutMs: 90000 });
      assert.equal(seeks.error, null, seeks.error);
      assert.deepEqual(seeks.samples.map((x) => x.frame), [60, 300, 540]);
      assert.equal(seeks.summary.measuredCount, 3, JSON.stringify(seeks.samples));
      await dropRequest(home, 'bench-request.json', { mode: 'playback-lag', request_id: 'lag-1', target_editor_id: editor.label, play_ms: 2000, start_frame: 60 });
      const lag = await resultFile(home, 'bench-result.json', (r) => r.requestId === 'lag-1', { timeoutMs: 90000 });
      assert.equal(lag.error, null, lag.error);
      assert.equal(lag.params.playMs, 2000);
      assert.ok(lag.summary.measuredCount > 5 && lag.summary.transportAdvancedFrames > 30, JSON.stringify(lag.summary));
      assert.ok(lag.summary.lagFrames.max >= lag.summary.lagFrames.p50, JSON.stringify(lag.summary.lagFrames));
      const overlaysBefore = await calls.evalIn(editor.label, 'return document.querySelector("[data-editor-overlays]").dataset.editorOverlays;');
      await dropRequest(home, 'bench-request.json', { mode: 'recording-edit-matrix', request_id: 'edit-1', target_editor_id: editor.label, scenario_id: 'e2e' });
      const edits = await resultFile(home, 'bench-result.json', (r) => r.requestId === 'edit-1', { timeoutMs: 90000 });
      assert.equal(edits.verdict, 'pass', JSON.stringify(edits.steps));
      assert.equal(await waitFor(async () => (await calls.evalIn(editor.label,
        'return document.querySelector("[data-editor-overlays]").dataset.editorOverlays;')) === overlaysBefore || null,
      { what: 'the document put back', timeoutMs: 10000 }), true);
    } finally {
      await calls.closeEditor(editor);
    }
  });
});
