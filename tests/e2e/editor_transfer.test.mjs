// Timeline transfer and the recording destination in the real executable: the "Recording saved"
// window (its label, title, size and minimum size, its details and its end), the recording opening
// at once without an editor, the hover report to every page, and a drop over another editor handed
// over until that editor's page answers; what an editor page may read through
// "plugin:fs|read_text_file" after its own file dialog chose a Screen Studio project (the dialog
// answered through the "file-dialog-answer" test door); and the pages' side on real bundles.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { access, mkdir, symlink, truncate, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, it } from 'node:test';

import { makeTempHome, markOnboarded, startApp, stopApp, waitFor } from './lib/app.mjs';
import { mappedWindows, movePointer, useOwnDesktop, x11Text } from './lib/desktop.mjs';
import { editorCalls, makeNumberedBundle, screenPoint } from './lib/editor.mjs';
import { makeNumberedVideo } from './lib/numbered_video.mjs';
import { chooseInDialog, commandHelpers, pageCall, waitForDoor } from './lib/page_call.mjs';

const run = promisify(execFile);

const DESTINATION = /^recording-destination-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

useOwnDesktop([1920, 1080]);

// Renews an editor's readiness mark (as its BenchSync listener does) until `pending` settles.
const focusing = (value) => async (label, pending) => {
  const token = await value('get_editor_teardown_token', { windowLabel: label });
  let settled = false;
  const done = pending.finally(() => { settled = true; });
  await waitFor(async () => {
    if (settled) return true;
    await Promise.resolve(value('mark_editor_bench_request_ready', { windowLabel: label, token }, label)).catch(() => null);
    return false;
  }, { what: `${label} brought forward`, timeoutMs: 90000, intervalMs: 200 });
  return done;
};

describe('timeline transfer and recording destination', () => {
  let home;
  let app;
  const { call, value, error } = commandHelpers(() => ({ home, app }));

  before(async () => {
    home = await makeTempHome();
    await markOnboarded(home);
    app = startApp(home);
    await waitForDoor(home, app);
  });
  after(async () => {
    await stopApp(app);
    await home.cleanup();
  });

  const mapped = (title) => waitFor(async () => {
    const ids = await mappedWindows(app.child.pid, title);
    return ids.length ? ids : null;
  }, { what: `the mapped window "${title}"` });

  const whileFocusing = focusing(value);

  it('opens the recording at once while no editor is open', async () => {
    assert.equal(await value('open_recording_destination', { payload: { type: 'recording' }, title: 'Take One' }),
      'editor-1');
    await mapped('Take One');
    assert.deepEqual(await mappedWindows(app.child.pid, 'Recording saved'), []);
  });

  it('asks in a "Recording saved" window of 520×470 (at least 440×350) once an editor is open', async () => {
    const label = await value('open_recording_destination', { payload: { type: 'recording' }, title: 'Take Two' });
    assert.match(label, DESTINATION);
    const [id] = await mapped('Recording saved');
    const info = await x11Text('xwininfo', ['-id', id]);
    assert.match(info, /Width: 520\n/);
    assert.match(info, /Height: 470\n/);
    const x = Number(info.match(/Absolute upper-left X: +(-?\d+)/)[1]);
    assert.ok(Math.abs(x + 260 - 960) <= 8, `centred: x ${x}`);
    assert.match(await x11Text('xprop', ['-id', id, 'WM_NORMAL_HINTS']), /minimum size: 440 by 350\n/);

    assert.deepEqual(await value('recording_destination_details', undefined, label),
      { title: 'Take Two', editors: [{ label: 'editor-1', title: 'Take One' }] });
    assert.equal(await error('recording_destination_details', undefined, 'main'),
      'This recording choice is no longer available');
    assert.equal(await error('finish_recording_destination', { targetLabel: 'editor-9' }, label),
      'That editor was closed. Choose another editor or a new project.');

    // A new project: a new editor opens and the window goes with its choice (taking the page that
    // made the call, so its answer may never arrive).
    await call('finish_recording_destination', { targetLabel: null }, label);
    await mapped('Take Two');
    await waitFor(async () => (await mappedWindows(app.child.pid, 'Recording saved')).length === 0,
      { what: 'the destination window gone' });
    assert.equal(await error('recording_destination_details', undefined, 'main'),
      'This recording choice is no longer available');
  });

  // These editors have no bundle of their own, so their pages refuse what they are handed; the
  // refusal travels back unchanged. Accepted hand-overs are in the describe block below.
  it('hands a recording to the chosen editor until its page answers', async () => {
    const label = await value('open_recording_destination',
      { payload: { type: 'recording', projectDir: '/tmp/Recording 1.framewell' } });
    await mapped('Recording saved');
    assert.equal((await pageCall(home, app, ['--window', 'editor-1', '--listen', 'editor-add-recording'])).code, 0);
    assert.equal((await pageCall(home, app, ['--window', 'editor-2', '--listen', 'editor-add-recording'])).code, 0);
    const finishing = call('finish_recording_destination', { targetLabel: 'editor-1' }, label);
    await whileFocusing('editor-1', waitFor(async () => {
      const heard = await pageCall(home, app, ['--window', 'editor-1', '--events', 'editor-add-recording']);
      return heard.value?.length ? heard.value : null;
    }, { what: 'editor-add-recording in editor-1', timeoutMs: 60000 }).then((events) => {
      assert.deepEqual(events[0], { requestId: label, sourcePath: '/tmp/Recording 1.framewell' });
    }));
    assert.equal((await finishing).value.error, 'Save the destination project before adding timeline items.');
    for (const window of ['editor-1', 'editor-2']) {
      assert.equal(await error('complete_editor_import', { requestId: label, error: null }, window),
        'Import response does not belong to this editor');
    }
    assert.deepEqual((await pageCall(home, app, ['--window', 'editor-2', '--events', 'editor-add-recording'])).value, []);
    // A refused choice keeps the window; closing it is its own end.
    assert.equal((await mappedWindows(app.child.pid, 'Recording saved')).length, 1);
    await run('wmctrl', ['-c', 'Recording saved']);
    await waitFor(async () => (await mappedWindows(app.child.pid, 'Recording saved')).length === 0,
      { what: 'the destination window gone' });
  });

  // The two editors stand at one place (both centred), editor-2 above: a point on the title bar,
  // outside editor-1's content, lies over editor-2's frame.
  it('reports the hover to every page and hands a drop to the editor under it', async () => {
    for (const label of ['editor-1', 'editor-2']) {
      assert.equal((await pageCall(home, app, ['--window', label, '--listen', 'timeline-transfer-hover'])).code, 0);
    }
    assert.equal(await value('preview_timeline_transfer', { clientX: null, clientY: null, itemCount: 0 }, 'editor-1'), null);
    assert.equal(await value('preview_timeline_transfer', { clientX: 10, clientY: 10, itemCount: 2 }, 'editor-1'), null);
    for (const label of ['editor-1', 'editor-2']) {
      const heard = await waitFor(async () => {
        const got = await pageCall(home, app, ['--window', label, '--events', 'timeline-transfer-hover']);
        return got.value?.length === 2 ? got.value : null;
      }, { what: `two hover reports in ${label}` });
      assert.deepEqual(heard, [null, null], label);
    }
    assert.equal(await error('drop_timeline_selection',
      { clientX: 5, clientY: -5, transfer: { id: 't-1', sourceWindow: 'editor-2' } }, 'editor-1'),
    'Timeline selection does not belong to this editor');
    assert.equal(await error('drop_timeline_selection',
      { clientX: 5, clientY: -5, transfer: { sourceWindow: 'editor-1' } }, 'editor-1'),
    'Timeline selection has no identity');
    assert.equal(await value('drop_timeline_selection',
      { clientX: 10, clientY: 10, transfer: { id: 't-0', sourceWindow: 'editor-1' } }, 'editor-1'), false);
    assert.equal(await value('drop_timeline_selection',
      { clientX: 5000, clientY: 5000, transfer: { id: 't-0', sourceWindow: 'editor-1' } }, 'editor-1'), false);

    assert.equal(await value('preview_timeline_transfer', { clientX: 20, clientY: -5, itemCount: 2 }, 'editor-1'), null);
    const hover = await waitFor(async () => {
      const got = await pageCall(home, app, ['--window', 'editor-2', '--events', 'timeline-transfer-hover']);
      return got.value?.length ? got.value : null;
    }, { what: 'the hover over editor-2' });
    assert.equal(hover[0].targetLabel, 'editor-2');
    assert.equal(hover[0].itemCount, 2);
    assert.ok(Math.abs(hover[0].x - 20) <= 1 && Math.abs(hover[0].y + 5) <= 1, JSON.stringify(hover[0]));

    assert.equal((await pageCall(home, app,
      ['--window', 'editor-2', '--listen', 'editor-receive-timeline-selection'])).code, 0);
    const transfer = { version: 1, id: 't-2', sourceWindow: 'editor-1', itemCount: 2 };
    const dropping = error('drop_timeline_selection', { clientX: 20, clientY: -5, transfer }, 'editor-1');
    const received = await whileFocusing('editor-2', waitFor(async () => {
      const heard = await pageCall(home, app, ['--window', 'editor-2', '--events', 'editor-receive-timeline-selection']);
      return heard.value?.length ? heard.value : null;
    }, { what: 'the selection in editor-2', timeoutMs: 60000 }));
    assert.equal(received[0].requestId, 't-2');
    assert.deepEqual(received[0].transfer, transfer);
    assert.ok(Math.abs(received[0].x - 20) <= 1 && Math.abs(received[0].y + 5) <= 1, JSON.stringify(received[0]));
    // editor-2's page checks the bare record and refuses it; the drop fails with its text.
    assert.equal(await dropping, 'This is not a valid Framewell timeline selection.');
    assert.equal(await error('complete_editor_import', { requestId: 't-2' }, 'editor-2'),
      'Import response does not belong to this editor');
  });

  it('lets an editor read the two files of the Screen Studio project its dialog chose', async () => {
    const folder = path.join(home.env.HOME, 'Demo.screenstudio');
    await mkdir(path.join(folder, 'recording'), { recursive: true });
    const projectJson = path.join(folder, 'project.json');
    const metadataJson = path.join(folder, 'recording', 'metadata.json');
    await writeFile(projectJson, '{"json":{"scenes":[]}}');
    await writeFile(metadataJson, '{"recorders":[]}');
    await writeFile(path.join(folder, 'recording', 'other.json'), '{}');
    const linked = path.join(home.env.HOME, 'Linked.screenstudio');
    await symlink(folder, linked);
    const notOurs = (p) => `fs read refused: ${p} is not a file of the project chosen in this window`;
    const read = (p, window = 'editor-1') => value('plugin:fs|read_text_file', { path: p }, window);
    const refusedRead = (p, window = 'editor-1') => error('plugin:fs|read_text_file', { path: p }, window);
    const open = (window = 'editor-1') => value('plugin:dialog|open',
      { directory: true, title: 'Import Timeline Rows', filters: [{ name: 'Projects', extensions: ['framewell', 'screenstudio'] }] },
      window);

    assert.equal(await refusedRead(projectJson, 'main'), 'Command plugin:fs|read_text_file not allowed by ACL');
    assert.equal(await error('plugin:fs|read_file', { path: projectJson }, 'editor-1'),
      'Command plugin:fs|read_file not allowed by ACL');
    assert.equal(await refusedRead(projectJson), notOurs(projectJson));

    assert.equal((await pageCall(home, app, ['--probe', 'file-dialog-answer', JSON.stringify({ answer: linked })])).value, null);
    assert.equal(await open(), linked);
    assert.equal(await read(projectJson), '{"json":{"scenes":[]}}');
    assert.equal(await read(path.join(linked, 'recording', 'metadata.json')), '{"recorders":[]}');
    for (const p of [path.join(folder, 'recording', 'other.json'), '/etc/hostname', 'project.json']) {
      assert.equal(await refusedRead(p), notOurs(p));
    }
    assert.equal(await refusedRead(projectJson, 'editor-2'), notOurs(projectJson));  // each window its own
    await truncate(projectJson, 67108865);
    assert.equal(await refusedRead(projectJson), `fs read refused: ${projectJson} is larger than 67108864 bytes`);

    // The next answer replaces the scope: a cancelled dialog leaves nothing to read.
    assert.equal((await pageCall(home, app, ['--probe', 'file-dialog-answer', '{"answer":null}'])).value, null);
    assert.equal(await open(), null);
    assert.equal(await refusedRead(metadataJson), notOurs(metadataJson));
  });

  it('answers a page\'s file input through the test door without showing a chooser', async () => {
    const file = path.join(home.env.HOME, 'chosen.txt');
    await writeFile(file, 'hello');
    const pick = () => pageCall(home, app, ['--eval', `
      const input = document.createElement('input');
      input.type = 'file';
      document.body.appendChild(input);
      const changed = new Promise((resolve) => input.addEventListener('change',
        () => resolve([...input.files].map((f) => f.name + ':' + f.size))));
      input.click();
      return await changed;`]);
    assert.equal((await pageCall(home, app, ['--probe', 'file-dialog-answer', JSON.stringify({ answer: [file] })])).value, null);
    assert.deepEqual((await pick()).value, ['chosen.txt:5']);
    assert.equal(await error('plugin:fs|read_text_file', { path: file }, 'editor-1'),
      `fs read refused: ${file} is not a file of the project chosen in this window`);
    assert.equal((await pageCall(home, app, ['--probe', 'file-dialog-answer', '{}'])).value.error,
      'file-dialog-answer: expected {answer}');
  });
});

// The pages' side on editors over real bundles: an xdotool drag of a timeline item from one
// editor onto another, a recording sent to an open editor, and rows imported from a Screen Studio
// project chosen through the file-dialog test door; each checked in the target's save and bundle.
describe('timeline items between editor pages', () => {
  let home;
  let app;
  let bundleA;
  let bundleB;
  let editorA;
  let editorB;
  const { value, evalIn, newestSave, openEditor } = editorCalls(() => ({ home, app }));
  const { call } = commandHelpers(() => ({ home, app }));
  const SAVE = `document.querySelector('button[aria-label="Save"]').click(); return true;`;
  const ITEMS = `return document.querySelectorAll('[data-timeline-item]').length;`;
  // The file an item plays, from its path or its asset URL.
  const mediaOf = (o) => o.sourcePath ?? (typeof o.src === 'string' && o.src.startsWith('asset://localhost/') ? decodeURIComponent(o.src.slice(18)) : null);
  const inB = (o) => mediaOf(o)?.startsWith(path.join(bundleB, 'media', 'recordings') + '/') ?? false;
  // Saves editor B until its newest save satisfies `check`.
  const savedB = (check, what) => waitFor(async () => {
    await evalIn(editorB.label, SAVE);
    const data = await newestSave(bundleB).catch(() => null);
    return data && check(data) ? data : null;
  }, { what, timeoutMs: 60000, intervalMs: 1000 });
  const whileFocusing = focusing(value);

  before(async () => {
    home = await makeTempHome();
    await markOnboarded(home);
    bundleA = path.join(home.home, 'Takes', 'Source.framewell');
    bundleB = path.join(home.home, 'Takes', 'Target.framewell');
    await makeNumberedBundle(bundleA);
    await makeNumberedBundle(bundleB);
    app = startApp(home, { env: { FRAMEWELL_TEST_PAGE_CONSOLE: '1' } });
    await waitForDoor(home, app);
    await chooseInDialog(home, app, path.dirname(bundleA));
    await value('allow_asset_access_for_path', { path: path.dirname(bundleA) });
    editorA = await openEditor(bundleA, 'Source editor');
    editorB = await openEditor(bundleB, 'Target editor');
    for (const e of [editorA, editorB]) {
      await waitFor(async () => (await evalIn(e.label, ITEMS)) > 0, { what: `${e.title}'s timeline`, timeoutMs: 60000 });
    }
    // Side by side, so that a drag leaves A's window over B's.
    await run('wmctrl', ['-r', 'Source editor', '-e', '0,0,0,940,1000']);
    await run('wmctrl', ['-r', 'Target editor', '-e', '0,980,0,940,1000']);
    await savedB((d) => d.overlays.length > 0, 'a first save of the target');
  });
  after(async () => {
    await stopApp(app);
    await home.cleanup();
  });

  it('copies an item dragged with the real pointer from one editor onto another', async () => {
    const before = (await newestSave(bundleB)).overlays.length;
    const grab = await waitFor(() => evalIn(editorA.label, `
      const el = document.querySelector('[data-timeline-item][data-type="video"]');
      if (!el || el.getBoundingClientRect().width < 20 || window.innerWidth > 960) return null;
      const r = el.getBoundingClientRect();
      return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`), { what: 'the video item of the source', timeoutMs: 30000 });
    const drop = await evalIn(editorB.label, `
      const ruler = document.querySelector('[data-timeline-ruler]').getBoundingClientRect();
      const track = document.querySelector('[data-track-id]').getBoundingClientRect();
      return { x: Math.round(ruler.left + 200), y: Math.round(track.top + track.height / 2) };`);
    const from = await screenPoint(editorA.id, grab);
    const to = await screenPoint(editorB.id, drop);
    await run('xdotool', ['windowactivate', '--sync', editorA.id]);
    await movePointer(from.x, from.y);
    await run('xdotool', ['mousedown', '1']);
    for (let i = 1; i <= 10; i++) {
      await run('xdotool', ['mousemove', String(Math.round(from.x + ((to.x - from.x) * i) / 10)), String(Math.round(from.y + ((to.y - from.y) * i) / 10))]);
      await new Promise((resolve) => setImmediate(resolve));
    }
    const tokenB = await value('get_editor_teardown_token', { windowLabel: editorB.label });
    await value('mark_editor_bench_request_ready', { windowLabel: editorB.label, token: tokenB }, editorB.label);
    await run('xdotool', ['mouseup', '1']);
    const saved = await whileFocusing(editorB.label, savedB((d) => d.overlays.length > before && d.overlays.some(inB), 'the dragged item in the target save'));
    const copied = saved.overlays.filter(inB);
    assert.ok(copied.length >= 1, JSON.stringify(saved.overlays));
    for (const o of copied) {
      assert.equal(o._mediaBundlePath, bundleB);
      await access(mediaOf(o));
    }
    assert.ok(copied.some((o) => o.type === 'video' && o._linkGroup?.startsWith('transfer-')), JSON.stringify(copied));
    assert.ok(saved.timelineRows.some((r) => String(r.id).startsWith('transfer-row-')), JSON.stringify(saved.timelineRows));
    // The source keeps its items.
    assert.ok((await newestSave(bundleA).catch(() => null))?.overlays.every((o) => !inB(o)) ?? true);
  });

  it('adds a recording sent from the "Recording saved" window to the open editor', async () => {
    const recording = path.join(home.home, 'Takes', 'Fresh.framewell');
    await makeNumberedBundle(recording);
    const before = (await newestSave(bundleB)).overlays.length;
    const label = await value('open_recording_destination', { payload: { type: 'recording', projectDir: recording }, title: 'Fresh' });
    await waitFor(async () => (await mappedWindows(app.child.pid, 'Recording saved')).length > 0, { what: 'the destination window' });
    // The window goes with the confirmed choice, taking the page that made the call with it.
    const finishing = call('finish_recording_destination', { targetLabel: editorB.label }, label);
    const saved = await whileFocusing(editorB.label, savedB((d) => d.overlays.length > before, 'the recording in the target save'));
    await finishing;
    const added = saved.overlays.slice(before);
    assert.ok(added.some((o) => o.type === 'video' && inB(o)), JSON.stringify(added));
    await waitFor(async () => (await mappedWindows(app.child.pid, 'Recording saved')).length === 0, { what: 'the destination window gone' });
  });

  it('imports the rows of a Screen Studio project chosen in the file dialog', async () => {
    const folder = path.join(home.home, 'Demo.screenstudio');
    await mkdir(path.join(folder, 'recording'), { recursive: true });
    await makeNumberedVideo(path.join(folder, 'recording', 'display.mp4'), { fps: 60, frames: 600 });
    await writeFile(path.join(folder, 'project.json'), JSON.stringify({ json: { scenes: [{
      slices: [{ sourceStartMs: 0, sourceEndMs: 2000, timeScale: 2 }, { sourceStartMs: 4000, sourceEndMs: 6000, timeScale: 1 }],
      zoomRanges: [{ startTime: 4200, endTime: 5800, type: 'follow-cursor', zoom: 2 }],
    }] } }));
    await writeFile(path.join(folder, 'recording', 'metadata.json'), JSON.stringify({
      recorders: [{ type: 'display', id: 'display-1', sessions: [{ outputFilename: 'display.mp4', durationMs: 10000, bounds: { width: 384, height: 216 } }] }],
    }));
    const before = (await newestSave(bundleB)).overlays.length;
    assert.equal((await pageCall(home, app, ['--probe', 'file-dialog-answer', JSON.stringify({ answer: folder })])).value, null);
    await value('plugin:event|emit_to', { target: editorB.label, event: 'menu-import-timeline-rows', payload: { targetWindowLabel: editorB.label } }, editorB.label);
    const rows = await waitFor(() => evalIn(editorB.label, `
      const d = document.querySelector('[data-import-rows]');
      return d ? [...d.querySelectorAll('label')].map((l) => l.textContent) : null;`), { what: 'the import dialog', timeoutMs: 30000 });
    assert.deepEqual(rows, ['Recording1 cut | 6s after edits | 384x216', 'Zooms1 zoom']);
    assert.equal(await evalIn(editorB.label, `
      const b = [...document.querySelectorAll('[data-import-rows] button')].find((x) => x.textContent === 'Import 2 Rows');
      b.click(); return true;`), true);
    const saved = await savedB((d) => d.overlays.length >= before + 2, 'the Screen Studio rows in the target save');
    const [video] = saved.overlays.slice(before).filter((o) => o.type === 'video');
    assert.deepEqual(video.segments.map((s) => s.speed), [0.5, 1]);
    assert.ok(inB(video), JSON.stringify(video));
    assert.ok(saved.overlays.slice(before).some((o) => o.type === 'zoom' && o.zoomScale === 2 && o.followMouse === true));
  });
});
