// An AI client's view of the real executable: the installed MCP server reached through the official
// SDK client over stdio, and a test client of the build folder offered as an application through a
// desktop entry of the test's data folder, its output kept in a file.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { chmod, mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before } from 'node:test';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

import { framewellBin, makeTempHome, markOnboarded, startApp, stopApp } from './app.mjs';
import { findInstance } from './bridge.mjs';
import { startDesktop } from './desktop.mjs';

const execFileAsync = promisify(execFile);

// Adds a desktop entry named `app` to the home's XDG data folder that starts the build folder's
// executable `app` through a wrapper. Its input is a FIFO open for writing too (a client that quits
// at the end of its input never meets it). Answers { logFile, lines() }: lines() the JSON lines it
// printed so far.
export async function installLoggedApp(home, app) {
  const logFile = path.join(home.root, `${app}.log`);
  const input = path.join(home.root, `${app}.in`);
  await execFileAsync('mkfifo', [input]);
  const wrapper = path.join(home.root, `run-${app}`);
  await writeFile(wrapper, `#!/bin/sh\nexec "${path.join(path.dirname(framewellBin), app)}" <>"${input}" >"${logFile}" 2>&1\n`);
  await chmod(wrapper, 0o755);
  const applications = path.join(home.env.XDG_DATA_HOME, 'applications');
  await mkdir(applications, { recursive: true });
  await writeFile(path.join(applications, `org.example.${app}.desktop`), `[Desktop Entry]\nType=Application\nName=${app}\nExec=${wrapper} %U\n`);
  const lines = async () => (await readFile(logFile, 'utf8')).split('\n').filter((l) => l.startsWith('{')).map((l) => JSON.parse(l));
  return { logFile, lines };
}

// The SDK client connected to the MCP server that the running executable installed in the home.
export async function connectInstalledMcp(home) {
  const entry = path.join(home.env.XDG_DATA_HOME, 'Framewell', 'mcp', 'framewell-mcp.mjs');
  const sdk = new Client({ name: 'framewell-e2e', version: '1.0.0' });
  await sdk.connect(new StdioClientTransport({ command: process.execPath, args: [entry], env: { ...process.env, ...home.env }, stderr: 'pipe' }));
  return sdk;
}

// The JSON answer of a tool call; a tool error fails with its text.
export function jsonOf(result) {
  assert.equal(result.isError, undefined, result.content?.[0]?.text);
  return JSON.parse(result.content[0].text);
}

// A private desktop wide enough for the 2x capture display left of its primary monitor, and a fresh
// onboarded home. Answers { desktop, home }.
export async function startCaptureDesktop() {
  const desktop = await startDesktop([4320, 1800]);
  process.env.DISPLAY = desktop.display;
  await desktop.run('xrandr', ['--setmonitor', '*Main', '1440/381x900/238+2880+0', 'none']);
  const home = await makeTempHome();
  await markOnboarded(home);
  return { desktop, home };
}

// The whole stage of an AI client's demo, registered as the file's hooks: a private desktop wide
// enough for the 2x capture display left of its primary monitor, the executable from a fresh home,
// the test client `app` offered through a logged desktop entry, and the connected SDK client; all
// ended after the file's tests (the launched application's process too, once `launched` names it).
// Answers a function giving { desktop, home, sdk, app: installLoggedApp's answer, launched(pid),
// onEnd(fn) }.
export function useMcpDemoStage(app) {
  const stage = { launchedPid: null, ends: [] };
  let instance;
  // One hook for the whole stage: node:test does not wait for one root hook before the next.
  before(async () => {
    Object.assign(stage, await startCaptureDesktop());
    instance = startApp(stage.home);
    await findInstance(stage.home.env, instance.child.pid, { timeoutMs: 60000 });
    stage.app = await installLoggedApp(stage.home, app);
    stage.sdk = await connectInstalledMcp(stage.home);
  });
  after(async () => {
    await stage.sdk?.close();
    for (const end of stage.ends.reverse()) await end();
    if (stage.launchedPid !== null) {
      try {
        process.kill(stage.launchedPid);
      } catch {
        // already gone
      }
    }
    if (instance) await stopApp(instance);
    await stage.home?.cleanup();
    await stage.desktop?.stop();
  });
  return () => ({
    desktop: stage.desktop, home: stage.home, sdk: stage.sdk, app: stage.app,
    launched: (pid) => void (stage.launchedPid = pid),
    onEnd: (end) => void stage.ends.push(end),
  });
}
