// The library's file and media commands from a real page of one running instance: path tests,
// uploads and inline audio, the timeline import, the video data URL, export copies with their mark,
// saves to Downloads and the move of a library item to the real freedesktop Trash of a fresh home.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdir, readFile, readdir, stat, symlink, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { before, describe, it } from 'node:test';

import { readText, waitFor } from './lib/app.mjs';
import { assetStatus, chooseInDialog, settle, withRunningApp } from './lib/page_call.mjs';

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');
const exists = (p) => stat(p).then(() => true, () => false);
const exportMark = (file) => {
  try {
    return execFileSync('getfattr', ['--only-values', '-n', 'user.app.framewell.export', file], { stdio: ['ignore', 'pipe', 'ignore'] }).toString('hex');
  } catch {
    return null;
  }
};

describe('file and media commands', () => {
  let home;
  let app;
  withRunningApp((h, a) => {
    [home, app] = [h, a];
  });
  // The fixtures lie outside the library, in a folder the user chose.
  before(() => chooseInDialog(home, app, home.root));

  const call = (command, args) => settle(home, app, command, args);
  const fetchStatus = (file) => assetStatus(home, app, file);

  it('tests paths, following links', async () => {
    await writeFile(path.join(home.root, 'there.txt'), 'x');
    await symlink(path.join(home.root, 'nowhere'), path.join(home.root, 'dangling'));
    for (const [p, expected] of [[home.root, true], [path.join(home.root, 'there.txt'), true],
      [path.join(home.root, 'dangling'), false], ['', false]]) {
      assert.deepEqual(await call('local_path_exists', { path: p }), { value: expected }, p);
    }
    assert.deepEqual(await call('local_path_exists', {}), { error: 'command local_path_exists missing required key path' });
  });

  it('stores uploads and inline audio, opens uploads to the asset protocol and deletes only uploads', async () => {
    const bytes = [0, 1, 2, 255];
    const saved = await call('save_upload_media_to_disk', { fileName: 'My Clip (1).MOV', bytes });
    const uploads = path.join(home.env.XDG_DATA_HOME, 'app.framewell', 'local-uploads');
    assert.match(saved.value.filePath, /\/My_Clip__1-\d+-\d{9}\.mov$/);
    assert.equal(path.dirname(saved.value.filePath), uploads);
    assert.deepEqual([...await readFile(saved.value.filePath)], bytes);
    assert.equal(await fetchStatus(saved.value.filePath), 200);

    const bundle = path.join(home.root, 'Demo.framewell');
    const inBundle = await call('save_upload_media_to_disk', { fileName: 'a.png', bytes, bundlePath: ` ${bundle} ` });
    assert.equal(path.dirname(inBundle.value.filePath), path.join(bundle, 'uploads'));

    const audio = await call('save_inline_audio_to_project', {
      recordingDir: path.join(bundle, 'recording'), bytes, extension: 'audio/webm;codecs=opus' });
    assert.match(audio.value, /\/recording\/inline-audio-\d+-\d{9}\.audiowebmcodecsopus$/);
    assert.deepEqual([...await readFile(audio.value)], bytes);

    assert.deepEqual(await call('save_upload_media_to_disk', { fileName: 'a.png', bytes: [256] }), {
      error: 'invalid args `bytes` for command `save_upload_media_to_disk`: invalid value: integer `256`, expected u8' });

    // Without its bundle a bundle upload is no upload; the audio file never is.
    assert.deepEqual(await call('delete_upload_media_from_disk', { filePath: inBundle.value.filePath }),
      { error: `refusing to delete non-upload file ${inBundle.value.filePath}` });
    assert.deepEqual(await call('delete_upload_media_from_disk', { filePath: audio.value, bundlePath: bundle }),
      { error: `refusing to delete non-upload file ${audio.value}` });
    for (const [filePath, bundlePath] of [[inBundle.value.filePath, bundle], [saved.value.filePath, null]]) {
      assert.deepEqual(await call('delete_upload_media_from_disk', { filePath, bundlePath }), { value: null });
      assert.equal(await exists(filePath), false);
    }
    assert.equal(await exists(audio.value), true);
  });

  it('imports media into a bundle under content names', async () => {
    const bundle = path.join(home.root, 'Import.framewell');
    await mkdir(bundle);
    const src = path.join(home.root, 'sources');
    await mkdir(src);
    await writeFile(path.join(src, 'b.MOV'), 'movie');
    await writeFile(path.join(src, 'a.mov'), 'movie');
    await writeFile(path.join(src, 'notes'), '');
    const sources = ['b.MOV', 'notes', 'a.mov'].map((n) => path.join(src, n));
    const answer = await call('copy_timeline_import_assets', { bundlePath: `${bundle}/`, sourcePaths: sources });
    const media = `${bundle}/media/recordings`;
    assert.equal(JSON.stringify(answer.value), JSON.stringify({
      [sources[2]]: `${media}/${sha256('movie')}.mov`,
      [sources[0]]: `${media}/${sha256('movie')}.MOV`,
      [sources[1]]: `${media}/e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855.bin`,
    }));
    assert.equal(await readFile(`${media}/${sha256('movie')}.MOV`, 'utf8'), 'movie');
    assert.equal((await readdir(media)).length, 3);
    assert.deepEqual(await call('copy_timeline_import_assets', { bundlePath: src, sourcePaths: [] }),
      { error: 'Import destination must be an existing Framewell project' });
    const gone = path.join(src, 'gone.mp4');
    assert.deepEqual(await call('copy_timeline_import_assets', { bundlePath: bundle, sourcePaths: [gone] }),
      { error: `Cannot import ${gone}: No such file or directory (os error 2)` });
  });

  it('reads a video as an mp4 data URL and says so in the native log', async () => {
    const clip = path.join(home.root, 'clip.mov');
    await writeFile(clip, Buffer.from([0, 1, 2, 3, 250]));
    assert.deepEqual(await call('read_video_file', { filePath: `file://${clip}` }),
      { value: `data:video/mp4;base64,${Buffer.from([0, 1, 2, 3, 250]).toString('base64')}` });
    await waitFor(async () => (await readText(home.logPath)).includes(`Reading video file: ${clip}`) &&
      (await readText(home.logPath)).includes('Video file read successfully: 5 bytes'), { what: 'the read lines in the log' });
    assert.deepEqual(await call('read_video_file', { filePath: `${clip}%20` }),
      { error: 'Failed to read video file: No such file or directory (os error 2)' });
  });

  it('copies exports atomically with their mark and removes only an image export', async () => {
    const out = path.join(home.root, 'exports');
    await mkdir(out);
    const source = path.join(out, 'export_2026-render.png');
    await writeFile(source, 'png bytes');
    const dest = path.join(home.root, 'chosen.png');
    await writeFile(dest, 'old');
    assert.deepEqual(await call('copy_file', { sourcePath: source, destPath: dest, cleanupSource: true }), { value: null });
    assert.equal(await readFile(dest, 'utf8'), 'png bytes');
    assert.equal(exportMark(dest), '01');
    assert.equal(await exists(source), false);

    const movie = path.join(out, 'movie.mp4');
    await writeFile(movie, 'mp4');
    assert.deepEqual(await call('copy_file', { sourcePath: movie, destPath: dest, cleanupSource: true }),
      { error: 'Only a rendered image export can be removed after copying' });
    assert.deepEqual(await call('copy_file', { sourcePath: movie, destPath: path.join(home.root, 'movie.mp4') }), { value: null });
    assert.equal(exportMark(path.join(home.root, 'movie.mp4')), null);
    const missing = await call('copy_file', { sourcePath: movie, destPath: path.join(home.root, 'no/dir/x.mp4') });
    assert.match(missing.error, /^Could not prepare export destination: /);
    assert.deepEqual((await readdir(out)).sort(), ['movie.mp4']);
  });

  it('saves bytes to Downloads through a temporary file', async () => {
    const downloads = path.join(home.home, 'Downloads');
    const failed = await call('save_file', { data: [1], filename: 'a.bin' });
    assert.match(failed.error, /^Failed to save file: /);
    assert.equal(await exists(downloads), false);
    await mkdir(downloads);
    await writeFile(path.join(downloads, 'a.bin'), 'old');
    assert.deepEqual(await call('save_file', { data: [104, 105], filename: 'a.bin' }), { value: path.join(downloads, 'a.bin') });
    assert.equal(await readFile(path.join(downloads, 'a.bin'), 'utf8'), 'hi');
    for (const filename of ['../x', 'a/b.png', '..', '']) {
      assert.deepEqual(await call('save_file', { data: [1], filename }), { error: `Invalid file name: ${filename}` });
    }
    for (const [bad, shown] of [[256, 'integer `256`'], [-1, 'integer `-1`'], [1.5, 'floating point `1.5`']]) {
      const answer = await call('save_file', { data: [bad], filename: 'b.bin' });
      assert.match(answer.error, new RegExp(`^invalid args \`data\` for command \`save_file\`: invalid (value|type): ${shown.replace(/[.`]/g, '\\$&')}`));
    }
    assert.deepEqual((await readdir(downloads)).sort(), ['a.bin']);
  });

  it('moves library items to the freedesktop Trash and nothing outside the library', async () => {
    const projects = path.join(home.home, 'Videos', 'Framewell', 'Projects');
    const bundle = path.join(projects, 'Take.framewell');
    await mkdir(path.join(bundle, 'recording'), { recursive: true });
    await writeFile(path.join(bundle, 'recording', 'metadata.json'), '{}');
    const trash = path.join(home.env.XDG_DATA_HOME, 'Trash');
    assert.deepEqual(await call('delete_browser_item', { path: bundle }), { value: null });
    assert.equal(await exists(bundle), false);
    assert.equal(await readFile(path.join(trash, 'files', 'Take.framewell', 'recording', 'metadata.json'), 'utf8'), '{}');
    assert.match(await readFile(path.join(trash, 'info', 'Take.framewell.trashinfo'), 'utf8'), /^Path=.*Take\.framewell$/m);

    const documents = path.join(home.home, 'Documents');
    await mkdir(documents);
    assert.deepEqual(await call('delete_browser_item', { path: documents }),
      { error: `Refusing to trash an item outside the library: ${documents}` });
    assert.deepEqual(await call('delete_browser_item', { path: `${home.home}/` }), { error: 'Refusing to trash the home directory' });
    assert.deepEqual(await call('delete_browser_item', { path: '/' }), { error: 'Refusing to trash a filesystem root' });
    assert.deepEqual(await call('delete_browser_item', { path: `${bundle}` }), { error: `Path does not exist: ${bundle}` });
    assert.equal(await exists(documents), true);
  });
});
