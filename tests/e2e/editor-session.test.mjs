// The editor page of the real executable on an ffmpeg-made bundle: the first timeline from the
// probed video, audio and camera files; the save written at close, restored on reopen and not
// written again; an applied state undone and redone through the menu relay; the grant rule on a save
// that names files outside the bundle; and an agent take opened in an editor.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdir, readFile, readdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, it } from 'node:test';

import { makeTempHome, markOnboarded, startApp, stopApp, waitFor } from './lib/app.mjs';
import { bridgeResult, findInstance } from './lib/bridge.mjs';
import { movePointer, useOwnDesktop } from './lib/desktop.mjs';
import { chooseInDialog, invoke, pageCall, waitForDoor } from './lib/page_call.mjs';
import { windowGeometry } from './lib/x11_window.mjs';

const run = promisify(execFile);
const ffmpeg = (...args) => run('ffmpeg', ['-v', 'error', '-y', ...args]);

useOwnDesktop([1920, 1080]);

// A 4 s 640×360 H.264 screen video, 3 s of system audio, a 2 s camera clip shown from 0.5 s for
// 1.5 s, pointer samples and a hand-written metadata.json.
async function makeBundle(bundle) {
  const folder = path.join(bundle, 'recording');
  await mkdir(folder, { recursive: true });
  const h264 = ['-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p'];
  await Promise.all([
    ffmpeg('-f', 'lavfi', '-i', 'testsrc=size=640x360:rate=30', '-t', '4', ...h264, path.join(folder, 'recording.mp4')),
    ffmpeg('-f', 'lavfi', '-i', 'sine=frequency=440:duration=3', path.join(folder, 'audio.wav')),
    ffmpeg('-f', 'lavfi', '-i', 'testsrc2=size=320x240:rate=30', '-t', '2', ...h264, path.join(folder, 'camera-0.mp4')),
  ]);
  await writeFile(path.join(folder, 'metadata.json'), JSON.stringify({
    video_file: 'recording.mp4', width: 640, height: 360, audio_file: 'audio.wav', has_audio_file: true,
    has_mic_audio_file: false,
    camera_recordings: [{ video_file: 'camera-0.mp4', device_id: 'cam0', timeline_start_ms: 500, trim_start_ms: 0, active_duration_ms: 1500 }],
  }));
  await writeFile(path.join(folder, 'cursors.json'), JSON.stringify([
    { x: 10, y: 20, timestamp: 0, event_type: 'position', cursor_type: 'arrow' },
    { x: 300, y: 200, timestamp: 1000, event_type: 'click', cursor_type: 'arrow' },
  ]));
}

// The editor page's timeline lines, once the page shows its document.
const TIMELINE = `const main = document.querySelector('[data-editor-overlays]');
  if (!main) return null;
  const lines = (selector) => [...main.querySelectorAll(selector)]
    .map(({ dataset: d }) => \`\${d.type} \${d.id}: row \${d.row}, from \${d.from}, \${d.frames} frames\`);
  return { items: lines('[data-timeline-item]:not([data-type="zoom"])'), zooms: lines('[data-timeline-item][data-type="zoom"]'),
           pointer: Number(main.dataset.pointerSamples) };`;

// From the probed media: the 4 s video, the 3 s audio and the camera clip from 0.5 s for 1.5 s. A
// probe that fell back to the payload would give 600 frames (its 10 s), audio as long as that, and
// no camera clip at all (a camera that cannot be probed is left out).
const FIRST_TIMELINE = [
  'video 0: row 0, from 0, 240 frames',
  'sound 1: row 1, from 0, 180 frames',
  'video 3: row 2, from 30, 90 frames',
];

// Width, height and duration of a media file's first stream, as ffprobe reads them.
async function probeFile(file) {
  const { stdout } = await run('ffprobe', ['-v', 'error', '-show_entries', 'stream=width,height:format=duration', '-of', 'json', file]);
  const info = JSON.parse(stdout);
  return { width: info.streams[0].width, height: info.streams[0].height, duration: Number(info.format.duration) };
}

// The automatic zoom on the fixture's pointer movement: activity around the sample at 1 s, widened
// by 1.4 s and kept out of the first 0.4 s (0.4 s to 2.4 s), then lengthened to its eases (135 frames).
const FIRST_ZOOM = 'zoom 4: row -1, from 24, 135 frames';

const ADDED = 'image 9: row 3, from 0, 60 frames';

describe('editor session on a fixture bundle', () => {
  let home;
  let app;
  let bundle;
  let payload;
  const value = async (command, args, window) => {
    const answer = await invoke(home, app, command, args === undefined ? undefined : JSON.stringify(args), { window });
    assert.equal(answer.code, 0, `${command}: ${answer.stdout}${answer.stderr}`);
    return answer.value;
  };
  const evalIn = async (window, script) => {
    const answer = await pageCall(home, app, ['--window', window, '--eval', script]);
    return answer.code === 0 ? answer.value : null;
  };
  const timeline = async (label, expected) => {
    let last = null;
    try {
      return await waitFor(async () => {
        last = await evalIn(label, TIMELINE);
        return last && JSON.stringify(last.items) === JSON.stringify(expected) ? last : null;
      }, { what: `${label} showing ${JSON.stringify(expected)}`, timeoutMs: 40000 });
    } catch (error) {
      throw new Error(`${error.message}; it shows ${JSON.stringify(last)}`);
    }
  };
  const emitTo = (label, event, body) => evalIn('main',
    `await window.__FRAMEWELL__.emitTo(${JSON.stringify(label)}, ${JSON.stringify(event)}, ${JSON.stringify(body)}); return true;`);
  const saves = async () => (await value('list_project_saves', { path: bundle })) ?? [];
  const live = () => value('count_live_editor_windows');
  const newestSave = async () => {
    const stored = await value('load_project_save', { path: bundle, timestamp: 0 });
    return { ...stored, data: typeof stored.data === 'string' ? JSON.parse(stored.data) : stored.data };
  };

  before(async () => {
    home = await makeTempHome();
    await markOnboarded(home);
    bundle = path.join(home.home, 'Takes', 'Fixture Take.framewell');
    await makeBundle(bundle);
    // Page console lines on the executable's output, for the grant rule's log line.
    app = startApp(home, { env: { FRAMEWELL_TEST_PAGE_CONSOLE: '1' } });
    await waitForDoor(home, app);
    // As the library does when it opens a bundle.
    await chooseInDialog(home, app, bundle);
    await value('allow_asset_access_for_path', { path: bundle });
    // A fresh HOME's first media element also builds GStreamer's plugin registry, which on a busy
    // machine can outlast the editor's 5 s probe limit: let one element of the main window load the
    // video first, so that the probes below time the file, not the registry.
    await waitFor(() => evalIn('main', `const v = document.createElement('video'); v.muted = true; v.preload = 'metadata';
      return await new Promise((done) => { v.onloadedmetadata = () => done(true); v.onerror = () => done(false);
        v.src = window.__FRAMEWELL__.convertFileSrc(${JSON.stringify(path.join(bundle, 'recording', 'recording.mp4'))}); });`),
    { what: 'a media element of the main window loading the fixture video', timeoutMs: 60000 });
    // The payload's size and length are wrong on purpose: only a probe of the file itself gives
    // the 16:9 canvas and the 4 s timeline.
    payload = {
      type: 'recording', filePath: path.join(bundle, 'recording', 'recording.mp4'), width: 800, height: 800, duration: 10,
      projectDir: bundle, hasRecordingMetadata: true,
    };
  });
  after(async () => {
    await stopApp(app);
    await home.cleanup();
  });

  it('builds the first timeline from the probed video, audio, camera and pointer files', async () => {
    assert.equal(await value('open_editor_window', { payload, title: 'Fixture' }), 'editor-1');
    await timeline('editor-1', FIRST_TIMELINE);
    await waitFor(async () => (await evalIn('editor-1', TIMELINE))?.pointer > 0, { what: 'pointer samples loaded' });
    await waitFor(async () => JSON.stringify((await evalIn('editor-1', TIMELINE))?.zooms) === JSON.stringify([FIRST_ZOOM]),
      { what: 'the automatic zoom' });
    const marks = await evalIn('editor-1', 'return performance.getEntriesByType("mark").map((m) => m.name)');
    for (const name of ['editorMounted', 'videoMetadataReady', 'cursorDataLoaded', 'fullyInteractive']) {
      assert.ok(marks.includes(`bench:${name}`), `${name} among ${marks}`);
    }
  });

  it('saves at close, restores the save on reopen and writes nothing for an untouched reopen', async () => {
    // The first timeline is a new project's first save: written at close, or by an earlier interval.
    await run('wmctrl', ['-c', 'Fixture']);
    await waitFor(async () => (await live()) === 0, { what: 'editor-1 closed after its save', timeoutMs: 30000 });
    const [save] = await saves();
    assert.equal((await saves()).length, 1);
    const { data } = await newestSave();
    const line = (o) => `${o.type} ${o.id}: row ${o.row}, from ${o.from}, ${o.durationInFrames} frames`;
    assert.deepEqual(data.overlays.filter((o) => o.type !== 'zoom').map(line), FIRST_TIMELINE);
    const zooms = data.overlays.filter((o) => o.type === 'zoom');
    assert.deepEqual(zooms.map(line), [FIRST_ZOOM]);
    // 640 px wide: scale 1.3; the one pointer sample inside the zoom (300, 200 of 640×360) is its focus.
    assert.deepEqual([zooms[0].zoomScale, zooms[0].focusOverride], [1.3, { cx: 300 / 640, cy: 200 / 360 }]);
    assert.equal(data._projectBundlePath, bundle);
    assert.equal(new Set(data.overlays.filter((o) => o.type !== 'zoom').map((o) => o._linkGroup)).size, 1);
    assert.match(data.overlays[0]._linkGroup, /^recording-\d+$/);
    assert.equal(data.overlays[1].content, 'System Audio');
    assert.equal(data.overlays[1].sourcePath, path.join(bundle, 'recording', 'audio.wav'));
    assert.equal(data.overlays[2].content, '__camera_overlay__');
    // Size and length as the media elements read them, checked against ffprobe's reading.
    const video = await probeFile(payload.filePath);
    const audio = await probeFile(path.join(bundle, 'recording', 'audio.wav'));
    const camera = await probeFile(path.join(bundle, 'recording', 'camera-0.mp4'));
    assert.equal(data.aspectRatio, '16:9');
    assert.deepEqual([data.overlays[0].styles.importedSourceWidth, data.overlays[0].styles.importedSourceHeight],
      [video.width, video.height]);
    assert.equal(data.overlays[0].mediaSrcDuration.toFixed(1), video.duration.toFixed(1));
    assert.equal(data.overlays[1].mediaSrcDuration.toFixed(1), audio.duration.toFixed(1));
    assert.equal(data.overlays[2].styles._cameraAspectRatio, camera.width / camera.height);
    assert.equal(data.overlays[2].mediaSrcDuration.toFixed(1), camera.duration.toFixed(1));

    assert.equal(await value('open_editor_window', { payload, title: 'Fixture again' }), 'editor-2');
    await timeline('editor-2', FIRST_TIMELINE);
    await run('wmctrl', ['-c', 'Fixture again']);
    await waitFor(async () => (await live()) === 0, { what: 'editor-2 closed', timeoutMs: 30000 });
    assert.deepEqual(await saves(), [save], 'an untouched reopen writes no save');
  });

  it('undoes and redoes an applied state one step at a time through the menu relay', async () => {
    const image = { id: 9, type: 'image', from: 0, durationInFrames: 60, row: 3, left: 0, top: 0, width: 64, height: 64,
      rotation: 0, isDragging: false, content: 'x', src: 'x', styles: {} };
    const before = await saves();
    const { data } = await newestSave();
    assert.equal(await value('open_editor_window', { payload, title: 'Fixture edits' }), 'editor-3');
    await timeline('editor-3', FIRST_TIMELINE);
    await emitTo('editor-3', 'editor-state-loaded', 'not an object');
    await emitTo('editor-3', 'editor-state-loaded', { overlays: [...data.overlays, image] });
    await timeline('editor-3', [...FIRST_TIMELINE, ADDED]);
    await emitTo('editor-3', 'menu-editor-undo', { targetWindowLabel: 'editor-3' });
    await timeline('editor-3', FIRST_TIMELINE);
    await emitTo('editor-3', 'menu-editor-redo', { targetWindowLabel: 'editor-3' });
    await timeline('editor-3', [...FIRST_TIMELINE, ADDED]);
    await run('wmctrl', ['-c', 'Fixture edits']);
    await waitFor(async () => (await live()) === 0, { what: 'editor-3 closed', timeoutMs: 30000 });
    assert.equal((await saves()).length, before.length + 1);
    const edited = await newestSave();
    assert.deepEqual(edited.data.overlays.map((o) => o.id), [...data.overlays.map((o) => o.id), 9]);
  });

  it('grants a save\'s outside media files and skips every other outside path', async () => {
    // The clip and the private file lie in folders of their own, so a grant of the clip's folder
    // cannot reach the private one.
    const outside = path.join(home.home, 'Elsewhere');
    const secret = path.join(outside, 'private', 'notes.txt');
    const clip = path.join(outside, 'media', 'clip.mp4');
    await mkdir(path.dirname(secret), { recursive: true });
    await mkdir(path.dirname(clip), { recursive: true });
    await ffmpeg('-f', 'lavfi', '-i', 'testsrc=size=160x90:rate=30', '-t', '1', '-c:v', 'libx264', '-preset', 'ultrafast',
      '-pix_fmt', 'yuv420p', clip);
    await writeFile(secret, 'private');
    // The clip came in through the user's dialog; the private file never did.
    await chooseInDialog(home, app, clip);
    const { data } = await newestSave();
    const extra = (id, src) => ({ id, type: 'video', from: 0, durationInFrames: 30, row: 4 + id - 20, left: 0, top: 0, width: 16,
      height: 9, rotation: 0, isDragging: false, content: src, src, styles: {} });
    data.overlays.push(extra(20, clip), extra(21, secret), extra(22, path.dirname(secret)));
    await value('save_project_state', { path: bundle, data: JSON.stringify(data), manual: true, label: 'outside' });

    assert.equal(await value('open_editor_window', { payload, title: 'Fixture grants' }), 'editor-4');
    await waitFor(async () => (await evalIn('editor-4', TIMELINE))?.items.length === FIRST_TIMELINE.length + 4, { what: 'the save with outside files' });
    const status = (file) => evalIn('editor-4',
      `const r = await fetch(window.__FRAMEWELL__.convertFileSrc(${JSON.stringify(file)})).catch(() => null); return r ? r.status : 0;`);
    assert.equal(await status(clip), 200);
    assert.notEqual(await status(secret), 200);
    await app.waitForOutput('stderr', new RegExp(`asset grant skipped: ${secret.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}`),
      { timeoutMs: 20000 });
    await run('wmctrl', ['-c', 'Fixture grants']);
    await waitFor(async () => (await live()) === 0, { what: 'editor-4 closed', timeoutMs: 30000 });
  });

  it('adds the first timeline to a save that no longer shows the recording', async () => {
    const title = { id: 4, type: 'text', from: 0, durationInFrames: 90, row: 0, left: 0, top: 0, width: 100, height: 40,
      rotation: 0, isDragging: false, content: 'Title', styles: {} };
    const { data } = await newestSave();
    await value('save_project_state', { path: bundle, data: JSON.stringify({ ...data, overlays: [title] }), manual: true, label: 'titles only' });
    const before = (await saves()).length;
    const expected = ['text 4: row 0, from 0, 90 frames', 'video 5: row 1, from 0, 240 frames', 'sound 6: row 2, from 0, 180 frames',
      'video 8: row 3, from 30, 90 frames'];
    assert.equal(await value('open_editor_window', { payload, title: 'Fixture titles' }), 'editor-5');
    await timeline('editor-5', expected);
    await run('wmctrl', ['-c', 'Fixture titles']);
    await waitFor(async () => (await live()) === 0, { what: 'editor-5 closed', timeoutMs: 30000 });
    assert.equal((await saves()).length, before + 1, 'the added timeline is saved at close');
    const saved = await newestSave();
    assert.deepEqual(saved.data.overlays.map((o) => `${o.type} ${o.id}: row ${o.row}, from ${o.from}, ${o.durationInFrames} frames`), expected);
  });

  it('splits the items under the playhead with S, saved as the document', async () => {
    const { data } = await newestSave();
    const line = (o) => `${o.type} ${o.id}: row ${o.row}, from ${o.from}, ${o.durationInFrames} frames`;
    const opened = data.overlays.map(line);
    assert.equal(await value('open_editor_window', { payload, title: 'Fixture split' }), 'editor-6');
    await timeline('editor-6', [...opened].sort((a, b) => /row (\d+)/.exec(a)[1] - /row (\d+)/.exec(b)[1]));
    // The video strip's thumbnails, made by the page and kept in the bundle's cache as PNG.
    const thumbnails = path.join(bundle, '.cache', 'v1', 'timeline-thumbnails');
    const sprite = await waitFor(async () => (await readdir(thumbnails).catch(() => [])).find((name) => name.endsWith('.blob')) ?? null,
      { what: 'a thumbnail sprite in the bundle', timeoutMs: 60000 });
    assert.deepEqual([...(await readFile(path.join(thumbnails, sprite))).subarray(0, 4)], [0x89, 0x50, 0x4e, 0x47]);
    // A real click on the ruler at 2 s puts the playhead there; S then splits what lies under it.
    const ruler = await evalIn('editor-6', `const r = document.querySelector('[data-timeline-ruler]');
      const box = r.getBoundingClientRect(); return { x: box.left, y: box.top + box.height / 2, pps: Number(r.dataset.pxPerSecond) };`);
    const screen = { x11: async (command, args) => (await run(command, args).catch(() => ({ stdout: '' }))).stdout };
    const geometry = await waitFor(() => windowGeometry(screen, app.child.pid, '^Fixture split$'), { what: 'the editor window' });
    await run('xdotool', ['windowactivate', '--sync', geometry.id]).catch(() => {});
    await movePointer(geometry.x + Math.round(ruler.x + 2 * ruler.pps), geometry.y + Math.round(ruler.y));
    await run('xdotool', ['click', '1']);
    await waitFor(async () => (await evalIn('editor-6', `return Number(document.querySelector('[data-timeline-playhead]').dataset.timelinePlayhead);`)) === 120,
      { what: 'the playhead at frame 120' });
    await run('xdotool', ['key', '--clearmodifiers', 's']);
    // Items reaching more than a frame past 2 s on both sides split: the video (0-240) and the sound (0-180).
    const split = data.overlays.flatMap((o) => (o.from + 1 < 120 && o.from + o.durationInFrames - 1 > 120 ? [{ ...o, durationInFrames: 120 - o.from }] : [o]));
    const added = data.overlays.filter((o) => o.from + 1 < 120 && o.from + o.durationInFrames - 1 > 120)
      .map((o, k) => ({ ...o, id: Math.max(...data.overlays.map((p) => p.id)) + 1 + k, from: 120, durationInFrames: o.from + o.durationInFrames - 120 }));
    assert.equal(added.length, 2);
    const expected = [...split, ...added].map(line);
    await waitFor(async () => (await evalIn('editor-6', TIMELINE))?.items.length === expected.length, { what: 'the split items' });
    await run('wmctrl', ['-c', 'Fixture split']);
    await waitFor(async () => (await live()) === 0, { what: 'editor-6 closed', timeoutMs: 30000 });
    const saved = await newestSave();
    assert.deepEqual(saved.data.overlays.map(line), expected);
    // The video's two parts show source frames that meet at the cut.
    const video = saved.data.overlays.filter((o) => o.type === 'video' && o.content !== '__camera_overlay__');
    assert.equal(video.length, 2);
    assert.equal(video[0].segments.at(-1).endFrame, video[1].segments[0].startFrame);
  });
});

describe('editor on an agent take', () => {
  let home;
  let app;
  let folder;
  before(async () => {
    home = await makeTempHome();
    const library = path.join(home.root, 'library');
    app = startApp(home, { args: ['--framewell-background-agent'], env: { FRAMEWELL_LIBRARY_ROOT: library } });
    ({ folder } = await findInstance(home.env, app.child.pid));
  });
  after(async () => {
    await stopApp(app);
    await home.cleanup();
  });

  it('shows the take\'s first timeline and saves it when asked', async () => {
    await bridgeResult(folder, 'recording-start-telemetry', { width: 640, height: 360, fps: 60 });
    const stopped = await bridgeResult(folder, 'recording-stop', { openEditor: 'yes' }, { timeoutMs: 60000 });
    assert.equal(stopped.editorWindow, 'editor-1');
    await waitForDoor(home, app);
    const projectDir = path.dirname(path.dirname(stopped.filePath));
    const shown = await waitFor(async () => {
      const answer = await pageCall(home, app, ['--window', 'editor-1', '--eval', TIMELINE]);
      return answer.code === 0 && answer.value?.items.length ? answer.value : null;
    }, { what: 'the take\'s timeline', timeoutMs: 40000 });
    assert.match(shown.items[0], /^video 0: row 0, from 0, \d+ frames$/);
    const { stdout } = await run('ffprobe', ['-v', 'error', '-show_entries', 'format=duration', '-of', 'csv=p=0', stopped.filePath]);
    const frames = Number(shown.items[0].match(/(\d+) frames$/)[1]);
    assert.ok(Math.abs(frames - Number(stdout) * 60) <= 2, `${frames} frames for ${stdout.trim()} s`);

    const save = await pageCall(home, app, ['--window', 'editor-1', '--eval',
      'document.querySelector(\'button[aria-label="Save"]\').click(); return true;']);
    assert.equal(save.code, 0, save.stderr);
    const saves = await waitFor(async () => {
      const answer = await invoke(home, app, 'list_project_saves', JSON.stringify({ path: projectDir }));
      return answer.code === 0 && answer.value?.length ? answer.value : null;
    }, { what: 'the manual save' });
    assert.equal(saves.length, 1);
    await waitFor(async () => {
      const answer = await pageCall(home, app, ['--window', 'editor-1', '--eval',
        'return document.querySelector(\'[role="status"]\')?.textContent ?? ""']);
      return /^Saved at \d\d:\d\d$/.test(answer.value ?? '');
    }, { what: 'the saved indicator' });
  });
});
