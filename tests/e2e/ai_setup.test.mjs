// The first-run windows as an agent sees them, on the real executable from a fresh HOME: the welcome
// window lists its live controls, its link opens AI setup, which lists every control without
// scrolling, finds an agent installed after it opened, connects it for real and closes with Done.
import assert from 'node:assert/strict';
import { chmod, mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { makeTempHome, startApp, stopApp, waitFor } from './lib/app.mjs';
import { askUntil, bridgeCall, bridgeResult, findInstance } from './lib/bridge.mjs';
import { useOwnDesktop } from './lib/desktop.mjs';
import { invoke, pageCall, waitForDoor } from './lib/page_call.mjs';

useOwnDesktop([1280, 800]);

const WELCOME_CONTROLS = ['welcome.ai-setup', 'welcome.permission.camera', 'welcome.permission.mic', 'welcome.permission.screen', 'welcome.start'];
const AI_SETUP_CONTROLS = [
  'agent-permissions.accessibility',
  'agent-permissions.input-monitoring',
  'agent-permissions.recheck',
  'agent-permissions.section',
  'ai-setup.done',
  'ai-setup.next-steps',
  'ai-setup.other',
  'ai-setup.permissions',
  'ai-setup.recheck',
];

describe('the welcome and AI setup windows through the agent bridge', { timeout: 240000 }, () => {
  let home;
  let app;
  let folder;

  before(async () => {
    home = await makeTempHome();
    home.env.CODEX_HOME = path.join(home.home, 'codex-home');
    // The private script runtime, already installed (nothing is downloaded here).
    const node = path.join(home.env.XDG_DATA_HOME, 'Framewell', 'runtime', 'node-v24.20.0-linux-x64', 'bin', 'node');
    await mkdir(path.dirname(node), { recursive: true });
    await writeFile(node, '#!/bin/sh\necho v24.20.0\n');
    await chmod(node, 0o755);
    // The agent permissions stay refused, so both rows, the restart warning and Finish later show.
    app = startApp(home, { env: { FRAMEWELL_DENY_PERMISSIONS: 'accessibility,input-monitoring' } });
    ({ folder } = await findInstance(home.env, app.child.pid));
    await waitForDoor(home, app);
  });
  after(async () => {
    if (app) await stopApp(app);
    await home?.cleanup();
  });

  // Asks again until `ready` holds for the snapshot.
  const snapshotWhen = async (windowLabel, ready, what) =>
    (await askUntil(folder, 'ui-snapshot', { windowLabel }, (reply) => reply.ok && ready(reply.result), { what })).result;
  const pageText = async (window, selector) => {
    const got = await pageCall(home, app, ['--window', window, '--eval', `return document.querySelector(${JSON.stringify(selector)})?.textContent ?? null`]);
    assert.equal(got.code, 0, got.stderr || got.stdout);
    return got.value;
  };
  const ids = (snapshot) => Object.keys(snapshot.controls).sort();

  it('the welcome window lists its live controls', async () => {
    // Start stays disabled until the page has the permission answer.
    const snapshot = await snapshotWhen('welcome', (s) => Object.keys(s.controls).length === WELCOME_CONTROLS.length
      && s.controls['welcome.start']?.disabled === false, 'the welcome controls with Start live');
    assert.equal(snapshot.surface, 'framewell.welcome');
    assert.equal(snapshot.windowLabel, 'welcome');
    assert.deepEqual(ids(snapshot), WELCOME_CONTROLS);
    assert.deepEqual(snapshot.viewport, { width: 480, height: 600 });
    // Screen recording is granted on this desktop, so Start is live.
    assert.equal(snapshot.controls['welcome.start'].disabled, false);
    const { reply } = await bridgeCall(folder, 'ui-snapshot', { windowLabel: 'welcome', controlIds: ['Welcome.Start'] });
    assert.deepEqual([reply.ok, reply.error], [false, 'args.controlIds must be stable welcome control IDs']);
  });

  it('opens AI setup from the welcome link with its permission lines and client list', async () => {
    const pressed = await bridgeResult(folder, 'ui-activate', { windowLabel: 'welcome', controlId: 'welcome.ai-setup' });
    assert.equal(pressed.surface, 'framewell.welcome');
    // Nothing installed: both install rows, every control on screen in the 480 × 720 window.
    const first = await snapshotWhen('ai-setup', (s) => s.controls['ai-setup.install.claude-code'], 'AI setup with the install rows');
    assert.equal(first.surface, 'framewell.ai-setup');
    assert.deepEqual(first.viewport, { width: 480, height: 720 });
    assert.deepEqual(ids(first), [...AI_SETUP_CONTROLS, 'ai-setup.install.chatgpt-desktop', 'ai-setup.install.claude-code'].sort());
    assert.equal(first.controls['ai-setup.done'].disabled, true);
    assert.equal(first.controls['agent-permissions.accessibility'].disabled, false);
    assert.equal(await pageText('ai-setup', '[data-framewell-control="agent-permissions.input-monitoring"]'), 'Allow Input Monitoring');
    assert.equal(await pageText('ai-setup', '[data-framewell-control="ai-setup.next-steps"]'), 'Connect one agent to get started. You can add more any time.');
    const windows = await invoke(home, app, 'plugin:window|get_all_windows');
    assert.ok(windows.value.includes('ai-setup'), JSON.stringify(windows.value));

    // Codex installed afterwards is found on Re-check; its "mcp add" registers the server as Codex does.
    const bin = path.join(home.home, '.local', 'bin');
    await mkdir(bin, { recursive: true });
    await writeFile(path.join(bin, 'codex'), [
      '#!/bin/sh',
      '[ "$1 $2" = "mcp add" ] || exit 3',
      'mkdir -p "$CODEX_HOME"',
      `printf '[mcp_servers.framewell]\\ncommand = "%s"\\n' "$5" >> "$CODEX_HOME/config.toml"`,
      '',
    ].join('\n'));
    await chmod(path.join(bin, 'codex'), 0o755);
    await bridgeResult(folder, 'ui-activate', { windowLabel: 'ai-setup', controlId: 'ai-setup.recheck' });
    const found = await snapshotWhen('ai-setup', (s) => s.controls['ai-setup.connect.codex'], 'the Connect Codex row');
    assert.deepEqual(ids(found), [...AI_SETUP_CONTROLS, 'ai-setup.connect.codex'].sort());
    assert.equal(await pageText('ai-setup', '[data-framewell-control="ai-setup.connect.codex"]'), 'Connect Codex');

    await bridgeResult(folder, 'ui-activate', { windowLabel: 'ai-setup', controlId: 'ai-setup.connect.codex' });
    const outcome = await waitFor(async () => {
      const [ok, failed] = [await pageText('ai-setup', '[role="status"]'), await pageText('ai-setup', '[role="alert"]')];
      return ok || failed ? { ok, failed } : null;
    }, { what: 'the connection answer', timeoutMs: 30000 });
    assert.equal(outcome.failed, null);
    const connected = await snapshotWhen('ai-setup', (s) => s.controls['ai-setup.done']?.disabled === false, 'a live final button');
    assert.equal(connected.controls['ai-setup.connect.codex'].disabled, true);
    assert.match(await readFile(path.join(home.env.CODEX_HOME, 'config.toml'), 'utf8'), /\[mcp_servers\.framewell\]/);
    assert.equal(await pageText('ai-setup', '[data-framewell-control="ai-setup.connect.codex"]'), 'Codex connected');
    assert.equal(await pageText('ai-setup', '[data-framewell-control="ai-setup.done"]'), 'Finish setup later');
    assert.equal(
      await pageText('ai-setup', '[data-framewell-control="ai-setup.next-steps"]'),
      'Connected to Codex. Allow the missing agent permissions above before filming a demo. You can edit existing recordings now.',
    );

    await bridgeResult(folder, 'ui-activate', { windowLabel: 'ai-setup', controlId: 'ai-setup.done' });
    await waitFor(async () => !(await invoke(home, app, 'plugin:window|get_all_windows')).value.includes('ai-setup'), {
      what: 'the AI setup window closed',
      timeoutMs: 30000,
    });
  });
});
