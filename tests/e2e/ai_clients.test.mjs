// `setup_mcp_agent` from a real page of the real executable: each AI client registered through fake
// "claude", "codex" and "openclaw" programs that log what they are given, the Claude desktop and
// OpenCode files written, and the OpenCode entry started as OpenCode starts it, by the official MCP
// SDK client.
import assert from 'node:assert/strict';
import { chmod, mkdir, readFile, rename, rm, stat, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

import { makeTempHome, startApp, stopApp, waitFor } from './lib/app.mjs';
import { commandHelpers, waitForDoor } from './lib/page_call.mjs';

const UNKNOWN = (id) =>
  `unknown agent '${id}': expected claude, codex, claude-desktop, chatgpt-desktop, opencode, openclaw, or custom`;

// A client tool that logs its PATH and arguments to "<home>/calls/<name>.log", then runs
// "<home>/control/<name>-<second argument>" when a test left one there (an exit status, output).
function fakeTool(home, name) {
  return `#!/bin/sh
log="${home}/calls/${name}.log"
{ printf 'PATH=%s\\n' "$PATH"; for a in "$@"; do printf 'ARG=%s\\n' "$a"; done; echo END; } >> "$log"
control="${home}/control/${name}-$2"
if [ -f "$control" ]; then . "$control"; fi
exit 0
`;
}

// The calls logged by a fake tool: [{path, args}], oldest first.
async function callsOf(home, name) {
  let text = '';
  try {
    text = await readFile(path.join(home.home, 'calls', `${name}.log`), 'utf8');
  } catch (error) {
    if (error.code !== 'ENOENT') throw error;
  }
  const calls = [];
  let current = null;
  for (const line of text.split('\n')) {
    if (line.startsWith('PATH=')) current = { path: line.slice(5), args: [] };
    else if (line.startsWith('ARG=')) current.args.push(line.slice(4));
    else if (line === 'END') calls.push(current);
  }
  return calls;
}

describe('setup_mcp_agent', { timeout: 240000 }, () => {
  let home;
  let app;
  let data;
  let bin;
  let server;
  let node;
  const { value, error } = commandHelpers(() => ({ home, app }));

  const control = (name, body) => writeFile(path.join(home.home, 'control', name), body);
  const clearCalls = () => rm(path.join(home.home, 'calls'), { recursive: true, force: true }).then(() =>
    mkdir(path.join(home.home, 'calls')));

  before(async () => {
    home = await makeTempHome();
    // A data folder whose path holds a single quote: every command line must quote it.
    data = path.join(home.home, ".local", "share", "it's data");
    home.env.XDG_DATA_HOME = data;
    server = path.join(data, 'Framewell', 'mcp', 'framewell-mcp.mjs');
    // The private script runtime, already installed.
    node = path.join(data, 'Framewell', 'runtime', 'node-v24.20.0-linux-x64', 'bin', 'node');
    await mkdir(path.dirname(node), { recursive: true });
    await writeFile(node, '#!/bin/sh\necho v24.20.0\n');
    await chmod(node, 0o755);
    bin = path.join(home.home, '.local', 'bin');
    await mkdir(bin, { recursive: true });
    for (const name of ['claude', 'codex', 'openclaw']) {
      await writeFile(path.join(bin, name), fakeTool(home.home, name));
      await chmod(path.join(bin, name), 0o755);
    }
    // The login shell finds the user's programs as a profile would set it up.
    await writeFile(path.join(home.home, '.zprofile'), `path=("${bin}" $path)\n`);
    await mkdir(path.join(home.home, 'control'));
    await mkdir(path.join(home.home, 'calls'));
    app = startApp(home);
    await waitForDoor(home, app);
  });
  after(async () => {
    if (app) await stopApp(app);
    await home?.cleanup();
  });

  it('Claude Code: the old registration removed, then added with the runtime; a failed add quoted', async () => {
    assert.equal(await value('setup_mcp_agent', { agent: 'claude' }),
      'Connected to Claude Code. Restart any running Claude Code session to pick it up.');
    const calls = await callsOf(home, 'claude');
    assert.deepEqual(calls.map((c) => c.args), [
      ['mcp', 'remove', '-s', 'user', 'framewell'],
      ['mcp', 'add', '-s', 'user', 'framewell', '--', node, server],
    ]);
    assert.ok(calls[1].path.startsWith(`${path.dirname(node)}:${bin}:`), calls[1].path);
    assert.match(await readFile(server, 'utf8'), /^import /);

    // A remove that fails goes unnoticed; an add that fails is reported with its status and output.
    await clearCalls();
    await control('claude-remove', 'echo "no such server" >&2; exit 3\n');
    assert.equal(await value('setup_mcp_agent', { agent: 'claude-code' }),
      'Connected to Claude Code. Restart any running Claude Code session to pick it up.');
    await control('claude-add', 'echo "error: scope" >&2; exit 1\n');
    assert.equal(await error('setup_mcp_agent', { agent: 'claude-code' }), 'Claude Code setup failed (exit status: 1): error: scope');
    await control('claude-add', 'kill -KILL $$\n');
    assert.equal(await error('setup_mcp_agent', { agent: 'claude' }), 'Claude Code setup failed (signal: 9 (SIGKILL)): ');
    assert.equal((await callsOf(home, 'claude')).length, 6);
  });

  it('a client tool that takes its time holds no other command up', async () => {
    await clearCalls();
    const release = path.join(home.home, 'release');
    await control('claude-add', `i=0; while [ ! -f '${release}' ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n`);
    let settled = false;
    const pending = value('setup_mcp_agent', { agent: 'claude' }).finally(() => (settled = true));
    try {
      await waitFor(async () => (await callsOf(home, 'claude')).length === 2, { timeoutMs: 30000, what: 'the add call' });
      assert.equal(await value('get_arch', {}), 'x86_64');
      assert.equal(settled, false, 'the registration is still waiting for its tool');
    } finally {
      await writeFile(release, '');
    }
    assert.equal(await pending, 'Connected to Claude Code. Restart any running Claude Code session to pick it up.');
    await rm(path.join(home.home, 'control', 'claude-add'));
  });

  it('Codex and ChatGPT Desktop: the runtime and the program first on PATH; outputs joined trimmed', async () => {
    await clearCalls();
    assert.equal(await value('setup_mcp_agent', { agent: 'codex' }), 'Connected to Codex. Start a new local chat to use Framewell.');
    assert.equal(await value('setup_mcp_agent', { agent: 'chatgpt-desktop' }),
      'Connected to ChatGPT Desktop. Start a new local chat to use Framewell.');
    const calls = await callsOf(home, 'codex');
    assert.equal(calls.length, 2, 'no earlier registration is removed first');
    for (const call of calls) {
      assert.deepEqual(call.args, ['mcp', 'add', 'framewell', '--', node, server]);
      assert.equal(call.path, `${path.dirname(node)}:${bin}:${process.env.PATH}`);
    }
    await control('codex-add', "printf 'a\\n'; printf ' b' >&2; exit 2\n");
    assert.equal(await error('setup_mcp_agent', { agent: 'codex' }), 'Could not connect Framewell: ab');
  });

  it('Claude desktop: refused without the application; with it, a private configuration file', async () => {
    assert.equal(await error('setup_mcp_agent', { agent: 'claude-desktop' }), 'Install the Claude desktop app, then try again.');
    await mkdir(path.join(home.home, 'Applications', 'Claude.app'), { recursive: true });
    assert.equal(await value('setup_mcp_agent', { agent: 'claude-desktop' }), 'Connected to Claude Desktop. Restart Claude to use Framewell.');
    const file = path.join(data, 'Claude', 'claude_desktop_config.json');
    assert.deepEqual(JSON.parse(await readFile(file, 'utf8')), { mcpServers: { framewell: { args: [server], command: node } } });
    assert.equal((await stat(file)).mode & 0o777, 0o600);
  });

  it('OpenCode: the entry runs as OpenCode runs it, and the official SDK client lists its tools', async () => {
    assert.equal(await value('setup_mcp_agent', { agent: 'opencode' }),
      'Framewell is connected to OpenCode. Start a new OpenCode session and ask it to record a demo.');
    const file = path.join(home.home, '.config', 'opencode', 'opencode.json');
    const config = JSON.parse(await readFile(file, 'utf8'));
    const entry = config.mcp.framewell;
    assert.deepEqual(entry, { command: ['node', server], enabled: true, type: 'local' });
    assert.equal((await stat(file)).mode & 0o777, 0o600);
    const [command, ...args] = entry.command;
    const transport = new StdioClientTransport({
      command,
      args,
      env: { HOME: home.home, PATH: process.env.PATH, XDG_DATA_HOME: data },
      stderr: 'pipe',
    });
    const sdk = new Client({ name: 'opencode-stand-in', version: '1.0.0' });
    await sdk.connect(transport);
    try {
      const { tools } = await sdk.listTools();
      assert.ok(tools.some((t) => t.name === 'recording_status'), tools.map((t) => t.name).join(' '));
    } finally {
      await sdk.close();
    }
  });

  it('OpenClaw: through the login shell, the quoted path one argument; a missing tool explained', async () => {
    await clearCalls();
    assert.equal(await value('setup_mcp_agent', { agent: 'openclaw' }),
      'Framewell is connected to OpenClaw. Start a new session and ask it to record a demo.');
    assert.deepEqual((await callsOf(home, 'openclaw')).map((c) => c.args),
      [['mcp', 'add', 'framewell', '--command', 'node', '--arg', server]]);
    await rename(path.join(bin, 'openclaw'), path.join(bin, 'openclaw.off'));
    try {
      const text = await error('setup_mcp_agent', { agent: 'openclaw' });
      assert.match(text, /^OpenClaw setup failed: .*command not found: openclaw\n/);
      assert.ok(text.endsWith('\nUpdate OpenClaw to a version with MCP support, or choose Custom to copy the connection details.'), text);
    } finally {
      await rename(path.join(bin, 'openclaw.off'), path.join(bin, 'openclaw'));
    }
  });

  it('custom answers the snippet; other ids are refused by name', async () => {
    const snippet = await value('setup_mcp_agent', { agent: 'custom' });
    assert.equal(snippet, JSON.stringify({ mcpServers: { framewell: { args: [server], command: 'node' } } }, null, 2));
    for (const id of ['Claude', '', 'custom:x', ' codex']) {
      assert.equal(await error('setup_mcp_agent', { agent: id }), UNKNOWN(id));
    }
    assert.equal(await error('setup_mcp_agent', {}), 'command setup_mcp_agent missing required key agent');
  });

  it('Claude Code missing: told to install it', async () => {
    await rename(path.join(bin, 'claude'), path.join(bin, 'claude.off'));
    try {
      assert.equal(await error('setup_mcp_agent', { agent: 'claude' }), 'Claude Code CLI not found. Install Claude Code, then try again.');
    } finally {
      await rename(path.join(bin, 'claude.off'), path.join(bin, 'claude'));
    }
  });
});
