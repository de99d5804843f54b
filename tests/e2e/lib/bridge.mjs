// A client of a running instance's agent bridge, as outside agents use it: find the instance folder
// of a spawned process, drop "request.json" atomically, read "response.json" for the request's id.
// Node only, no dependencies. The small files of a call (lock, request, reply) are read and written
// with synchronous calls, microseconds each against a trip through the thread pool.
import { mkdirSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { readFile, readdir, rm } from 'node:fs/promises';
import path from 'node:path';

import { awaitReply } from '../../../scripts/mcp/reply-watch.mjs';
import { waitFor } from './app.mjs';

const POLL_FIRST_MS = 4;
const POLL_GROWTH = 1.6;
const POLL_MAX_MS = 150;
const LOCK_NAME = 'agent-bridge.lock';

let seq = 0;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// "<data>/Framewell/agent-bridge" for a temp home of lib/app.mjs (or any env with XDG_DATA_HOME).
export function bridgeRoot(env) {
  return path.join(env.XDG_DATA_HOME ?? path.join(env.HOME, '.local', 'share'), 'Framewell', 'agent-bridge');
}

// The parsed "instance.json" of `folder`, or null while it is missing or not (yet) valid JSON.
export async function readInstance(folder) {
  try {
    return JSON.parse(await readFile(path.join(folder, 'instance.json'), 'utf8'));
  } catch {
    return null;
  }
}

// Waits until process `pid` has registered under `env`'s bridge root; answers
// {folder, instanceId, instance} (the parsed registration).
export function findInstance(env, pid, { timeoutMs = 30000 } = {}) {
  const instances = path.join(bridgeRoot(env), 'instances');
  return waitFor(
    async () => {
      let names = [];
      try {
        names = await readdir(instances);
      } catch {
        return null;
      }
      for (const name of names.filter((n) => n.startsWith(`${pid}-`))) {
        const folder = path.join(instances, name);
        const instance = await readInstance(folder);
        if (instance && instance.pid === pid && instance.instanceId === name) return { folder, instanceId: name, instance };
      }
      return null;
    },
    { timeoutMs, intervalMs: 25, what: `bridge instance of pid ${pid}` },
  );
}

function processAlive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (error) {
    return error.code === 'EPERM';
  }
}

// Takes the instance's cross-process lock folder (with its "owner" file); a lock whose owner process
// is gone is reclaimed. Answers the release function.
async function takeLock(folder, timeoutMs) {
  const lock = path.join(folder, LOCK_NAME);
  const deadline = Date.now() + timeoutMs;
  for (let wait = POLL_FIRST_MS; ; wait = Math.min(Math.ceil(wait * POLL_GROWTH), POLL_MAX_MS)) {
    try {
      mkdirSync(lock);
      writeFileSync(path.join(lock, 'owner'), `${process.pid}-${Date.now()}-${Math.random()}\n${process.execPath}`);
      return async () => rmSync(lock, { recursive: true, force: true });
    } catch (error) {
      if (error.code !== 'EEXIST') throw error;
    }
    const owner = Number.parseInt(await readFile(path.join(lock, 'owner'), 'utf8').catch(() => ''), 10);
    if (owner > 0 && !processAlive(owner)) {
      await rm(lock, { recursive: true, force: true });
      continue;
    }
    if (Date.now() > deadline) throw new Error(`bridge lock ${lock} still held after ${timeoutMs} ms`);
    await sleep(wait);
  }
}

// Writes `request` (a JSON value, or a text or Buffer written unchanged) as "request.json" of `folder`
// through a temporary sibling and a rename.
export async function dropRequest(folder, request) {
  const target = path.join(folder, 'request.json');
  const temporary = `${target}.${process.pid}.${++seq}.tmp`;
  writeFileSync(temporary, typeof request === 'string' || Buffer.isBuffer(request) ? request : JSON.stringify(request));
  renameSync(temporary, target);
}

// The parsed "response.json" of `folder` when its id is `id`, else null.
function replyFor(folder, id) {
  let text;
  try {
    text = readFileSync(path.join(folder, 'response.json'), 'utf8');
  } catch {
    return null;
  }
  try {
    const reply = JSON.parse(text);
    return reply && reply.id === id ? { reply, text } : null;
  } catch {
    return null; // another writer's reply is never half-written, but a foreign file may be
  }
}

// Waits for the reply to `id` in "response.json" until `timeoutMs`: read as soon as it is renamed into
// place (a watch on the folder), else on the bridge's polling schedule (4 ms, then ×1.6, at most
// 150 ms between reads). `send` (optional) runs once the watch is in place. Answers {reply, text}
// (the parsed reply and its exact bytes), or null on time-out.
export async function waitForReply(folder, id, { timeoutMs = 20000, send } = {}) {
  const found = await awaitReply(path.join(folder, 'response.json'), () => replyFor(folder, id) ?? undefined, {
    deadline: Date.now() + timeoutMs,
    firstWaitMs: POLL_FIRST_MS,
    nextWait: (wait) => Math.min(Math.ceil(wait * POLL_GROWTH), POLL_MAX_MS),
    beforeFirstRead: send,
  });
  return found ?? null;
}

// One bridge call to the instance in `folder`: holds the lock, sends {id, command, args} (args left
// out when undefined) and waits for the reply with that id. Answers {reply, text}; a time-out fails.
// `extra` adds keys to the request object.
export async function bridgeCall(folder, command, args, { timeoutMs = 20000, id, extra = {} } = {}) {
  const release = await takeLock(folder, Math.max(timeoutMs, 10000));
  try {
    const requestId = id ?? `e2e-${process.pid}-${Date.now()}-${++seq}`;
    const request = { id: requestId, command, ...extra };
    if (args !== undefined) request.args = args;
    const found = await waitForReply(folder, requestId, { timeoutMs, send: () => dropRequest(folder, request) });
    if (!found) throw new Error(`no reply to ${command} (${requestId}) within ${timeoutMs} ms`);
    return found;
  } finally {
    await release();
  }
}

// The bridge call's outcome as the agent sees it: the result, or a rejection with the error text.
export async function bridgeResult(folder, command, args, options) {
  const { reply } = await bridgeCall(folder, command, args, options);
  if (!reply.ok) throw new Error(reply.error);
  return reply.result;
}

// Asks `command` until a reply passes `accept(reply)`, and answers that reply. A request that reaches
// a page before it listens is never answered, so an unanswered one is asked again: after 250 ms at
// first, each next one given twice as long (at most 3 s), for up to `timeoutMs` in all.
export async function askUntil(folder, command, args, accept, { what = `an answer to ${command}`, timeoutMs = 60000 } = {}) {
  let wait = 250;
  return waitFor(async () => {
    const found = await bridgeCall(folder, command, args, { timeoutMs: wait }).catch(() => null);
    if (!found) wait = Math.min(wait * 2, 3000);
    return found && accept(found.reply) ? found.reply : null;
  }, { what, timeoutMs });
}
