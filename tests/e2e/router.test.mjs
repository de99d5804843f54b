// The command router of the real executable, driven from a real page: name matching, argument
// reading texts, the inline commands and the crash-recovery exit.
import assert from 'node:assert/strict';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { makeTempHome, repoRoot, startApp, stopApp, waitForFileText } from './lib/app.mjs';
import { chooseInDialog, invoke, pageCall, waitForDoor, withRunningApp } from './lib/page_call.mjs';

describe('command router', () => {
  let home;
  let app;
  withRunningApp((h, a) => {
    [home, app] = [h, a];
  });

  it('reads arguments with the texts pages rely on', async () => {
    // A missing file where pages may look: the application's data folder.
    const missingImage = () => path.join(home.env.XDG_DATA_HOME, 'app.framewell', 'nonexistent', 'x.png');
    const notFound = (name) => ({ error: `Command ${name} not found` });
    const cases = [
      ['get_arch', '{"x": 1}', 0, 'x86_64'],
      ['Get_arch', '{}', 1, notFound('Get_arch')],
      ['get_arch ', '{}', 1, notFound('get_arch ')],
      ['get', '{}', 1, notFound('get')],
      ['finish_webcodecs_render', '{}', 1, notFound('finish_webcodecs_render')],
      ['open_path', '{}', 1, { error: 'command open_path missing required key path' }],
      ['close_camera_preview', '{"index": -1}', 1,
        { error: 'invalid args `index` for command `close_camera_preview`: invalid value: integer `-1`, expected u32' }],
      ['close_camera_preview', '{"index": 4294967296}', 1,
        { error: 'invalid args `index` for command `close_camera_preview`: invalid value: integer `4294967296`, expected u32' }],
      ['close_camera_preview', '{"index": 3.0}', 1,
        { error: 'invalid args `index` for command `close_camera_preview`: invalid type: floating point `3.0`, expected u32' }],
      ['close_camera_preview', '{"index": 3}', 0, null],
      ['copy_image_file_to_clipboard', JSON.stringify({ path: missingImage(), cleanup: null }), 1,
        { error: `Failed to read ${missingImage()}: No such file or directory (os error 2)` }],
      ['cache_put', '{"bundle": "b", "layer": "l", "resolution": "r", "frame": 1, "hash": "h", "webpBytes": "AAEC"}', 1,
        { error: 'invalid args `webpBytes` for command `cache_put`: invalid type: string "AAEC", expected a sequence' }],
      ['open_path', '{"path": 7, "other": "x"}', 1,
        { error: 'invalid args `path` for command `open_path`: invalid type: integer `7`, expected a string' }],
    ];
    for (const [command, args, code, value] of cases) {
      const answer = await invoke(home, app, command, args);
      assert.deepEqual([answer.code, answer.value], [code, value], `${command} ${args}`);
    }
  });

  it('reads an integer as a float64 argument', async () => {
    const answer = await invoke(home, app, 'get_window_under_cursor', '{"x": 10, "y": 20.5}');
    assert.equal(answer.code, 0, answer.stdout);
    const refused = await invoke(home, app, 'get_window_under_cursor', '{"x": "10", "y": 20.5}');
    assert.deepEqual(refused.value, {
      error: 'invalid args `x` for command `get_window_under_cursor`: invalid type: string "10", expected f64',
    });
  });

  it('refuses a raw body for a command that takes keys', async () => {
    const raw = path.join(home.root, 'body.bin');
    await writeFile(raw, Buffer.from([0, 0, 0, 0, 0, 0, 0, 1, 9, 9]));
    const answer = await pageCall(home, app, ['--raw', raw, 'open_path']);
    assert.deepEqual(answer.value, {
      error: 'command open_path expected a value for key path but the IPC call used a bytes payload',
    });
  });

  it('counts cache files of a bundle', async () => {
    await chooseInDialog(home, app, home.root);
    const bundle = path.join(home.root, 'Recording.framewell');
    const cache = path.join(bundle, '.cache', 'v1');
    await mkdir(path.join(cache, 'sprites', 'deep'), { recursive: true });
    await writeFile(path.join(cache, 'a.webp'), Buffer.alloc(100));
    await writeFile(path.join(cache, 'sprites', 'deep', 'b.json'), Buffer.alloc(23));
    await writeFile(path.join(cache, 'c.WEBP'), Buffer.alloc(7));
    const answer = await invoke(home, app, 'cache_stats', JSON.stringify({ bundle }));
    assert.equal(answer.stdout.trim(), '{"file_count":2,"total_bytes":123}');
    const empty = await invoke(home, app, 'cache_stats', JSON.stringify({ bundle: path.join(home.root, 'none') }));
    assert.equal(empty.stdout.trim(), '{"file_count":0,"total_bytes":0}');
  });

  it('knows every one of the 186 command names', async () => {
    const names = (await readFile(path.join(repoRoot, 'src', 'shell', 'command_names.txt'), 'utf8'))
      .split('\n').filter(Boolean);
    assert.equal(names.length, 186);
    const unknown = [];
    // These end or restart the process (relaunch never answers).
    const ending = new Set(['exit_framewell_after_crash', 'quit_app', 'relaunch_app', 'restart_framewell_after_crash']);
    const toCall = names.filter((n) => !ending.has(n));
    for (let i = 0; i < toCall.length; i += 8) {
      const answers = await Promise.all(toCall.slice(i, i + 8).map((n) => invoke(home, app, n, '{}')));
      answers.forEach((a, k) => {
        if (a.value && a.value.error === `Command ${toCall[i + k]} not found`) unknown.push(toCall[i + k]);
        if (a.code === 2) unknown.push(`${toCall[i + k]} (no answer: ${a.stderr.trim()})`);
      });
    }
    assert.deepEqual(unknown, []);
  });
});

describe('exit_framewell_after_crash', () => {
  it('answers null, logs its line and exits with status 0', async () => {
    const home = await makeTempHome();
    const app = startApp(home);
    try {
      await waitForDoor(home, app);
      const answer = await invoke(home, app, 'exit_framewell_after_crash');
      assert.deepEqual([answer.code, answer.value], [0, null]);
      assert.deepEqual(await app.waitForExit(), { code: 0, signal: null });
      await waitForFileText(home.logPath, /\] \[native\] \[info\] Exit requested from crash recovery window\n/);
    } finally {
      await stopApp(app);
      await home.cleanup();
    }
  });
});
