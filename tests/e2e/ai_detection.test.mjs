// Custom AI clients, detection and connecting from a real page of the real executable: the store's
// bytes, each connect kind against real files (TOML read back by Python's tomllib), a connect command
// through the login shell, and the rows detection answers afterwards.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { chmod, mkdir, readdir, readFile, stat, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, it } from 'node:test';

import { makeTempHome, markOnboarded, startApp, stopApp, waitFor } from './lib/app.mjs';
import { editorCalls, makeNumberedBundle } from './lib/editor.mjs';
import { commandHelpers, waitForDoor } from './lib/page_call.mjs';

const run = promisify(execFile);
const KEYS = ['id', 'label', 'installed', 'connected', 'embeddable', 'manual_hint'];
const client = (fields) => ({ id: '', binary: '', connect: null, config_path: null, connect_command: null, ...fields });

describe('custom AI clients, detection and connecting', { timeout: 240000 }, () => {
  let home;
  let app;
  let data;
  let store;
  let server;
  const { value, error } = commandHelpers(() => ({ home, app }));

  before(async () => {
    home = await makeTempHome();
    // A data folder whose path holds a single quote: command lines must quote the server path.
    data = path.join(home.home, '.local', 'share', "it's data");
    home.env.XDG_DATA_HOME = data;
    home.env.CODEX_HOME = path.join(home.home, 'codex-home');
    store = path.join(data, 'Framewell', 'ai-clients.json');
    server = path.join(data, 'Framewell', 'mcp', 'framewell-mcp.mjs');
    const bin = path.join(home.home, '.local', 'bin');
    await mkdir(bin, { recursive: true });
    await writeFile(path.join(bin, 'my-agent'), '#!/bin/sh\nexit 0\n');
    await chmod(path.join(bin, 'my-agent'), 0o755);
    // The connect command's program: records its arguments one a line.
    await writeFile(path.join(bin, 'register-agent'), `#!/bin/sh\nfor a in "$@"; do printf '%s\\n' "$a"; done > "${home.home}/registered"\n`);
    await chmod(path.join(bin, 'register-agent'), 0o755);
    await writeFile(path.join(home.home, '.zprofile'), `path=("${bin}" $path)\n`);
    app = startApp(home);
    await waitForDoor(home, app);
  });
  after(async () => {
    if (app) await stopApp(app);
    await home?.cleanup();
  });

  it('add, replace and remove answer the whole list; the store keeps every key in order', async () => {
    assert.deepEqual(await value('list_custom_ai_clients', {}), []);
    assert.equal(await error('add_custom_ai_client', { client: { id: 'x', label: '  ' } }), 'Give the agent a name');
    assert.equal(await error('add_custom_ai_client', { client: { id: '', label: '!!!' } }),
      'That name has no letters or digits to make an id from');
    assert.equal(await error('add_custom_ai_client', { client: { id: 'custom:x', label: 'X' } }),
      'An agent id cannot start with custom:');
    assert.match(await error('add_custom_ai_client', { client: { id: 'x', label: 'X', connect: 'Manual' } }),
      /^invalid args `client` for command `add_custom_ai_client`: unknown variant `Manual`/);

    const first = await value('add_custom_ai_client', { client: { id: ' ', label: 'My Agent 2.0', extra: 1 } });
    assert.deepEqual(first, [client({ id: 'my-agent-2-0', label: 'My Agent 2.0' })]);
    assert.deepEqual(Object.keys(first[0]), ['id', 'label', 'binary', 'connect', 'config_path', 'connect_command']);
    await value('add_custom_ai_client', { client: { id: 'x', label: 'X', binary: 'x-cli' } });
    const replaced = await value('add_custom_ai_client', { client: { id: 'my-agent-2-0', label: 'Renamed', connect: 'manual' } });
    assert.deepEqual(replaced.map((c) => [c.id, c.label]), [['my-agent-2-0', 'Renamed'], ['x', 'X']]);
    assert.equal(await readFile(store, 'utf8'), JSON.stringify(replaced, null, 2));
    assert.equal((await stat(store)).mode & 0o777, 0o600);

    assert.deepEqual((await value('remove_custom_ai_client', { id: 'custom:custom:x' })).map((c) => c.id), ['my-agent-2-0']);
    assert.deepEqual(await value('remove_custom_ai_client', { id: 'my-agent-2-0' }), []);
    assert.equal(await readFile(store, 'utf8'), '[]');
  });

  it('a damaged store is kept beside the new one before a save replaces it', async () => {
    const damaged = '[{"id": "a", "label": "A", "label": "B"}]';
    await writeFile(store, damaged);
    assert.deepEqual(await value('list_custom_ai_clients', {}), []);
    assert.deepEqual((await value('add_custom_ai_client', { client: { id: 'b', label: 'B' } })).map((c) => c.id), ['b']);
    const copies = (await readdir(path.dirname(store))).filter((n) => /^ai-clients\.json\.damaged-\d+$/.test(n));
    assert.equal(copies.length, 1);
    assert.equal(await readFile(path.join(path.dirname(store), copies[0]), 'utf8'), damaged);
    assert.equal((await stat(path.join(path.dirname(store), copies[0]))).mode & 0o777, 0o600);
    const logged = (await readFile(home.logPath, 'utf8')).split('\n').filter((l) => l.includes(copies[0]));
    assert.equal(logged.length, 1, 'one warning names the kept copy');
    assert.match(logged[0], /\[native\] \[warn\] ai-clients: .*could not be read; kept it as /);
    await value('remove_custom_ai_client', { id: 'b' });
  });

  it('JSON and TOML kinds: entries merged, modes kept, unreadable files left alone', async () => {
    const jsonFile = path.join(home.home, '.my-agent', 'config.json');
    await value('add_custom_ai_client', { client: { id: 'j', label: 'My Agent', binary: 'my-agent', connect: 'json-mcp-servers', config_path: '~/.my-agent/config.json' } });
    await value('add_custom_ai_client', { client: { id: 't', label: 'Toml Agent', connect: 'toml-mcp-servers', config_path: '~/new/folder/config.toml' } });
    await value('add_custom_ai_client', { client: { id: 'nopath', label: 'No Path', connect: 'json-mcp-servers', config_path: '  ' } });

    const added = (file, label) => `Added to ${file} \u2014 restart ${label} to pick it up`;
    assert.equal(await value('connect_ai_client', { clientId: 'custom:j' }), added(jsonFile, 'My Agent'));
    assert.deepEqual(JSON.parse(await readFile(jsonFile, 'utf8')), { mcpServers: { framewell: { args: [server], command: 'node' } } });
    await writeFile(jsonFile, JSON.stringify({ theme: 'dark', mcpServers: { other: { command: 'o' } } }));
    await chmod(jsonFile, 0o640);
    assert.equal(await value('connect_ai_client', { clientId: 'custom:j' }), added(jsonFile, 'My Agent'));
    assert.deepEqual(JSON.parse(await readFile(jsonFile, 'utf8')),
      { mcpServers: { framewell: { args: [server], command: 'node' }, other: { command: 'o' } }, theme: 'dark' });
    assert.equal((await stat(jsonFile)).mode & 0o777, 0o640);

    // Invalid JSON and bytes that are not UTF-8 are the user's: refused, left byte for byte.
    await writeFile(jsonFile, '{"theme": ');
    assert.match(await error('connect_ai_client', { clientId: 'custom:j' }), /^existing config is not valid JSON: /);
    assert.equal(await readFile(jsonFile, 'utf8'), '{"theme": ');
    const latin1 = Buffer.from([0x7b, 0x22, 0xe9, 0x22, 0x3a, 0x31, 0x7d]);
    await writeFile(jsonFile, latin1);
    assert.equal(await error('connect_ai_client', { clientId: 'custom:j' }),
      `Could not read ${jsonFile}: stream did not contain valid UTF-8`);
    assert.deepEqual(await readFile(jsonFile), latin1);

    const tomlFile = path.join(home.home, 'new', 'folder', 'config.toml');
    assert.equal(await value('connect_ai_client', { clientId: 'custom:t' }), added(tomlFile, 'Toml Agent'));
    await writeFile(tomlFile, 'a = 1');
    assert.equal(await value('connect_ai_client', { clientId: 'custom:t' }), added(tomlFile, 'Toml Agent'));
    assert.equal(await value('connect_ai_client', { clientId: 'custom:t' }), `Already configured in ${tomlFile}`);
    const { stdout } = await run('python3', ['-c',
      'import json, sys, tomllib; print(json.dumps(tomllib.load(open(sys.argv[1], "rb"))))', tomlFile]);
    assert.deepEqual(JSON.parse(stdout), { a: 1, mcp_servers: { framewell: { command: 'node', args: [server] } } });

    assert.equal(await error('connect_ai_client', { clientId: 'custom:nopath' }), 'No Path has no config file path set');
  });

  it('command and manual kinds; unknown and built-in ids', async () => {
    await value('add_custom_ai_client', { client: { id: 'c', label: 'Cmd', connect: 'command', connect_command: 'register-agent {server} {node} "{server}x"' } });
    await value('add_custom_ai_client', { client: { id: 'f', label: 'Failing', connect: 'command', connect_command: 'echo out; echo err >&2; exit 3' } });
    await value('add_custom_ai_client', { client: { id: 'silent', label: 'Silent', connect: 'command', connect_command: 'false' } });
    await value('add_custom_ai_client', { client: { id: 'nc', label: 'No Cmd', connect: 'command' } });
    await value('add_custom_ai_client', { client: { id: 'm', label: 'By Hand', connect: 'manual' } });
    await value('add_custom_ai_client', { client: { id: 'none', label: 'No Kind' } });

    assert.equal(await value('connect_ai_client', { clientId: 'custom:c' }), 'Connected to Cmd');
    const quoted = `'${server.replaceAll("'", "'\\''")}'`;
    assert.deepEqual((await readFile(path.join(home.home, 'registered'), 'utf8')).split('\n'),
      [server, 'node', `${quoted}x`, '']);
    assert.equal(await error('connect_ai_client', { clientId: 'custom:f' }), 'out\nerr');
    assert.equal(await error('connect_ai_client', { clientId: 'custom:silent' }), '');
    assert.equal(await error('connect_ai_client', { clientId: 'custom:nc' }), 'No Cmd has no connect command set');
    assert.equal(await error('connect_ai_client', { clientId: 'custom:m' }), `By Hand has to be configured by hand. Point it at: node ${server}`);
    assert.equal(await error('connect_ai_client', { clientId: 'custom:none' }), `No Kind has to be configured by hand. Point it at: node ${server}`);
    assert.equal(await error('connect_ai_client', { clientId: 'custom:' }), "Custom agent '' is no longer configured");
    assert.match(await error('connect_ai_client', { clientId: 'Custom:c' }), /^unknown agent 'Custom:c': expected claude/);
    assert.equal(await value('connect_ai_client', { clientId: 'custom' }),
      JSON.stringify({ mcpServers: { framewell: { args: [server], command: 'node' } } }, null, 2));
  });

  it('detection: four built-in rows, then the custom ones as connected as their files say', async () => {
    await mkdir(home.env.CODEX_HOME, { recursive: true });
    await writeFile(path.join(home.env.CODEX_HOME, 'config.toml'), '[mcp_servers.framewell]\n');
    await writeFile(path.join(home.home, '.my-agent', 'config.json'), '{}');
    assert.match(await value('connect_ai_client', { clientId: 'custom:j' }), /^Added to /);
    const rows = await value('detect_ai_clients', {});
    for (const row of rows) assert.deepEqual(Object.keys(row), KEYS);
    assert.deepEqual(rows.slice(0, 4).map((r) => [r.id, r.installed, r.connected, r.embeddable]), [
      ['claude-code', false, false, true],
      ['codex', false, true, true],
      ['claude-desktop', false, false, false],
      ['chatgpt-desktop', false, true, false],
    ]);
    const byId = Object.fromEntries(rows.slice(4).map((r) => [r.id, r]));
    assert.deepEqual(rows.slice(4).map((r) => r.id),
      (await value('list_custom_ai_clients', {})).map((c) => `custom:${c.id}`));
    assert.deepEqual(byId['custom:j'], { id: 'custom:j', label: 'My Agent', installed: true, connected: true, embeddable: true,
      manual_hint: `"framewell": { "command": "node", "args": ["${server}"] }` });
    assert.equal(byId['custom:t'].connected, true);
    assert.equal(byId['custom:t'].manual_hint, rows[1].manual_hint);
    assert.equal(byId['custom:c'].manual_hint, `register-agent '${server.replaceAll("'", "'\\''")}' node "'${server.replaceAll("'", "'\\''")}'x"`);
    assert.deepEqual([byId['custom:m'].installed, byId['custom:m'].connected, byId['custom:m'].embeddable], [false, false, false]);
  });
});

// As a new user would: a fresh HOME, a custom client whose program is on PATH added and connected,
// then the AI panel of a first recording's editor.
describe('the AI panel lists a connected custom client', { timeout: 240000 }, () => {
  let home;
  let app;
  let editor;
  const { value } = commandHelpers(() => ({ home, app }));
  const { evalIn, openEditor, closeEditor } = editorCalls(() => ({ home, app }));

  before(async () => {
    home = await makeTempHome();
    await markOnboarded(home);
    const bin = path.join(home.home, '.local', 'bin');
    await mkdir(bin, { recursive: true });
    await writeFile(path.join(bin, 'my-agent'), '#!/bin/sh\nexit 0\n');
    await chmod(path.join(bin, 'my-agent'), 0o755);
    app = startApp(home, { env: { FRAMEWELL_LIBRARY_ROOT: path.join(home.root, 'library') } });
    await waitForDoor(home, app);
  });
  after(async () => {
    if (editor) await closeEditor(editor).catch(() => {});
    if (app) await stopApp(app);
    await home?.cleanup();
  });

  it('four built-in rows and the custom one marked connected', async () => {
    await value('add_custom_ai_client', { client: { id: '', label: 'My Agent', binary: 'my-agent', connect: 'json-mcp-servers', config_path: '~/.my-agent/mcp.json' } });
    assert.match(await value('connect_ai_client', { clientId: 'custom:my-agent' }), /^Added to .*mcp\.json \u2014 restart My Agent to pick it up$/);
    const bundle = path.join(home.root, 'library', 'First.framewell');
    await makeNumberedBundle(bundle);
    editor = await openEditor(bundle, 'First');
    await waitFor(() => evalIn(editor.label, `const b = document.querySelector('[data-framewell-rail="ai"]'); if (!b) return false; b.click(); return true;`),
      { what: 'the AI rail button', timeoutMs: 30000 });
    const rows = await waitFor(async () => {
      const text = await evalIn(editor.label, `return [...document.querySelectorAll('[data-framewell-panel="ai"] button')].map((b) => b.textContent).join('|');`);
      return text.includes('My Agent') ? text.split('|') : null;
    }, { what: 'the AI panel rows', timeoutMs: 60000 });
    assert.deepEqual(rows.slice(0, 5), ['Claude Code (not installed)', 'Codex (not installed)', 'Claude Desktop (not installed)',
      'ChatGPT (not installed)', 'My Agent (connected)']);
  });
});
