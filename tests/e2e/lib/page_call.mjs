// Calls one started instance through its test-rig socket as tests/e2e/page-call does, from inside
// the test process, and reads its one-line answer.
import assert from 'node:assert/strict';
import { readFile, stat } from 'node:fs/promises';
import net from 'node:net';
import path from 'node:path';

import { after, before } from 'node:test';

import { makeTempHome, startApp, stopApp, waitFor } from './app.mjs';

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

// The request that page-call sends for its command line `argv`: {request}, or {usage} naming what
// is wrong with it.
export async function pageRequest(argv) {
  const request = { window: 'main' };
  const headers = {};
  const rest = [];
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const needsValue = ['--window', '--raw', '--fetch', '--eval', '--probe', '--listen', '--events', '--header'].includes(a);
    if (needsValue && i + 1 >= argv.length) return { usage: `${a} needs a value` };
    const value = needsValue ? argv[++i] : null;
    if (a === '--window') request.window = value;
    else if (a === '--raw') request.raw = (await readFile(value)).toString('base64');
    else if (a === '--fetch') request.url = value;
    else if (a === '--eval') request.script = value;
    else if (a === '--probe') request.probe = value;
    else if (a === '--listen' || a === '--events') {
      request.kind = a.slice(2);
      request.event = value;
    } else if (a === '--header') {
      const colon = value.indexOf(':');
      if (colon < 1) return { usage: `bad header '${value}'` };
      headers[value.slice(0, colon).trim()] = value.slice(colon + 1).trim();
    } else rest.push(a);
  }
  if (request.probe !== undefined) {
    if (argv.includes('--window')) return { usage: '--probe takes no --window' };
    if (rest.length > 1) return { usage: '--probe takes one ARGS_JSON' };
    const { probe: name } = request;
    try {
      return { request: { kind: 'probe', name, args: rest.length ? JSON.parse(rest[0]) : {} } };
    } catch {
      return { usage: 'ARGS_JSON is not JSON' };
    }
  }
  if (request.script !== undefined) {
    if (rest.length) return { usage: '--eval takes no command' };
    request.kind = 'eval';
  } else if (request.event !== undefined) {
    if (rest.length) return { usage: `--${request.kind} takes no command` };
  } else if (request.url !== undefined) {
    if (rest.length) return { usage: '--fetch takes no command' };
    request.kind = 'fetch';
    request.headers = headers;
  } else {
    if (rest.length < 1 || rest.length > 2) return { usage: 'a COMMAND and at most one ARGS_JSON' };
    request.kind = 'invoke';
    request.command = rest[0];
    if (rest.length === 2) request.args = rest[1]; // passed on as the exact text given
  }
  return { request };
}

const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch (e) {
    return e.code === 'EPERM';
  }
};

// page-call with `args` (the command line after the program name), answered as page-call answers:
// {code, value, stdout, stderr}, `value` the parsed output line (null when there is none); code 2
// without an instance, a page or an answer, -1 when no answer came within 150 s. The socket is
// spoken to from here, which spares each call the start of a Node process of its own.
export async function pageCall(home, app, args) {
  // A window whose page has not loaded yet answers so at once: ask again for a while, as the
  // separate page-call process's own start-up used to give the page that time.
  const deadline = Date.now() + 15000;
  for (;;) {
    const got = await pageCallOnce(home, app, args);
    if (got.code !== 2 || !got.stderr.includes('not loaded yet') || Date.now() > deadline) return got;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

async function pageCallOnce(home, app, args) {
  const answer = (code, stdout, stderr = '') => {
    let value = null;
    try {
      value = JSON.parse(stdout.split('\n')[0]);
    } catch {
      value = null;
    }
    return { code, value, stdout, stderr };
  };
  const { request, usage } = await pageRequest(args);
  if (usage) return answer(2, '', `page-call: ${usage}\n`);
  const socket = doorPath(home, app);
  if (!alive(app.child.pid) || !(await stat(socket).then(() => true, () => false))) {
    return answer(2, '', 'page-call: no running Framewell instance with a test-rig socket\n');
  }
  return new Promise((resolve) => {
    const conn = net.createConnection(socket);
    let buffer = '';
    let settled = false;
    const end = (...result) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      conn.destroy();
      resolve(answer(...result));
    };
    const timer = setTimeout(() => end(-1, buffer), 150000);
    conn.setEncoding('utf8');
    conn.on('connect', () => conn.write(JSON.stringify(request) + '\n'));
    conn.on('data', (chunk) => (buffer += chunk));
    conn.on('error', (e) => end(2, '', `page-call: ${e.message}\n`));
    conn.on('close', () => {
      let reply;
      try {
        reply = JSON.parse(buffer.split('\n')[0]);
      } catch {
        return end(2, '', 'page-call: the instance gave no answer\n');
      }
      if (reply.unreachable) return end(2, '', `page-call: ${reply.unreachable}\n`);
      if ('error' in reply) return end(1, JSON.stringify({ error: reply.error }) + '\n');
      return end(0, `${reply.value}\n`);
    });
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
