// The library's bundle and save commands in the real executable, called from a real page: each kind
// of project bundle made here (ffmpeg MP4s with the index at the end, fragmented takes cut short, real
// PNGs), its refusals, and editor saves written, listed, loaded, thinned and deleted, checked on disk.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdir, readFile, readdir, rm, stat, truncate, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { before, describe, it } from 'node:test';

import { chooseInDialog, invoke, withRunningApp } from './lib/page_call.mjs';

const ffmpeg = (args) => execFileSync('ffmpeg', ['-loglevel', 'error', '-y', ...args], { stdio: ['ignore', 'ignore', 'pipe'] });
const clip = (file, extra = []) =>
  ffmpeg(['-f', 'lavfi', '-i', 'testsrc2=size=320x240:rate=30', '-t', '2', '-pix_fmt', 'yuv420p', '-c:v', 'libx264',
    '-g', '10', ...extra, file]);
const png = (file, size) => ffmpeg(['-f', 'lavfi', '-i', `color=c=red:size=${size}`, '-frames:v', '1', file]);

let home;
let app;

// The page's answer: the resolved value as its JSON text, or the rejection text.
async function call(command, args) {
  const answer = await invoke(home, app, command, args === undefined ? undefined : JSON.stringify(args));
  assert.ok(answer.code === 0 || answer.code === 1, `${command}: ${answer.stdout}${answer.stderr}`);
  if (answer.code === 1) return { error: answer.value.error };
  return { text: answer.stdout.split('\n')[0], value: answer.value };
}

const sorted = (names) => [...names].sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)));
// Every object of `value`, at every depth, holds its keys in ascending byte order.
function assertByteOrdered(value, where = '$') {
  if (Array.isArray(value)) value.forEach((v, i) => assertByteOrdered(v, `${where}[${i}]`));
  else if (value && typeof value === 'object') {
    assert.deepEqual(Object.keys(value), sorted(Object.keys(value)), where);
    for (const [k, v] of Object.entries(value)) assertByteOrdered(v, `${where}.${k}`);
  }
}

describe('the library from a page', () => {
  withRunningApp((h, a) => {
    home = h;
    app = a;
  });
  // The fixtures lie outside the library, in a folder the user chose.
  before(() => chooseInDialog(home, app, home.root));

  describe('opening project bundles', () => {
    let lib;
    before(async () => {
      lib = path.join(home.root, 'lib');
      const rec = path.join(lib, 'Recording 1.framewell', 'recording');
      await mkdir(rec, { recursive: true });
      clip(path.join(rec, 'recording.mp4'));
      ffmpeg(['-f', 'lavfi', '-i', 'testsrc2=size=160x120:rate=30', '-t', '1', '-c:v', 'libx264', path.join(rec, 'recording-1.mp4')]);
      ffmpeg(['-f', 'lavfi', '-i', 'sine=frequency=440:duration=1', path.join(rec, 'audio.wav')]);
      await writeFile(path.join(rec, 'metadata.json'), JSON.stringify({
        video_file: 'recording.mp4', width: 320, height: 240, duration_ms: 2000,
        recording_area: { x: 100, y: 50, width: 320, height: 240 }, cursor_union_box: { x: -1440, y: 0 },
        camera_files: ['camera-0.mp4'], target_id: 12,
        extra_recordings: [{ video_file: 'recording-1.mp4', width: 160, height: 120, first_frame_ms: 1250,
          recording_area: { x: 500, y: 60 } }],
        timing: { first_video_frame_ms: 1000 },
      }, null, 2));

      const shot = path.join(lib, 'Screenshot 1.framewell', 'screenshot');
      await mkdir(shot, { recursive: true });
      png(path.join(shot, 'screenshot.png'), '64x48');
      png(path.join(shot, 'area-1.png'), '32x24');
      await writeFile(path.join(shot, 'metadata.json'), JSON.stringify({
        image_file: 'screenshot.png', width: 64, height: 48, source_areas: [{ name: 'Area 1', b: 2, a: 1 }],
        extra_images: [{ image_file: 'area-1.png', width: 32, height: 24 }, { image_file: 'gone.png', width: 1, height: 1 }],
      }));

      // Folders without metadata: a finished take, a fragmented take killed mid-way, a plain take cut short.
      for (const name of ['folder', 'killed', 'cut']) await mkdir(path.join(lib, `${name}.framewell`, 'recording'), { recursive: true });
      clip(path.join(lib, 'folder.framewell', 'recording', 'recording.mp4'));
      ffmpeg(['-f', 'lavfi', '-i', 'sine=duration=1', path.join(lib, 'folder.framewell', 'recording', 'audio-system.wav')]);
      const killed = path.join(lib, 'killed.framewell', 'recording', 'recording.mp4');
      clip(killed, ['-movflags', 'frag_keyframe+empty_moov']);
      await truncate(killed, Math.floor((await stat(killed)).size / 2));
      const cut = path.join(lib, 'cut.framewell', 'recording', 'recording.mp4');
      clip(cut);
      await truncate(cut, Math.floor((await stat(cut)).size / 2));
    });

    it('loads a recording bundle with metadata: keys in byte order, floats, offsets and identity', async () => {
      const bundle = path.join(lib, 'Recording 1.framewell');
      const rec = path.join(bundle, 'recording');
      const { value } = await call('load_framewell_project', { path: bundle });
      assertByteOrdered(value);
      const id = createHash('sha256').update(await readFile(path.join(rec, 'metadata.json'))).digest('hex');
      assert.deepEqual(value, {
        cameraRecordings: null,
        cursorPath: path.join(rec, 'cursors.json'),
        cursorUnionBox: { x: -1440, y: 0 },
        duration: 2,
        extraRecordings: [{ filePath: path.join(rec, 'recording-1.mp4'), firstFrameMs: 1250, height: 120, startOffsetMs: 250, width: 160 }],
        filePath: path.join(rec, 'recording.mp4'),
        hasRecordingMetadata: true,
        height: 240,
        keyPath: path.join(rec, 'keys.json'),
        kind: 'recording',
        mediaFiles: { audioFile: 'audio.wav', cameraFiles: [], hasAudioFile: true, hasCameraFiles: false, hasMicAudioFile: false, micAudioFile: null },
        projectDir: bundle,
        recordingArea: { height: 240, width: 320, x: 100, y: 50 },
        recordingId: `recording-${id}`,
        sourceAreas: [
          { absX: 1540, absY: 50, height: 240, name: 'Recording 1', recordingIndex: 0, width: 320, x: 0, y: 0 },
          { absX: 1940, absY: 60, height: 120, name: 'Recording 2', recordingIndex: 1, width: 160, x: 0, y: 0 },
        ],
        targetId: 12,
        width: 320,
      });
    });

    it('loads a screenshot bundle and leaves out missing extra images', async () => {
      const bundle = path.join(lib, 'Screenshot 1.framewell');
      const shot = path.join(bundle, 'screenshot');
      const { value } = await call('load_framewell_project', { path: bundle });
      assertByteOrdered(value);
      assert.deepEqual(value, {
        cursorUnionBox: null,
        extraImages: [{ filePath: path.join(shot, 'area-1.png'), height: 24, width: 32 }],
        filePath: path.join(shot, 'screenshot.png'),
        height: 48,
        kind: 'screenshot',
        projectDir: bundle,
        recordingArea: null,
        sourceAreas: [{ a: 1, b: 2, name: 'Area 1' }],
        width: 64,
      });
    });

    it('opens a recording folder without metadata, also a fragmented take killed mid-way', async () => {
      for (const name of ['folder', 'killed']) {
        const bundle = path.join(lib, `${name}.framewell`);
        const { value, error } = await call('load_framewell_project', { path: bundle });
        assert.equal(error, undefined, `${name}: ${error}`);
        assertByteOrdered(value);
        assert.equal(value.filePath, path.join(bundle, 'recording', 'recording.mp4'));
        assert.equal(value.hasRecordingMetadata, false);
        assert.equal('recordingId' in value, false);
        assert.equal(value.mediaFiles.audioFile, name === 'folder' ? 'audio-system.wav' : null);
      }
      // The killed take still decodes as far as it goes.
      const killed = path.join(lib, 'killed.framewell', 'recording', 'recording.mp4');
      const frames = execFileSync('ffprobe', ['-v', 'quiet', '-count_frames', '-select_streams', 'v:0',
        '-show_entries', 'stream=nb_read_frames', '-of', 'csv=p=0', killed]).toString().trim();
      assert.ok(Number(frames) > 0, frames);
    });

    it('refuses what it cannot open, in the decision order, and changes nothing', async () => {
      const cut = path.join(lib, 'cut.framewell');
      const empty = path.join(lib, 'empty.framewell');
      await mkdir(empty);
      const broken = path.join(lib, 'broken.framewell');
      await mkdir(path.join(broken, 'recording'), { recursive: true });
      await mkdir(path.join(broken, 'screenshot'), { recursive: true });
      await writeFile(path.join(broken, 'recording', 'metadata.json'), '');
      await writeFile(path.join(broken, 'screenshot', 'metadata.json'), '{}');
      const cases = [
        [{ path: path.join(lib, 'none') }, `Not a directory: ${path.join(lib, 'none')}`],
        [{ path: path.join(cut, 'recording', 'recording.mp4') }, `Not a directory: ${path.join(cut, 'recording', 'recording.mp4')}`],
        [{ path: empty }, `No recording/metadata.json found in ${empty}`],
        [{ path: cut }, `Recording video is incomplete or damaged: ${path.join(cut, 'recording', 'recording.mp4')} is missing MP4 metadata (moov atom)`],
        [{}, 'command load_framewell_project missing required key path'],
      ];
      for (const [args, error] of cases) assert.deepEqual(await call('load_framewell_project', args), { error });
      const parse = await call('load_framewell_project', { path: broken });
      assert.match(parse.error, /^Failed to parse metadata: /);
      assert.deepEqual(await readdir(empty), []);
    });
  });

  describe('project saves', () => {
    let bundle;
    let saves;
    before(async () => {
      bundle = path.join(home.root, 'saves-lib', 'Recording 2.framewell');
      saves = path.join(bundle, 'saves');
      await mkdir(bundle, { recursive: true });
    });

    it('saves, lists, loads and deletes with the exact file bytes', async () => {
      const data = '{ "zoom": {"scale": 1.5, "b": 1e-7, "a": 18446744073709551615}, "title": "Caf\u00e9 \\u00e9" }';
      const manual = await call('save_project_state', { path: bundle, data, manual: true, label: 'First cut' });
      assert.deepEqual(Object.keys(manual.value), ['timestamp', 'manual', 'sizeBytes', 'label']);
      const t = manual.value.timestamp;
      assert.ok(Math.abs(Date.now() - t) < 60000, String(t));
      const bytes = await readFile(path.join(saves, `${t}.json`), 'utf8');
      assert.equal(bytes,
        `{"data":{"title":"Café é","zoom":{"a":18446744073709551615,"b":1e-7,"scale":1.5}},"label":"First cut","manual":true,"timestamp":${t}}`);
      assert.equal(manual.value.sizeBytes, Buffer.byteLength(bytes));
      while (Date.now() <= t) await new Promise((resolve) => setTimeout(resolve, 1));  // the next save is newer
      const auto = await call('save_project_state', { path: bundle, data: '[1, 2.0]', manual: false });
      assert.equal(auto.value.label, null);
      assert.deepEqual((await readdir(saves)).filter((n) => !n.endsWith('.json')), []);

      const listed = await call('list_project_saves', { path: bundle });
      assert.deepEqual(listed.value, [auto.value, manual.value].sort((a, b) => b.timestamp - a.timestamp));
      const newest = await call('load_project_save', { path: bundle, timestamp: 0 });
      assert.deepEqual(newest.value, { data: [1, 2], label: null, manual: false, timestamp: auto.value.timestamp });
      const first = await call('load_project_save', { path: bundle, timestamp: t });
      assert.equal(first.text, bytes.replace('18446744073709551615', '18446744073709552000'));
      assert.equal((await call('load_project_save', { path: bundle, timestamp: 1 })).text, 'null');

      assert.equal((await call('delete_project_save', { path: bundle, timestamp: t })).text, 'null');
      assert.deepEqual(await call('delete_project_save', { path: bundle, timestamp: t }), { error: `Save not found for timestamp ${t}` });
      assert.deepEqual((await call('list_project_saves', { path: bundle })).value, [auto.value]);
    });

    it('answers the newest save from its cache after the file was removed, until a delete', async () => {
      const saved = await call('save_project_state', { path: bundle, data: '{"cached": true}', manual: false });
      const file = path.join(saves, `${saved.value.timestamp}.json`);
      const bytes = await readFile(file, 'utf8');
      await rm(file);
      assert.equal((await call('load_project_save', { path: bundle, timestamp: 0 })).text, bytes);
      assert.equal((await call('load_project_save', { path: bundle, timestamp: saved.value.timestamp })).text, 'null');
      const older = (await call('list_project_saves', { path: bundle })).value[0];
      assert.equal((await call('delete_project_save', { path: bundle, timestamp: older.timestamp })).text, 'null');
      assert.equal((await call('load_project_save', { path: bundle, timestamp: 0 })).text, 'null');
    });

    it('thins seeded automatic saves to 30 and keeps every manual one', async () => {
      await rm(saves, { recursive: true, force: true });
      await mkdir(saves);
      const now = Date.now();
      const seeded = [];
      for (let i = 0; i < 30; i++) seeded.push({ t: now - 1000 - i * 1000, manual: false });
      // Three old automatic saves in one day bucket: only the newest of them survives.
      const day = Math.floor((now - 20 * 86400000) / 86400000) * 86400000;
      for (const t of [day + 10, day + 20, day + 30]) seeded.push({ t, manual: false });
      for (let i = 0; i < 5; i++) seeded.push({ t: now - (40 + i) * 86400000, manual: true });
      for (const { t, manual } of seeded) {
        await writeFile(path.join(saves, `${t}.json`), JSON.stringify({ data: null, label: null, manual, timestamp: t }));
      }
      await writeFile(path.join(saves, 'broken.json'), '{');
      const saved = await call('save_project_state', { path: bundle, data: 'null', manual: false });
      const left = new Set(await readdir(saves));
      const gone = seeded.filter(({ t }) => !left.has(`${t}.json`)).map(({ t }) => t);
      // 34 automatic candidates: two drop in their bucket, two more by the cut to 30 (the oldest kept).
      assert.deepEqual(gone.sort(), [day + 10, day + 20, day + 30, now - 30000].sort());
      assert.ok(left.has(`${saved.value.timestamp}.json`));
      assert.ok(left.has('broken.json'));
      const listed = (await call('list_project_saves', { path: bundle })).value;
      assert.equal(listed.filter((e) => !e.manual).length, 30);
      assert.equal(listed.filter((e) => e.manual).length, 5);
    });

    it('refuses bad input with the texts of the commands and writes nothing', async () => {
      const fresh = path.join(home.root, 'saves-lib', 'Fresh.framewell');
      await mkdir(fresh);
      const invalid = await call('save_project_state', { path: fresh, data: '', manual: false });
      assert.match(invalid.error, /^Invalid JSON payload: /);
      assert.deepEqual(await readdir(path.join(fresh, 'saves')), []);
      const missing = path.join(home.root, 'saves-lib', 'Missing.framewell');
      assert.deepEqual(await call('save_project_state', { path: missing, data: '{}', manual: true }),
        { error: `Project path is not a directory: ${missing}` });
      await assert.rejects(stat(missing));
      assert.deepEqual(await call('save_project_state', { path: fresh, data: '{}' }),
        { error: 'command save_project_state missing required key manual' });
      assert.deepEqual(await call('list_project_saves', { path: missing }), { text: '[]', value: [] });
      assert.deepEqual(await call('delete_project_save', { path: missing, timestamp: 1 }),
        { error: `No saves dir for project: ${missing}` });
    });
  });
});
