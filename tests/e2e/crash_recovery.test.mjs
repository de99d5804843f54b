// A stalled window in the real executable: the watchdog thread notices it within seconds, saves the
// report and "pending-recovery.json" in "Crash Reports", puts the report on the clipboard and asks in
// the native "Framewell Recovery" dialog, answered here with XTest keys; a frozen editor (its web
// process stopped) with a saved payload is replaced in place instead. The next launch resumes a
// pending file: the editor comes back, then the "Framewell Recovery" window with the report.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdir, readdir, readFile, stat, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { describe, it } from 'node:test';
import { promisify } from 'node:util';

import { LOG_ANNOUNCEMENT, makeTempHome, readText, startApp, stopApp, waitFor, waitForFileText } from './lib/app.mjs';
import { mappedWindows, x11Text } from './lib/desktop.mjs';
import { editorCalls, makeNumberedBundle } from './lib/editor.mjs';
import { invoke, waitForDoor } from './lib/page_call.mjs';
import { newPageProcess, webProcessSizes } from './lib/web_processes.mjs';

const run = promisify(execFile);
const TITLE = 'Framewell Recovery';

// Starts an instance in a fresh home, stalls "main" and waits for the flow's last line.
async function stallMain(args = []) {
  const home = await makeTempHome();
  const app = startApp(home, { args });
  await waitForDoor(home, app);
  const answer = await invoke(home, app, 'crash_watchdog_simulate_stall', JSON.stringify({ windowLabel: 'main' }));
  assert.equal(answer.code, 0, answer.stdout + answer.stderr);
  await waitForFileText(home.logPath, /\[main\] Opened native crash recovery fallback \(reason=unresponsive-after-manual-watchdog-test, lag_ms=\d+\)\n/,
    { timeoutMs: 30000 });
  const reports = path.join(home.env.XDG_STATE_HOME, 'Framewell', 'Crash Reports');
  return { home, app, reports, pending: path.join(reports, 'pending-recovery.json') };
}

const lines = async (home) => (await readText(home.logPath)).split('\n').map((l) => l.replace(/^\[[^\]]+\] /, ''));
const exists = (file) => stat(file).then(() => true, () => false);

async function dialogOf(app) {
  const [id] = await waitFor(async () => {
    const found = await mappedWindows(app.child.pid, TITLE);
    return found.length ? found : null;
  }, { what: `the "${TITLE}" dialog`, timeoutMs: 30000 });
  return id;
}

async function press(windowId, key) {
  await run('xdotool', ['windowactivate', '--sync', windowId]);
  await run('xdotool', ['key', '--clearmodifiers', key]);
}

describe('a stalled window', () => {
  it('is reported: lines, snapshot, pending file, clipboard and dialog; Escape exits 0 and clears it', async () => {
    const { home, app, reports, pending } = await stallMain();
    try {
      const flow = (await lines(home)).filter((l) => l.startsWith('[native] [') && l.includes('] [main] '));
      const lag = flow.find((l) => l.includes('Watchdog reporting')).match(/lag_ms=(\d+)/)[1];
      assert.ok(Number(lag) >= 6000, `lag ${lag}`);
      const reason = `reason=unresponsive-after-manual-watchdog-test, lag_ms=${lag}`;
      assert.deepEqual(flow, [
        '[native] [warn] [main] Manual watchdog stall test requested',
        `[native] [warn] [main] Watchdog reporting editor stall (${reason})`,
        '[native] [warn] [main] Auto-recovery unavailable: no saved editor payload',
        `[native] [warn] [main] Opening crash report window (${reason})`,
        `[native] [warn] [main] Opened native crash recovery fallback (${reason})`,
      ]);

      const bytes = await readFile(pending, 'utf8');
      const recovery = JSON.parse(bytes);
      assert.match(recovery.reportLabel, /^crash-report-main-\d+$/);
      const snapshot = path.join(reports, `${recovery.reportLabel}.txt`);
      assert.deepEqual(Object.keys(recovery), ['reportLabel', 'report']);
      assert.deepEqual(Object.keys(recovery.report), ['targetWindowLabel', 'reason', 'lagMs', 'reportText', 'reportPath',
        'editorPayload', 'editorTitle', 'createdAtMs']);
      assert.equal(recovery.report.targetWindowLabel, 'main');
      assert.equal(recovery.report.lagMs, Number(lag));
      assert.equal(recovery.report.reportPath, snapshot);
      assert.equal(recovery.report.editorPayload, null);
      assert.equal(recovery.report.editorTitle, null);
      assert.ok(bytes.startsWith(`{\n  "reportLabel": "${recovery.reportLabel}",\n  "report": {\n    "targetWindowLabel": "main",\n`));
      assert.ok(bytes.includes(`\n    "reportPath": "${snapshot}",\n`), 'slashes unescaped');
      assert.ok(bytes.endsWith('\n  }\n}'), 'no final line feed');
      const text = await readFile(snapshot, 'utf8');
      assert.equal(text, recovery.report.reportText);
      assert.match(text, /^Framewell recovery report\n=+\n/);
      assert.ok(text.includes('\nTarget window: main\n'));
      assert.equal((await stat(reports)).mode & 0o777, 0o700);
      assert.equal((await stat(snapshot)).mode & 0o777, 0o600);
      assert.equal((await stat(pending)).mode & 0o777, 0o600);
      assert.deepEqual((await readdir(reports)).sort(), [`${recovery.reportLabel}.txt`, 'pending-recovery.json']);

      const dialog = await dialogOf(app);
      const clipboard = await run('xclip', ['-o', '-selection', 'clipboard'], { env: { ...process.env } });
      assert.equal(clipboard.stdout, text);
      const none = await invoke(home, app, 'get_pending_crash_report', JSON.stringify({ reportWindowLabel: recovery.reportLabel }));
      assert.equal(none.stdout.split('\n')[0], 'null');

      await press(dialog, 'Escape');
      assert.deepEqual(await app.waitForExit({ timeoutMs: 30000 }), { code: 0, signal: null });
      assert.equal(await exists(pending), false);
      assert.equal(await exists(snapshot), true);
      assert.ok((await lines(home)).includes(
        `[native] [info] [${recovery.reportLabel}] Exit requested from native crash recovery alert`));
    } finally {
      await stopApp(app);
      await home.cleanup();
    }
  });

  it('Return restarts Framewell as a new instance, which takes the pending report into its recovery window', async () => {
    const { home, app, pending } = await stallMain();
    try {
      const { reportLabel } = JSON.parse(await readFile(pending, 'utf8'));
      await press(await dialogOf(app), 'Return');
      await waitForFileText(home.logPath, `[native] [info] [${reportLabel}] Restart requested from native crash recovery alert`);
      await waitFor(async () => ((await readText(home.logPath)).match(new RegExp(LOG_ANNOUNCEMENT, 'gm')) ?? []).length === 2,
        { what: 'the second start', timeoutMs: 60000 });
      await waitForDoor(home, app);
      // The report has no editor payload: the new instance opens only the recovery window, which holds
      // the record, and the pending file goes once that window is open.
      await waitForFileText(home.logPath, `[native] [info] [${reportLabel}] Opened crash recovery WebView`, { timeoutMs: 60000 });
      const answer = await invoke(home, app, 'get_pending_crash_report', JSON.stringify({ reportWindowLabel: reportLabel }));
      assert.equal(answer.code, 0, answer.stderr);
      const record = JSON.parse(answer.stdout.split('\n')[0]);
      assert.equal(record.reason, 'unresponsive-after-manual-watchdog-test');
      assert.equal(record.editorPayload, null);
      assert.equal(app.running(), true);
      assert.equal(await exists(pending), false);
    } finally {
      await stopApp(app);
      await home.cleanup();
    }
  });

  it('in background-agent mode is saved without clipboard or dialog', async () => {
    const { home, app, pending } = await stallMain(['--framewell-background-agent']);
    try {
      const { reportLabel } = JSON.parse(await readFile(pending, 'utf8'));
      assert.ok((await lines(home)).includes(
        `[native] [warn] [${reportLabel}] Background agent saved crash recovery without presenting a native dialog`));
      assert.deepEqual(await mappedWindows(app.child.pid, TITLE), []);
      assert.equal(app.running(), true);
    } finally {
      await stopApp(app);
      await home.cleanup();
    }
  });

  it('with a saved payload: a frozen editor is replaced in place by a fresh one on the same payload', async () => {
    const home = await makeTempHome();
    const app = startApp(home);
    let frozenProcess = null;
    try {
      await waitForDoor(home, app);
      const calls = editorCalls(() => ({ home, app }));
      const bundle = path.join(home.home, 'Videos', 'Framewell', 'Projects', 'Frozen.framewell');
      await makeNumberedBundle(bundle);
      const before = await webProcessSizes(app.child.pid);
      const editor = await calls.openEditor(bundle, 'Frozen Editor');
      // The title the page reports with its heartbeats is the one its replacement gets.
      const pageTitle = await calls.evalIn(editor.label, 'return document.title;');
      assert.equal(typeof pageTitle, 'string');
      const { candidates, process: editorProcess } = await newPageProcess(app.child.pid, before);
      assert.ok(editorProcess !== null, `the editor's own web process among ${candidates}`);
      // A stopped web process: the page neither beats nor answers.
      frozenProcess = editorProcess;
      process.kill(frozenProcess, 'SIGSTOP');
      await calls.value('crash_watchdog_note_error', { windowLabel: editor.label, reason: 'react-error' });
      const recovered = await waitForFileText(home.logPath, /\[native\] \[info\] \[(editor-\d+)\] Editor auto-recovered after freeze\n/,
        { timeoutMs: 30000 });
      const replacement = recovered[1];
      assert.equal(replacement, 'editor-2');

      const all = await lines(home);
      const from = all.indexOf(`[native] [info] [${editor.label}] Marked watchdog error (reason=react-error)`);
      assert.ok(from >= 0);
      const flow = all.slice(from + 1).filter((l) => l.startsWith(`[native] [`) && l.includes(`] [${editor.label}] `));
      const lag = flow[0].match(/lag_ms=(\d+)/)?.[1];
      const stall = `reason=unresponsive-after-react-error, lag_ms=${lag}`;
      assert.deepEqual(flow, [
        `[native] [warn] [${editor.label}] Watchdog reporting editor stall (${stall})`,
        `[native] [warn] [${editor.label}] Auto-recovering frozen editor (${stall})`,
      ]);
      assert.ok(Number(lag) >= 3000, `lag ${lag}`);
      const reports = path.join(home.env.XDG_STATE_HOME, 'Framewell', 'Crash Reports');
      const names = await readdir(reports);
      assert.equal(names.length, 1, names.join(', '));
      assert.match(names[0], new RegExp(`^auto-recovery-${editor.label}-\\d+\\.txt$`));

      // The replacement shows the same recording under the page's title; the frozen window is gone.
      const payload = await calls.value('consume_editor_payload', { editorId: replacement });
      assert.equal(payload.projectDir, bundle);
      assert.equal(payload.filePath, path.join(bundle, 'recording', 'recording.mp4'));
      await waitFor(async () => {
        for (const id of await mappedWindows(app.child.pid, pageTitle)) {
          if (/Width: 1400\n/.test(await x11Text('xwininfo', ['-id', id]))) return true;
        }
        return false;
      }, { what: 'the replacement mapped', timeoutMs: 30000 });
      await waitFor(async () => !(await x11Text('xwininfo', ['-id', editor.id])), { what: 'the frozen window destroyed' });
      assert.equal(await calls.evalIn(replacement, 'return new URLSearchParams(location.search).get("editorId");'), replacement);
      assert.equal(await exists(path.join(reports, 'pending-recovery.json')), false);
      assert.equal(app.running(), true);
      await calls.value('close_editor_window', { windowLabel: replacement });
    } finally {
      if (frozenProcess) {
        try {
          process.kill(frozenProcess, 'SIGKILL');
        } catch {
          // already gone with its window
        }
      }
      await stopApp(app);
      await home.cleanup();
    }
  });
});

// A pending recovery written by hand into a fresh home, as a report leaves it for the next launch.
async function writePending(home, report, text = null) {
  const reports = path.join(home.env.XDG_STATE_HOME, 'Framewell', 'Crash Reports');
  await mkdir(reports, { recursive: true, mode: 0o700 });
  const file = path.join(reports, 'pending-recovery.json');
  const reportLabel = 'crash-report-editor-3-1765000000000';
  await writeFile(file, text ?? JSON.stringify({
    reportLabel,
    report: {
      targetWindowLabel: 'editor 3', reason: 'unresponsive-after-a&b=c', lagMs: null,
      reportText: 'Framewell recovery report\n=========================\n', reportPath: null,
      editorPayload: null, editorTitle: null, createdAtMs: 1765000000000, ...report,
    },
  }, null, 2), { mode: 0o600 });
  return { file, reportLabel };
}

async function recoveryWindow(app) {
  const [id] = await waitFor(async () => {
    const found = await mappedWindows(app.child.pid, TITLE);
    return found.length ? found : null;
  }, { what: 'the crash recovery window', timeoutMs: 30000 });
  return id;
}

describe('the launch after a crash report', () => {
  it('reopens the editor, then opens the recovery window that holds the report until it closes', async () => {
    const home = await makeTempHome();
    const bundle = path.join(home.home, 'Videos', 'Framewell', 'Projects', 'Recovered.framewell');
    await makeNumberedBundle(bundle);
    const editorPayload = {
      type: 'recording', filePath: path.join(bundle, 'recording', 'recording.mp4'), width: 384, height: 216, duration: 10,
      projectDir: bundle, hasRecordingMetadata: true,
    };
    const { file, reportLabel } = await writePending(home, { editorPayload, editorTitle: 'Recovered Editor' });
    const app = startApp(home);
    try {
      await waitForDoor(home, app);
      const calls = editorCalls(() => ({ home, app }));
      await waitForFileText(home.logPath, '[native] [info] [editor-1] Restored editor after crash restart');
      assert.equal((await calls.value('consume_editor_payload', { editorId: 'editor-1' })).projectDir, bundle);
      const id = await recoveryWindow(app);
      await waitForFileText(home.logPath, `[native] [info] [${reportLabel}] Opened crash recovery WebView`);
      assert.equal((await mappedWindows(app.child.pid, 'Recovered Editor')).length, 1);
      const order = (await lines(home)).filter((l) => l.includes(`[${reportLabel}]`) || l.includes('[editor-1] Restored'));
      assert.deepEqual(order, [
        `[native] [info] [${reportLabel}] Restoring editor after crash restart`,
        '[native] [info] [editor-1] Restored editor after crash restart',
        `[native] [info] [${reportLabel}] Opened crash recovery WebView`,
      ]);
      assert.equal(await exists(file), false);

      const info = await x11Text('xwininfo', ['-id', id]);
      assert.match(info, /Width: 460\n/);
      assert.match(info, /Height: 660\n/);
      const props = await x11Text('xprop', ['-id', id, '_NET_WM_STATE', 'WM_NORMAL_HINTS']);
      assert.match(props, /_NET_WM_STATE_ABOVE/);
      assert.match(props, /minimum size: 420 by 580\n/);
      const root = await x11Text('xwininfo', ['-root']);
      const [screenW, screenH] = ['Width', 'Height'].map((k) => Number(root.match(new RegExp(`${k}: (\\d+)`))[1]));
      const [x, y] = ['X', 'Y'].map((k) => Number(info.match(new RegExp(`Absolute upper-left ${k}: +(-?\\d+)`))[1]));
      assert.ok(Math.abs(x + 230 - screenW / 2) <= 40 && Math.abs(y + 330 - screenH / 2) <= 40, `centred: ${x},${y}`);

      // The page's address: percent-encoded values, so the query keeps its three keys.
      const search = await calls.evalIn(reportLabel, 'return location.search;');
      assert.equal(search, '?target=editor%203&reason=unresponsive-after-a%26b%3Dc&lagMs=0');
      assert.deepEqual(await calls.evalIn(reportLabel, 'return [...new URLSearchParams(location.search).keys()];'),
        ['target', 'reason', 'lagMs']);
      const record = await calls.value('get_pending_crash_report', { reportWindowLabel: reportLabel }, reportLabel);
      assert.equal(record.targetWindowLabel, 'editor 3');
      assert.deepEqual(record.editorPayload, editorPayload);
      assert.equal(record.editorTitle, 'Recovered Editor');

      await run('wmctrl', ['-c', TITLE]);
      await waitFor(async () => (await calls.value('get_pending_crash_report', { reportWindowLabel: reportLabel })) === null,
        { what: 'the record gone with its window' });
      await calls.closeEditor({ title: 'Recovered Editor', label: 'editor-1' });

      // A restart from the window's command resumes nothing: the file went when the window opened.
      await calls.value('restart_framewell_after_crash', {});
      await waitFor(async () => ((await readText(home.logPath)).match(new RegExp(LOG_ANNOUNCEMENT, 'gm')) ?? []).length === 2,
        { what: 'the second start', timeoutMs: 60000 });
      await waitForDoor(home, app);
      await waitFor(async () => (await invoke(home, app, 'get_arch')).code === 0, { what: 'the restarted instance' });
      const text = await readText(home.logPath);
      assert.ok(text.includes('[native] [info] Restart requested from crash recovery window'));
      assert.equal(text.split('Restoring editor after crash restart').length, 2, 'resumed once');
      assert.equal(app.running(), true);
    } finally {
      await stopApp(app);
      await home.cleanup();
    }
  });

  it('without a payload opens only the recovery window, whose Exit button ends the process', async () => {
    const home = await makeTempHome();
    const { file, reportLabel } = await writePending(home, { lagMs: 4321 });
    const app = startApp(home);
    try {
      await waitForDoor(home, app);
      const calls = editorCalls(() => ({ home, app }));
      await recoveryWindow(app);
      assert.deepEqual((await lines(home)).filter((l) => l.includes(`[${reportLabel}]`)), [
        `[native] [info] [${reportLabel}] Restoring editor after crash restart`,
        `[native] [error] [${reportLabel}] Cannot restore editor after crash restart: no saved editor payload`,
        `[native] [info] [${reportLabel}] Opened crash recovery WebView`,
      ]);
      assert.equal(await exists(file), false);
      assert.equal(await calls.evalIn(reportLabel, 'return new URLSearchParams(location.search).get("lagMs");'), '4321');
      assert.match(await calls.evalIn(reportLabel, 'return location.href;'),
        /crash-report\.html\?target=editor%203&reason=unresponsive-after-a%26b%3Dc&lagMs=4321$/);
      assert.equal(await waitFor(async () => {
        const shown = await calls.evalIn(reportLabel, 'return document.getElementById("report").textContent;');
        return shown === 'Loading report...' ? null : shown;
      }, { what: 'the report in the recovery window' }), 'Framewell recovery report\n=========================\n');
      assert.equal(await calls.evalIn(reportLabel,
        'document.getElementById("copy-report").click(); return document.title;'), 'Framewell Recovery');
      assert.equal(await waitFor(async () => (await calls.evalIn(reportLabel,
        'return document.getElementById("status").textContent;')) || null, { what: 'the copy status' }),
      'Sanitized report copied. Review it before sending.');
      assert.equal(await calls.evalIn(reportLabel, 'document.getElementById("exit").click(); return true;'), true);
      assert.deepEqual(await app.waitForExit({ timeoutMs: 30000 }), { code: 0, signal: null });
      assert.ok((await lines(home)).includes('[native] [info] Exit requested from crash recovery window'));
    } finally {
      await stopApp(app);
      await home.cleanup();
    }
  });

  it('reports a corrupt file once and keeps it; a background agent leaves a good one alone', async () => {
    for (const [args, text, what] of [
      [[], '{"reportLabel": "crash-report-editor-3-1", "report": ', 'corrupt'],
      [['--framewell-background-agent'], null, 'background agent'],
    ]) {
      const home = await makeTempHome();
      const { file } = await writePending(home, { editorPayload: { projectDir: '/nowhere' } }, text);
      const bytes = await readFile(file, 'utf8');
      const app = startApp(home, { args });
      try {
        // The step runs inside the setup, before the door opens.
        await waitForDoor(home, app);
        const log = await lines(home);
        const parse = log.filter((l) => l.startsWith('[native] [error] Failed to parse pending crash recovery: '));
        assert.equal(parse.length, text ? 1 : 0, what);
        assert.equal(log.some((l) => l.includes('Restoring editor after crash restart')), false, what);
        assert.equal(await readFile(file, 'utf8'), bytes, what);
        assert.deepEqual(await mappedWindows(app.child.pid, TITLE), [], what);
        assert.equal(await invoke(home, app, 'get_arch').then((a) => a.code), 0, what);
        const editors = await x11Text('xdotool', ['search', '--all', '--pid', String(app.child.pid), '--name', 'Editor']);
        assert.equal(editors.trim(), '', what);
      } finally {
        await stopApp(app);
        await home.cleanup();
      }
    }
  });
});
