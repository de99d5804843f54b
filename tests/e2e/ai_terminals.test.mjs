// AI terminal sessions of the real executable on real pseudo-terminals: shell scripts as custom
// clients, fake "claude" and "codex" programs in "<home>/.local/bin" that record their arguments and
// environment, the output events heard by a real page, and the sessions' commands.
import assert from 'node:assert/strict';
import { chmod, mkdir, readdir, readFile, stat, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { makeTempHome, markOnboarded, readText, startApp, stopApp, waitFor } from './lib/app.mjs';
import { editorCalls, makeNumberedBundle } from './lib/editor.mjs';
import { commandHelpers, pageCall, waitForDoor } from './lib/page_call.mjs';

describe('AI terminal sessions', { timeout: 280000 }, () => {
  let home;
  let app;
  let bin;
  let scripts;
  const { call, value, error } = commandHelpers(() => ({ home, app }));
  // Every event heard so far, by name; `--events` drains the page, so the test keeps them.
  const heard = { 'ai-terminal-output': [], 'ai-terminal-exit': [] };
  const drain = async () => {
    for (const name of Object.keys(heard)) {
      const answer = await pageCall(home, app, ['--events', name]);
      assert.equal(answer.code, 0, answer.stderr);
      heard[name].push(...(answer.value ?? []));
    }
  };
  const outputOf = async (sessionId) => {
    await drain();
    return heard['ai-terminal-output'].filter((e) => e.sessionId === sessionId).map((e) => e.data).join('');
  };
  const exitsOf = async (sessionId) => {
    await drain();
    return heard['ai-terminal-exit'].filter((e) => e.sessionId === sessionId).length;
  };
  const waitOutput = (sessionId, pattern, options = {}) =>
    waitFor(async () => {
      const text = await outputOf(sessionId);
      return (typeof pattern === 'string' ? text.includes(pattern) : pattern.test(text)) && text;
    }, { what: `${JSON.stringify(String(pattern))} from ${sessionId}`, timeoutMs: 30000, ...options });
  const waitExit = (sessionId) =>
    waitFor(async () => (await exitsOf(sessionId)) > 0, { what: `ai-terminal-exit of ${sessionId}`, timeoutMs: 30000 });

  // A custom client running `body` as a shell script; answers its client id.
  const client = async (id, body, label = id) => {
    const file = path.join(scripts, `${id}.sh`);
    await writeFile(file, `#!/bin/sh\n${body}\n`);
    await chmod(file, 0o755);
    await value('add_custom_ai_client', { client: { id, label, binary: ` ${file}\t`, connect: null, config_path: null, connect_command: null } });
    return `custom:${id}`;
  };
  const spawn = (sessionId, clientId, extra = {}) =>
    call('ai_terminal_spawn', { sessionId, clientId, cols: 80, rows: 24, ...extra });
  const instanceFolder = () =>
    waitFor(async () => {
      const names = await readdir(path.join(home.env.XDG_DATA_HOME, 'Framewell', 'agent-bridge', 'instances')).catch(() => []);
      return names.find((n) => n.startsWith(`${app.child.pid}-`));
    }, { what: 'the agent bridge instance folder' });

  before(async () => {
    home = await makeTempHome();
    bin = path.join(home.home, '.local', 'bin');
    scripts = path.join(home.home, 'scripts');
    await mkdir(bin, { recursive: true });
    await mkdir(scripts, { recursive: true });
    app = startApp(home);
    await waitForDoor(home, app);
    for (const name of Object.keys(heard)) assert.equal((await pageCall(home, app, ['--listen', name])).code, 0);
  });
  after(async () => {
    await stopApp(app);
    await home.cleanup();
  });

  it('answers argument errors and each refusal with its text', async () => {
    await value('add_custom_ai_client', { client: { id: 'blank', label: 'Blank', binary: '  \t ', connect: null, config_path: null, connect_command: null } });
    await value('add_custom_ai_client', { client: { id: 'gone', label: 'Gone Tool', binary: 'no-such-tool-here', connect: null, config_path: null, connect_command: null } });
    const plain = path.join(scripts, 'plain.txt');
    await writeFile(plain, 'not a program\n');
    await value('add_custom_ai_client', { client: { id: 'plain', label: 'Plain', binary: plain, connect: null, config_path: null, connect_command: null } });
    const cases = [
      // The fake programs of a later test do not exist yet.
      [{ clientId: 'claude-code' }, 'Claude Code is not installed'],
      [{ clientId: 'codex', projectPath: '/p' }, 'Codex is not installed'],
      [{ clientId: 'Claude-Code' }, 'Unknown client: Claude-Code'],
      [{ clientId: 'gemini' }, 'Unknown client: gemini'],
      [{ clientId: 'custom:' }, "Custom agent '' is no longer configured"],
      [{ clientId: 'custom:nobody' }, "Custom agent 'nobody' is no longer configured"],
      [{ clientId: 'custom:blank' }, 'Blank has no command to run'],
      [{ clientId: 'custom:gone' }, 'Gone Tool is not installed'],
      [{ clientId: 'custom:plain' }, `Unable to spawn ${plain} because it doesn't exist on the filesystem or is not executable (Permission denied (os error 13))`],
    ];
    for (const [args, text] of cases) {
      assert.equal(await error('ai_terminal_spawn', { sessionId: 'refused', cols: 80, rows: 24, ...args }), text, args.clientId);
    }
    // The router refuses missing and mistyped arguments before the spawn runs.
    assert.match(await error('ai_terminal_spawn', { sessionId: 'refused', clientId: 'gemini', rows: 24 }), /cols/);
    assert.match(await error('ai_terminal_spawn', { sessionId: 'refused', clientId: 'gemini', cols: 70000, rows: 24 }), /cols/);
    assert.equal(await value('ai_terminal_exists', { sessionId: 'refused' }), false);
    for (const [command, args] of [['ai_terminal_scrollback', {}], ['ai_terminal_write', { data: 'x' }], ['ai_terminal_resize', { cols: 1, rows: 1 }]]) {
      assert.equal(await error(command, { sessionId: 'never', ...args }), 'No such terminal session', command);
    }
    assert.equal(await value('ai_terminal_kill', { sessionId: 'never' }), null);
    assert.equal(await value('ai_terminal_kill', { sessionId: 'never' }), null);
  });

  it('runs a reading client: input, output events, scrollback, resize, kill and one exit', async () => {
    const id = await client('reader', 'while IFS= read -r line; do case "$line" in size) stty size;; *) echo "got:$line";; esac; done');
    assert.equal((await spawn('round', id)).value, null);
    // A second spawn under the id starts nothing and leaves the session as it was.
    assert.equal((await spawn('round', 'no-such-client', { cols: 3, rows: 3 })).value, null);
    assert.equal(await value('ai_terminal_exists', { sessionId: 'round' }), true);
    assert.equal(await value('ai_terminal_write', { sessionId: 'round', data: 'h\u00e9llo\r' }), null);
    await waitOutput('round', 'got:h\u00e9llo');
    assert.equal(await value('ai_terminal_write', { sessionId: 'round', data: '' }), null);
    assert.equal(await value('ai_terminal_write', { sessionId: 'round', data: 'size\r' }), null);
    await waitOutput('round', '24 80');
    assert.equal(await value('ai_terminal_resize', { sessionId: 'round', cols: 132, rows: 41 }), null);
    assert.equal(await value('ai_terminal_write', { sessionId: 'round', data: 'size\r' }), null);
    const seen = await waitOutput('round', '41 132');
    const kept = await value('ai_terminal_scrollback', { sessionId: 'round' });
    assert.ok(kept.includes('got:h\u00e9llo') && kept.includes('24 80') && kept.includes('41 132'), kept);
    assert.ok(seen.startsWith(kept.slice(0, 20)), 'the events carry the same output');

    assert.equal(await value('ai_terminal_kill', { sessionId: 'round' }), null);
    assert.equal(await error('ai_terminal_scrollback', { sessionId: 'round' }), 'No such terminal session');
    assert.equal(await error('ai_terminal_write', { sessionId: 'round', data: 'x' }), 'No such terminal session');
    assert.equal(await value('ai_terminal_exists', { sessionId: 'round' }), false);
    await waitExit('round');
    // Other sessions' exits may still come; this one's is heard once.
    await value('ai_terminal_exists', { sessionId: 'round' });
    assert.equal(await exitsOf('round'), 1);
  });

  it('gives each client the instance, the terminal type, the shell and the chosen folder', async () => {
    // The environment as the client received it (a shell would correct PWD to its real folder).
    const id = await client('env', [
      'var() { tr "\\0" "\\n" < /proc/$$/environ | sed -n "s/^$1=//p"; }',
      'printf "ENV[%s|%s|%s|%s|%s]\\n" "$(var FRAMEWELL_INSTANCE_ID)" "$(var TERM)" "$(var SHELL)" "$(var PWD)" "$(pwd -P)"',
      'sleep 600'].join('\n'));
    const instance = await instanceFolder();
    const work = path.join(home.home, 'work');
    await mkdir(work);
    const missing = path.join(home.home, 'not-there');
    const cases = [
      ['env-none', {}, null],
      ['env-blank', { cwd: ' \t ' }, null],
      ['env-empty', { cwd: '' }, null],
      ['env-null', { cwd: null }, null],
      ['env-trimmed', { cwd: `  ${work}  ` }, [work, work]],
      ['env-missing', { cwd: missing }, [missing, home.home]],
    ];
    for (const [sessionId, extra, folders] of cases) {
      assert.equal((await spawn(sessionId, id, extra)).value, null, sessionId);
      const text = await waitOutput(sessionId, /ENV\[[^\]]*\]/);
      const [instanceId, term, shell, pwd, real] = text.match(/ENV\[([^\]]*)\]/)[1].split('|');
      assert.equal(instanceId, instance, sessionId);
      assert.equal(term, 'xterm-256color');
      assert.ok(shell === '/bin/sh' || (await stat(shell)).isFile(), shell);
      if (folders) {
        assert.deepEqual([pwd, real], folders, sessionId);
      } else {
        assert.ok(pwd.endsWith(`${path.sep}Projects`), `${sessionId}: ${pwd}`);
        assert.ok((await stat(pwd)).isDirectory());
      }
      assert.equal(await value('ai_terminal_kill', { sessionId }), null);
    }
  });

  it('starts Claude Code and Codex with their arguments', async () => {
    // Each fake records its arguments, one NUL-terminated per argument, and its instance id.
    for (const name of ['claude', 'codex']) {
      await writeFile(path.join(bin, name),
        `#!/bin/sh\nprintf '%s\\0' "$@" > "$HOME/${name}.args"\nprintf '%s' "$FRAMEWELL_INSTANCE_ID" > "$HOME/${name}.instance"\necho started\n`);
      await chmod(path.join(bin, name), 0o755);
    }
    const instance = await instanceFolder();
    const argsOf = async (name) => {
      const text = await waitFor(() => readText(path.join(home.home, `${name}.instance`)), { what: `${name} started` });
      assert.equal(text, instance);
      return (await readFile(path.join(home.home, `${name}.args`), 'utf8')).split('\0').slice(0, -1);
    };
    assert.equal((await spawn('codex-1', 'codex', { projectPath: '/p', standalone: true })).value, null);
    assert.deepEqual(await argsOf('codex'), ['--ask-for-approval', 'never', '--sandbox', 'danger-full-access', '--config',
      `mcp_servers.framewell.env.FRAMEWELL_INSTANCE_ID=${JSON.stringify(instance)}`]);

    const project = path.join(home.home, 'My Project');
    const claudeCases = [
      [{ projectPath: project }, 231, `\nThe open project is: ${project}`],
      [{ standalone: true, projectPath: '' }, 354, ''],
      [{ standalone: null }, 231, ''],
    ];
    let n = 0;
    for (const [extra, opening, tail] of claudeCases) {
      await writeFile(path.join(home.home, 'claude.instance'), '').catch(() => {});
      const sessionId = `claude-${++n}`;
      assert.equal((await spawn(sessionId, 'claude-code', extra)).value, null);
      await waitOutput(sessionId, 'started');
      const args = await argsOf('claude');
      assert.deepEqual(args.slice(0, 3), ['--permission-mode', 'auto', '--append-system-prompt']);
      assert.equal(args.length, 4);
      const prompt = Buffer.from(args[3]);
      assert.equal(prompt.length, opening + 1218 + Buffer.byteLength(tail), JSON.stringify(extra));
      assert.ok(args[3].startsWith('You are running inside Framewell, a Linux screen-recording video editor, in '));
      assert.ok(args[3].endsWith(`Keep replies short \u2014 the panel is narrow.${tail}`));
      await waitExit(sessionId);
    }
  });

  it('reaps a client that ignores the hang-up signal soon after kill', async () => {
    const pidFile = path.join(home.home, 'stubborn.pid');
    const id = await client('stubborn', `trap '' HUP\necho $$ > "${pidFile}"\necho ready\nwhile :; do sleep 1; done`);
    assert.equal((await spawn('stubborn', id)).value, null);
    await waitOutput('stubborn', 'ready');
    const pid = Number((await readFile(pidFile, 'utf8')).trim());
    assert.equal(await value('ai_terminal_kill', { sessionId: 'stubborn' }), null);
    await waitExit('stubborn');
    // Gone from the process table: killed and reaped, no zombie left.
    await waitFor(() => stat(`/proc/${pid}`).then(() => false, () => true), { what: `process ${pid} reaped`, timeoutMs: 30000 });
  });

  it('keeps a new session started under the id of one just killed', async () => {
    const id = await client('echoer', 'while IFS= read -r line; do echo "said:$line"; done');
    assert.equal((await spawn('again', id)).value, null);
    await waitFor(() => value('ai_terminal_exists', { sessionId: 'again' }), { what: 'the first session' });
    assert.equal(await value('ai_terminal_kill', { sessionId: 'again' }), null);
    assert.equal((await spawn('again', id)).value, null);
    await waitExit('again');
    assert.equal(await value('ai_terminal_exists', { sessionId: 'again' }), true);
    assert.equal(await value('ai_terminal_write', { sessionId: 'again', data: 'second\r' }), null);
    await waitOutput('again', 'said:second');
    assert.match(await value('ai_terminal_scrollback', { sessionId: 'again' }), /said:second/);
    assert.equal(await value('ai_terminal_kill', { sessionId: 'again' }), null);
    await waitFor(async () => (await exitsOf('again')) === 2, { what: 'the second exit' });
  });

  it('passes 200,000 bytes of two-byte characters without one replacement', async () => {
    const file = path.join(home.home, 'accents.txt');
    await writeFile(file, '\u00e9'.repeat(100000));
    const id = await client('accents', `cat "${file}"`);
    assert.equal((await spawn('accents', id)).value, null);
    await waitExit('accents');
    const text = await outputOf('accents');
    assert.equal(text.includes('\ufffd'), false);
    assert.equal(text.replace(/[^\u00e9]/g, '').length, 100000);
  });

  it('gives up on input that a client never reads, keeping the session', async () => {
    // Raw mode: the line discipline keeps unread input instead of dropping what passes a line.
    const id = await client('deaf', 'stty raw -echo\necho ready\nexec sleep 600');
    assert.equal((await spawn('deaf', id)).value, null);
    await waitOutput('deaf', 'ready');
    assert.equal(await error('ai_terminal_write', { sessionId: 'deaf', data: 'x'.repeat(120000) }),
      'terminal input timed out: the client is not reading');
    assert.equal(await value('ai_terminal_exists', { sessionId: 'deaf' }), true);
    assert.equal(await value('ai_terminal_kill', { sessionId: 'deaf' }), null);
    await waitExit('deaf');
  });
});

// As a new user meets it: a fresh home, a custom client connected through its JSON file whose
// program is an interactive shell, and the AI panel of a first recording's editor.
describe('the AI panel of an editor', { timeout: 280000 }, () => {
  let home;
  let app;
  let editor;
  const { value, evalIn, openEditor, closeEditor } = editorCalls(() => ({ home, app }));
  const terminalText = () => evalIn(editor.label, "return document.querySelector('[data-framewell-ai-terminal] .xterm-rows')?.textContent ?? null;");
  const showPanel = (key) => waitFor(() => evalIn(editor.label, `const b = document.querySelector('[data-framewell-rail="${key}"]'); if (!b) return false;
    if (b.getAttribute('aria-pressed') !== 'true') b.click(); return !!document.querySelector('[data-framewell-panel="${key}"]');`),
  { what: `the ${key} panel`, timeoutMs: 20000, intervalMs: 200 });

  before(async () => {
    home = await makeTempHome();
    await markOnboarded(home);
    app = startApp(home);
    await waitForDoor(home, app);
  });
  after(async () => {
    if (editor) await closeEditor(editor).catch(() => {});
    await stopApp(app);
    await home.cleanup();
  });

  it('shows the client in a terminal that knows its instance and keeps its output', async () => {
    await value('add_custom_ai_client', { client: { id: 'shell', label: 'My Shell', binary: '/bin/bash', connect: 'json-mcp-servers', config_path: '~/.myshell/mcp.json', connect_command: null } });
    await value('connect_ai_client', { clientId: 'custom:shell' });
    const bundle = path.join(home.root, 'library', 'First.framewell');
    await makeNumberedBundle(bundle);
    editor = await openEditor(bundle, 'First');
    await showPanel('ai');
    const sessionId = `framewell-ai-${editor.label}-custom:shell`;
    await waitFor(() => value('ai_terminal_exists', { sessionId }), { what: 'the panel\'s session', timeoutMs: 60000 });
    await value('ai_terminal_write', { sessionId, data: 'echo "id=$FRAMEWELL_INSTANCE_ID."\r' });
    const names = await readdir(path.join(home.env.XDG_DATA_HOME, 'Framewell', 'agent-bridge', 'instances'));
    const instance = names.find((n) => n.startsWith(`${app.child.pid}-`));
    assert.ok(instance, names.join(', '));
    await waitFor(async () => (await terminalText())?.includes(`id=${instance}.`), { what: 'the instance id in the terminal', timeoutMs: 30000 });
    // Reopened, the panel re-attaches to the session and shows what it kept.
    await showPanel('cursor');
    assert.equal(await terminalText(), null);
    await showPanel('ai');
    await waitFor(async () => (await terminalText())?.includes(`id=${instance}.`), { what: 'the kept output', timeoutMs: 30000 });
    assert.equal(await value('ai_terminal_exists', { sessionId }), true);
    await closeEditor(editor);
    editor = null;
    await value('ai_terminal_kill', { sessionId });
  });
});
