// The web-view shell of the real executable: the "main" window, the app plugin, the access list,
// the built-in interface files and the asset protocol, all reached from a real page.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, it } from 'node:test';

import { makeTempHome, markOnboarded, startApp, stopApp, waitFor } from './lib/app.mjs';
import { invoke, pageCall, waitForDoor } from './lib/page_call.mjs';

const run = promisify(execFile);

async function x11(command, args) {
  try {
    return (await run(command, args)).stdout;
  } catch {
    return '';
  }
}

// The X windows of `pid` whose title is "Framewell" (mapped or not).
async function windowsOf(pid) {
  const ids = (await x11('xdotool', ['search', '--all', '--pid', String(pid), '--name', '^Framewell$'])).trim();
  return ids ? ids.split('\n') : [];
}

// The first of them that is mapped, or null.
async function mappedWindowOf(pid) {
  for (const id of await windowsOf(pid)) {
    if ((await x11('xwininfo', ['-id', id])).includes('IsViewable')) return id;
  }
  return null;
}

async function launch(options = {}) {
  const home = await makeTempHome();
  await markOnboarded(home);  // else main is lowered under the welcome window
  await mkdir(path.join(home.home, 'Pictures'), { recursive: true });
  const app = startApp(home, options);
  return { home, app };
}

describe('main window', () => {
  it('is a 100×100 keep-above window without a frame, shown at start-up', async () => {
    const { home, app } = await launch();
    try {
      const id = await waitFor(() => mappedWindowOf(app.child.pid), { what: 'the mapped main window', timeoutMs: 30000 });
      const info = await x11('xwininfo', ['-id', id]);
      assert.match(info, /Width: 100\n/);
      assert.match(info, /Height: 100\n/);
      const props = await x11('xprop', ['-id', id, '_NET_WM_STATE', '_MOTIF_WM_HINTS', 'WM_NORMAL_HINTS']);
      assert.match(props, /_NET_WM_STATE_ABOVE/);
      // Motif hints: flags, functions, decorations, …; the decorations bit is set and no decoration asked.
      const [flags, , decorations] = props.match(/_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = (.*)/)[1].split(', ').map(Number);
      assert.ok((flags & 2) === 2 && decorations === 0, `decorations off: ${props}`);
      assert.match(props, /minimum size: 100 by 100/);
      assert.match(props, /maximum size: 100 by 100/);
    } finally {
      await stopApp(app);
      await home.cleanup();
    }
  });

  it('stays unmapped in background-agent mode while its page still answers', async () => {
    const { home, app } = await launch({ args: ['--framewell-background-agent'] });
    try {
      await waitForDoor(home, app);
      const answer = await invoke(home, app, 'get_arch');
      assert.deepEqual([answer.code, answer.value], [0, 'x86_64']);
      assert.ok((await windowsOf(app.child.pid)).length > 0, 'the window exists');
      assert.equal(await mappedWindowOf(app.child.pid), null, 'but is not mapped');
    } finally {
      await stopApp(app);
      await home.cleanup();
    }
  });
});

describe('page calls', () => {
  let home;
  let app;
  before(async () => {
    ({ home, app } = await launch());
    await waitForDoor(home, app);
  });
  after(async () => {
    await stopApp(app);
    await home.cleanup();
  });

  it('answers the app plugin with the identity', async () => {
    for (const [command, expected] of [
      ['plugin:app|name', 'Framewell'],
      ['plugin:app|version', '0.3.1'],
      ['plugin:app|identifier', 'app.framewell'],
    ]) {
      const answer = await invoke(home, app, command);
      assert.deepEqual([answer.code, answer.value], [0, expected], command);
    }
  });

  it('refuses by the access list, per calling window', async () => {
    const cases = [
      ['probe-1', 'plugin:window|close', 'Command plugin:window|close not allowed by ACL'],
      ['main', 'plugin:nosuch|thing', 'plugin nosuch not found'],
      ['main', 'no_such_command', 'Command no_such_command not found'],
    ];
    for (const [window, command, error] of cases) {
      const answer = await invoke(home, app, command, '{}', { window });
      assert.deepEqual([answer.code, answer.value], [1, { error }], `${command} from ${window}`);
    }
  });

  it('serves the built-in files by the serving rules', async () => {
    const index = await pageCall(home, app, ['--fetch', 'framewell://localhost/']);
    assert.equal(index.code, 0);
    assert.equal(index.value.status, 200);
    assert.equal(index.value.headers['content-type'], 'text/html');
    const html = Buffer.from(index.value.base64, 'base64').toString('utf8');
    assert.match(html, /<div id="root"><\/div>/);

    const overlay = await pageCall(home, app, ['--fetch', 'framewell://localhost/selection-overlay?x=1#y']);
    assert.match(Buffer.from(overlay.value.base64, 'base64').toString('utf8'), /selection-overlay|<html/i);
    assert.notEqual(overlay.value.base64, index.value.base64, 'the stand-alone page, not index.html');

    const unknown = await pageCall(home, app, ['--fetch', 'framewell://localhost/no/such/page']);
    assert.equal(unknown.value.base64, index.value.base64, 'unknown paths fall back to index.html');
  });

  it('serves local files in scope through the asset protocol, with ranges', async () => {
    const inside = path.join(home.home, 'Pictures', 'sample one.bin');
    const outside = path.join(home.home, 'private.bin');
    const bytes = Buffer.from([...Array(64).keys()]);
    await writeFile(inside, bytes);
    await writeFile(outside, bytes);
    const url = (file) => 'asset://localhost/' + encodeURIComponent(file);

    const whole = await pageCall(home, app, ['--fetch', url(inside)]);
    assert.equal(whole.value.status, 200);
    assert.deepEqual(Buffer.from(whole.value.base64, 'base64'), bytes);

    const part = await pageCall(home, app, ['--fetch', url(inside), '--header', 'Range: bytes=2-5']);
    assert.equal(part.value.status, 206);
    assert.equal(part.value.headers['content-range'], 'bytes 2-5/64');
    assert.deepEqual(Buffer.from(part.value.base64, 'base64'), bytes.subarray(2, 6));

    const unsatisfiable = await pageCall(home, app, ['--fetch', url(inside), '--header', 'Range: bytes=100-200']);
    assert.equal(unsatisfiable.value.status, 416);

    const refused = await pageCall(home, app, ['--fetch', url(outside)]);
    assert.deepEqual([refused.value.status, refused.value.length], [403, 0]);

    const escaped = await pageCall(home, app, ['--fetch', url(path.join(home.home, 'Pictures', '..', 'private.bin'))]);
    assert.equal(escaped.value.status, 403, 'a ".." cannot leave the scope');

    const missing = await pageCall(home, app, ['--fetch', url(path.join(home.home, 'Pictures', 'gone.bin'))]);
    assert.equal(missing.value.status, 404);
  });
});
