// Freeze frames and parked shells on the real executable: the probes of the test rig read a live
// editor's freeze frame, geometry and the application's focus, and open a parked shell where the
// editor stands; xwininfo and xprop check the shell's window, and closing it clears its state.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { after, before, describe, it } from 'node:test';

import { makeTempHome, markOnboarded, startApp, stopApp, waitFor } from './lib/app.mjs';
import { mappedWindows, useOwnDesktop, x11Text } from './lib/desktop.mjs';
import { invoke, pageCall, waitForDoor } from './lib/page_call.mjs';

const run = promisify(execFile);

useOwnDesktop([1920, 1080]);

const frameOf = (info) => ({
  x: Number(info.match(/Absolute upper-left X: +(-?\d+)/)[1]),
  y: Number(info.match(/Absolute upper-left Y: +(-?\d+)/)[1]),
  width: Number(info.match(/Width: (\d+)/)[1]),
  height: Number(info.match(/Height: (\d+)/)[1]),
});

describe('freeze frames and parked shells', () => {
  let home;
  let app;
  let editorId;
  const probe = (name, args) => pageCall(home, app, args === undefined ? ['--probe', name] : ['--probe', name, JSON.stringify(args)]);
  const probeValue = async (name, args) => {
    const answer = await probe(name, args);
    assert.equal(answer.code, 0, `${name}: ${answer.stdout}${answer.stderr}`);
    return answer.value;
  };
  const value = async (command, args) => {
    const answer = await invoke(home, app, command, JSON.stringify(args));
    assert.equal(answer.code, 0, `${command}: ${answer.stdout}${answer.stderr}`);
    return answer.value;
  };

  before(async () => {
    home = await makeTempHome();
    await markOnboarded(home);
    app = startApp(home);
    await waitForDoor(home, app);
    assert.equal(await value('open_editor_window', { payload: { type: 'recording' }, title: 'Clip' }), 'editor-1');
    [editorId] = await waitFor(async () => {
      const ids = await mappedWindows(app.child.pid, 'Clip');
      return ids.length ? ids : null;
    }, { what: 'the mapped editor' });
  });
  after(async () => {
    await stopApp(app);
    await home.cleanup();
  });

  it('answers probe errors as command errors', async () => {
    const cases = [
      ['nope', {}, 'no test probe nope'],
      ['editor-freeze-frame', { windowLabel: 'main' }, "refusing non-editor window label 'main'"],
      ['editor-freeze-frame', { windowLabel: 'editor-9' }, "editor window 'editor-9' is not open"],
      ['parked-shell-open', { windowLabel: 'editor-01' }, "refusing non-editor window label 'editor-01'"],
    ];
    for (const [name, args, text] of cases) {
      const answer = await probe(name, args);
      assert.equal(answer.code, 1, `${name}: ${answer.stdout}${answer.stderr}`);
      assert.deepEqual(answer.value, { error: text });
    }
    assert.equal(await probeValue('parked-shell-state', { label: 'parked-editor-1' }), null);
  });

  it('parks a shell at the editor\'s frame with its picture, hints and state', async () => {
    const editorFrame = frameOf(await x11Text('xwininfo', ['-id', editorId]));
    // The editor's page paints its dark background: the picture is not blank once it has.
    await waitFor(async () => (await probe('editor-freeze-frame', { windowLabel: 'editor-1' })).code === 0,
      { what: 'a freeze frame of the editor', timeoutMs: 30000 });
    assert.equal(await probeValue('parked-shell-open', { windowLabel: 'editor-1' }), 'parked-editor-1');
    const [shellId] = await waitFor(async () => {
      const ids = (await mappedWindows(app.child.pid, 'Clip')).filter((id) => id !== editorId);
      return ids.length ? ids : null;
    }, { what: 'the mapped shell' });
    const shellFrame = frameOf(await x11Text('xwininfo', ['-id', shellId]));
    assert.ok(Math.abs(shellFrame.x - editorFrame.x) <= 2 && Math.abs(shellFrame.y - editorFrame.y) <= 2,
      `shell at ${JSON.stringify(shellFrame)}, editor at ${JSON.stringify(editorFrame)}`);
    assert.equal(shellFrame.width, editorFrame.width);
    assert.equal(shellFrame.height, editorFrame.height);
    assert.match(await x11Text('xprop', ['-id', shellId, 'WM_HINTS']), /accepts input or input focus: False/);
    assert.match(await x11Text('xprop', ['-id', shellId, 'WM_NORMAL_HINTS']), /minimum size: 720 by 450\n/);
    assert.match(await x11Text('xprop', ['-id', shellId, '_GTK_THEME_VARIANT']), /"dark"/);

    const state = await probeValue('parked-shell-state', { label: 'parked-editor-1' });
    assert.deepEqual(state, {
      editorLabel: 'editor-1', title: 'Clip', geometry: state.geometry,
      freezeFrameWidth: editorFrame.width, freezeFrameHeight: editorFrame.height,
      activationClick: null, sourceHidden: false, focusArmed: false, resumeRequested: false, resuming: false,
    });
    assert.equal(state.geometry.width, 1400);
    assert.equal(state.geometry.height, 900);
    // The editor and its shell are listed once, under the editor's label.
    assert.deepEqual(await value('list_open_editors', {}), [{ label: 'editor-1', title: 'Clip' }]);
    const again = await probe('parked-shell-open', { windowLabel: 'editor-1' });
    assert.deepEqual(again.value, { error: "parked editor window 'parked-editor-1' is already open" });
  });

  it('reads a live editor with the focus in and out of the application', async () => {
    await run('xdotool', ['windowactivate', '--sync', editorId]);
    // The editor's page paints its dark background: the picture is not blank once it has.
    const inside = await waitFor(async () => {
      const answer = await probe('editor-freeze-frame', { windowLabel: 'editor-1' });
      return answer.code === 0 && answer.value.applicationActive ? answer.value : null;
    }, { what: 'a freeze frame with the application active', timeoutMs: 30000 });
    const frame = frameOf(await x11Text('xwininfo', ['-id', editorId]));
    assert.equal(inside.width, frame.width);
    assert.equal(inside.height, frame.height);
    assert.equal(inside.geometry.width, 1400);
    assert.equal(inside.geometry.height, 900);
    assert.equal(inside.geometry.maximized, false);

    await run('xdotool', ['windowminimize', '--sync', editorId]);
    const outside = await waitFor(async () => {
      const answer = await probe('editor-freeze-frame', { windowLabel: 'editor-1' });
      if (answer.code === 0 && answer.value.applicationActive === false) return answer.value;
      return answer.code === 1 ? answer.value : null;  // a minimised editor may give no picture
    }, { what: 'the application inactive' });
    if (!('error' in outside)) assert.equal(outside.geometry.width, 1400);
    await run('xdotool', ['windowactivate', '--sync', editorId]);
  });

  it('closes the shell: its entry goes and "main" comes back when nothing else is open', async () => {
    assert.equal(await value('mark_editor_teardown_ready', { windowLabel: 'editor-1', token: '1' }), null);
    assert.equal(await value('close_editor_window', { windowLabel: 'editor-1' }), null);
    await waitFor(async () => (await mappedWindows(app.child.pid, 'Clip')).length === 1, { what: 'the editor closed' });
    assert.deepEqual(await mappedWindows(app.child.pid, 'Framewell'), [], 'main stays hidden behind the shell');

    // The editor is gone, so its label now names the shell.
    assert.equal(await value('close_editor_window', { windowLabel: 'editor-1' }), null);
    await waitFor(async () => (await probeValue('parked-shell-state', { label: 'parked-editor-1' })) === null,
      { what: 'the state entry removed' });
    await waitFor(async () => (await mappedWindows(app.child.pid, 'Clip')).length === 0, { what: 'the shell closed' });
    await waitFor(async () => (await mappedWindows(app.child.pid, 'Framewell')).length === 1, { what: 'main shown again' });
    const answer = await invoke(home, app, 'close_editor_window', JSON.stringify({ windowLabel: 'parked-editor-1' }));
    assert.deepEqual(answer.value, { error: "parked editor window 'parked-editor-1' is not open" });
  });
});
