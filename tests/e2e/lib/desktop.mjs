// A private X desktop (Xvfb and openbox) for tests that press keys and move the pointer, so that
// no test running at the same time in the shared session meets their input.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { promisify } from 'node:util';

import { waitFor } from './app.mjs';

const execFileAsync = promisify(execFile);

// Starts Xvfb on a free display with a screen of `width`×`height` and openbox on it. Answers
// {display, run(command, args), x11(command, args), stop()}: run rejects on failure, x11 answers
// '' instead.
export async function startDesktop([width, height] = [1280, 800]) {
  const children = [];
  const desktop = { display: null };
  const env = () => ({ ...process.env, DISPLAY: desktop.display });
  const startChild = (command, args) => {
    const child = spawn(command, args, { stdio: 'ignore', env: env() });
    const exited = new Promise((resolve) => child.on('close', resolve));
    children.push({ child, exited });
    return exited;
  };
  desktop.run = (command, args, options = {}) => execFileAsync(command, args, { ...options, env: env() });
  desktop.x11 = async (command, args) => {
    try {
      return (await desktop.run(command, args)).stdout;
    } catch {
      return '';
    }
  };
  desktop.stop = async () => {
    for (const { child, exited } of children.reverse()) {
      child.kill('SIGTERM');
      await exited;
    }
  };
  for (let n = 500; n < 600 && !desktop.display; n++) {
    if (existsSync(`/tmp/.X${n}-lock`) || existsSync(`/tmp/.X11-unix/X${n}`)) continue;
    let ended = false;
    desktop.display = `:${n}`;
    startChild('Xvfb', [desktop.display, '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp', '-noreset'])
      .then(() => (ended = true));
    const up = await waitFor(async () => ended || (await desktop.x11('xdpyinfo', [])) !== '', { what: `Xvfb on :${n}` });
    if (up === true && ended) desktop.display = null; // lost the number to another server
  }
  assert.ok(desktop.display, 'a free X display');
  startChild('openbox', ['--sm-disable']);
  await waitFor(async () => /window id/.test(await desktop.x11('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'])), {
    what: 'openbox',
  });
  return desktop;
}
