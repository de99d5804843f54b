// Private desktops never collide: each takes its display number from its own Xvfb.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import path from 'node:path';
import { test } from 'node:test';
import { promisify } from 'node:util';

import { repoRoot } from './lib/app.mjs';
import { startDesktop } from './lib/desktop.mjs';

const execFileAsync = promisify(execFile);

test('two rigs started together get two displays, each its own answering server', { timeout: 120000 }, async () => {
  const rig = path.join(repoRoot, 'tests', 'e2e', 'rig');
  const report = 'echo "$DISPLAY"; xdpyinfo -display "$DISPLAY" | grep -c "^screen #"';
  const [a, b] = await Promise.all([
    execFileAsync(rig, ['sh', '-c', report], { timeout: 90000 }),
    execFileAsync(rig, ['sh', '-c', report], { timeout: 90000 }),
  ]);
  const [displayA, screensA] = a.stdout.trim().split('\n');
  const [displayB, screensB] = b.stdout.trim().split('\n');
  assert.match(displayA, /^:\d+$/);
  assert.match(displayB, /^:\d+$/);
  assert.notEqual(displayA, displayB);
  assert.deepEqual([screensA, screensB], ['1', '1']);
});

test('two private desktops started together get two displays', { timeout: 120000 }, async () => {
  const desktops = await Promise.all([startDesktop([640, 480]), startDesktop([800, 600])]);
  try {
    assert.notEqual(desktops[0].display, desktops[1].display);
    const sizes = await Promise.all(desktops.map(async (d) => (await d.x11('xdpyinfo', [])).match(/dimensions:\s+(\d+x\d+)/)?.[1]));
    assert.deepEqual(sizes, ['640x480', '800x600']);
  } finally {
    await Promise.all(desktops.map((d) => d.stop()));
  }
});
