// The shell's safety mends against one real instance: a page error opens the crash dialog as a real
// window on its bundle page; an instance folder deleted under the running process comes back at
// once and the MCP client finds the instance; a quit while bridge requests keep arriving ends
// cleanly. The quit ends the instance, so it comes last.
import assert from 'node:assert/strict';
import { readFile, rename, rm, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

import { makeTempHome, markOnboarded, readText, startApp, stopApp, waitFor } from './lib/app.mjs';
import { findInstance, readInstance } from './lib/bridge.mjs';
import { invoke, pageCall, waitForDoor } from './lib/page_call.mjs';

const DIALOG = 'crash-report-react';

describe('shell safety on a running instance', { timeout: 240000 }, () => {
  let home;
  let app;
  let instance;
  before(async () => {
    home = await makeTempHome();
    await markOnboarded(home);
    app = startApp(home);
    await waitForDoor(home, app);
    instance = await findInstance(home.env, app.child.pid, { timeoutMs: 60000 });
  });
  after(async () => {
    await stopApp(app);
    await home.cleanup();
  });

  const windows = async () => (await invoke(home, app, 'plugin:window|get_all_windows', '{}')).value ?? [];

  test('a page error opens the crash dialog as a window on its own bundle page', async () => {
    // The page may still be starting: ask again until the dialog is there (it opens once per load).
    await waitFor(async () => {
      const thrown = await pageCall(home, app, ['--eval',
        "window.dispatchEvent(new CustomEvent('framewell:rig-throw', { detail: 'rig: page failed' })); return true;"]);
      assert.equal(thrown.code, 0, thrown.stdout + thrown.stderr);
      return waitFor(async () => (await windows()).includes(DIALOG), { timeoutMs: 2000, what: 'the dialog' }).catch(() => false);
    }, { timeoutMs: 60000, what: 'the crash dialog window' });

    const shown = await waitFor(async () => {
      const read = await pageCall(home, app, ['--window', DIALOG, '--eval',
        "return { url: location.href, heading: document.querySelector('h1')?.textContent ?? null, " +
        "report: document.getElementById('report')?.textContent ?? null, " +
        "buttons: [...document.querySelectorAll('button')].map((b) => b.textContent) };"]);
      return read.value && read.value.heading ? read.value : null;
    }, { timeoutMs: 30000, what: 'the crash dialog page' });
    assert.match(shown.url, /^framewell:\/\/localhost\/crash-dialog\.html#/);
    assert.equal(shown.heading, 'Something went wrong');
    assert.match(shown.report, /^Framewell Crash Report\n─{21}\nError: rig: page failed\n/);
    assert.deepEqual(shown.buttons, ['Copy Error', 'Copy Support Email', 'Close']);

    // Close: the page's own window.close() closes the window.
    await pageCall(home, app, ['--window', DIALOG, '--eval',
      "setTimeout(() => document.getElementById('close').click(), 100); return true;"]);
    await waitFor(async () => !(await windows()).includes(DIALOG), { timeoutMs: 20000, what: 'the dialog to close' });
  });

  test('a deleted instance folder gets instance.json back at once and the MCP client finds it', async () => {
    // The instance may refill its folder while the delete runs; the delete then retries.
    await rm(instance.folder, { recursive: true, force: true, maxRetries: 10 });
    const back = await waitFor(() => readInstance(instance.folder), { timeoutMs: 5000, what: 'instance.json again' });
    assert.equal(back.instanceId, instance.instanceId);
    assert.equal(back.pid, app.child.pid);

    const entry = path.join(home.env.XDG_DATA_HOME, 'Framewell', 'mcp', 'framewell-mcp.mjs');
    const sdk = new Client({ name: 'framewell-e2e', version: '1.0.0' });
    await sdk.connect(new StdioClientTransport({ command: process.execPath, args: [entry], env: { HOME: home.home }, stderr: 'pipe' }));
    try {
      const listed = JSON.parse((await sdk.callTool({ name: 'framewell_list_instances', arguments: {} })).content[0].text);
      assert.deepEqual(listed.instances.map((i) => i.instanceId), [instance.instanceId]);
      const status = await sdk.callTool({ name: 'recording_status', arguments: {} });
      assert.notEqual(status.isError, true, JSON.stringify(status));
    } finally {
      await sdk.close();
    }
  });

  test('a quit while bridge requests keep arriving ends with status 0 and no crash', async () => {
    const requestPath = path.join(instance.folder, 'request.json');
    let stop = false;
    let sent = 0;
    // Requests for the core and for a window, replaced every few milliseconds and never waited for.
    const stream = (async () => {
      while (!stop) {
        const command = sent % 2 === 0 ? 'recording-status' : 'get-state';
        const temporary = `${requestPath}.stream.tmp`;
        try {
          await writeFile(temporary, JSON.stringify({ id: `stream-${sent}`, command, args: {} }));
          await rename(temporary, requestPath);
          sent += 1;
        } catch {
          // the folder may be gone at the very end
        }
        await new Promise((resolve) => setTimeout(resolve, 3));
      }
    })();
    await waitFor(async () => sent > 50 && /"id":"stream-/.test(await readText(path.join(instance.folder, 'response.json'))),
      { timeoutMs: 20000, what: 'answers to the stream' });
    await invoke(home, app, 'quit_app', '{}');
    const exit = await app.waitForExit({ timeoutMs: 30000 });
    stop = true;
    await stream;
    assert.deepEqual(exit, { code: 0, signal: null }, app.stderr.slice(-2000));
    const log = await readFile(home.logPath, 'utf8');
    assert.doesNotMatch(log, /panicked|did not end within/);
  });
});
