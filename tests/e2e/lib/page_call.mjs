// Runs tests/e2e/page-call against one started instance and reads its one-line answer.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { stat } from 'node:fs/promises';
import path from 'node:path';

import { after, before } from 'node:test';

import { makeTempHome, repoRoot, startApp, stopApp, waitFor } from './app.mjs';

const pageCallBin = path.join(repoRoot, 'tests', 'e2e', 'page-call');

// The instance's test-rig socket.
export function doorPath(home, app) {
  return path.join(home.env.XDG_STATE_HOME, 'Framewell', 'test-rig', `${app.child.pid}.sock`);
}

// Waits until the instance's door is open.
export function waitForDoor(home, app, options = {}) {
  return waitFor(() => stat(doorPath(home, app)).then(() => true, () => false), {
    what: `test-rig socket of pid ${app.child.pid}`,
    timeoutMs: 30000,
    ...options,
  });
}

// page-call with `args` (the command line after the program name). Answers {code, value, stdout,
// stderr}: `value` is the parsed output line (null when there is none).
export function pageCall(home, app, args) {
  return new Promise((resolve) => {
    execFile(
      pageCallBin,
      args,
      // A screenshot's data URL can pass execFile's 1 MiB default, which would cut the line short.
      { env: { ...process.env, ...home.env, FRAMEWELL_RIG_PID: String(app.child.pid) }, timeout: 150000, maxBuffer: 1 << 28 },
      (error, stdout, stderr) => {
        const code = error ? (typeof error.code === 'number' ? error.code : -1) : 0;
        let value = null;
        try {
          value = JSON.parse(stdout.split('\n')[0]);
        } catch {
          value = null;
        }
        resolve({ code, value, stdout, stderr });
      },
    );
  });
}

// invoke COMMAND with ARGS (a JSON text, passed on unchanged) in window `window` (default "main").
export function invoke(home, app, command, argsText, { window } = {}) {
  const args = [];
  if (window) args.push('--window', window);
  args.push(command);
  if (argsText !== undefined) args.push(argsText);
  return pageCall(home, app, args);
}

// A command's outcome: {value} when it answered, {error} (the rejection text) when it failed.
export async function settle(home, app, command, args) {
  const answer = await invoke(home, app, command, JSON.stringify(args));
  return answer.code === 0 ? { value: answer.value } : { error: answer.value?.error ?? answer.stderr };
}

// The HTTP status of the file's "asset://localhost/" address, fetched by the main page.
export async function assetStatus(home, app, file) {
  return (await pageCall(home, app, ['--fetch', 'asset://localhost/' + encodeURIComponent(file)])).value?.status;
}

// The user chooses `answer` (a path or a list of paths) in a file dialog of the main page: the next
// dialog answers it unshown, which puts those files and folders in the pages' scope.
export async function chooseInDialog(home, app, answer) {
  const canned = await pageCall(home, app, ['--probe', 'file-dialog-answer', JSON.stringify({ answer })]);
  assert.equal(canned.code, 0, canned.stdout + canned.stderr);
  const chosen = await invoke(home, app, 'plugin:dialog|open', JSON.stringify({ multiple: Array.isArray(answer) }));
  assert.equal(chosen.code, 0, chosen.stdout + chosen.stderr);
}

// One instance for the tests of the enclosing describe block: started in a fresh home before them
// (`use(home, app)` once its door is open) and stopped after them.
export function withRunningApp(use) {
  let home;
  let app;
  before(async () => {
    home = await makeTempHome();
    app = startApp(home);
    await waitForDoor(home, app);
    use(home, app);
  });
  after(async () => {
    await stopApp(app);
    await home.cleanup();
  });
}

// Command helpers over the instance that `current()` answers as {home, app}: `call` gives the raw
// answer, `value` the value of a command that must succeed, `error` the text of one that must fail.
export function commandHelpers(current) {
  const call = (command, args, window) => {
    const { home, app } = current();
    return invoke(home, app, command, args === undefined ? undefined : JSON.stringify(args), { window });
  };
  // When the instance gave no answer because it ended, the message says how, with its last words.
  const ended = () => {
    const { app } = current();
    return app?.exit ? ` (the instance ended: ${JSON.stringify(app.exit)}; its standard error ends:\n${app.stderr.slice(-3000)})` : '';
  };
  const value = async (command, args, window) => {
    const answer = await call(command, args, window);
    // A failed call may be the instance's end: give its exit a moment to be seen.
    const { app } = current();
    if (answer.code !== 0 && app?.exited && !app.exit) {
      let timer;
      await Promise.race([app.exited, new Promise((resolve) => (timer = setTimeout(resolve, 1000)))]).finally(() => clearTimeout(timer));
    }
    assert.equal(answer.code, 0, `${command}: ${answer.stdout}${answer.stderr}${answer.code !== 0 ? ended() : ''}`);
    return answer.value;
  };
  const error = async (command, args, window) => {
    const answer = await call(command, args, window);
    assert.equal(answer.code, 1, `${command} should fail: ${answer.stdout}${answer.stderr}`);
    return answer.value.error;
  };
  return { call, value, error };
}
