// Solid test windows of known titles and sizes, mapped by the fw_paint_window test client that is
// built beside the executable.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import path from 'node:path';

import { childExited, endChild, framewellBin, waitFor } from './app.mjs';

const paintBin = path.join(path.dirname(framewellBin), 'fw_paint_window');

// Maps a window with fw_paint_window and waits for its "ready" line. Answers { child, window, x, y,
// width, height, stop(), events() }; events() gives the input events logged so far (logInput).
// `ownSelection` names a selection the window owns while it lives (_NET_WM_CM_S0 stands in for a
// compositing manager); `clickThrough` lets clicks pass to the windows below and `overrideRedirect`
// keeps the window manager away, as with a drawn overlay.
export async function paintWindow({
  title,
  color,
  geometry,
  pid,
  windowClass,
  above,
  ownSelection,
  noPid,
  noClass,
  quadrants,
  childWindow,
  logInput,
  echoKeys,
  transientFor,
  clickThrough,
  overrideRedirect,
  env = {},
}) {
  const args = ['--title', title, '--color', color, '--geometry', geometry];
  if (noPid) args.push('--no-pid');
  if (noClass) args.push('--no-class');
  if (quadrants) args.push('--quadrants', quadrants.join(','));
  if (childWindow) args.push('--child', childWindow);
  if (logInput) args.push('--log-input');
  if (echoKeys) args.push('--echo-keys');
  if (transientFor) args.push('--transient-for', String(transientFor));
  if (pid) args.push('--pid', String(pid));
  if (windowClass) args.push('--class', windowClass);
  if (above) args.push('--above');
  if (ownSelection) args.push('--own-selection', ownSelection);
  if (clickThrough) args.push('--click-through');
  if (overrideRedirect) args.push('--override-redirect');
  const child = spawn(paintBin, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  let ended = false;
  child.stdout.setEncoding('utf8').on('data', (chunk) => (output += chunk));
  child.stderr.setEncoding('utf8').on('data', (chunk) => (output += chunk));
  const exited = childExited(child).then(() => (ended = true));
  const events = () =>
    output
      .split('\n')
      .filter((line) => line.startsWith('{'))
      .map((line) => JSON.parse(line));
  const painted = { child, stop: () => endChild(child, exited), events };
  const ready = await waitFor(() => output.match(/^ready (\d+) (-?\d+) (-?\d+) (\d+) (\d+)$/m) || (ended && 'ended'), {
    what: `window "${title}" mapped`,
  });
  assert.notEqual(ready, 'ended', `fw_paint_window ended: ${output}`);
  const [, window, x, y, width, height] = ready.map(Number);
  return Object.assign(painted, { window, x, y, width, height });
}
