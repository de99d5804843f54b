// Editor windows of the real executable: opening from a payload (titles, sizes, "main" hidden),
// the page's payload with the WebGPU setting, instance tokens, the listings, a data store per
// editor, and closing through the teardown handshake with the clean-up after it.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFile, readdir, stat, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, it } from 'node:test';

import { makeTempHome, markOnboarded, startApp, stopApp, waitFor } from './lib/app.mjs';
import { mappedWindows, useOwnDesktop, x11Text } from './lib/desktop.mjs';
import { commandHelpers, invoke, pageCall, waitForDoor } from './lib/page_call.mjs';

const run = promisify(execFile);
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;

// A desktop of its own, large enough for a 1400×900 editor, so that no other file's windows meet
// these and the window manager never has to shrink them.
useOwnDesktop([1920, 1080]);

const x11 = x11Text;

const mode = async (file) => (await stat(file)).mode & 0o777;

describe('editor windows', () => {
  let home;
  let app;
  let stores;
  const { call, value, error } = commandHelpers(() => ({ home, app }));

  before(async () => {
    home = await makeTempHome();
    await markOnboarded(home);
    app = startApp(home);
    await waitForDoor(home, app);
    stores = path.join(home.env.XDG_DATA_HOME, 'app.framewell', 'webkit-stores');
    await waitFor(async () => (await mappedWindows(app.child.pid, 'Framewell')).length === 1, { what: 'the main window' });
  });
  after(async () => {
    await stopApp(app);
    await home.cleanup();
  });

  it('opens editors shown last at 1400×900, no smaller than 720×450, dark, with "main" hidden', async () => {
    assert.equal(await value('open_editor_window', { payload: { type: 'recording', benchLabel: 'b' }, title: 'Clip' }),
      'editor-1');
    assert.equal(await value('open_editor_window', { payload: [1, 2] }), 'editor-2');
    for (const title of ['Clip', 'Framewell — Editor 2']) {
      const [id] = await waitFor(async () => {
        const ids = await mappedWindows(app.child.pid, title);
        return ids.length ? ids : null;
      }, { what: `the mapped editor "${title}"` });
      const info = await x11('xwininfo', ['-id', id]);
      assert.match(info, /Width: 1400\n/, title);
      assert.match(info, /Height: 900\n/, title);
      const x = Number(info.match(/Absolute upper-left X: +(-?\d+)/)[1]);
      assert.ok(Math.abs(x + 700 - 960) <= 8, `${title} centred: x ${x}`);
      assert.match(await x11('xprop', ['-id', id, 'WM_NORMAL_HINTS']), /minimum size: 720 by 450\n/);
      assert.match(await x11('xprop', ['-id', id, '_GTK_THEME_VARIANT']), /"dark"/);
    }
    await waitFor(async () => (await mappedWindows(app.child.pid, 'Framewell')).length === 0, { what: 'main hidden' });
  });

  it('hands each page its payload with the WebGPU setting of app-settings.json', async () => {
    const settings = path.join(home.env.XDG_DATA_HOME, 'app.framewell', 'app-settings.json');
    // The bench keys go to the first fetch only, which the editor page makes as it loads (it keeps
    // what it got in its session storage); later fetches may come from any window.
    const pageCopy = await waitFor(async () => {
      const answer = await pageCall(home, app,
        ['--window', 'editor-1', '--eval', 'return sessionStorage.getItem("framewell:editor-payload");']);
      return answer.code === 0 && answer.value ? JSON.parse(answer.value) : null;
    }, { what: 'the payload editor-1 fetched' });
    assert.deepEqual(pageCopy, { type: 'recording', benchLabel: 'b', appSettings: { useWebGpuRenderer: true } });
    assert.deepEqual(await value('consume_editor_payload', { editorId: 'editor-1' }, 'editor-1'),
      { type: 'recording', appSettings: { useWebGpuRenderer: true } });
    assert.equal(await value('set_app_webgpu_renderer_preference', { enabled: false }), null);
    assert.deepEqual(await value('consume_editor_payload', { editorId: 'editor-1' }),
      { type: 'recording', appSettings: { useWebGpuRenderer: false } });
    await writeFile(settings, 'not json');
    assert.deepEqual(await value('consume_editor_payload', { editorId: 'editor-1' }),
      { type: 'recording', appSettings: { useWebGpuRenderer: true } });
    assert.deepEqual(await value('consume_editor_payload', { editorId: 'editor-2' }), [1, 2]);
    assert.equal(await value('consume_editor_payload', { editorId: 'main' }), null);
    assert.equal(await error('consume_editor_payload', {}), 'command consume_editor_payload missing required key editorId');
  });

  it('names each instance by its token', async () => {
    assert.equal(await value('get_editor_teardown_token', { windowLabel: 'editor-1' }, 'editor-1'), '1');
    assert.equal(await value('get_editor_teardown_token', { windowLabel: 'editor-2' }), '2');
    assert.equal(await value('mark_editor_teardown_ready', { windowLabel: 'editor-1', token: '+001' }), null);
    assert.equal(await value('cancel_editor_teardown', { windowLabel: 'editor-1', token: '1' }), null);
    const cases = [
      ['get_editor_teardown_token', { windowLabel: 'main' }, "refusing non-editor window label 'main'"],
      ['get_editor_teardown_token', { windowLabel: 'editor-01' }, "refusing non-editor window label 'editor-01'"],
      ['get_editor_teardown_token', { windowLabel: 'editor-9' }, "editor window 'editor-9' is not open"],
      ['mark_editor_teardown_ready', { windowLabel: 'editor-1', token: '2' }, "stale editor teardown token for 'editor-1'"],
      ['mark_editor_teardown_ready', { windowLabel: 'editor-1', token: '1.0' }, 'invalid editor teardown token'],
      ['cancel_editor_teardown', { windowLabel: 'editor-2', token: '-2' }, 'invalid editor teardown token'],
      // The router's inline commands validate against the same registry.
      ['mark_editor_bench_request_ready', { windowLabel: 'editor-2', token: '1' }, "stale editor teardown token for 'editor-2'"],
      ['cancel_prepared_editor_window_park', { windowLabel: 'editor-2', token: 'x' }, 'invalid editor teardown token'],
    ];
    for (const [command, args, text] of cases) assert.equal(await error(command, args), text, `${command} ${JSON.stringify(args)}`);
  });

  it('counts live editors, lists the visible ones and keeps unopened editor labels from page-call', async () => {
    assert.equal(await value('open_editor_window', { payload: { backgroundOnly: true } }), 'editor-3');
    assert.equal(await value('count_live_editor_windows'), 3);
    assert.deepEqual(await value('list_open_editors'), [
      { label: 'editor-1', title: 'Clip' },
      { label: 'editor-2', title: 'Framewell — Editor 2' },
    ]);
    // A background editor is kept composited in bench presentation: mapped, nearly transparent and
    // never the active window. Without a compositing manager, as here, its opacity would be drawn
    // opaque, so it stands past the screen's right and bottom edges, as far as the window manager
    // lets a managed window go (openbox keeps a tenth of it on screen).
    const [benched] = await waitFor(async () => {
      const ids = await mappedWindows(app.child.pid, 'Framewell — Editor 3');
      return ids.length ? ids : null;
    }, { what: 'the benched background editor' });
    assert.match(await x11('xprop', ['-id', benched, '_NET_WM_WINDOW_OPACITY']), new RegExp(`= ${Math.round(0.001 * 0xffffffff)}\n`));
    assert.notEqual(Number((await x11('xdotool', ['getactivewindow'])).trim()), Number(benched));
    await waitFor(async () => {
      const info = await x11('xwininfo', ['-id', benched]);
      const at = (name) => Number(info.match(new RegExp(`${name}: +(-?\\d+)`))?.[1]);
      return at('Absolute upper-left X') >= 1920 - at('Width') / 10 - 1 && at('Absolute upper-left Y') >= 1080 - at('Height') / 10 - 1;
    }, { what: 'the benched background editor past the screen' });
    // The background editor's page is a real page of its own store.
    assert.equal(await value('get_editor_teardown_token', { windowLabel: 'editor-3' }, 'editor-3'), '3');
    for (const label of ['editor-9', 'parked-editor-1']) {
      const answer = await invoke(home, app, 'get_arch', '{}', { window: label });
      assert.equal(answer.code, 2, answer.stdout);
      assert.match(answer.stderr, new RegExp(`no page for window ${label}: the window is not open`));
    }
  });

  it('keeps one private data store per editor', async () => {
    assert.equal(await mode(stores), 0o700);
    const folders = (await readdir(stores)).sort();
    assert.equal(folders.length, 3, folders.join(' '));
    for (const folder of folders) {
      assert.match(folder, UUID);
      assert.equal(await mode(path.join(stores, folder)), 0o700, folder);
    }
    // The last eight bytes of an identifier are the instance's token.
    assert.deepEqual(folders.map((f) => Number.parseInt(f.slice(-12), 16)).sort(), [1, 2, 3]);
  });

  // Closing goes through the teardown handshake: the page hears "editor-teardown-requested" with
  // its token and acknowledges, cancels or stays silent (then the 10 s time-out releases it). The
  // editor page of editor-1 answers by itself; the others' answers are given here.
  it('closes editors through the teardown handshake', async () => {
    const EVENT = 'editor-teardown-requested';
    const storeOf = async (token) => (await readdir(stores)).find((f) => Number.parseInt(f.slice(-12), 16) === token);
    const listen = async (label) => {
      const answer = await pageCall(home, app, ['--window', label, '--listen', EVENT]);
      assert.equal(answer.code, 0, answer.stderr);
    };
    const heard = (label) => waitFor(async () => {
      const answer = await pageCall(home, app, ['--window', label, '--events', EVENT]);
      assert.equal(answer.code, 0, answer.stderr);
      return answer.value.length ? answer.value : null;
    }, { what: `${EVENT} in ${label}` });
    const warnings = async () => ((await readFile(home.logPath, 'utf8').catch(() => '')).match(
      /\[native\] \[warn\] \[(editor-\d+)\] Editor teardown acknowledgement timed out; using bounded native release/g) ?? []);
    const open = async () => value('count_live_editor_windows');
    const store3 = await storeOf(3);

    for (const [label, text] of [
      ['main', "refusing non-editor window label 'main'"],
      ['editor-9', "parked editor window 'parked-editor-9' is not open"],
      ['parked-editor-1', "parked editor window 'parked-editor-1' is not open"],
    ]) assert.equal(await error('close_editor_window', { windowLabel: label }), text);

    // editor-2 cancels its teardown and stays; editor-3 (background) never answers.
    await listen('editor-2');
    assert.equal(await value('close_editor_window', { windowLabel: 'editor-2' }), null);
    assert.deepEqual(await heard('editor-2'), [{ token: '2' }]);
    assert.equal(await value('cancel_editor_teardown', { windowLabel: 'editor-2', token: '2' }), null);
    await listen('editor-3');
    assert.equal(await value('plugin:window|close', { label: 'editor-3' }), null);
    assert.deepEqual(await heard('editor-3'), [{ token: '3' }]);
    assert.equal(await open(), 3, 'held back until the page answers or the time-out');
    await waitFor(async () => (await open()) === 2, { what: 'editor-3 released by the time-out', timeoutMs: 40000 });
    await waitFor(async () => !(await readdir(stores)).includes(store3), { what: 'the store of editor-3 removed' });
    assert.deepEqual(await warnings(), ['[native] [warn] [editor-3] Editor teardown acknowledgement timed out; using bounded native release']);
    assert.equal(await value('consume_editor_payload', { editorId: 'editor-3' }), null);
    // editor-2's own time-out came before editor-3's and found the cancel.
    assert.equal(await value('get_editor_teardown_token', { windowLabel: 'editor-2' }), '2');

    // editor-1's page saves, acknowledges and closes itself: released before any time-out, without a
    // warning.
    await run('wmctrl', ['-c', 'Clip']);
    await waitFor(async () => (await open()) === 1, { what: 'editor-1 released by its page', timeoutMs: 8000 });
    assert.deepEqual(await mappedWindows(app.child.pid, 'Framewell'), [], 'main stays hidden behind editor-2');

    // An acknowledgement given beforehand: the close releases at once; "main" comes back.
    assert.equal(await value('mark_editor_teardown_ready', { windowLabel: 'editor-2', token: '2' }), null);
    assert.equal(await value('close_editor_window', { windowLabel: 'editor-2' }), null);
    await waitFor(async () => (await mappedWindows(app.child.pid, 'Framewell')).length === 1, { what: 'main shown again' });
    await waitFor(async () => (await readdir(stores)).length === 0, { what: 'every store removed' });
    assert.deepEqual(await value('list_open_editors'), []);
    assert.equal((await warnings()).length, 1);
    // Numbers are never given again.
    assert.equal(await value('open_editor_window', { payload: {} }), 'editor-4');
  });
});
