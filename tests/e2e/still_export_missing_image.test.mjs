// A still whose picture cannot load: an image overlay whose file was deleted from disk makes the
// still export fail with the render page's message and write nothing, where the same overlay with
// its file in place exports the picture.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdir, readdir, readFile, rm } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { makeTempHome, markOnboarded, startApp, stopApp, waitFor } from './lib/app.mjs';
import { useOwnDesktop } from './lib/desktop.mjs';
import { chooseInDialog, commandHelpers, waitForDoor } from './lib/page_call.mjs';
import { decodePng } from './lib/png.mjs';

useOwnDesktop([1280, 800]);

const W = 320;
const H = 180;
const asset = (file) => `asset://localhost/${encodeURIComponent(file)}`;

describe('a still export whose picture cannot load', () => {
  let home;
  let app;
  let picture;
  const { call, value } = commandHelpers(() => ({ home, app }));
  const exportsDir = () => path.join(home.root, 'library', 'Images', 'Exports');
  const exportsList = async () => (await readdir(exportsDir()).catch(() => [])).sort();

  before(async () => {
    home = await makeTempHome();
    await markOnboarded(home);
    const folder = path.join(home.home, 'Pictures', 'dropped');
    await mkdir(folder, { recursive: true });
    picture = path.join(folder, 'red.png');
    execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'color=c=0xff0000:s=80x45', '-frames:v', '1', picture]);
    app = startApp(home, { env: { FRAMEWELL_LIBRARY_ROOT: path.join(home.root, 'library') } });
    await waitForDoor(home, app);
    await chooseInDialog(home, app, folder);
    await value('allow_asset_access_for_path', { path: folder });
  });
  after(async () => {
    await stopApp(app);
    await home.cleanup();
  });

  // Frame 0 of one image overlay filling the canvas, as PNG under `name`.
  const still = async (name) => {
    const overlay = {
      id: 0, type: 'image', from: 0, durationInFrames: 60, row: 0, left: 0, top: 0, width: W, height: H, rotation: 0,
      src: asset(picture), content: asset(picture), styles: { objectFit: 'fill' },
    };
    await value('set_render_params', {
      overlaysJson: JSON.stringify([overlay]), backgroundColor: 'white', backgroundImage: 'white', sourceWidth: W, sourceHeight: H,
      mockup3dJson: null, cursorDataJson: null, cursorSettingsJson: null, canvasPadding: 0, editorSettingsJson: null, sourceAreasJson: null,
    });
    try {
      return await call('start_browser_snapshot', {
        options: { width: W, height: H, fps: 30, duration_frames: 60, output_filename: name, format: 'png', color_space: 'srgb', start_frame: 0 },
      });
    } finally {
      await value('clear_render_params');
      await waitFor(async () => !(await value('plugin:window|get_all_windows')).includes('render-window'),
        { what: 'the render window closed', timeoutMs: 15000 });
    }
  };

  it('exports the picture while its file is there', async () => {
    const answer = await still('present');
    assert.equal(answer.code, 0, answer.stdout);
    const png = decodePng(await readFile(answer.value));
    const at = (x, y) => [...png.rgba.subarray((y * W + x) * 4, (y * W + x) * 4 + 3)];
    for (const [x, y] of [[W / 2, H / 2], [10, 10], [W - 10, H - 10]]) {
      assert.ok(at(x, y)[0] > 220 && at(x, y)[1] < 40 && at(x, y)[2] < 40, `red at ${x},${y}: ${at(x, y)}`);
    }
  });

  it('fails with the page\'s message and writes nothing once the file is deleted', async () => {
    await rm(picture);
    const before = await exportsList();
    const answer = await still('gone');
    assert.equal(answer.code, 1, `the export should fail: ${answer.stdout}`);
    assert.equal(answer.value.error, 'Cannot export frame 0: an image failed to load');
    const record = await value('get_browser_render_progress');
    assert.deepEqual([record.active, record.stage, record.current_frame, record.error],
      [false, 'error', 0, 'Cannot export frame 0: an image failed to load']);
    assert.deepEqual(await exportsList(), before, 'no file, no temporary file');
  });
});
