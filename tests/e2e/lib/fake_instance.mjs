// A fake application instance on a bridge folder: registers "instance.json" (this process's pid and
// executable unless told otherwise), answers each new request through `handler` and logs what it
// received. For states a live instance cannot reach in a test. Node only. A test file calls
// `stopAllFakeInstances` in an `after` hook, so a failed test leaves no answering loop behind.
import { mkdir, readFile, rename, rm, writeFile } from 'node:fs/promises';
import path from 'node:path';

// `handler(command, args, request)` answers the result, throws for an error reply, or returns
// FakeInstance.NO_REPLY to stay silent.
const running = new Set();

export async function stopAllFakeInstances() {
  await Promise.all([...running].map((fake) => fake.stop()));
}

export async function startFakeInstance(bridgeDir, { instanceId, pid = process.pid, executable = process.execPath,
  startedAtMs = Date.now(), backgroundAgent = false, version = '0.3.1', handler = (command) => ({ echo: command }) } = {}) {
  const id = instanceId ?? `${pid}-${startedAtMs}`;
  const folder = path.join(bridgeDir, 'instances', id);
  await mkdir(folder, { recursive: true });
  const requestPath = path.join(folder, 'request.json');
  const responsePath = path.join(folder, 'response.json');
  const registration = { backgroundAgent, executable, instanceId: id, pid, requestPath, responsePath, startedAtMs, version };
  await writeFile(path.join(folder, 'instance.json'), JSON.stringify(registration, null, 2));
  const fake = { folder, instanceId: id, requestPath, responsePath, requests: [], handler, stopped: false };
  let lastId = null;
  const loop = async () => {
    while (!fake.stopped) {
      let request = null;
      try {
        request = JSON.parse(await readFile(requestPath, 'utf8'));
      } catch {
        // none yet, or being replaced
      }
      if (request && request.id !== lastId) {
        lastId = request.id;
        fake.requests.push(request);
        let reply;
        try {
          const result = await fake.handler(request.command, request.args, request);
          reply = result === FakeInstance.NO_REPLY ? null : { command: request.command, id: request.id, ok: true, result };
        } catch (error) {
          reply = { command: request.command, error: error.message, id: request.id, ok: false };
        }
        if (reply) {
          await writeFile(`${responsePath}.tmp`, JSON.stringify(reply));
          await rename(`${responsePath}.tmp`, responsePath);
        }
      }
      await new Promise((resolve) => setTimeout(resolve, 3));
    }
  };
  fake.done = loop();
  running.add(fake);
  fake.stop = async ({ remove = false } = {}) => {
    fake.stopped = true;
    running.delete(fake);
    await fake.done;
    if (remove) await rm(folder, { recursive: true, force: true });
  };
  return fake;
}

export const FakeInstance = { NO_REPLY: Symbol('no reply') };
