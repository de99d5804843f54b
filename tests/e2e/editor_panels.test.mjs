// The editor's side panels on the real executable: a desktop file drop lands on the timeline and in
// the bundle's uploads (a folder is refused by name), and the header's update road runs against a
// loopback update service: a failed download, Retry, "Download complete" and "Quit & Update".
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdir, readdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, it } from 'node:test';

import { childExited, makeTempHome, markOnboarded, startApp, stopApp, waitFor } from './lib/app.mjs';
import { editorCalls, makeNumberedBundle } from './lib/editor.mjs';
import { pageCall, waitForDoor } from './lib/page_call.mjs';

const run = promisify(execFile);

describe('editor panels', () => {
  let home;
  let app;
  let server;
  let bundle;
  let editor;
  let imageRequests = 0;
  const image = Buffer.alloc(200000, 3);
  const files = new Map();
  const { evalIn, openEditor } = editorCalls(() => ({ home, app }));

  before(async () => {
    home = await makeTempHome();
    await markOnboarded(home);
    const keys = path.join(home.root, 'keys');
    await mkdir(keys);
    const key = (name) => path.join(keys, name);
    await run('openssl', ['genpkey', '-algorithm', 'ed25519', '-out', key('signer.pem')]);
    await run('openssl', ['pkey', '-in', key('signer.pem'), '-pubout', '-out', key('public.pem')]);
    await writeFile(key('image.bin'), image);
    await run('openssl', ['pkeyutl', '-sign', '-inkey', key('signer.pem'), '-rawin', '-in', key('image.bin'), '-out', key('image.sig')]);
    files.set('/api/version', Buffer.from(JSON.stringify({ version: '0.4.0', changelog: { '0.4.0': { date: '2026-12-01', changes: ['Faster exports'] } } })));
    files.set('/v0_4_0/Framewell_0.4.0_x64.dmg.sig', await readFile(key('image.sig')));
    server = createServer((req, res) => {
      // The image is missing at the first request, so the first download fails and Retry succeeds.
      if (req.url === '/v0_4_0/Framewell_0.4.0_x64.dmg' && imageRequests++ > 0) files.set(req.url, image);
      const body = files.get(req.url);
      res.writeHead(body ? 200 : 404, body ? { 'Content-Length': body.length } : {});
      res.end(body ?? 'nothing here');
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const base = `http://127.0.0.1:${server.address().port}`;

    bundle = path.join(home.root, 'library', 'Panels.framewell');
    await makeNumberedBundle(bundle);
    app = startApp(home, {
      env: { FRAMEWELL_UPDATE_BASE_URL: base, FRAMEWELL_UPDATE_PUBLIC_KEY: key('public.pem'), FRAMEWELL_LIBRARY_ROOT: path.join(home.root, 'library') },
    });
    await waitForDoor(home, app);
    editor = await openEditor(bundle, 'Panels');
    await waitFor(async () => Number(await evalIn(editor.label, `return document.querySelector('[data-editor-overlays]')?.dataset.editorOverlays ?? 0;`)) > 0,
      { what: 'the editor timeline', timeoutMs: 30000 });
  });
  after(async () => {
    await stopApp(app);
    await new Promise((resolve) => server?.close(resolve));
    await home?.cleanup();
  });

  const drop = async (paths) => {
    const uriList = paths.map((p) => `file://${encodeURI(p)}`).join('\r\n');
    return pageCall(home, app, ['--probe', 'file-drop', JSON.stringify({ windowLabel: editor.label, uriList, x: 200, y: 150 })]);
  };
  const dropLine = () => evalIn(editor.label, `return document.querySelector('[data-framewell-file-drop-status]')?.textContent ?? null;`);

  it('a dropped audio file is stored in the bundle and placed on a new top row, selected', async () => {
    const source = path.join(home.root, 'desk', 'voice note.wav');
    await mkdir(path.dirname(source), { recursive: true });
    await run('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'sine=frequency=440:duration=1.5', '-ar', '48000', source]);
    const before = Number(await evalIn(editor.label, `return document.querySelector('[data-editor-overlays]').dataset.editorOverlays;`));
    const delivered = await drop([source]);
    assert.equal(delivered.code, 0, JSON.stringify(delivered));
    assert.equal(delivered.value, true);
    await waitFor(async () => Number(await evalIn(editor.label, `return document.querySelector('[data-editor-overlays]').dataset.editorOverlays;`)) === before + 1,
      { what: 'the dropped clip on the timeline', timeoutMs: 20000 });
    const stored = await readdir(path.join(bundle, 'uploads'));
    assert.equal(stored.length, 1, stored.join());
    assert.deepEqual(await readFile(path.join(bundle, 'uploads', stored[0])), await readFile(source));

    await evalIn(editor.label, `document.querySelector('button[aria-label="Save"]').click(); return true;`);
    const sound = await waitFor(async () => {
      const saved = await pageCall(home, app, ['--window', editor.label, '--eval',
        `const s = await window.__FRAMEWELL__.invokeJson('load_project_save', JSON.stringify({ path: ${JSON.stringify(bundle)}, timestamp: 0 }));
         const data = typeof s?.data === 'string' ? JSON.parse(s.data) : s?.data;
         return data ? { overlays: data.overlays, selected: data.selectedOverlayId } : null;`]);
      const clip = saved.value?.overlays?.find((o) => o.type === 'sound');
      return clip ? { clip, selected: saved.value.selected, overlays: saved.value.overlays } : null;
    }, { what: 'the clip in the save', timeoutMs: 20000 });
    assert.equal(sound.clip.row, 0);
    assert.equal(sound.clip.sourcePath, path.join(bundle, 'uploads', stored[0]));
    assert.equal(sound.clip.durationInFrames, 90);
    assert.equal(sound.selected, sound.clip.id);
    assert.ok(sound.overlays.filter((o) => o.type !== 'zoom' && o.id !== sound.clip.id).every((o) => o.row >= 1));
  });

  it('a dropped folder is refused by name and a text file finds no media', async () => {
    const folder = path.join(home.root, 'desk', 'Clips.mp4');
    await mkdir(folder, { recursive: true });
    assert.equal((await drop([folder])).code, 0);
    await waitFor(async () => (await dropLine()) === 'Unsupported media file: Clips.mp4', { what: 'the folder refused', timeoutMs: 10000 });
    const notes = path.join(home.root, 'desk', 'notes.txt');
    await writeFile(notes, 'text');
    await drop([notes]);
    await waitFor(async () => (await dropLine()) === 'No supported media files found.', { what: 'no media found', timeoutMs: 10000 });
    assert.equal((await readdir(path.join(bundle, 'uploads'))).length, 1);
  });

  it('the update road: a failed download offers Retry, then Download complete and Quit & Update', async () => {
    const text = `return document.querySelector('[role=dialog][aria-label="A new version of Framewell is available"]')?.textContent ?? null;`;
    const click = (label) => evalIn(editor.label, `const b = [...document.querySelectorAll('button')].find((x) => x.textContent === ${JSON.stringify(label)});
      if (!b || b.disabled) return false; b.click(); return true;`);
    await waitFor(async () => (await click('Update to v0.4.0')) === true, { what: 'the update button', timeoutMs: 20000 });
    const failed = await waitFor(async () => {
      const t = await evalIn(editor.label, text);
      return t && t.includes('Retry') ? t : null;
    }, { what: 'the failed download', timeoutMs: 20000 });
    assert.match(failed, /grab it from 127\.0\.0\.1:\d+\/download\./);
    assert.match(failed, /v0\.4\.0 · 2026-12-01Faster exports/);
    assert.equal(await evalIn(editor.label, `return [...document.querySelectorAll('[role=dialog] img')].map((i) => new URL(i.src).pathname);`).then(JSON.stringify),
      JSON.stringify(['/framewell-icon.png', '/applications-folder.png']));
    assert.equal(await evalIn(editor.label, `return [...document.querySelectorAll('button')].find((x) => x.textContent === 'Download Manually')?.disabled;`), false);
    assert.equal(await click('Retry'), true);
    await waitFor(async () => (await evalIn(editor.label, text))?.includes('Download complete'), { what: 'the download', timeoutMs: 30000 });
    assert.deepEqual(await readFile(path.join(home.home, 'Downloads', 'Framewell_0.4.0_x64.dmg')), image);
    const exited = childExited(app.child);
    assert.equal(await click('Quit & Update'), true);
    await exited;
  });
});
