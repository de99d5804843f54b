// The installed MCP server, started by the official SDK client exactly as an AI client starts it,
// against the real executable running as a background agent.
import assert from 'node:assert/strict';
import { readdir, readFile, stat } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

import { makeTempHome, startApp, stopApp, waitFor } from './lib/app.mjs';
import { bridgeCall, bridgeRoot, findInstance } from './lib/bridge.mjs';

const INSTANCE_TIMEOUT_MS = 60000;

// An AI client's view: the entry module with the SDK's default environment for this user.
async function connect(home) {
  const entry = path.join(home.env.XDG_DATA_HOME, 'Framewell', 'mcp', 'framewell-mcp.mjs');
  const transport = new StdioClientTransport({ command: process.execPath, args: [entry], env: { HOME: home.home }, stderr: 'pipe' });
  const client = new Client({ name: 'framewell-e2e', version: '1.0.0' });
  await client.connect(transport);
  return client;
}

const textOf = (result) => result.content.map((c) => c.text).join('\n');
const jsonOf = (result) => JSON.parse(result.content[0].text);

async function launch(home) {
  const app = startApp(home, { args: ['--framewell-background-agent'] });
  const found = await findInstance(home.env, app.child.pid, { timeoutMs: INSTANCE_TIMEOUT_MS });
  return { app, ...found };
}

describe('the installed MCP server and a live instance', { timeout: 240000 }, () => {
  let home;
  let first;
  const apps = [];
  before(async () => {
    home = await makeTempHome();
    first = await launch(home);
    apps.push(first.app);
  });
  after(async () => {
    for (const app of apps) await stopApp(app);
    await home?.cleanup();
  });

  test('start-up writes the toolkit: entry module, runtime, markers', async () => {
    const mcp = path.join(home.env.XDG_DATA_HOME, 'Framewell', 'mcp');
    assert.equal(await readFile(path.join(mcp, 'framewell-mcp.mjs'), 'utf8'), 'import "./runtime/scripts/mcp/framewell-mcp.mjs";\n');
    const version = await readFile(path.join(mcp, 'runtime', '.bundle-version'), 'utf8');
    assert.match(version, /^fnv1a64-[0-9a-f]{16}\n$/);
    assert.match(await readFile(path.join(mcp, '.runtime-owner'), 'utf8'), new RegExp(`^\\d+ ${version.trim()}\\n$`));
    const modules = await readdir(path.join(mcp, 'runtime', 'scripts', 'mcp'));
    assert.ok(modules.includes('framewell-mcp.mjs') && modules.includes('bridge-client.mjs'), modules.join(' '));
    assert.ok(!modules.some((m) => m.endsWith('.tmp')));
    await assert.rejects(stat(path.join(mcp, '.app-path')), { code: 'ENOENT' });
    assert.doesNotMatch(first.app.stderr, /could not materialize MCP server/);
  });

  test('identity, instructions and the one live instance', async () => {
    const sdk = await connect(home);
    try {
      assert.deepEqual(sdk.getServerVersion(), { name: 'framewell', version: '1.5.0' });
      assert.ok(sdk.getInstructions().startsWith('Film demos in two calls: recording_prepare'));
      assert.equal((await sdk.listTools()).tools.length, 117);
      const listed = jsonOf(await sdk.callTool({ name: 'framewell_list_instances', arguments: {} }));
      assert.equal(listed.warning, null);
      assert.equal(listed.selectedInstanceId, first.instanceId);
      assert.deepEqual(listed.instances.map((i) => [i.instanceId, i.pid, i.backgroundAgent, i.selected]),
        [[first.instanceId, first.app.child.pid, true, true]]);
    } finally {
      await sdk.close();
    }
  });

  test("a round trip through the bridge carries the application's own answer and error text", async () => {
    const sdk = await connect(home);
    try {
      for (const [tool, command] of [['recording_status', 'recording-status'], ['editor_get_state', 'get-state']]) {
        const viaServer = await sdk.callTool({ name: tool, arguments: {} });
        const { reply } = await bridgeCall(first.folder, command, {});
        if (reply.ok) {
          assert.equal(viaServer.isError, undefined, tool);
          assert.deepEqual(Object.keys(jsonOf(viaServer)).sort(), Object.keys(reply.result).sort(), tool);
        } else {
          assert.deepEqual(viaServer, { content: [{ type: 'text', text: reply.error }], isError: true }, tool);
        }
      }
      const refused = await sdk.callTool({ name: 'virtual_capture_display_start', arguments: { allowSystemDisplayPrompt: false } });
      assert.equal(refused.isError, true);
      assert.match(textOf(refused), /requires allowSystemDisplayPrompt=true/);
    } finally {
      await sdk.close();
    }
  });

  test('two instances: a warning everywhere and no silent pick', async () => {
    const server = path.join(home.env.XDG_DATA_HOME, 'Framewell', 'mcp', 'runtime', 'scripts', 'mcp', 'framewell-mcp.mjs');
    const before = (await stat(server)).mtimeMs;
    const second = await launch(home);
    apps.push(second.app);
    assert.equal((await stat(server)).mtimeMs, before, 'a second start rewrites nothing that is unchanged');
    const sdk = await connect(home);
    try {
      const instructions = sdk.getInstructions();
      assert.match(instructions, /^2 Framewell app instances are running\. Reuse one instance/);
      assert.ok(instructions.includes(first.instanceId) && instructions.includes(second.instanceId));
      const listed = await sdk.callTool({ name: 'framewell_list_instances', arguments: {} });
      assert.equal(jsonOf(listed).selectionRequired, true);
      assert.match(listed.content.at(-1).text, /^WARNING: 2 Framewell app instances are running\./);
      const unpicked = await sdk.callTool({ name: 'editor_get_state', arguments: {} });
      assert.equal(unpicked.isError, true);
      assert.match(unpicked.content[0].text, /^Multiple live Framewell instances were found \(2\)\./);
      const picked = jsonOf(await sdk.callTool({ name: 'framewell_select_instance', arguments: { instanceId: second.instanceId } }));
      assert.equal(picked.selectedInstanceId, second.instanceId);
      const status = await sdk.callTool({ name: 'recording_status', arguments: {} });
      assert.match(status.content.at(-1).text, /^WARNING: /);
    } finally {
      await sdk.close();
    }
    await stopApp(second.app);
  });

  test('none live: dead registrations are retired and recording tools ask for the app', async () => {
    // Killed outright, an instance leaves its registration behind.
    for (const app of apps) await stopApp(app, { signal: 'SIGKILL' });
    const instances = path.join(bridgeRoot(home.env), 'instances');
    assert.ok((await readdir(instances)).includes(first.instanceId));
    const sdk = await connect(home);
    try {
      const listed = jsonOf(await sdk.callTool({ name: 'framewell_list_instances', arguments: {} }));
      assert.deepEqual(listed.instances, []);
      await waitFor(async () => (await readdir(instances).catch(() => [])).length === 0, { what: 'retired instance folders' });
      const status = await sdk.callTool({ name: 'recording_status', arguments: {} });
      assert.deepEqual(status, { content: [{ type: 'text', text: 'Start Framewell before recording' }], isError: true });
    } finally {
      await sdk.close();
    }
  });
});
