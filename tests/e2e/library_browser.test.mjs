// The library browser's scan and the editor's caches in the real executable, called from a real page:
// a fixture library (ffmpeg clips and images, saves, a marked export) under FRAMEWELL_LIBRARY_ROOT,
// the summary cache each recording gets, and the thumbnail and sprite caches checked on disk.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdir, readFile, readdir, stat, symlink, utimes, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { makeTempHome, startApp, stopApp } from './lib/app.mjs';
import { invoke, pageCall, waitForDoor } from './lib/page_call.mjs';

const ffmpeg = (args) => execFileSync('ffmpeg', ['-loglevel', 'error', '-y', ...args], { stdio: ['ignore', 'ignore', 'pipe'] });
const image = (file, size, extra = []) => ffmpeg(['-f', 'lavfi', '-i', `color=c=blue:size=${size}`, '-frames:v', '1', ...extra, file]);

const ITEM_KEYS = ['item_type', 'name', 'path', 'thumbnail_path', 'poster_path', 'source_names', 'width', 'height',
  'duration_secs', 'preview_start_secs', 'preview_end_secs', 'preview_speed', 'edited', 'created_at', 'edited_at', 'file_size'];

let home;
let app;

async function call(command, args) {
  const answer = await invoke(home, app, command, args === undefined ? undefined : JSON.stringify(args));
  assert.ok(answer.code === 0 || answer.code === 1, `${command}: ${answer.stdout}${answer.stderr}`);
  return answer.code === 1 ? { error: answer.value.error } : answer.value;
}

// A save whose only video overlay plays `source` from frame 30 for 60 frames at 30 fps.
const saveOf = (source, timestamp) => JSON.stringify({
  data: { compositionFps: 30, overlays: [{ type: 'video', from: 0, durationInFrames: 60, videoStartTime: 30,
    src: `asset://localhost/${encodeURIComponent(source)}` }] },
  label: null, manual: false, timestamp,
});

// "<size>:<seconds>.<9-digit nanoseconds>" of a file, as the summary cache keys it.
async function fingerprint(file) {
  const s = await stat(file, { bigint: true });
  return `${s.size}:${s.mtimeNs / 1000000000n}.${String(s.mtimeNs % 1000000000n).padStart(9, '0')}`;
}
const createdAt = async (file) => Math.floor(Number((await stat(file)).birthtimeMs) / 1000);

describe('the library browser and editor caches from a page', () => {
  let root;
  let takeA;
  let marked = false;
  before(async () => {
    home = await makeTempHome();
    root = path.join(home.root, 'library');
    takeA = path.join(root, 'Projects', 'Take A.framewell');
    await mkdir(path.join(takeA, 'recording'), { recursive: true });
    ffmpeg(['-f', 'lavfi', '-i', 'testsrc2=size=320x240:rate=30', '-t', '2', '-pix_fmt', 'yuv420p', '-c:v', 'libx264',
      path.join(takeA, 'recording', 'recording.mp4')]);
    await writeFile(path.join(takeA, 'recording', 'metadata.json'), JSON.stringify({
      width: 1919.7, height: 1080, duration_ms: 2000, source_areas: [{ name: ' Main ' }, { name: 'Main' }, { name: '  ' }],
    }));
    await mkdir(path.join(takeA, 'saves'));
    await writeFile(path.join(takeA, 'saves', '100.json'), saveOf(path.join(takeA, 'recording', 'recording.mp4'), 100));
    await utimes(path.join(takeA, 'saves', '100.json'), 1700000000, 1700000000.5);
    const takeB = path.join(root, 'Projects', 'Take B.framewell');
    await mkdir(path.join(takeB, 'recording'), { recursive: true });
    await writeFile(path.join(takeB, 'recording', 'metadata.json'), '{"width": -5, "height": 1e12}');
    await mkdir(path.join(root, 'Projects', 'Broken.framewell', 'recording'), { recursive: true });
    await writeFile(path.join(root, 'Projects', 'Broken.framewell', 'recording', 'metadata.json'), '{');
    await mkdir(path.join(root, 'Projects', 'Upper.FRAMEWELL', 'recording'), { recursive: true });
    await writeFile(path.join(root, 'Projects', 'Upper.FRAMEWELL', 'recording', 'metadata.json'), '{}');

    const shot = path.join(root, 'Screenshot Projects', 'Shot.framewell', 'screenshot');
    await mkdir(shot, { recursive: true });
    image(path.join(shot, 'screenshot.png'), '64x48');
    image(path.join(shot, 'poster.jpg'), '64x48');
    await writeFile(path.join(shot, 'metadata.json'), JSON.stringify({ width: 64, height: 48, source_areas: [{ name: 'Area' }] }));
    await utimes(path.join(shot, 'metadata.json'), 1700000100, 1700000100);

    const images = path.join(root, 'Images');
    await mkdir(images, { recursive: true });
    image(path.join(images, 'photo.png'), '40x30');
    image(path.join(images, 'pic.jpg'), '50x20');
    image(path.join(images, 'pic.webp'), '30x10', ['-c:v', 'libwebp']);
    image(path.join(images, 'snapshot_2024-05-01.png'), '8x8');
    image(path.join(images, 'marked.png'), '8x8');
    await writeFile(path.join(images, 'notes.txt'), 'x');
    await utimes(path.join(images, 'photo.png'), 1700000200, 1700000200.25);
    marked = spawnSync('setfattr', ['-n', 'user.app.framewell.export', '-v', '0x01', path.join(images, 'marked.png')]).status === 0;

    app = startApp(home, { env: { FRAMEWELL_LIBRARY_ROOT: root } });
    await waitForDoor(home, app);
  });
  after(async () => {
    await stopApp(app);
    await home.cleanup();
  });

  it('lists the fixture library: kinds, key order, clamps, times and order', async () => {
    const items = await call('list_framewell_files');
    for (const item of items) assert.deepEqual(Object.keys(item), ITEM_KEYS, item.name);
    const names = items.map((i) => i.name).sort();
    assert.deepEqual(names, marked ? ['Shot', 'Take A', 'Take B', 'photo.png', 'pic.jpg', 'pic.webp']
      : ['Shot', 'Take A', 'Take B', 'marked.png', 'photo.png', 'pic.jpg', 'pic.webp']);
    const byName = Object.fromEntries(items.map((i) => [i.name, i]));
    const video = path.join(takeA, 'recording', 'recording.mp4');
    assert.deepEqual(byName['Take A'], {
      item_type: 'recording', name: 'Take A', path: takeA, thumbnail_path: video, poster_path: null,
      source_names: ['Main'], width: 1919, height: 1080, duration_secs: 2, preview_start_secs: 1, preview_end_secs: 3,
      preview_speed: 1, edited: true, created_at: await createdAt(takeA), edited_at: 1700000000.5,
      file_size: (await stat(video)).size,
    });
    const takeB = byName['Take B'];
    assert.equal(takeB.width, 0);
    assert.equal(takeB.height, 4294967295);
    assert.equal(takeB.thumbnail_path, null);
    assert.equal(takeB.edited, false);
    assert.equal(takeB.file_size, 0);
    assert.equal(takeB.edited_at, takeB.created_at);
    const shot = byName.Shot;
    assert.equal(shot.item_type, 'screenshot');
    assert.equal(shot.poster_path, path.join(root, 'Screenshot Projects', 'Shot.framewell', 'screenshot', 'poster.jpg'));
    assert.deepEqual(shot.source_names, ['Area']);
    assert.equal(shot.edited_at, 1700000100);
    const sizes = Object.fromEntries(['photo.png', 'pic.jpg', 'pic.webp'].map((n) => [n, [byName[n].width, byName[n].height]]));
    assert.deepEqual(sizes, { 'photo.png': [40, 30], 'pic.jpg': [50, 20], 'pic.webp': [30, 10] });
    assert.equal(byName['photo.png'].item_type, 'screenshot');
    assert.equal(byName['photo.png'].edited_at, 1700000200.25);
    assert.deepEqual(byName['photo.png'].source_names, []);
    // Newest birth first; equal times keep recordings, then screenshot bundles, then images.
    const pass = (i) => (i.item_type === 'recording' ? 0 : i.source_names.length ? 1 : 2);
    for (let k = 1; k < items.length; k++) {
      assert.ok(items[k - 1].created_at >= items[k].created_at);
      if (items[k - 1].created_at === items[k].created_at) assert.ok(pass(items[k - 1]) <= pass(items[k]));
    }
  });

  it('writes the summary cache, answers from it, and evaluates again after a new save', async () => {
    const cache = path.join(takeA, '.cache', 'browser-summary.json');
    const video = path.join(takeA, 'recording', 'recording.mp4');
    const key = `v1:${takeA}:${path.join(takeA, 'saves', '100.json')}:${await fingerprint(path.join(takeA, 'saves', '100.json'))}`;
    assert.equal(await readFile(cache, 'utf8'),
      `${JSON.stringify([key])
        .slice(0, -1)},{"source":${JSON.stringify(video)},"start":1.0,"end":3.0,"speed":1.0,"duration":2.0,"edited":true}]`);
    assert.deepEqual((await readdir(path.join(takeA, '.cache'))), ['browser-summary.json']);

    // A stored summary under the same key is answered as stored.
    await writeFile(cache, JSON.stringify([key, { source: video, start: 1.5, end: 3, speed: 2, duration: 2, edited: true }]));
    let take = (await call('list_framewell_files')).find((i) => i.name === 'Take A');
    assert.equal(take.preview_start_secs, 1.5);
    assert.equal(take.preview_speed, 2);

    // A newer save changes the key: evaluated again and written back.
    await writeFile(path.join(takeA, 'saves', '200.json'), JSON.stringify({ data: { overlays: [] }, timestamp: 200 }));
    take = (await call('list_framewell_files')).find((i) => i.name === 'Take A');
    assert.deepEqual([take.preview_start_secs, take.preview_end_secs, take.duration_secs, take.edited], [0, 2, 2, false]);
    const [storedKey] = JSON.parse(await readFile(cache, 'utf8'));
    assert.ok(storedKey.includes(path.join(takeA, 'saves', '200.json')), storedKey);
  });

  it('keeps thumbnails and sprites in the bundle, and prunes without following links', async () => {
    const v1 = path.join(takeA, '.cache', 'v1');
    const thumb = { bundle: takeA, layer: 'final', resolution: '320x180', frame: 7, hash: 'abcdef12' };
    assert.equal(await call('cache_get', thumb), null);
    assert.equal(await call('cache_put', { ...thumb, webpBytes: [82, 73, 70, 70] }), null);
    assert.deepEqual([...await readFile(path.join(v1, '320x180', 'final', '7__abcdef12.webp'))], [82, 73, 70, 70]);
    assert.deepEqual(await call('cache_get', thumb), [82, 73, 70, 70]);
    assert.equal(await call('cache_put', { ...thumb, hash: 'ABCDEF99', webpBytes: [1] }), null);
    assert.deepEqual(await readdir(path.join(v1, '320x180', 'final')), ['7__ABCDEF99.webp']);
    assert.deepEqual(await call('cache_put', { ...thumb, layer: 'Final', webpBytes: [1] }), { error: 'invalid cache layer: Final' });
    assert.equal(await call('cache_put', { ...thumb, frame: 12, webpBytes: [1, 2] }), null);
    assert.equal(await call('cache_invalidate', { bundle: takeA, layer: 'final', resolution: '320x180', startFrame: 10 }), 1);

    const sprite = { bundle: takeA, key: 'strip/../1' };
    assert.equal(await call('thumbnail_sprite_cache_put', { ...sprite, imageBytes: [9, 8, 7], meta: { b: 1, a: [null] } }), null);
    const stem = createHash('sha256').update('strip/../1').digest('hex');
    assert.deepEqual((await readdir(path.join(v1, 'timeline-thumbnails'))).sort(), [`${stem}.blob`, `${stem}.json`]);
    assert.equal(await readFile(path.join(v1, 'timeline-thumbnails', `${stem}.json`), 'utf8'), '{"key":"strip/../1","meta":{"a":[null],"b":1}}');
    const got = await call('thumbnail_sprite_cache_get', sprite);
    assert.deepEqual(Object.keys(got), ['image_bytes', 'meta']);
    assert.deepEqual(got, { image_bytes: [9, 8, 7], meta: { a: [null], b: 1 } });
    assert.equal(await call('thumbnail_sprite_cache_get', { ...sprite, key: 'STRIP/../1' }), null);

    // A link to a folder outside the bundle and a link back to the root are walked by neither command.
    const outside = path.join(home.root, 'outside');
    await mkdir(outside);
    await writeFile(path.join(outside, 'keep.webp'), 'x'.repeat(100));
    await symlink(outside, path.join(v1, 'out'));
    await symlink(v1, path.join(v1, '320x180', 'loop'));
    // The thumbnail (1 byte), the sprite image (3) and its description (46).
    assert.deepEqual(await call('cache_stats', { bundle: takeA }), { file_count: 3, total_bytes: 50 });
    assert.deepEqual(await call('cache_prune', { bundle: takeA, maxTotalBytes: 4 }),
      { deleted_files: 1, deleted_bytes: 46, kept_files: 2, kept_bytes: 4 });
    assert.equal(await call('thumbnail_sprite_cache_get', sprite), null);
    assert.equal(await readFile(path.join(outside, 'keep.webp'), 'utf8'), 'x'.repeat(100));

    assert.equal(await call('cache_clear_all', { bundle: takeA }), null);
    assert.deepEqual((await readdir(path.join(takeA, '.cache'))).sort(), ['browser-summary.json']);
    assert.equal(await call('cache_get', { ...thumb, hash: 'ABCDEF99' }), null);
    assert.equal(await readFile(path.join(outside, 'keep.webp'), 'utf8'), 'x'.repeat(100));
  });

  it('opens the folder of a preview outside the library to the asset protocol while scanning', async () => {
    const elsewhere = path.join(home.root, 'elsewhere');
    await mkdir(elsewhere);
    const clip = path.join(elsewhere, 'clip.mp4');
    ffmpeg(['-f', 'lavfi', '-i', 'testsrc2=size=64x48:rate=30', '-t', '1', '-c:v', 'libx264', clip]);
    const takeC = path.join(root, 'Projects', 'Take C.framewell');
    await mkdir(path.join(takeC, 'recording'), { recursive: true });
    await writeFile(path.join(takeC, 'recording', 'metadata.json'), '{"duration_ms": 1000}');
    await mkdir(path.join(takeC, 'saves'));
    await writeFile(path.join(takeC, 'saves', '1.json'), saveOf(clip, 1));
    const fetchClip = async () => (await pageCall(home, app, ['--fetch', `asset://localhost/${encodeURIComponent(clip)}`])).value?.status;
    assert.notEqual(await fetchClip(), 200);
    const take = (await call('list_framewell_files')).find((i) => i.name === 'Take C');
    assert.equal(take.thumbnail_path, clip);
    assert.equal(await fetchClip(), 200);
  });
});
