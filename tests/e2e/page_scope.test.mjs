// The pages' file scope from a real page of one running instance: the file commands and the asset
// grant refuse every path outside the library, the application's own folders, the open editors'
// bundles and what the user chose, also through links and "..", and leave the disk as it was; the
// same commands work inside it, and a file chosen in a dialog or dropped on a window joins it.
import assert from 'node:assert/strict';
import { lstat, mkdir, readdir, readFile, symlink, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { describe, it } from 'node:test';

import { assetStatus, chooseInDialog, pageCall, settle, withRunningApp } from './lib/page_call.mjs';

// Every entry below `folder` with its size and modification time, to see that nothing changed.
async function tree(folder) {
  const out = {};
  const walk = async (dir) => {
    for (const name of (await readdir(dir).catch(() => [])).sort()) {
      const p = path.join(dir, name);
      const info = await lstat(p);
      out[path.relative(folder, p)] = `${info.isDirectory() ? 'd' : info.size}:${info.mtimeMs}`;
      if (info.isDirectory()) await walk(p);
    }
  };
  await walk(folder);
  return out;
}

describe('the pages\' file scope', () => {
  let home;
  let app;
  withRunningApp((h, a) => {
    [home, app] = [h, a];
  });

  const call = (command, args) => settle(home, app, command, args);
  const outside = (command) => ({ error: `${command}: path is outside the allowed scope` });

  it('refuses every file command outside the scope and changes nothing', async () => {
    const projects = path.join(home.home, 'Videos', 'Framewell', 'Projects');
    const videos = path.join(home.home, 'Videos', 'Framewell');
    const bundle = path.join(projects, 'Take.framewell');
    await mkdir(path.join(bundle, 'recording'), { recursive: true });
    await writeFile(path.join(bundle, 'recording', 'clip.mp4'), 'clip');
    const away = path.join(home.root, 'away');
    const foreign = path.join(away, 'Foreign.framewell');
    await mkdir(path.join(foreign, 'recording'), { recursive: true });
    const secret = path.join(away, 'secret.txt');
    await writeFile(secret, 'secret');
    // Ways out of the library: a link to a file, a link to a folder, a dangling link, "..".
    await symlink(secret, path.join(projects, 'secret-link.mp4'));
    await symlink(away, path.join(projects, 'away-link'));
    await symlink(path.join(away, 'planted.mp4'), path.join(videos, 'planted.mp4'));
    const climb = path.join(projects, '..', '..', '..', '..', path.basename(home.root), 'away', 'secret.txt');

    const before = { away: await tree(away), library: await tree(path.join(home.home, 'Videos')) };
    const cases = [
      ['read_video_file', { filePath: '/etc/passwd' }],
      ['read_video_file', { filePath: `file://${secret}` }],
      ['read_video_file', { filePath: path.join(projects, 'secret-link.mp4') }],
      ['read_video_file', { filePath: path.join(projects, 'away-link', 'secret.txt') }],
      ['read_video_file', { filePath: climb }],
      ['copy_file', { sourcePath: secret, destPath: path.join(videos, 'stolen.mp4') }],
      ['copy_file', { sourcePath: path.join(bundle, 'recording', 'clip.mp4'), destPath: path.join(away, 'x.mp4') }],
      ['copy_file', { sourcePath: path.join(bundle, 'recording', 'clip.mp4'), destPath: path.join(videos, 'planted.mp4') }],
      ['copy_timeline_import_assets', { bundlePath: bundle, sourcePaths: ['/etc/passwd'] }],
      ['copy_timeline_import_assets', { bundlePath: foreign, sourcePaths: [] }],
      ['save_project_state', { path: foreign, data: '{}', manual: true }],
      ['save_project_state', { path: path.join(projects, 'away-link', 'Foreign.framewell'), data: '{}', manual: true }],
      ['save_inline_audio_to_project', { recordingDir: path.join(away, 'made'), bytes: [1, 2] }],
      ['save_inline_audio_to_project', { recordingDir: path.join(projects, 'new', '..', '..', '..', '..', '..', path.basename(home.root), 'away'), bytes: [1] }],
      ['save_upload_media_to_disk', { fileName: 'a.png', bytes: [1], bundlePath: foreign }],
      ['delete_upload_media_from_disk', { filePath: path.join(home.env.XDG_DATA_HOME, 'app.framewell', 'local-uploads', '..', '..', '..', '..', '..', 'away', 'secret.txt') }],
      ['delete_upload_media_from_disk', { filePath: secret }],
      ['allow_asset_access_for_path', { path: '/etc/ssh/x' }],
      ['allow_asset_access_for_path', { path: secret }],
      ['load_cursor_data', { path: secret }],
      ['cache_clear_all', { bundle: foreign }],
      // Paths inside a record argument, in its object form and in its array form.
      ['start_media_mask_tracking', { request: {
        mediaPath: secret, sourceFps: 30, startFrame: 0, endFrame: 30,
        initialPoints: [{ x: 0.1, y: 0.1 }, { x: 0.9, y: 0.1 }, { x: 0.9, y: 0.9 }, { x: 0.1, y: 0.9 }] } }],
      ['start_editor_window_recording', { windowLabel: 'editor-1', options: { outputPath: path.join(away, 'take.mp4') } }],
      ['start_editor_window_recording', { windowLabel: 'editor-1', options: [path.join(away, 'take.mp4')] }],
    ];
    for (const [command, args] of cases) {
      assert.deepEqual(await call(command, args), outside(command), `${command} ${JSON.stringify(args)}`);
    }
    assert.deepEqual(await tree(away), before.away);
    assert.deepEqual(await tree(path.join(home.home, 'Videos')), before.library);
    assert.equal(await readFile(secret, 'utf8'), 'secret');
    assert.notEqual(await assetStatus(home, app, secret), 200);

    // The same commands inside the scope.
    assert.deepEqual(await call('read_video_file', { filePath: path.join(bundle, 'recording', 'clip.mp4') }),
      { value: `data:video/mp4;base64,${Buffer.from('clip').toString('base64')}` });
    const saved = await call('save_project_state', { path: bundle, data: '{}', manual: true });
    assert.equal(typeof saved.value?.timestamp, 'number', JSON.stringify(saved));
    assert.equal((await call('copy_file', { sourcePath: path.join(bundle, 'recording', 'clip.mp4'), destPath: path.join(videos, 'copy.mp4') })).error, undefined);
    assert.equal(await readFile(path.join(videos, 'copy.mp4'), 'utf8'), 'clip');
    // A blank path names nothing, as before.
    assert.deepEqual(await call('delete_upload_media_from_disk', { filePath: '  ' }), { value: null });
  });

  it('admits what the user chose in a dialog or dropped on the window, and no more', async () => {
    const picked = path.join(home.root, 'picked');
    await mkdir(picked, { recursive: true });
    const clip = path.join(picked, 'chosen.mp4');
    const neighbour = path.join(picked, 'neighbour.mp4');
    const dropped = path.join(picked, 'dropped.mp4');
    for (const file of [clip, neighbour, dropped]) await writeFile(file, path.basename(file));
    assert.deepEqual(await call('read_video_file', { filePath: clip }), outside('read_video_file'));

    await chooseInDialog(home, app, clip);
    assert.deepEqual(await call('read_video_file', { filePath: clip }),
      { value: `data:video/mp4;base64,${Buffer.from('chosen.mp4').toString('base64')}` });
    // A chosen file opens to the asset protocol by itself, not with its folder.
    assert.deepEqual(await call('allow_asset_access_for_path', { path: clip }), { value: null });
    const status = (file) => assetStatus(home, app, file);
    assert.equal(await status(clip), 200);
    assert.notEqual(await status(neighbour), 200);
    assert.deepEqual(await call('read_video_file', { filePath: neighbour }), outside('read_video_file'));

    const drop = await pageCall(home, app, ['--probe', 'file-drop', JSON.stringify({ windowLabel: 'main', uriList: `file://${dropped}\r\n`, x: 10, y: 10 })]);
    assert.equal(drop.code, 0, drop.stdout + drop.stderr);
    assert.equal((await call('read_video_file', { filePath: dropped })).error, undefined);
  });
});
