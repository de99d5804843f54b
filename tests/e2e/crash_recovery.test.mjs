// A stalled window in the real executable: the watchdog thread notices it within seconds, saves the
// report and "pending-recovery.json" in "Crash Reports", puts the report on the clipboard and asks in
// the native "Framewell Recovery" dialog, answered here with XTest keys; a frozen editor page with a
// saved payload goes through the failed auto-recovery first.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readdir, readFile, stat } from 'node:fs/promises';
import path from 'node:path';
import { describe, it } from 'node:test';
import { promisify } from 'node:util';

import { LOG_ANNOUNCEMENT, makeTempHome, readText, startApp, stopApp, waitFor, waitForFileText } from './lib/app.mjs';
import { mappedWindows } from './lib/desktop.mjs';
import { editorCalls, makeNumberedBundle } from './lib/editor.mjs';
import { invoke, waitForDoor } from './lib/page_call.mjs';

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

  it('Return restarts Framewell as a new instance and keeps the pending file', async () => {
    const { home, app, pending } = await stallMain();
    try {
      const { reportLabel } = JSON.parse(await readFile(pending, 'utf8'));
      await press(await dialogOf(app), 'Return');
      await waitForFileText(home.logPath, `[native] [info] [${reportLabel}] Restart requested from native crash recovery alert`);
      await waitFor(async () => ((await readText(home.logPath)).match(new RegExp(LOG_ANNOUNCEMENT, 'gm')) ?? []).length === 2,
        { what: 'the second start', timeoutMs: 60000 });
      await waitForDoor(home, app);
      const answer = await waitFor(async () => {
        const a = await invoke(home, app, 'get_pending_crash_report', JSON.stringify({ reportWindowLabel: reportLabel }));
        return a.code === 0 ? a : null;
      }, { what: 'the restarted instance to answer', timeoutMs: 60000 });
      assert.equal(answer.stdout.split('\n')[0], 'null');
      assert.equal(app.running(), true);
      assert.equal(JSON.parse(await readFile(pending, 'utf8')).reportLabel, reportLabel);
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

  it('with a saved payload: a frozen editor page is auto-recovered, which fails over to the report', async () => {
    const home = await makeTempHome();
    const app = startApp(home);
    try {
      await waitForDoor(home, app);
      const calls = editorCalls(() => ({ home, app }));
      const bundle = path.join(home.home, 'Videos', 'Framewell', 'Projects', 'Frozen.framewell');
      await makeNumberedBundle(bundle);
      const editor = await calls.openEditor(bundle, 'Frozen Editor');
      // The page's own thread spins: no heartbeat arrives any more.
      assert.equal(await calls.evalIn(editor.label,
        'setTimeout(() => { const end = Date.now() + 120000; while (Date.now() < end); }, 0); return true;'), true);
      await calls.value('crash_watchdog_note_error', { windowLabel: editor.label, reason: 'react-error' });
      await waitForFileText(home.logPath, `[${editor.label}] Opened native crash recovery fallback (reason=auto-recovery-failed, lag_ms=0)`,
        { timeoutMs: 30000 });
      const all = await lines(home);
      const from = all.indexOf(`[native] [info] [${editor.label}] Marked watchdog error (reason=react-error)`);
      assert.ok(from >= 0);
      const flow = all.slice(from + 1).filter((l) => l.startsWith(`[native] [`) && l.includes(`] [${editor.label}] `));
      const lag = flow[0].match(/lag_ms=(\d+)/)?.[1];
      const stall = `reason=unresponsive-after-react-error, lag_ms=${lag}`;
      assert.deepEqual(flow, [
        `[native] [warn] [${editor.label}] Watchdog reporting editor stall (${stall})`,
        `[native] [warn] [${editor.label}] Auto-recovering frozen editor (${stall})`,
        `[native] [error] [${editor.label}] Editor auto-recovery failed: editor recovery is not available yet`,
        `[native] [warn] [${editor.label}] Opening crash report window (reason=auto-recovery-failed, lag_ms=0)`,
        `[native] [warn] [${editor.label}] Opened native crash recovery fallback (reason=auto-recovery-failed, lag_ms=0)`,
      ]);
      assert.ok(Number(lag) >= 3000, `lag ${lag}`);
      const reports = path.join(home.env.XDG_STATE_HOME, 'Framewell', 'Crash Reports');
      const names = (await readdir(reports)).sort();
      assert.equal(names.length, 3, names.join(', '));
      assert.match(names[0], new RegExp(`^auto-recovery-${editor.label}-\\d+\\.txt$`));
      assert.match(names[1], new RegExp(`^crash-report-${editor.label}-\\d+\\.txt$`));
      const recovery = JSON.parse(await readFile(path.join(reports, 'pending-recovery.json'), 'utf8'));
      assert.equal(recovery.report.reason, 'auto-recovery-failed');
      assert.equal(recovery.report.lagMs, null);
      assert.equal(recovery.report.editorPayload.projectDir, bundle);
      assert.equal(typeof recovery.report.editorTitle, 'string');
      await press(await dialogOf(app), 'Escape');
      assert.deepEqual(await app.waitForExit({ timeoutMs: 60000 }), { code: 0, signal: null });
    } finally {
      await stopApp(app);
      await home.cleanup();
    }
  });
});
