// The MCP server's added latency: one pass-through tool call (recording_status) through the SDK
// client and the installed server, beside the same request sent by the e2e bridge client, on one live
// background-agent instance. Prints both medians and their ratio.
//   FRAMEWELL_BIN=build/framewell tests/e2e/rig node bench/mcp_call_bench.mjs [calls]
import path from 'node:path';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

import { makeTempHome, startApp, stopApp } from '../tests/e2e/lib/app.mjs';
import { bridgeCall, findInstance } from '../tests/e2e/lib/bridge.mjs';

const calls = Number(process.argv[2] ?? 200);
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

async function timed(times, once) {
  for (let i = 0; i < 10; i++) await once(); // warm up
  const samples = [];
  for (let i = 0; i < times; i++) {
    const started = process.hrtime.bigint();
    await once();
    samples.push(Number(process.hrtime.bigint() - started) / 1e6);
  }
  return median(samples);
}

const home = await makeTempHome();
const app = startApp(home, { args: ['--framewell-background-agent'] });
try {
  const { folder } = await findInstance(home.env, app.child.pid, { timeoutMs: 60000 });
  const entry = path.join(home.env.XDG_DATA_HOME, 'Framewell', 'mcp', 'framewell-mcp.mjs');
  const sdk = new Client({ name: 'framewell-bench', version: '1.0.0' });
  await sdk.connect(new StdioClientTransport({ command: process.execPath, args: [entry], env: { HOME: home.home } }));
  const direct = await timed(calls, () => bridgeCall(folder, 'recording-status', {}));
  const viaServer = await timed(calls, () => sdk.callTool({ name: 'recording_status', arguments: {} }));
  await sdk.close();
  console.log(`recording_status over ${calls} calls: bridge client median ${direct.toFixed(2)} ms, ` +
    `MCP server median ${viaServer.toFixed(2)} ms, ratio ${(viaServer / direct).toFixed(2)}`);
} finally {
  await stopApp(app);
  await home.cleanup();
}
