// Files a hostile user leaves in a project or names to a command, tried from a real page of the real
// executable: links to /dev/zero, a FIFO as a bundle's metadata, a folder as cursor data, an image
// whose 40 bytes declare 16383 x 16383 pixels, a Screen Studio recording that links to /etc/passwd,
// and a 10 MB metadata with 200,000 extra recordings. Each answers its refusal; the process stays
// alive, answers the next command, never logs a panic and keeps its peak memory small.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdir, readFile, readdir, symlink, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { before, describe, it } from 'node:test';

import { chooseInDialog, commandHelpers, invoke, withRunningApp } from './lib/page_call.mjs';

let home;
let app;
const { call } = commandHelpers(() => ({ home, app }));

// A lossless WebP whose header declares `width` x `height` in 40 bytes.
function lyingWebp(width, height) {
  const chunk = Buffer.alloc(20);
  chunk[0] = 0x2f;
  chunk.writeUInt32LE(((width - 1) | ((height - 1) << 14)) >>> 0, 1);
  const head = Buffer.alloc(20);
  head.write('RIFF', 0);
  head.writeUInt32LE(12 + chunk.length, 4);
  head.write('WEBPVP8L', 8);
  head.writeUInt32LE(chunk.length, 16);
  return Buffer.concat([head, chunk]);
}

// The instance's peak resident size in bytes (VmHWM).
async function peakResident() {
  const status = await readFile(`/proc/${app.child.pid}/status`, 'utf8');
  return Number(/^VmHWM:\s+(\d+) kB$/m.exec(status)[1]) * 1024;
}

async function log() {
  return `${app.stderr}\n${await readFile(home.logPath, 'utf8').catch(() => '')}`;
}

describe('hostile files from a page', () => {
  withRunningApp((h, a) => {
    home = h;
    app = a;
  });

  let projects;
  before(async () => {
    // Inside the Projects library, where every page may read.
    projects = path.join(home.home, 'Videos', 'Framewell', 'Projects');
    await mkdir(projects, { recursive: true });
  });

  it('refuses endless and special files before reading them', async () => {
    const zero = path.join(projects, 'Zero.framewell', 'recording');
    await mkdir(zero, { recursive: true });
    for (const name of ['metadata.json', 'cursors.json', 'keys.json', 'recording.mp4']) {
      await symlink('/dev/zero', path.join(zero, name));
    }
    const fifo = path.join(projects, 'Fifo.framewell', 'recording');
    await mkdir(fifo, { recursive: true });
    execFileSync('mkfifo', [path.join(fifo, 'metadata.json')]);
    const image = path.join(projects, 'zero.png');
    await symlink('/dev/zero', image);
    const webp = path.join(projects, 'lying.webp');
    await writeFile(webp, lyingWebp(16383, 16383));

    // The links lead out of the library: chosen in a dialog, their targets are in the page's scope,
    // and the readers' own checks answer.
    await chooseInDialog(home, app, [...['cursors.json', 'keys.json', 'recording.mp4'].map((n) => path.join(zero, n)), image]);
    const special = (file) => `${file} is not a regular file`;
    const cases = [
      ['load_framewell_project', { path: path.dirname(zero) }, `Failed to read metadata: ${special(path.join(zero, 'metadata.json'))}`],
      ['load_framewell_project', { path: path.dirname(fifo) }, `Failed to read metadata: ${special(path.join(fifo, 'metadata.json'))}`],
      ['load_cursor_data', { path: path.join(zero, 'cursors.json') }, `Failed to read cursor data: ${special(path.join(zero, 'cursors.json'))}`],
      ['load_key_data', { path: path.join(zero, 'keys.json') }, `Failed to read key data: ${special(path.join(zero, 'keys.json'))}`],
      ['read_video_file', { filePath: path.join(zero, 'recording.mp4') }, `Failed to read video file: ${special(path.join(zero, 'recording.mp4'))}`],
      ['copy_image_file_to_clipboard', { path: image }, `Failed to read ${image}: ${special(image)}`],
      ['copy_image_file_to_clipboard', { path: webp }, `Failed to read ${webp}: image is 16383 x 16383 pixels, more than 67108864`],
    ];
    for (const [command, args, error] of cases) {
      assert.deepEqual((await call(command, args)).value, { error }, command);
    }
    // A poster that cannot be made leaves its card without one.
    assert.deepEqual((await call('ensure_recording_posters', { paths: [webp] })).value, [null]);
    // A folder as cursor data is an error, not a fault.
    const folder = await call('load_cursor_data', { path: '/etc' });
    assert.equal(folder.code, 1, folder.stdout);
    assert.equal((await call('get_arch')).code, 0);
    assert.ok(app.running());
    assert.doesNotMatch(await log(), /\[core\] \[panic\]/);
    assert.ok(await peakResident() < 1024 ** 3, `peak resident ${await peakResident()} bytes`);
  });

  it('copies nothing that leads out of an imported project', async () => {
    const take = path.join(projects, 'Take.screenstudio', 'recording');
    await mkdir(take, { recursive: true });
    await symlink('/etc/passwd', path.join(take, 'display.mp4'));
    const bundle = path.join(projects, 'Import.framewell');
    await mkdir(bundle);
    const source = path.join(take, 'display.mp4');
    // Chosen in a dialog, the link's target is in the page's scope: the import's own check refuses it.
    await chooseInDialog(home, app, [source]);
    assert.deepEqual((await call('copy_timeline_import_assets', { bundlePath: bundle, sourcePaths: [source] })).value,
      { error: `Cannot import ${source}: it resolves outside the project ${path.dirname(take)}` });
    assert.deepEqual(await readdir(path.join(bundle, 'media', 'recordings')), []);
  });

  it('loads a 10 MB metadata off the main thread', async () => {
    const rec = path.join(projects, 'Big.framewell', 'recording');
    await mkdir(rec, { recursive: true });
    await writeFile(path.join(rec, 'r.mp4'), 'video');
    const extras = Array.from({ length: 200000 }, (_, i) => ({ video_file: 'r.mp4', width: 640 + (i % 640), height: 720 }));
    await writeFile(path.join(rec, 'metadata.json'), JSON.stringify({ video_file: 'r.mp4', width: 1920, height: 1080, extra_recordings: extras }));
    // Both sent at once: the main thread answers the second while the first loads.
    const order = [];
    const load = invoke(home, app, 'load_framewell_project', JSON.stringify({ path: path.dirname(rec) })).then((a) => {
      order.push('load');
      return a;
    });
    const arch = invoke(home, app, 'get_arch').then((a) => {
      order.push('get_arch');
      return a;
    });
    const [loaded, answered] = await Promise.all([load, arch]);
    assert.equal(answered.code, 0);
    assert.equal(loaded.code, 0, loaded.stderr);
    assert.equal(loaded.value.extraRecordings.length, 200000);
    assert.deepEqual(order, ['get_arch', 'load']);
  });
});
