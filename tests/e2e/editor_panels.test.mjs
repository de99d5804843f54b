// The editor's side panels on the real executable: a desktop file drop lands on the timeline and in
// the bundle's uploads (a folder is refused by name); MP3 and Opus tracks imported "Audio only" are
// copied packet for packet (ffprobe, packet MD5); an upload dragged with the real pointer lands on
// the track and at the time under it; and the header's update road runs against a loopback update
// service: a failed download, Retry, "Download complete" and "Quit & Update".
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdir, readdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, it } from 'node:test';

import { childExited, makeTempHome, markOnboarded, startApp, stopApp, waitFor } from './lib/app.mjs';
import { movePointer, useOwnDesktop } from './lib/desktop.mjs';
import { editorCalls, makeNumberedBundle, screenPoint } from './lib/editor.mjs';
import { pageCall, waitForDoor } from './lib/page_call.mjs';

const run = promisify(execFile);

// The drag below moves the real pointer: a desktop of this file's own keeps neighbours' input away.
useOwnDesktop([1920, 1080]);

describe('editor panels', () => {
  let home;
  let app;
  let server;
  let bundle;
  let editor;
  let imageRequests = 0;
  const image = Buffer.alloc(200000, 3);
  const files = new Map();
  const { evalIn, openEditor, newestSave } = editorCalls(() => ({ home, app }));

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

  // A video whose audio is `codec` (an ffmpeg encoder and its container), two seconds long.
  const talkVideo = async (name, videoCodec, audioCodec) => {
    const file = path.join(home.root, 'desk', name);
    await run('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'testsrc=size=160x90:rate=10:duration=2', '-f', 'lavfi', '-i', 'sine=frequency=440:duration=2',
      '-c:v', videoCodec, '-c:a', audioCodec, '-shortest', file]);
    return file;
  };
  // The MD5 of a file's audio packets as they are stored, so a copy without re-encoding matches its source.
  const audioPackets = async (file) => (await run('ffmpeg', ['-v', 'error', '-i', file, '-map', '0:a', '-c', 'copy', '-f', 'md5', '-'])).stdout.trim();
  const clickText = (label) => evalIn(editor.label, `const b = [...document.querySelectorAll('button')].find((x) => x.textContent === ${JSON.stringify(label)});
    if (!b || b.disabled) return false; b.click(); return true;`);

  it('MP3 and Opus tracks imported "Audio only" are copied without re-encoding', async () => {
    await waitFor(() => evalIn(editor.label, `const b = document.querySelector('[data-framewell-rail="uploads"]'); if (!b) return false;
      if (b.getAttribute('aria-pressed') !== 'true') b.click(); return !!document.querySelector('[data-framewell-panel="uploads"]');`),
    { what: 'the Uploads panel', timeoutMs: 20000, intervalMs: 200 });
    const uploads = path.join(bundle, 'uploads');
    for (const [name, videoCodec, audioCodec, codec, copy] of [
      ['talk mp3.mp4', 'libx264', 'libmp3lame', 'mp3', 'talk mp3-audio.mp3'],
      ['talk opus.webm', 'libvpx', 'libopus', 'opus', 'talk opus-audio.webm'],
    ]) {
      const source = await talkVideo(name, videoCodec, audioCodec);
      const before = new Set(await readdir(uploads));
      assert.equal((await pageCall(home, app, ['--probe', 'file-dialog-answer', JSON.stringify({ answer: [source] })])).value, null);
      assert.equal(await clickText('Upload'), true);
      await waitFor(() => clickText('Audio only'), { what: `the audio-only choice for ${name}`, timeoutMs: 20000, intervalMs: 200 });
      await waitFor(() => evalIn(editor.label, `return [...document.querySelectorAll('[data-framewell-upload] span[title]')].some((s) => s.title === ${JSON.stringify(copy)});`),
        { what: `${copy} listed`, timeoutMs: 30000, intervalMs: 200 })
        .catch(async (error) => assert.fail(`${error.message}: ${await evalIn(editor.label, `return document.querySelector('[data-framewell-panel="uploads"] [role=alert]')?.textContent ?? null;`)}`));
      // The store names the file itself; the new one ends like the copy's name.
      const [added] = (await readdir(uploads)).filter((n) => !before.has(n) && n.endsWith(path.extname(copy)));
      assert.ok(added, `the copy in ${uploads}`);
      const stored = path.join(uploads, added);
      const probe = JSON.parse((await run('ffprobe', ['-v', 'error', '-show_streams', '-of', 'json', stored])).stdout);
      assert.deepEqual(probe.streams.map((st) => [st.codec_type, st.codec_name]), [['audio', codec]], copy);
      assert.equal(await audioPackets(stored), await audioPackets(source), `${copy} holds the source's own packets`);
    }
  });

  it('an upload dragged with the pointer onto the timeline lands on the track and at the time under it', async () => {
    const name = 'talk opus-audio.webm';
    const layout = await evalIn(editor.label, `const span = [...document.querySelectorAll('[data-framewell-upload] span[title]')].find((s) => s.title === ${JSON.stringify(name)});
      const ruler = document.querySelector('[data-timeline-ruler]');
      const tracks = [...document.querySelectorAll('[data-track-id]')].map((t) => t.getBoundingClientRect());
      if (!span || !ruler || tracks.length < 2) return null;
      const item = span.getBoundingClientRect(); const scale = ruler.getBoundingClientRect();
      return { item: { x: item.left + 10, y: item.top + item.height / 2 }, left: scale.left, pps: Number(ruler.dataset.pxPerSecond), track: { top: tracks[1].top, height: tracks[1].height } };`);
    assert.ok(layout, 'the upload and two timeline tracks are on screen');
    const from = await screenPoint(editor.id, layout.item);
    const to = await screenPoint(editor.id, { x: layout.left + layout.pps, y: layout.track.top + layout.track.height / 2 });
    await run('xdotool', ['windowactivate', '--sync', editor.id]);
    await movePointer(from.x, from.y);
    await run('xdotool', ['mousedown', '1']);
    for (const k of [1, 2, 3, 4]) {
      await movePointer(Math.round(from.x + ((to.x - from.x) * k) / 4), Math.round(from.y + ((to.y - from.y) * k) / 4));
    }
    await run('xdotool', ['mouseup', '1']);
    const copy = (await readdir(path.join(bundle, 'uploads'))).find((n) => n.endsWith('.webm'));
    const placed = await waitFor(async () => {
      await evalIn(editor.label, `document.querySelector('button[aria-label="Save"]').click(); return true;`);
      const data = await newestSave(bundle).catch(() => null);
      const clip = data?.overlays.find((o) => o.type === 'sound' && o.sourcePath === path.join(bundle, 'uploads', copy));
      return clip ? { clip, selected: data.selectedOverlayId } : null;
    }, { what: 'the dragged upload in the save', timeoutMs: 30000, intervalMs: 500 });
    assert.equal(placed.clip.row, 1);
    assert.ok(Math.abs(placed.clip.from - 60) <= 2, `from ${placed.clip.from}`);
    assert.equal(placed.selected, placed.clip.id);
    assert.equal(await evalIn(editor.label, `return document.querySelector('[data-framewell-rail="audio"]')?.getAttribute('aria-pressed');`), 'true');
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
