// The MCP relay and supervisor as their own processes around the real MCP server: command lines,
// socket path checks, shared use of one server, protocol errors, and reloads on source changes.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { cp, mkdir, mkdtemp, realpath, rm, symlink, utimes } from 'node:fs/promises';
import { connect } from 'node:net';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { ToolListChangedNotificationSchema } from '@modelcontextprotocol/sdk/types.js';

import { repoRoot } from './lib/app.mjs';
import { startFakeInstance, stopAllFakeInstances } from './lib/fake_instance.mjs';

const mcpDir = path.join(repoRoot, 'scripts', 'mcp');
const relayScript = path.join(mcpDir, 'framewell-mcp-relay.mjs');
const supervisorScript = path.join(mcpDir, 'framewell-mcp-supervisor.mjs');

let root;
let outside;
before(async () => {
  root = await mkdtemp('/tmp/fw-relay-'); // the relay's sockets live under /tmp
  await mkdir(path.join(root, 'bridge', 'instances'), { recursive: true });
  outside = await mkdtemp(path.join('/var/tmp', 'fw-relay-outside-'));
});
after(async () => {
  await stopAllFakeInstances();
  await rm(root, { recursive: true, force: true });
  await rm(outside, { recursive: true, force: true });
});

const env = () => ({ ...process.env, FRAMEWELL_AGENT_BRIDGE_DIR: path.join(root, 'bridge') });

// Runs a program to its end (at most `limitMs`): { status, stdout, stderr }.
function runToEnd(args, limitMs = 20000) {
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, args, { env: env(), stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (c) => { stdout += c; });
    child.stderr.on('data', (c) => { stderr += c; });
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`${args.join(' ')} did not end: ${stderr}`));
    }, limitMs);
    child.on('exit', (status) => {
      clearTimeout(timer);
      resolve({ status, stdout, stderr });
    });
  });
}

// Waits until `check()` is true, at most `limitMs`.
async function until(check, what, limitMs = 20000) {
  const end = Date.now() + limitMs;
  while (!check()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 10));
  }
}

const USAGE = [
  'Usage: node framewell-mcp-relay.mjs --socket /tmp/<name>.sock [--server <path>]',
  '',
  '  --socket  Required, absolute Unix-socket path under /tmp.',
  '  --server  Optional stdio MCP server path (defaults to framewell-mcp.mjs).',
].join('\n');

describe('relay command line and socket path', () => {
  test('refusals and their exit statuses', async () => {
    await symlink(outside, path.join(root, 'out-link'));
    const cases = [
      [[], 2, `framewell-mcp-relay: --socket is required\n${USAGE}\n`],
      [['--socket'], 2, `framewell-mcp-relay: --socket needs a value\n${USAGE}\n`],
      [['--socket', '/tmp/a.sock', '--verbose'], 2, `framewell-mcp-relay: unknown argument --verbose\n${USAGE}\n`],
      [['--socket', 'relay.sock'], 1, 'framewell-mcp-relay: relay socket path must be absolute\n'],
      [['--socket', '/tmp/../tmp/a.sock'], 1, "framewell-mcp-relay: relay socket path must be canonical (no '.' or '..' components)\n"],
      [['--socket', `/tmp/${'a'.repeat(91)}.sock`], 1, 'framewell-mcp-relay: relay socket path is too long for a portable Unix socket\n'],
      [['--socket', path.join(outside, 'a.sock')], 1, 'framewell-mcp-relay: relay socket must be inside /tmp\n'],
      [['--socket', path.join(root, 'out-link', 'a.sock')], 1, 'framewell-mcp-relay: relay socket must be inside /tmp\n'],
      [['--socket', path.join(root, 'bridge')], 1, `framewell-mcp-relay: refusing to unlink non-socket path: ${path.join(root, 'bridge')}\n`],
    ];
    assert.equal(Buffer.byteLength(cases[5][0][1]), 101);
    for (const [args, status, stderr] of cases) {
      const got = await runToEnd([relayScript, ...args]);
      assert.deepEqual([got.status, got.stderr], [status, stderr], args.join(' '));
    }
    const help = await runToEnd([relayScript, '-h']);
    assert.deepEqual([help.status, help.stdout], [0, `${USAGE}\n`]);
  });
});

// A line-oriented connection to the relay's socket.
async function socketClient(socketPath) {
  const socket = connect(socketPath);
  await new Promise((resolve, reject) => {
    socket.once('connect', resolve);
    socket.once('error', reject);
  });
  const lines = [];
  let buffer = '';
  socket.setEncoding('utf8');
  socket.on('data', (chunk) => {
    buffer += chunk;
    let at;
    while ((at = buffer.indexOf('\n')) >= 0) {
      lines.push(JSON.parse(buffer.slice(0, at)));
      buffer = buffer.slice(at + 1);
    }
  });
  return { socket, lines, send: (text) => socket.write(`${text}\n`) };
}

describe('relay operation', () => {
  test('two clients share one server; each gets its own replies; protocol errors; clean shutdown', async () => {
    const socketPath = path.join(root, 'r.sock');
    const relay = spawn(process.execPath, [relayScript, '--socket', socketPath], { env: env(), stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    relay.stderr.on('data', (c) => { stderr += c; });
    const exited = new Promise((resolve) => relay.on('exit', resolve));
    try {
      await until(() => stderr.includes(`framewell-mcp-relay: listening on ${socketPath}\n`), 'the relay to listen');
      const a = await socketClient(socketPath);
      const b = await socketClient(socketPath);
      const init = (id) => JSON.stringify({ jsonrpc: '2.0', id, method: 'initialize', params: { protocolVersion: '2024-11-05', capabilities: {}, clientInfo: { name: 't', version: '1' } } });
      a.send(init('a-1'));
      b.send(init(7));
      a.send(JSON.stringify({ jsonrpc: '2.0', method: 'notifications/initialized' }));
      for (let i = 0; i < 5; i += 1) {
        a.send(JSON.stringify({ jsonrpc: '2.0', id: `a-p${i}`, method: 'ping' }));
        b.send(JSON.stringify({ jsonrpc: '2.0', id: 100 + i, method: 'tools/list' }));
      }
      b.send('not json');
      b.send('[1, 2]');
      b.send('   ');
      await until(() => a.lines.length === 6 && b.lines.length === 8, 'all replies');
      assert.deepEqual(a.lines.map((l) => l.id), ['a-1', 'a-p0', 'a-p1', 'a-p2', 'a-p3', 'a-p4']);
      assert.equal(a.lines[0].result.serverInfo.name, 'framewell');
      assert.deepEqual(a.lines[1].result, {});
      const bReplies = b.lines.filter((l) => l.id !== null);
      assert.deepEqual(bReplies.map((l) => l.id), [7, 100, 101, 102, 103, 104]);
      assert.equal(bReplies[1].result.tools.length, 117);
      assert.deepEqual(b.lines.filter((l) => l.id === null).map((l) => l.error),
        [{ code: -32700, message: 'parse error' }, { code: -32600, message: 'invalid request' }]);
      a.socket.destroy();
      b.socket.destroy();
    } finally {
      relay.kill('SIGTERM');
    }
    assert.equal(await exited, 0);
    await assert.rejects(import('node:fs/promises').then((fs) => fs.lstat(socketPath)), { code: 'ENOENT' });
  });

  test('a line over 16 MiB is refused and the connection closed', async () => {
    const socketPath = path.join(root, 'big.sock');
    const relay = spawn(process.execPath, [relayScript, '--socket', socketPath], { env: env(), stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    relay.stderr.on('data', (c) => { stderr += c; });
    const exited = new Promise((resolve) => relay.on('exit', resolve));
    try {
      await until(() => stderr.includes('listening on'), 'the relay to listen');
      const c = await socketClient(socketPath);
      const closed = new Promise((resolve) => c.socket.on('close', resolve));
      c.socket.on('error', () => {});
      c.socket.write('x'.repeat(16 * 1024 * 1024 + 1));
      await closed;
      assert.deepEqual(c.lines, [{ jsonrpc: '2.0', id: null, error: { code: -32600, message: 'request line is too large' } }]);
    } finally {
      relay.kill('SIGTERM');
    }
    assert.equal(await exited, 0);
  });
});

describe('supervisor', () => {
  test('a touched .mjs reloads the server under a connected client', async () => {
    const copy = path.join(root, 'mcp-copy');
    await cp(mcpDir, copy, { recursive: true });
    const transport = new StdioClientTransport({ command: process.execPath,
      args: [path.join(copy, 'framewell-mcp-supervisor.mjs'), '--server', path.join(copy, 'framewell-mcp.mjs')],
      env: { FRAMEWELL_AGENT_BRIDGE_DIR: path.join(root, 'bridge'), FRAMEWELL_MCP_SUPERVISOR_DEBOUNCE_MS: '100' }, stderr: 'pipe' });
    let stderr = '';
    transport.stderr.on('data', (c) => { stderr += c; });
    const sdk = new Client({ name: 'framewell-e2e', version: '1.0.0' });
    let changed = 0;
    sdk.setNotificationHandler(ToolListChangedNotificationSchema, () => { changed += 1; });
    await sdk.connect(transport);
    try {
      const first = await sdk.callTool({ name: 'framewell_list_instances', arguments: {} });
      assert.equal(first.isError, undefined);
      const now = new Date();
      await utimes(path.join(copy, 'tools.mjs'), now, now);
      await until(() => changed === 1 && stderr.includes('[framewell-mcp-supervisor] reloaded: tools.mjs changed\n'), 'the reload');
      const again = await sdk.callTool({ name: 'framewell_list_instances', arguments: {} });
      assert.deepEqual(JSON.parse(again.content[0].text).instances, []);
      const { tools } = await sdk.listTools();
      assert.equal(tools.length, 117);
    } finally {
      await sdk.close();
    }
  });

  test('command line refusals', async () => {
    for (const [args, text] of [[['--server'], '--server needs a path'], [['--fast'], 'unknown argument --fast']]) {
      const got = await runToEnd([supervisorScript, ...args]);
      assert.equal(got.stderr, `[framewell-mcp-supervisor] ${text}\n`);
      assert.notEqual(got.status, 0);
    }
  });
});

describe('development launcher', () => {
  test('sees only instances of this checkout\'s build/framewell', async () => {
    const bridgeDir = path.join(root, 'dev-bridge');
    await mkdir(path.join(bridgeDir, 'instances'), { recursive: true });
    const built = await realpath(path.join(repoRoot, 'build', 'framewell'));
    await startFakeInstance(bridgeDir, { instanceId: 'dev', executable: built });
    await startFakeInstance(bridgeDir, { instanceId: 'installed', executable: '/usr/bin/framewell' });
    const sdk = new Client({ name: 'framewell-e2e', version: '1.0.0' });
    await sdk.connect(new StdioClientTransport({ command: process.execPath, args: [path.join(mcpDir, 'framewell-dev-mcp.mjs')],
      env: { FRAMEWELL_AGENT_BRIDGE_DIR: bridgeDir }, stderr: 'pipe' }));
    try {
      const listed = JSON.parse((await sdk.callTool({ name: 'framewell_list_instances', arguments: {} })).content[0].text);
      assert.deepEqual(listed.instances.map((i) => [i.instanceId, i.executable]), [['dev', built]]);
    } finally {
      await sdk.close();
    }
  });
});
