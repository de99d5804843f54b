// Other applications' windows on the X display: the live window list as build/framewell-action-track
// prints it (checked against xwininfo), and "agent-window-image" of the real executable writing a
// covered window's own pixels, with the rules for the agent's output path.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { lstat, mkdir, readFile, readlink, stat, symlink, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { makeTempHome, repoRoot, startApp, stopApp, waitFor } from './lib/app.mjs';
import { bridgeCall, findInstance } from './lib/bridge.mjs';
import { x11Text } from './lib/desktop.mjs';
import { paintWindow } from './lib/paint_window.mjs';
import { decodePng } from './lib/png.mjs';

const tool = path.join(repoRoot, 'build', 'framewell-action-track');

// Runs the action-track tool (at most a minute); answers its exit code and output.
function track(args, { input = '', env = {} } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(tool, args, { stdio: ['pipe', 'pipe', 'pipe'], env: { ...process.env, ...env } });
    const out = [];
    const timer = setTimeout(() => child.kill('SIGKILL'), 60000);
    child.stdout.on('data', (chunk) => out.push(chunk));
    child.on('error', reject);
    child.on('close', (code) => {
      clearTimeout(timer);
      resolve({ code, stdout: Buffer.concat(out).toString() });
    });
    child.stdin.end(input);
  });
}

// xwininfo's absolute rectangle and map state of a window.
async function xwininfo(id) {
  const text = await x11Text('xwininfo', ['-id', String(id)]);
  const number = (label) => Number(text.match(new RegExp(`${label}:\\s+(-?\\d+)`))[1]);
  return {
    x: number('Absolute upper-left X'),
    y: number('Absolute upper-left Y'),
    width: number('Width'),
    height: number('Height'),
    mapped: text.includes('IsViewable'),
  };
}

async function minimise(painted) {
  await x11Text('xdotool', ['windowminimize', String(painted.window)]);
  await waitFor(async () => !(await xwininfo(painted.window)).mapped, { what: `window ${painted.window} minimised` });
}

const byteOrdered = (object) => JSON.stringify(Object.keys(object)) === JSON.stringify(Object.keys(object).sort());

describe('the live window list', () => {
  const painted = [];
  let named;
  let bare;
  let tiny;
  let hidden;
  before(async () => {
    named = await paintWindow({ title: 'Listed Named', color: '2040A0', geometry: '320x200+100+100', windowClass: 'ListNamed' });
    bare = await paintWindow({ title: '', color: '40A020', geometry: '200x150+500+100', noPid: true, noClass: true });
    tiny = await paintWindow({ title: 'Listed Tiny', color: 'A02040', geometry: '49x300+800+100' });
    hidden = await paintWindow({ title: 'Listed Hidden', color: 'A0A020', geometry: '250x120+900+100' });
    painted.push(named, bare, tiny, hidden);
    await minimise(hidden);
  });
  after(async () => {
    for (const p of painted) await p.stop();
  });

  it('lists every top-level as xwininfo sees it, minimised and unnamed ones too', async () => {
    const listed = await track(['windows']);
    assert.equal(listed.code, 0, listed.stdout);
    assert.ok(listed.stdout.endsWith('\n') && !listed.stdout.slice(0, -1).includes('\n'), 'one line');
    const windows = JSON.parse(listed.stdout);
    assert.ok(windows.every(byteOrdered), 'keys in byte order');
    assert.ok(windows.every((w) => w.width >= 50 && w.height >= 50 && w.is_window === true));
    const entry = (p) => windows.find((w) => w.id === p.window);
    const expected = async (p, fields) => {
      const info = await xwininfo(p.window);
      const bounds = { height: info.height, width: info.width, x: info.x, y: info.y };
      return { ...fields, bounds, height: info.height, id: p.window, is_window: true, width: info.width };
    };
    assert.deepEqual(entry(named), await expected(named, { app_name: 'ListNamed', owner_pid: named.child.pid, title: 'Listed Named' }));
    // No _NET_WM_PID and no WM_CLASS: the X client's pid and the executable's name stand in.
    assert.deepEqual(entry(bare), await expected(bare, { app_name: 'fw_paint_window', owner_pid: bare.child.pid, title: '' }));
    assert.deepEqual(entry(hidden), await expected(hidden, { app_name: 'FwPaintWindow', owner_pid: hidden.child.pid, title: 'Listed Hidden' }));
    assert.equal(entry(tiny), undefined, 'a window 49 points wide is left out');
  });

  it('answers its error on standard output when there is no X display', async () => {
    const listed = await track(['windows'], { env: { DISPLAY: ':4999' } });
    assert.deepEqual(listed, { code: 1, stdout: 'could not enumerate ScreenCaptureKit windows: cannot reach the X server\n' });
  });

  it('compiles a track against the live list with the real trust test', async () => {
    const demo = {
      schemaVersion: 'framewell.external-actions/v1',
      id: 'live',
      durationMs: 1000,
      targets: [{ id: 't1', windowId: named.window, expectedAppName: 'ListNamed' }],
      actions: [{ type: 'click', id: 'c1', atMs: 100, targetId: 't1', pointerGestureId: 'g1', point: { x: 0.5, y: 0.25 } }],
    };
    const compiled = await track(['compile', '--live'], { input: JSON.stringify(demo) });
    assert.equal(compiled.code, 0, compiled.stdout);
    const answer = JSON.parse(compiled.stdout);
    assert.deepEqual(answer.resolvedTargets, [
      {
        id: 't1',
        windowId: named.window,
        ownerPid: named.child.pid,
        appName: 'ListNamed',
        title: 'Listed Named',
        bounds: { x: named.x, y: named.y, width: 320, height: 200 },
      },
    ]);
    assert.deepEqual(answer.schedule[0].screenPoint, { x: named.x + 160, y: named.y + 50 });
    const denied = await track(['compile', '--live'], { input: JSON.stringify(demo), env: { FRAMEWELL_DENY_PERMISSIONS: 'accessibility' } });
    assert.equal(denied.code, 1);
    assert.match(denied.stdout, /^Accessibility permission is required for external action choreography/);
    const usage = await track(['compile', '--live', 'windows.json']);
    assert.equal(usage.code, 2);
  });
});

describe('window images through the agent bridge', () => {
  let home;
  let app;
  let folder;
  let dir;
  const painted = [];
  let covered;
  let hidden;
  const quadrants = ['FF0000', '00FF00', 'FFFF00'];
  const call = async (args) => {
    const { reply } = await bridgeCall(folder, 'agent-window-image', args, { timeoutMs: 30000 });
    return reply.ok ? reply.result : reply.error;
  };
  before(async () => {
    home = await makeTempHome();
    dir = path.join(home.root, 'shots');
    await mkdir(dir);
    app = startApp(home);
    ({ folder } = await findInstance(home.env, app.child.pid));
    covered = await paintWindow({
      title: 'Covered',
      color: '0000FF',
      geometry: '240x160+650+550',
      quadrants,
      childWindow: '40x30+10+100:FF00FF',
    });
    painted.push(covered);
    painted.push(await paintWindow({ title: 'Cover', color: '101010', geometry: '300x100+600+600', above: true }));
    hidden = await paintWindow({ title: 'Image Hidden', color: '808000', geometry: '120x90+1000+550' });
    painted.push(hidden);
    await minimise(hidden);
  });
  after(async () => {
    for (const p of painted) await p.stop();
    if (app) await stopApp(app);
  });

  // The colour the covered window paints at (x, y).
  const paintedAt = (x, y) => {
    if (x >= 10 && x < 50 && y >= 100 && y < 130) return 'FF00FF';
    if (y < 80) return x < 120 ? '0000FF' : quadrants[0];
    return x < 120 ? quadrants[1] : quadrants[2];
  };

  it("writes a covered window's own pixels, replacing a PNG and a symlink", async () => {
    const output = path.join(dir, 'covered.png');
    const victim = path.join(dir, 'victim.txt');
    await writeFile(victim, 'keep me');
    await symlink(victim, output);
    assert.deepEqual(await call({ windowId: covered.window, output }), { height: 160, path: output, width: 240 });
    assert.ok((await lstat(output)).isFile(), 'the symlink is replaced by the file');
    assert.equal(await readFile(victim, 'utf8'), 'keep me');
    assert.equal((await stat(output)).mode & 0o777, 0o600);
    const image = decodePng(await readFile(output));
    assert.deepEqual([image.width, image.height], [240, 160]);
    let wrong = 0;
    let first = null;
    for (let y = 0; y < 160; y++) {
      for (let x = 0; x < 240; x++) {
        const [r, g, b, a] = image.at(x, y);
        const got = [r, g, b].map((v) => v.toString(16).padStart(2, '0').toUpperCase()).join('');
        if (got !== paintedAt(x, y) || a !== 255) {
          wrong++;
          first ??= `(${x}, ${y}) is ${got}/${a}, painted ${paintedAt(x, y)}`;
        }
      }
    }
    assert.equal(wrong, 0, first);
    // A second shot replaces the PNG now at the path.
    assert.deepEqual(await call({ windowId: covered.window, output }), { height: 160, path: output, width: 240 });
  });

  it('refuses paths that would lose something, leaving them as they were', async () => {
    const notes = path.join(dir, 'notes.png');
    await writeFile(notes, 'not an image');
    const folderPath = path.join(dir, 'folder.png');
    await mkdir(folderPath);
    const failed = (status) => `window screenshot failed with native status ${status}`;
    assert.equal(await call({ windowId: covered.window, output: notes }), failed(-115));
    assert.equal(await readFile(notes, 'utf8'), 'not an image');
    assert.equal(await call({ windowId: covered.window, output: folderPath }), failed(-115));
    assert.ok((await stat(folderPath)).isDirectory());
    assert.equal(await call({ windowId: covered.window, output: path.join(dir, 'missing', 'a.png') }), failed(-115));
    assert.equal(await call({ windowId: covered.window, output: 'shots/a.png' }), 'output must be an absolute path');
    assert.equal(await call({ windowId: covered.window, output: '' }), 'output must be an absolute path');
  });

  it('answers the statuses of windows it cannot picture', async () => {
    const output = path.join(dir, 'none.png');
    assert.equal(await call({ windowId: 1, output }), 'window 1 is not available to ScreenCaptureKit');
    assert.equal(await call({ windowId: hidden.window, output }), 'window screenshot failed with native status -114');
    await assert.rejects(stat(output));
  });

  it('lists a minimised window among the recording sources', async () => {
    const { reply } = await bridgeCall(folder, 'recording-list-sources', {});
    assert.equal(reply.ok, true, reply.error);
    const entry = reply.result.targets.find((t) => t.id === hidden.window);
    assert.ok(entry, 'the minimised window is listed');
    assert.equal(entry.title, 'Image Hidden');
    assert.equal(entry.owner_pid, hidden.child.pid);
  });
});
