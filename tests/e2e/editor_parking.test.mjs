// Parking and resuming editors on the real executable: the park commands through the page-call rig
// (no page drives them yet), the shell read with xwininfo, xprop and the parked-shell-state probe,
// real clicks with xdotool, the resumed editor page completing its resume, the parking
// diagnostics at each stage, and the park requests of the live-editor limit.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { after, before, describe, it } from 'node:test';

import { makeTempHome, markOnboarded, startApp, stopApp, waitFor } from './lib/app.mjs';
import { mappedWindows, movePointer, useOwnDesktop, x11Text } from './lib/desktop.mjs';
import { invoke, pageCall, waitForDoor } from './lib/page_call.mjs';
import { paintWindow } from './lib/paint_window.mjs';

const run = promisify(execFile);

useOwnDesktop([1920, 1080]);

const frameOf = (info) => ({
  x: Number(info.match(/Absolute upper-left X: +(-?\d+)/)[1]),
  y: Number(info.match(/Absolute upper-left Y: +(-?\d+)/)[1]),
  width: Number(info.match(/Width: (\d+)/)[1]),
  height: Number(info.match(/Height: (\d+)/)[1]),
});
const near = (a, b) => Math.abs(a.x - b.x) <= 2 && Math.abs(a.y - b.y) <= 2 && a.width === b.width && a.height === b.height;

const DEFER_ACTIVE = 'editor parking deferred: Framewell is active without another managed window focused; a native dialog or sheet may own focus';
const PARK_REQUEST = 'editor-park-requested';

describe('parking and resuming editors', () => {
  let home;
  let app;
  let outside;
  const call = (command, args, window) => invoke(home, app, command, JSON.stringify(args ?? {}), { window });
  const value = async (command, args, window) => {
    const answer = await call(command, args, window);
    assert.equal(answer.code, 0, `${command}: ${answer.stdout}${answer.stderr}`);
    return answer.value;
  };
  const error = async (command, args, window) => {
    const answer = await call(command, args, window);
    assert.equal(answer.code, 1, `${command} should fail: ${answer.stdout}${answer.stderr}`);
    return answer.value.error;
  };
  const state = async (label) => (await pageCall(home, app, ['--probe', 'parked-shell-state', JSON.stringify({ label })])).value;
  const diagnostics = () => value('get_editor_parking_diagnostics');
  const token = (label) => value('get_editor_teardown_token', { windowLabel: label });
  const mapped = (title) => mappedWindows(app.child.pid, title);
  const geometry = async (id) => frameOf(await x11Text('xwininfo', ['-id', id]));
  // The focus on a window of another program, so that parking is not deferred.
  const focusOutside = () => run('xdotool', ['windowactivate', '--sync', String(outside.window)]);
  const openEditor = async (title) => {
    const label = await value('open_editor_window', { payload: { type: 'recording' }, title });
    const [id] = await waitFor(async () => {
      const ids = await mapped(title);
      return ids.length ? ids : null;
    }, { what: `${title} mapped` });
    // Its page paints its dark background: from then on a freeze frame is not blank.
    await waitFor(async () => (await pageCall(home, app, ['--probe', 'editor-freeze-frame', JSON.stringify({ windowLabel: label })])).code === 0,
      { what: `a freeze frame of ${label}`, timeoutMs: 30000 });
    return { label, id };
  };
  const parkFully = async (label, tokenText) => {
    await focusOutside();
    assert.equal(await value('prepare_editor_window_park', { windowLabel: label, token: tokenText }), `parked-${label}`);
    assert.equal(await value('park_editor_window', { windowLabel: label, token: tokenText }), `parked-${label}`);
  };

  let editor;
  before(async () => {
    home = await makeTempHome();
    await markOnboarded(home);
    app = startApp(home, { env: { FRAMEWELL_TEST_PAGE_CONSOLE: '1' } });
    await waitForDoor(home, app);
    outside = await paintWindow({ title: 'Elsewhere', color: '336699', geometry: '160x60+1740+1000' });
    editor = await openEditor('Clip');
  });
  after(async () => {
    await outside?.stop();
    await stopApp(app);
    await home.cleanup();
  });

  it('defers parking while an export runs and while the application holds the focus itself', async () => {
    // A hidden page labelled as an export's render window.
    assert.equal((await pageCall(home, app, ['--window', 'render-window-1', '--eval', 'return 1'])).code, 0);
    for (const command of ['prepare_editor_window_park', 'park_editor_window']) {
      assert.equal(await error(command, { windowLabel: 'main', token: 'x' }), 'editor parking deferred: an export is running');
    }
    assert.equal(await value('plugin:window|close', { label: 'render-window-1' }), null);
    await waitFor(async () => (await call('park_editor_window', { windowLabel: 'editor-1', token: '1' })).value?.error
      !== 'editor parking deferred: an export is running', { what: 'the render window gone' });

    await run('xdotool', ['windowactivate', '--sync', editor.id]);
    assert.equal(await error('prepare_editor_window_park', { windowLabel: 'editor-1', token: '1' }), DEFER_ACTIVE);
    assert.equal(await state('parked-editor-1'), null);
    for (const [args, text] of [
      [{ windowLabel: 'editor-01', token: '1' }, "refusing non-editor window label 'editor-01'"],
      [{ windowLabel: 'parked-editor-1', token: '1' }, "refusing non-editor window label 'parked-editor-1'"],
      [{ windowLabel: 'editor-1', token: '9' }, "stale editor teardown token for 'editor-1'"],
    ]) assert.equal(await error('prepare_editor_window_park', args), text);
  });

  it('prepares a shell at the editor\'s place, hides the editor, and cancel gives it back', async () => {
    const before = await geometry(editor.id);
    await focusOutside();
    assert.equal(await value('prepare_editor_window_park', { windowLabel: 'editor-1', token: '1' }), 'parked-editor-1');
    // Both windows are titled "Clip": once the editor is hidden the one mapped is the shell.
    const [shellId] = await waitFor(async () => {
      const ids = (await mapped('Clip')).filter((id) => id !== editor.id);
      return ids.length && !(await mapped('Clip')).includes(editor.id) ? ids : null;
    }, { what: 'the shell mapped and the editor hidden' });
    assert.ok(near(await geometry(shellId), before), `shell at ${JSON.stringify(await geometry(shellId))}, editor was at ${JSON.stringify(before)}`);
    assert.match(await x11Text('xprop', ['-id', shellId, 'WM_HINTS']), /accepts input or input focus: False/);
    const s = await state('parked-editor-1');
    assert.equal(s.sourceHidden, true);
    assert.equal(s.focusArmed, false);
    // A repeat answers the same shell; a park before the editor is hidden is not possible any more.
    assert.equal(await value('prepare_editor_window_park', { windowLabel: 'editor-1', token: '1' }), 'parked-editor-1');
    const d = await diagnostics();
    assert.deepEqual(d.activeEditorWebviews, ['editor-1']);
    assert.deepEqual(d.parkedEditors, [{
      parkedLabel: 'parked-editor-1', editorLabel: 'editor-1', snapshotBacked: true,
      freezeFrameWidth: before.width, freezeFrameHeight: before.height, sourceHidden: true, focusArmed: false,
      resumeRequested: false, resuming: false, nativeWindowOpen: true,
    }]);

    assert.equal(await value('cancel_prepared_editor_window_park', { windowLabel: 'editor-1', token: '1' }), null);
    await waitFor(async () => (await mapped('Clip')).join() === editor.id, { what: 'the editor back and the shell gone' });
    assert.equal(await state('parked-editor-1'), null);
    assert.equal((await diagnostics()).parkedEditorCount, 0);
  });

  it('parks behind the shell; a click on it resumes the editor with a new token and hands the click to the page', async () => {
    // Where the page's Save button is: the click on the shell there reaches it after the resume.
    const save = (await pageCall(home, app, ['--window', 'editor-1', '--eval',
      'const r = document.querySelector("[aria-label=Save]").getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2];'])).value;
    assert.ok(Array.isArray(save), 'the Save button of the page');
    await parkFully('editor-1', '1');
    assert.equal(await error('cancel_prepared_editor_window_park', { windowLabel: 'editor-1', token: '1' }),
      "editor instance token 'editor-1' is unavailable");
    let d = await diagnostics();
    assert.equal(d.activeEditorWebviewCount, 0);
    assert.equal(d.parkedEditors[0].focusArmed, true);
    assert.equal(d.snapshotBackedParkedEditorCount, 1);
    const [shellId] = await waitFor(async () => {
      const ids = await mapped('Clip');
      return ids.length === 1 ? ids : null;
    }, { what: 'the shell alone' });
    assert.match(await x11Text('xprop', ['-id', shellId, 'WM_HINTS']), /accepts input or input focus: True/);

    const shell = await geometry(shellId);
    await movePointer(shell.x + Math.round(save[0]), shell.y + Math.round(save[1]));
    // A press held as a hand holds it: the shell reads where it landed when it gains the focus.
    await run('xdotool', ['mousedown', '1']);
    let resumed;
    try {
      resumed = await waitFor(async () => {
        const answer = await call('get_editor_teardown_token', { windowLabel: 'editor-1' });
        return answer.code === 0 ? answer.value : null;
      }, { what: 'editor-1 resumed', timeoutMs: 30000 });
    } finally {
      await run('xdotool', ['mouseup', '1']);
    }
    assert.notEqual(resumed, '1');
    assert.ok(Number(resumed) > 1);
    await waitFor(async () => (await state('parked-editor-1')) === null, { what: 'the shell\'s state gone' });
    // The resumed page completes its resume and replays the click on the Save button.
    await waitFor(() => /\[editor-resume\] (ready|thumbnail-grace) handoff completed/.test(app.stdout + app.stderr),
      { what: 'the page\'s hand-off', timeoutMs: 30000 });
    await waitFor(async () => {
      const text = (await pageCall(home, app, ['--window', 'editor-1', '--eval', 'return document.body.innerText'])).value ?? '';
      return /Saving\.\.\.|Saved at|could not write the project save/.test(text);
    }, { what: 'the replayed click on Save', timeoutMs: 10000, intervalMs: 20 });
    d = await diagnostics();
    assert.deepEqual(d.activeEditorWebviews, ['editor-1']);
    assert.equal(d.parkedEditorCount, 0);
    assert.equal(await value('complete_editor_window_resume', { windowLabel: 'editor-1', token: resumed }), null);
    editor = { label: 'editor-1', id: (await mapped('Clip'))[0], token: resumed };
  });

  it('asks the oldest of five editors to park and resumes once a slot is free', async () => {
    await parkFully('editor-1', editor.token);
    const others = [];
    for (const title of ['Two', 'Three', 'Four', 'Five']) others.push(await openEditor(title));
    for (const { label } of others) assert.equal((await pageCall(home, app, ['--window', label, '--listen', PARK_REQUEST])).code, 0);

    const [shellId] = await mapped('Clip');
    await run('xdotool', ['windowraise', shellId]);
    const shell = await geometry(shellId);
    await movePointer(shell.x + 200, shell.y + 300);
    await run('xdotool', ['click', '1']);
    const heard = async (label) => (await pageCall(home, app, ['--window', label, '--events', PARK_REQUEST])).value;
    const first = await waitFor(async () => {
      const events = await heard(others[0].label);
      return events?.length ? events : null;
    }, { what: `${PARK_REQUEST} in ${others[0].label}` });
    assert.deepEqual(first, [{ reason: 'another-editor-needs-live-slot' }]);
    for (const { label } of others.slice(1)) assert.deepEqual(await heard(label), []);
    // Four editors are live: the resume waits.
    assert.equal((await state('parked-editor-1')).resumeRequested, true);
    assert.equal((await diagnostics()).activeEditorWebviewCount, 4);

    // The asked editor parks (driven here as its page would); its slot lets editor-1 come back.
    const second = others[0];
    const secondToken = await token(second.label);
    assert.equal(await value('prepare_editor_window_park', { windowLabel: second.label, token: secondToken }), `parked-${second.label}`);
    assert.equal(await value('park_editor_window', { windowLabel: second.label, token: secondToken }), `parked-${second.label}`);
    await waitFor(async () => (await call('get_editor_teardown_token', { windowLabel: 'editor-1' })).code === 0,
      { what: 'editor-1 resumed', timeoutMs: 30000 });
    const d = await diagnostics();
    assert.deepEqual(d.activeEditorWebviews, ['editor-1', ...others.slice(1).map((o) => o.label)].sort());
    assert.deepEqual(d.parkedEditors.map((p) => [p.parkedLabel, p.focusArmed]), [[`parked-${second.label}`, true]]);
  });
  it('brings a parked editor back to the front through focus_editor_window', async () => {
    const before = await diagnostics();
    assert.equal(before.parkedEditors.length, 1);
    const label = before.parkedEditors[0].parkedLabel.replace(/^parked-/, '');
    // Only editor-1 stays live, so the resume finds a free slot at once.
    for (const live of before.activeEditorWebviews.filter((l) => l !== 'editor-1')) {
      assert.equal(await value('close_editor_window', { windowLabel: live }), null);
    }
    await focusOutside();
    // The focus answers once the resumed instance marks itself ready, as its BenchSync listener would.
    let answered = false;
    const focusing = value('focus_editor_window', { windowLabel: label }).then((answer) => {
      answered = true;
      return answer;
    });
    await waitFor(async () => {
      if (answered) return true;
      const current = await call('get_editor_teardown_token', { windowLabel: label });
      if (current.code === 0) await call('mark_editor_bench_request_ready', { windowLabel: label, token: current.value }, label);
      return false;
    }, { what: 'focus_editor_window to answer', timeoutMs: 60000, intervalMs: 200 });
    assert.equal(await focusing, null);
    const after = await diagnostics();
    assert.deepEqual(after.parkedEditors, []);
    assert.ok(after.activeEditorWebviews.includes(label), JSON.stringify(after));
    const active = Number((await x11Text('xdotool', ['getactivewindow'])).trim());
    const ids = (await mapped('Two')).map(Number);
    assert.ok(ids.includes(active), `active window ${active}, editor windows ${ids}`);
  });
});
