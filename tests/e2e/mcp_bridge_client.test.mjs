// The toolkit's bridge client against fake instances on a temporary bridge folder.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdir, mkdtemp, readFile, readdir, rename, rm, stat, utimes, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { createBridgeClient } from '../../scripts/mcp/bridge-client.mjs';
import { acquireBridgeLock, lockPaths } from '../../scripts/mcp/bridge-lock.mjs';
import { nextPollInterval, readBridgeSettings } from '../../scripts/mcp/bridge-settings.mjs';
import { createProcessIdentity, readProcStartMs } from '../../scripts/mcp/process-identity.mjs';
import { awaitReply } from '../../scripts/mcp/reply-watch.mjs';
import { startFakeInstance, stopAllFakeInstances } from './lib/fake_instance.mjs';

let root;
before(async () => {
  root = await mkdtemp(path.join(tmpdir(), 'fw-mcp-client-'));
});
after(async () => {
  await stopAllFakeInstances();
  await rm(root, { recursive: true, force: true });
});

let n = 0;
async function freshBridge(env = {}) {
  const bridgeDir = path.join(root, `bridge-${++n}`);
  await mkdir(path.join(bridgeDir, 'instances'), { recursive: true });
  const settings = readBridgeSettings({ HOME: root, FRAMEWELL_AGENT_BRIDGE_DIR: bridgeDir, ...env }, 'linux');
  return { bridgeDir, settings, client: createBridgeClient(settings) };
}

// A process that has exited, with its pid.
async function deadPid() {
  const child = spawn(process.execPath, ['-e', '']);
  await new Promise((resolve) => child.on('exit', resolve));
  return child.pid;
}

describe('settings', () => {
  test('defaults, derived time-outs and the XDG bridge folder', () => {
    const s = readBridgeSettings({ HOME: '/home/u' }, 'linux');
    assert.equal(s.bridgeDir, '/home/u/.local/share/Framewell/agent-bridge');
    assert.deepEqual([s.timeoutMs, s.capabilityProbeTimeoutMs, s.lockTimeoutMs, s.staleLockMs, s.coordinatorBridgeTimeoutMs,
      s.controlSnapshotTimeoutMs], [45000, 2000, 120000, 90000, 900000, 6000]);
    const t = readBridgeSettings({ HOME: '/h', XDG_DATA_HOME: '/data', FRAMEWELL_AGENT_TIMEOUT_MS: '10000' }, 'linux');
    assert.equal(t.bridgeDir, '/data/Framewell/agent-bridge');
    assert.deepEqual([t.staleLockMs, t.capabilityProbeTimeoutMs, t.controlSnapshotTimeoutMs], [90000, 2000, 6000]);
    const u = readBridgeSettings({ HOME: '/h', FRAMEWELL_AGENT_TIMEOUT_MS: '60000', FRAMEWELL_AGENT_CAPABILITY_PROBE_TIMEOUT_MS: '0',
      FRAMEWELL_AGENT_EXCLUSIVE: 'true', FRAMEWELL_INSTANCE_ID: '  ' }, 'linux');
    assert.deepEqual([u.staleLockMs, u.capabilityProbeTimeoutMs, u.exclusive, u.selectedInstanceId], [120000, 2000, false, null]);
    assert.equal(readBridgeSettings({ HOME: '/h', FRAMEWELL_AGENT_TIMEOUT_MS: '1000' }, 'linux').capabilityProbeTimeoutMs, 1000);
    assert.equal(readBridgeSettings({ HOME: '/Users/u' }, 'darwin').bridgeDir, '/Users/u/Library/Application Support/Framewell/agent-bridge');
    const waits = [4];
    while (waits.length < 10) waits.push(nextPollInterval(waits.at(-1)));
    assert.deepEqual(waits, [4, 7, 12, 20, 32, 52, 84, 135, 150, 150]);
  });
});

describe('process identity', () => {
  const self = process.pid;
  const cases = [
    ['same path', { readExe: async () => '/usr/bin/node' }, '/usr/bin/node', true],
    ['another program on the pid', { readExe: async () => '/usr/bin/python3' }, '/opt/framewell', false],
    ['replaced binary', { readExe: async () => '/opt/fw/framewell (deleted)' }, '/opt/fw/framewell', true],
    ['unreadable executable', { readExe: async () => { throw new Error('EACCES'); }, psName: async () => null }, '/opt/fw/framewell', true],
    ['ps name cut to 15 characters', { readExe: async () => { throw new Error('EACCES'); }, psName: async () => 'framewell-backg' },
      '/opt/fw/framewell-background-helper', true],
    ['ps name of another program', { readExe: async () => { throw new Error('EACCES'); }, psName: async () => 'bash' }, '/opt/fw/framewell', false],
    ['no registered executable', { readExe: async () => '/bin/x' }, null, true],
  ];
  for (const [name, probes, registered, alive] of cases) {
    test(name, async () => assert.equal(await createProcessIdentity(probes)(self, registered), alive));
  }
  // With a start time the executable is only a hint: a moved build folder keeps a live process.
  const startCases = [
    ['started before its registration, moved folder', 1_000, 5_000, '/opt/elsewhere/framewell', true],
    ['started in the same second', 5_500, 5_000, process.execPath, true],
    ['started after its registration: a reused pid', 60_000, 5_000, process.execPath, false],
  ];
  for (const [name, started, registered, executable, alive] of startCases) {
    test(name, async () => {
      const identity = createProcessIdentity({ startMs: async () => started, readExe: async () => '/usr/bin/node' });
      assert.equal(await identity(self, executable, registered), alive);
    });
  }
  test("this process's start time reads from /proc and precedes now", async () => {
    const started = await readProcStartMs(self);
    assert.ok(started !== null && started <= Date.now() + 2000 && started > Date.now() - 24 * 3600 * 1000, String(started));
    assert.equal(await createProcessIdentity()(self, '/moved/away/node', Date.now()), true);
  });
  test('a pid that is gone or invalid is dead', async () => {
    const identity = createProcessIdentity();
    assert.equal(await identity(await deadPid(), null), false);
    assert.equal(await identity(0, null), false);
    assert.equal(await identity(1.5, null), false);
    assert.equal(await identity(self, process.execPath), true);
  });
});

describe('discovery', () => {
  test('live instances sorted; reused pids and dead folders retired; unreadable folders left alone', async () => {
    const { bridgeDir, client } = await freshBridge();
    const now = Date.now();
    const b = await startFakeInstance(bridgeDir, { instanceId: 'b', startedAtMs: now + 20 });
    const a = await startFakeInstance(bridgeDir, { instanceId: 'a', startedAtMs: now + 20 });
    const first = await startFakeInstance(bridgeDir, { instanceId: 'first', startedAtMs: now + 10 });
    // Registered long before the process on its pid started: the pid was reused.
    const reused = await startFakeInstance(bridgeDir, { instanceId: 'reused', startedAtMs: 1_000_000 });
    const dead = await startFakeInstance(bridgeDir, { instanceId: 'dead', pid: await deadPid() });
    const half = path.join(bridgeDir, 'instances', 'half');
    await mkdir(half);
    await writeFile(path.join(half, 'instance.json'), '{"instanceId": "ha');
    const live = await client.discoverLiveInstances();
    assert.deepEqual(live.map((i) => i.instanceId), ['first', 'a', 'b']);
    const left = (await readdir(path.join(bridgeDir, 'instances'))).sort();
    assert.deepEqual(left, ['a', 'b', 'first', 'half']);
    for (const f of [a, b, first, reused, dead]) await f.stop();
  });

  // One discovery answers the calls after it; every change it rests on is seen by the next call.
  test('a reused discovery sees new, removed, rewritten and ended instances at once', async () => {
    const { bridgeDir, client } = await freshBridge();
    const a = await startFakeInstance(bridgeDir, { instanceId: 'a', startedAtMs: Date.now() + 1 });
    const ids = async () => (await client.discoverLiveInstances()).map((i) => `${i.instanceId}@${i.version}`);
    assert.deepEqual(await ids(), ['a@0.3.1']);
    const b = await startFakeInstance(bridgeDir, { instanceId: 'b', startedAtMs: Date.now() + 2 });
    assert.deepEqual(await ids(), ['a@0.3.1', 'b@0.3.1']);
    await b.stop({ remove: true });
    assert.deepEqual(await ids(), ['a@0.3.1']);
    const record = path.join(a.folder, 'instance.json');
    await writeFile(record, (await readFile(record, 'utf8')).replace('"0.3.1"', '"0.4.0"'));
    assert.deepEqual(await ids(), ['a@0.4.0']);
    const child = spawn(process.execPath, ['-e', 'setInterval(() => {}, 1000)']);
    await new Promise((resolve) => child.once('spawn', resolve));
    const c = await startFakeInstance(bridgeDir, { instanceId: 'c', pid: child.pid, startedAtMs: Date.now() + 3 });
    assert.deepEqual(await ids(), ['a@0.4.0', 'c@0.3.1']);
    child.kill('SIGKILL');
    await new Promise((resolve) => child.once('exit', resolve));
    assert.deepEqual(await ids(), ['a@0.4.0']);
    await Promise.all([a.stop(), c.stop()]);
  });

  test('executable filter and a missing instances folder', async () => {
    const { bridgeDir } = await freshBridge();
    const f = await startFakeInstance(bridgeDir, { instanceId: 'one' });
    const filtered = createBridgeClient(readBridgeSettings({ HOME: root, FRAMEWELL_AGENT_BRIDGE_DIR: bridgeDir,
      FRAMEWELL_EXECUTABLE_FILTER: '/other/framewell' }, 'linux'));
    assert.deepEqual(await filtered.discoverLiveInstances(), []);
    const nowhere = createBridgeClient(readBridgeSettings({ HOME: root, FRAMEWELL_AGENT_BRIDGE_DIR: path.join(root, 'none') }, 'linux'));
    assert.deepEqual(await nowhere.discoverLiveInstances(), []);
    await f.stop();
  });
});

describe('selection', () => {
  test('none, one (auto-selected), several, and a selected one that went away', async () => {
    const { bridgeDir, client } = await freshBridge();
    await assert.rejects(client.requireSelectedInstance(),
      { message: 'No live Framewell app instance was found. Start Framewell, then call framewell_list_instances.' });
    const one = await startFakeInstance(bridgeDir, { instanceId: 'one', startedAtMs: Date.now() + 1 });
    assert.equal((await client.listFramewellInstances()).selectedInstanceId, 'one');
    const two = await startFakeInstance(bridgeDir, { instanceId: 'two', startedAtMs: Date.now() + 2 });
    const listed = await client.listFramewellInstances();
    assert.equal(listed.selectedInstanceId, 'one');
    assert.equal(listed.selectionRequired, false);
    assert.match(listed.warning, /^2 Framewell app instances are running\. .* Instances: one, two$/);
    assert.deepEqual(listed.instances.map((i) => [i.instanceId, i.selected]), [['one', true], ['two', false]]);
    await one.stop({ remove: true });
    await assert.rejects(client.bridgeCall('get-state', {}), {
      message: "Selected Framewell instance 'one' is not running. Call framewell_list_instances, then framewell_select_instance with a live instanceId.",
    });
    const three = await startFakeInstance(bridgeDir, { instanceId: 'three', startedAtMs: Date.now() + 3 });
    const fresh = createBridgeClient(client.settings);
    await assert.rejects(fresh.requireSelectedInstance(), {
      message: 'Multiple live Framewell instances were found (2). Call framewell_list_instances, then framewell_select_instance before using project_open, recording_*, or editor_* tools.',
    });
    await assert.rejects(fresh.selectFramewellInstance('  '), { message: 'instanceId must be a non-empty string' });
    await assert.rejects(fresh.selectFramewellInstance('nope'),
      { message: "Framewell instance 'nope' is not running. Call framewell_list_instances for live IDs." });
    const chosen = await fresh.selectFramewellInstance('three');
    assert.deepEqual([chosen.selectedInstanceId, chosen.instance.selected], ['three', true]);
    assert.deepEqual(await fresh.bridgeCall('ping-me', {}), { echo: 'ping-me' });
    await two.stop();
    await three.stop();
  });
});

describe('calls', () => {
  test('request file, id form, error text unchanged, empty error', async () => {
    const { bridgeDir, client } = await freshBridge();
    const fake = await startFakeInstance(bridgeDir, { instanceId: 'x', handler: (command) => {
      if (command === 'fails') throw new Error('editor window editor-3 is not open');
      if (command === 'fails-empty') throw new Error('');
      return { fine: true };
    } });
    assert.deepEqual(await client.bridgeCall('project-info', { a: 1 }), { fine: true });
    assert.match(fake.requests[0].id, new RegExp(`^mcp-x-${process.pid}-\\d+-\\d+$`));
    assert.deepEqual(fake.requests[0].args, { a: 1 });
    await assert.rejects(client.bridgeCall('fails', {}), { message: 'editor window editor-3 is not open' });
    await assert.rejects(client.bridgeCall('fails-empty', {}), { message: 'Framewell returned an error' });
    // The lock is given back once the answer is out, its folder renamed away and then removed.
    await client.settleQueues();
    const leftovers = (await readdir(fake.folder)).filter((f) => f.endsWith('.tmp') || f.startsWith('agent-bridge.lock'));
    assert.deepEqual(leftovers, []);
    await fake.stop();
  });

  test('concurrent calls run one at a time, and in the order made once the instance is selected', async () => {
    const { bridgeDir, client } = await freshBridge();
    const log = [];
    const fake = await startFakeInstance(bridgeDir, { instanceId: 'seq', handler: async (command) => {
      log.push(`start ${command}`);
      await new Promise((r) => setTimeout(r, 80));
      log.push(`end ${command}`);
      return command;
    } });
    // Before any selection each call finds its instance on its own, so either may be first; never both at once.
    const [a, b] = await Promise.all([client.bridgeCall('first', {}), client.bridgeCall('second', {})]);
    assert.deepEqual([a, b], ['first', 'second']);
    assert.ok(log.join() === 'start first,end first,start second,end second'
      || log.join() === 'start second,end second,start first,end first', log.join());
    // With the instance selected, calls keep the order they were made in.
    log.length = 0;
    await Promise.all([client.bridgeCall('third', {}), client.bridgeCall('fourth', {})]);
    assert.deepEqual(log, ['start third', 'end third', 'start fourth', 'end fourth']);
    await fake.stop();
  });

  test('a stale reply is ignored and the time-out names the instance', async () => {
    const { bridgeDir } = await freshBridge();
    const client = createBridgeClient(readBridgeSettings({ HOME: root, FRAMEWELL_AGENT_BRIDGE_DIR: bridgeDir,
      FRAMEWELL_AGENT_TIMEOUT_MS: '300' }, 'linux'));
    const fake = await startFakeInstance(bridgeDir, { instanceId: 'slow', handler: () => { throw new Error('unused'); } });
    await fake.stop();
    await writeFile(fake.responsePath, JSON.stringify({ id: 'mcp-old', ok: true, command: 'x', result: 'stale' }));
    await assert.rejects(client.bridgeCall('recording-status', {}),
      { message: 'Timed out waiting for Framewell instance slow — is the Framewell app running?' });
    await assert.rejects(client.bridgeCall('get-state', {}),
      { message: 'Timed out waiting for Framewell instance slow — is Framewell running with an editor window open?' });
    // A failed call never blocks the queue.
    const again = await startFakeInstance(bridgeDir, { instanceId: 'slow' });
    assert.deepEqual(await client.bridgeCall('get-state', {}, 20000), { echo: 'get-state' });
    await again.stop();
  });
});

describe('reply watch', () => {
  // A first poll far away (5 s) shows what noticed the reply: the watch, within moments of the rename.
  test('a reply renamed into place is seen before the first poll would run; one already there at once', async () => {
    const folder = path.join(root, `watch-${++n}`);
    await mkdir(folder, { recursive: true });
    const responsePath = path.join(folder, 'response.json');
    const read = async () => {
      try {
        const reply = JSON.parse(await readFile(responsePath, 'utf8'));
        return reply.id === 'wanted' ? reply : undefined;
      } catch {
        return undefined;
      }
    };
    const schedule = { firstWaitMs: 5000, nextWait: (w) => w };
    let renamedAt = 0;
    const started = Date.now();
    const found = await awaitReply(responsePath, read, {
      ...schedule,
      deadline: started + 20000,
      beforeFirstRead: () => {
        setTimeout(async () => {
          await writeFile(`${responsePath}.tmp`, JSON.stringify({ id: 'other' }));
          await rename(`${responsePath}.tmp`, responsePath); // not ours: the wait goes on
          await writeFile(`${responsePath}.tmp`, JSON.stringify({ id: 'wanted', ok: true }));
          await rename(`${responsePath}.tmp`, responsePath);
          renamedAt = Date.now();
        }, 50);
      },
    });
    assert.equal(found.id, 'wanted');
    assert.ok(Date.now() - started < 2000, `seen after ${Date.now() - started} ms, the first poll was due at 5000`);
    assert.ok(renamedAt > 0);
    // A reply that is there before the watch starts is found by the first read, with no wait.
    const early = Date.now();
    assert.equal((await awaitReply(responsePath, read, { ...schedule, deadline: early + 20000 })).id, 'wanted');
    assert.ok(Date.now() - early < 1000);
    // Without a reply the deadline ends the wait with undefined.
    await rm(responsePath);
    assert.equal(await awaitReply(responsePath, read, { firstWaitMs: 4, nextWait: (w) => w * 2, deadline: Date.now() + 100 }),
      undefined);
  });
});

describe('cross-process lock', () => {
  test("a dead client's lock is reclaimed at once", async () => {
    const { bridgeDir, client } = await freshBridge();
    const fake = await startFakeInstance(bridgeDir, { instanceId: 'locked' });
    const { lockDir, ownerFile } = lockPaths(fake.folder);
    await mkdir(lockDir);
    await writeFile(ownerFile, `${await deadPid()}-${Date.now()}-0.5\n${process.execPath}`);
    const started = Date.now();
    assert.deepEqual(await client.bridgeCall('get-state', {}), { echo: 'get-state' });
    assert.ok(Date.now() - started < 30000);
    await client.settleQueues();
    await assert.rejects(stat(lockDir), { code: 'ENOENT' });
    await fake.stop();
  });

  test('a live owner is waited for until the lock time-out; an unreadable owner is never stolen', async () => {
    const { bridgeDir, settings } = await freshBridge({ FRAMEWELL_AGENT_LOCK_TIMEOUT_MS: '300' });
    const folder = path.join(bridgeDir, 'instances', 'held');
    const instance = { instanceId: 'held', instanceDir: folder };
    const release = await acquireBridgeLock(instance, settings);
    const peer = { ...settings };
    const otherProcess = async () => true; // the owner is alive
    await assert.rejects(acquireBridgeLock(instance, peer, otherProcess),
      { message: 'Timed out waiting for another MCP/CLI command to release Framewell instance held' });
    assert.equal(await release.heartbeat(), true);
    await release();
    const { lockDir } = lockPaths(folder);
    await mkdir(lockDir); // no owner file: counted live until stale
    await assert.rejects(acquireBridgeLock(instance, peer));
    // Stale by age: reclaimed.
    const old = new Date(Date.now() - settings.staleLockMs - 1000);
    await utimes(lockDir, old, old);
    const again = await acquireBridgeLock(instance, peer);
    assert.match(await readFile(path.join(lockDir, 'owner'), 'utf8'), new RegExp(`^${process.pid}-\\d+-[0-9.e-]+\\n`));
    await again();
  });

  test('a release leaves alone a lock that a peer reclaimed and took meanwhile; a second release too', async () => {
    const { bridgeDir, settings } = await freshBridge();
    const folder = path.join(bridgeDir, 'instances', 'taken');
    const instance = { instanceId: 'taken', instanceDir: folder };
    const { lockDir, ownerFile } = lockPaths(folder);
    const first = await acquireBridgeLock(instance, settings);
    await rm(lockDir, { recursive: true }); // reclaimed by a peer
    const second = await acquireBridgeLock(instance, settings);
    const token = await readFile(ownerFile, 'utf8');
    await first();
    assert.equal(await readFile(ownerFile, 'utf8'), token);
    await first();
    assert.equal(await readFile(ownerFile, 'utf8'), token);
    await second();
    await assert.rejects(stat(lockDir), { code: 'ENOENT' });
    await new Promise((resolve) => setImmediate(resolve));
    assert.deepEqual((await readdir(folder)).filter((f) => f.startsWith('agent-bridge.lock')), []);
  });

  test('a lock whose owner file could not be written is taken back at once', async () => {
    const { bridgeDir, settings } = await freshBridge({ FRAMEWELL_AGENT_LOCK_TIMEOUT_MS: '2000' });
    const folder = path.join(bridgeDir, 'instances', 'full');
    const instance = { instanceId: 'full', instanceDir: folder };
    const full = Object.assign(new Error('ENOSPC: no space left on device'), { code: 'ENOSPC' });
    await assert.rejects(acquireBridgeLock(instance, settings, undefined, { writeOwner: async () => { throw full; } }),
      { code: 'ENOSPC' });
    await assert.rejects(stat(lockPaths(folder).lockDir), { code: 'ENOENT' });
    const started = Date.now();
    const release = await acquireBridgeLock(instance, settings);
    assert.ok(Date.now() - started < 1000);
    await release();
  });

  test('a lock taken before its owner started belongs to a reused pid and is reclaimed', async () => {
    const { bridgeDir, client } = await freshBridge();
    const fake = await startFakeInstance(bridgeDir, { instanceId: 'reused-lock' });
    const { lockDir, ownerFile } = lockPaths(fake.folder);
    await mkdir(lockDir);
    // The pid is alive (a process of this test) but started long after the token was written.
    const sleeper = spawn(process.execPath, ['-e', 'setTimeout(() => {}, 60000)']);
    await writeFile(ownerFile, `${sleeper.pid}-1000000-0.5\n${process.execPath}`);
    try {
      assert.deepEqual(await client.bridgeCall('get-state', {}), { echo: 'get-state' });
      await client.settleQueues();
      await assert.rejects(stat(lockDir), { code: 'ENOENT' });
    } finally {
      sleeper.kill();
      await fake.stop();
    }
  });

  test('exclusive mode keeps the lock across calls and selection of another instance releases it', async () => {
    const { bridgeDir } = await freshBridge();
    const client = createBridgeClient(readBridgeSettings({ HOME: root, FRAMEWELL_AGENT_BRIDGE_DIR: bridgeDir,
      FRAMEWELL_AGENT_EXCLUSIVE: '1', FRAMEWELL_INSTANCE_ID: 'e1' }, 'linux'));
    const e1 = await startFakeInstance(bridgeDir, { instanceId: 'e1' });
    const e2 = await startFakeInstance(bridgeDir, { instanceId: 'e2' });
    await client.bridgeCall('get-state', {});
    const held = lockPaths(e1.folder).lockDir;
    await stat(held);
    await client.bridgeCall('get-state', {});
    assert.equal(client.exclusiveInstanceId(), 'e1');
    await client.selectFramewellInstance('e2');
    await assert.rejects(stat(held), { code: 'ENOENT' });
    assert.equal(client.exclusiveInstanceId(), null);
    await client.bridgeCall('get-state', {});
    assert.equal(client.exclusiveInstanceId(), 'e2');
    await client.releaseExclusiveLock();
    await assert.rejects(stat(lockPaths(e2.folder).lockDir), { code: 'ENOENT' });
    await e1.stop();
    await e2.stop();
  });
});
