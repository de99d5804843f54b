// What an agent's status call costs, in one run on one live background-agent instance: the median
// and p95 of N calls (default 300) of "recording-status"
// - through the MCP server (the SDK client, the installed server, its bridge client),
// - through the e2e bridge client (lock folder, request file, reply watch),
// - the floor: a bare request renamed into place and the reply noticed through inotify, no lock,
// - and what the MCP hop alone costs: "framewell_list_instances" through the server, which answers
//   from its instance discovery without a bridge call (the SDK client, stdio, the server's dispatch);
// - the same two calls from a bare JSON-RPC client on a second server process (no SDK), which
//   separates the server's own cost from the SDK client's;
// - the stdio floor: a server with no bridge behind it (bench/mcp_echo_server.mjs) answering with
//   the recording_status reply, from the bare client and from the SDK client.
// Prints each, the ratios MCP / bridge and bridge / floor (goals: MCP ≤ 1.2 × bridge, bridge
// ≤ 3 ms median on an idle machine), and where the MCP call's time beyond the bridge call goes
// (medians: stdio, the SDK client, the server's bridge call against the bridge client's).
//   FRAMEWELL_BIN=build/framewell tests/e2e/rig node bench/mcp_call_bench.mjs [calls]
import { spawn } from 'node:child_process';
import { watch } from 'node:fs';
import { readFile, rename, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

import { makeTempHome, startApp, stopApp } from '../tests/e2e/lib/app.mjs';
import { bridgeCall, findInstance } from '../tests/e2e/lib/bridge.mjs';

const calls = Number(process.argv[2] ?? 300);

function figures(samples) {
  const sorted = [...samples].sort((a, b) => a - b);
  return { median: sorted[Math.floor(sorted.length / 2)], p95: sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * 0.95))] };
}

// The calls are interleaved (one of each kind per round, the order turning each round), so that the
// machine's load at any moment weighs on every kind alike and the ratios hold on a busy machine.
async function timedTogether(times, kinds) {
  const names = Object.keys(kinds);
  for (let i = 0; i < 10; i++) for (const name of names) await kinds[name](); // warm up
  const samples = Object.fromEntries(names.map((name) => [name, []]));
  for (let i = 0; i < times; i++) {
    for (let k = 0; k < names.length; k++) {
      const name = names[(i + k) % names.length];
      const started = process.hrtime.bigint();
      await kinds[name]();
      samples[name].push(Number(process.hrtime.bigint() - started) / 1e6);
    }
  }
  return Object.fromEntries(names.map((name) => [name, figures(samples[name])]));
}

// The floor: one request renamed into place, the reply read when inotify reports its rename.
let floorSeq = 0;
function floorCall(folder) {
  const id = `floor-${process.pid}-${++floorSeq}`;
  const responsePath = path.join(folder, 'response.json');
  return new Promise((resolve, reject) => {
    let done = false;
    const check = async () => {
      try {
        const reply = JSON.parse(await readFile(responsePath, 'utf8'));
        if (reply.id === id && !done) {
          done = true;
          watcher.close();
          resolve(reply);
        }
      } catch {
        // not there yet, or another reply
      }
    };
    const watcher = watch(folder, (event, name) => {
      if (name === 'response.json') check();
    });
    const temporary = path.join(folder, `request.json.floor.${floorSeq}.tmp`);
    writeFile(temporary, JSON.stringify({ id, command: 'recording-status', args: {} }))
      .then(() => rename(temporary, path.join(folder, 'request.json')))
      .then(check, reject);
  });
}

// A second server spoken to with bare newline-delimited JSON-RPC: {call(tool), close()}.
async function bareClient(entry, env, args = []) {
  const child = spawn(process.execPath, [entry, ...args], { env, stdio: ['pipe', 'pipe', 'ignore'] });
  const waiting = new Map();
  let pending = '';
  let seq = 0;
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (chunk) => {
    pending += chunk;
    for (let end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
      const message = JSON.parse(pending.slice(0, end));
      pending = pending.slice(end + 1);
      waiting.get(message.id)?.(message);
      waiting.delete(message.id);
    }
  });
  const request = (method, params) => new Promise((resolve) => {
    const id = ++seq;
    waiting.set(id, resolve);
    child.stdin.write(`${JSON.stringify({ jsonrpc: '2.0', id, method, params })}\n`);
  });
  await request('initialize', { protocolVersion: '2024-11-05', capabilities: {}, clientInfo: { name: 'framewell-bench-bare', version: '1.0.0' } });
  child.stdin.write(`${JSON.stringify({ jsonrpc: '2.0', method: 'notifications/initialized' })}\n`);
  return {
    call: (name) => request('tools/call', { name, arguments: {} }),
    close: () => new Promise((resolve) => { child.once('exit', resolve); child.stdin.end(); }),
  };
}

const home = await makeTempHome();
const app = startApp(home, { args: ['--framewell-background-agent'] });
try {
  const { folder } = await findInstance(home.env, app.child.pid, { timeoutMs: 60000 });
  const entry = path.join(home.env.XDG_DATA_HOME, 'Framewell', 'mcp', 'framewell-mcp.mjs');
  const sdk = new Client({ name: 'framewell-bench', version: '1.0.0' });
  await sdk.connect(new StdioClientTransport({ command: process.execPath, args: [entry], env: { HOME: home.home } }));
  const bare = await bareClient(entry, { HOME: home.home });
  // The echo server answers with the reply the real server gives, so both clients parse the same.
  const echoEntry = path.join(path.dirname(fileURLToPath(import.meta.url)), 'mcp_echo_server.mjs');
  const { result: statusReply } = await bare.call('recording_status');
  const echoBare = await bareClient(echoEntry, {}, [JSON.stringify(statusReply)]);
  const echoSdk = new Client({ name: 'framewell-bench-echo', version: '1.0.0' });
  await echoSdk.connect(new StdioClientTransport({ command: process.execPath, args: [echoEntry, JSON.stringify(statusReply)], env: {} }));
  const { floor, direct, viaServer, hop, bareServer, bareHop, stdioBare, stdioSdk } = await timedTogether(calls, {
    floor: () => floorCall(folder),
    direct: () => bridgeCall(folder, 'recording-status', {}),
    viaServer: () => sdk.callTool({ name: 'recording_status', arguments: {} }),
    hop: () => sdk.callTool({ name: 'framewell_list_instances', arguments: {} }),
    bareServer: () => bare.call('recording_status'),
    bareHop: () => bare.call('framewell_list_instances'),
    stdioBare: () => echoBare.call('recording_status'),
    stdioSdk: () => echoSdk.callTool({ name: 'recording_status', arguments: {} }),
  });
  await sdk.close();
  await bare.close();
  await echoSdk.close();
  await echoBare.close();
  const row = (name, f) => console.log(`${name.padEnd(22)} median ${f.median.toFixed(2).padStart(6)} ms   p95 ${f.p95.toFixed(2).padStart(6)} ms`);
  console.log(`recording_status, ${calls} calls each:`);
  row('inotify floor', floor);
  row('bridge client', direct);
  row('MCP server', viaServer);
  row('MCP hop, no bridge', hop);
  row('MCP server, bare client', bareServer);
  row('hop, bare client', bareHop);
  row('stdio floor, bare', stdioBare);
  row('stdio floor, SDK', stdioSdk);
  const ratio = (a, b) => `median ${(a.median / b.median).toFixed(2)}, p95 ${(a.p95 / b.p95).toFixed(2)}`;
  console.log(`MCP / bridge: ${ratio(viaServer, direct)}; bare-client MCP / bridge: ${ratio(bareServer, direct)}; ` +
    `bridge / floor: ${ratio(direct, floor)}`);
  // MCP - bridge = stdio + SDK client + (the server's bridge call - the bridge client's), by medians.
  const ms = (value) => `${value >= 0 ? '+' : ''}${value.toFixed(2)} ms`;
  console.log(`MCP - bridge ${ms(viaServer.median - direct.median)} = stdio ${ms(stdioBare.median)}` +
    ` + SDK client ${ms(stdioSdk.median - stdioBare.median)}` +
    ` + server's bridge call beyond the bridge client's ${ms(bareServer.median - stdioBare.median - direct.median)}` +
    ` (rest ${ms(viaServer.median - stdioSdk.median - (bareServer.median - stdioBare.median))})`);
} finally {
  await stopApp(app);
  await home.cleanup();
}
