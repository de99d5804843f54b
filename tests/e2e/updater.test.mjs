// The updater of the real executable against a loopback HTTP server: the version check, a signed
// download with its progress events, and the refusals (404, 500, unsigned, wrong key, bad versions).
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdir, readdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, it } from 'node:test';

import { makeTempHome, startApp, stopApp } from './lib/app.mjs';
import { invoke, pageCall, waitForDoor } from './lib/page_call.mjs';

const run = promisify(execFile);

describe('updater', () => {
  let home;
  let app;
  let server;
  let base;
  let keys;
  const files = new Map(); // path → Buffer served; others answer by `statusFor`
  const statusFor = new Map();
  const image = Buffer.alloc(300000, 7);

  before(async () => {
    home = await makeTempHome();
    keys = path.join(home.root, 'keys');
    await mkdir(keys);
    const key = (name) => path.join(keys, name);
    await run('openssl', ['genpkey', '-algorithm', 'ed25519', '-out', key('signer.pem')]);
    await run('openssl', ['pkey', '-in', key('signer.pem'), '-pubout', '-out', key('public.pem')]);
    await run('openssl', ['genpkey', '-algorithm', 'ed25519', '-out', key('other.pem')]);
    const sign = async (signer, bytes) => {
      await writeFile(key('data.bin'), bytes);
      await run('openssl', ['pkeyutl', '-sign', '-inkey', key(signer), '-rawin', '-in', key('data.bin'), '-out', key('data.sig')]);
      return readFile(key('data.sig'));
    };
    files.set('/api/version', Buffer.from(JSON.stringify({
      version: '0.4.0',
      changelog: { '0.3.0': { date: 'old' }, '0.4.0': { date: '2026-12-01', changes: ['faster'] }, '0.3.5': {} },
    })));
    files.set('/v0_4_0/Framewell_0.4.0_x64.dmg', image);
    files.set('/v0_4_0/Framewell_0.4.0_x64.dmg.sig', await sign('signer.pem', image));
    files.set('/v0_5_0/Framewell_0.5.0_x64.dmg', image);
    files.set('/v0_5_0/Framewell_0.5.0_x64.dmg.sig', await sign('other.pem', image));
    files.set('/v0_6_0/Framewell_0.6.0_x64.dmg', image);
    statusFor.set('/v0_7_0/Framewell_0.7.0_x64.dmg', 500);

    server = createServer((req, res) => {
      const body = files.get(req.url);
      if (body) {
        // Sent in pieces so that several progress events follow.
        res.writeHead(200, { 'Content-Length': body.length });
        let at = 0;
        const next = () => {
          if (at >= body.length) return res.end();
          res.write(body.subarray(at, at + 65536), next);
          at += 65536;
        };
        next();
        return;
      }
      res.writeHead(statusFor.get(req.url) ?? 404);
      res.end('nothing here');
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    base = `http://127.0.0.1:${server.address().port}`;
    app = startApp(home, { env: { FRAMEWELL_UPDATE_BASE_URL: base, FRAMEWELL_UPDATE_PUBLIC_KEY: key('public.pem') } });
    await waitForDoor(home, app);
  });
  after(async () => {
    await stopApp(app);
    await new Promise((resolve) => server?.close(resolve));
    await home.cleanup();
  });

  const downloads = () => path.join(home.home, 'Downloads');
  const listing = async () => (await readdir(downloads()).catch(() => [])).sort();

  it('answers the newer version with its changelog, newest first', async () => {
    const { code, value } = await invoke(home, app, 'check_for_update');
    assert.equal(code, 0, JSON.stringify(value));
    assert.deepEqual(value, {
      changelog: [
        { changes: ['faster'], date: '2026-12-01', version: '0.4.0' },
        { changes: null, date: '', version: '0.3.5' },
      ],
      version: '0.4.0',
    });
  });

  it('downloads a signed image with a progress event per chunk', async () => {
    assert.equal((await pageCall(home, app, ['--listen', 'update-download-progress'])).code, 0);
    const { code, value } = await invoke(home, app, 'download_update', '{"version":"0.4.0"}');
    assert.equal(code, 0, JSON.stringify(value));
    assert.equal(value, path.join(downloads(), 'Framewell_0.4.0_x64.dmg'));
    assert.deepEqual(await readFile(value), image);
    const events = (await pageCall(home, app, ['--events', 'update-download-progress'])).value;
    assert.ok(events.length >= 2, JSON.stringify(events));
    assert.deepEqual(events.at(-1), { downloaded: image.length, total: image.length });
    for (let i = 1; i < events.length; i++) assert.ok(events[i].downloaded > events[i - 1].downloaded);
    assert.deepEqual(await listing(), ['Framewell_0.4.0_x64.dmg']);
  });

  it('refuses bad versions, missing images, server errors and bad signatures, keeping earlier files', async () => {
    const port = new URL(base).host;
    const cases = [
      ['../../x', 'Invalid version: ../../x'],
      ['1.2.3.4.5', 'Invalid version: 1.2.3.4.5'],
      ['0.9.0', `This update isn't available to download yet — try again shortly or grab it from ${port}/download.`],
      ['0.7.0', 'Download failed (status 500 Internal Server Error)'],
      ['0.5.0', /^Code signature mismatch: expected team [0-9a-f]{16}, got not set$/],
      ['0.6.0', /^Code signature mismatch: expected team [0-9a-f]{16}, got not set$/],
    ];
    for (const [version, error] of cases) {
      const { code, value } = await invoke(home, app, 'download_update', JSON.stringify({ version }));
      assert.equal(code, 1, `${version}: ${JSON.stringify(value)}`);
      if (error instanceof RegExp) assert.match(value.error, error, version);
      else assert.equal(value.error, error, version);
    }
    assert.deepEqual(await listing(), ['Framewell_0.4.0_x64.dmg']);
    assert.deepEqual(await readFile(path.join(downloads(), 'Framewell_0.4.0_x64.dmg')), image);
  });
});
