// A private X desktop (Xvfb and openbox) for tests that press keys and move the pointer, so that
// no test running at the same time in the shared session meets their input.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { after, before } from 'node:test';
import { promisify } from 'node:util';

import { childExited, endChild, waitFor } from './app.mjs';

const execFileAsync = promisify(execFile);

// Starts Xvfb on a free display with a screen of `width`×`height` and openbox on it; `serverArgs`
// go to Xvfb as well (for example ['-extension', 'MIT-SHM']). Answers {display, run(command, args),
// x11(command, args), stop()}: run rejects on failure, x11 answers '' instead.
export async function startDesktop([width, height] = [1280, 800], { serverArgs = [] } = {}) {
  const children = [];
  const desktop = { display: null };
  const env = () => ({ ...process.env, DISPLAY: desktop.display });
  const startChild = (command, args) => {
    const child = spawn(command, args, { stdio: 'ignore', env: env() });
    const exited = childExited(child);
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
      await endChild(child, exited);
    }
  };
  // Xvfb picks a free display itself and writes its number to fd 3, so concurrent desktops never race.
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp', '-noreset',
    ...serverArgs], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  children.push({ child: xvfb, exited: childExited(xvfb) });
  let number = '';
  xvfb.stdio[3].setEncoding('utf8').on('data', (chunk) => (number += chunk));
  const ended = () => xvfb.exitCode !== null || xvfb.signalCode !== null;
  const line = await waitFor(() => number.match(/^(\d+)\n/) || ended(), { what: 'Xvfb display number' });
  assert.ok(Array.isArray(line), 'Xvfb started');
  desktop.display = `:${line[1]}`;
  // The answering server must be this Xvfb: it is still running once the display answers.
  await waitFor(async () => ended() || (await desktop.x11('xdpyinfo', [])) !== '', { what: `Xvfb on ${desktop.display}` });
  assert.ok(!ended(), `Xvfb for ${desktop.display} ended`);
  startChild('openbox', ['--sm-disable']);
  await waitFor(async () => /window id/.test(await desktop.x11('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'])), {
    what: 'openbox',
  });
  return desktop;
}

// What an X tool prints on the display of process.env.DISPLAY, or '' when it fails.
export async function x11Text(command, args) {
  try {
    return (await execFileAsync(command, args)).stdout;
  } catch {
    return '';
  }
}

// Moves the pointer to (x, y) and waits until it is there; `exec(command, args)` runs an X tool on
// the display meant (default: process.env.DISPLAY). xdotool's own "--sync" waits 15 s for a move
// away when the pointer already is at the point.
export async function movePointer(x, y, exec = execFileAsync) {
  const [px, py] = [Math.trunc(x), Math.trunc(y)]; // as xdotool reads them
  await exec('xdotool', ['mousemove', String(px), String(py)]);
  await waitFor(async () => {
    const { stdout } = await exec('xdotool', ['getmouselocation', '--shell']);
    return Number(stdout.match(/^X=(-?\d+)$/m)?.[1]) === px && Number(stdout.match(/^Y=(-?\d+)$/m)?.[1]) === py;
  }, { what: `the pointer at ${px},${py}`, timeoutMs: 10000 });
}

// The mapped X windows of `pid` titled exactly `title` (a regular expression), by window id.
export async function mappedWindows(pid, title) {
  const ids = (await x11Text('xdotool', ['search', '--all', '--pid', String(pid), '--name', `^${title}$`])).trim();
  const mapped = [];
  for (const id of ids ? ids.split('\n') : []) {
    if ((await x11Text('xwininfo', ['-id', id])).includes('IsViewable')) mapped.push(id);
  }
  return mapped;
}

// A desktop of `size` for the whole test file: started before its tests, made the DISPLAY of
// everything the file starts, and stopped after them. Answers a function giving the desktop.
export function useOwnDesktop(size) {
  let desktop;
  before(async () => {
    desktop = await startDesktop(size);
    process.env.DISPLAY = desktop.display;
  });
  after(async () => {
    await desktop?.stop();
  });
  return () => desktop;
}
