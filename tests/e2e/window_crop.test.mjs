// The automatic window crop of a new project, on the real executable: a window capture of a rounded
// window on a uniform colour saves its crop and corner radius; the same window on noise saves neither.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, it } from 'node:test';

import { makeTempHome, markOnboarded, startApp, stopApp, waitFor } from './lib/app.mjs';
import { useOwnDesktop } from './lib/desktop.mjs';
import { editorCalls } from './lib/editor.mjs';
import { chooseInDialog, waitForDoor } from './lib/page_call.mjs';

const run = promisify(execFile);

useOwnDesktop([1600, 1000]);

const WIDTH = 640;
const HEIGHT = 400;
const RADIUS = 24;

// A 1 s capture of a 638×398 window with 24 px corners, 1 px inside the frame, on `backdrop`
// ("uniform": rgb(46, 52, 64); "noise": random colours).
async function makeWindowBundle(bundle, backdrop) {
  const folder = path.join(bundle, 'recording');
  await mkdir(folder, { recursive: true });
  const dx = `max(0,max(${RADIUS + 1}-X-0.5,X+0.5-${WIDTH - RADIUS - 1}))`;
  const dy = `max(0,max(${RADIUS + 1}-Y-0.5,Y+0.5-${HEIGHT - RADIUS - 1}))`;
  const inside = `gte(X,1)*lt(X,${WIDTH - 1})*gte(Y,1)*lt(Y,${HEIGHT - 1})*lte(hypot(${dx},${dy}),${RADIUS})`;
  // The noise is per colour channel, as on a busy wallpaper.
  const source = backdrop === 'noise' ? 'color=c=0x807060' : 'color=c=0x2e3440';
  const noise = backdrop === 'noise' ? 'format=yuv444p,noise=alls=100:allf=u,' : '';
  const channel = (c, window) => `'if(${inside},${window},${c}(X,Y))'`;
  const filter = `${noise}format=rgb24,geq=r=${channel('r', 235)}:g=${channel('g', 238)}:b=${channel('b', 245)}`;
  await run('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', `${source}:s=${WIDTH}x${HEIGHT}:r=30:d=1`, '-vf', filter,
    '-c:v', 'libx264', '-preset', 'ultrafast', '-crf', '10', '-pix_fmt', 'yuv420p', path.join(folder, 'recording.mp4')]);
  await writeFile(path.join(folder, 'metadata.json'), JSON.stringify({
    video_file: 'recording.mp4', width: WIDTH, height: HEIGHT, has_audio_file: false, has_mic_audio_file: false,
  }));
}

describe('automatic window crop at project creation', () => {
  let home;
  let app;
  const calls = editorCalls(() => ({ home, app }));
  const bundles = {};

  before(async () => {
    home = await makeTempHome();
    await markOnboarded(home);
    for (const backdrop of ['uniform', 'noise']) {
      bundles[backdrop] = path.join(home.home, 'Takes', `Window ${backdrop}.framewell`);
      await makeWindowBundle(bundles[backdrop], backdrop);
    }
    app = startApp(home, { env: { FRAMEWELL_TEST_PAGE_CONSOLE: '1' } });
    await waitForDoor(home, app);
    await chooseInDialog(home, app, Object.values(bundles));
    for (const bundle of Object.values(bundles)) await calls.value('allow_asset_access_for_path', { path: bundle });
  });
  after(async () => {
    await stopApp(app);
    await home.cleanup();
  });

  // Opens a window-capture project on the bundle, waits for the crop run's log line, closes the
  // editor (which saves) and answers the screen clip of the save.
  const screenClipOf = async (backdrop) => {
    const bundle = bundles[backdrop];
    const before = (app.stdout + app.stderr).split('[auto-crop] window crop at creation').length;
    const title = `Window ${backdrop}`;
    await calls.value('open_editor_window', {
      payload: {
        type: 'recording', filePath: path.join(bundle, 'recording', 'recording.mp4'), width: WIDTH, height: HEIGHT, duration: 1,
        projectDir: bundle, hasRecordingMetadata: true,
        selection: { target_id: 4242, area: { x: 0, y: 0, width: WIDTH, height: HEIGHT } },
      },
      title,
    });
    const line = await waitFor(() => {
      const parts = (app.stdout + app.stderr).split('[auto-crop] window crop at creation');
      return parts.length > before ? parts[parts.length - 1].split('\n')[0] : null;
    }, { what: `the crop run of ${backdrop}`, timeoutMs: 60000, intervalMs: 200 });
    // Let the change reach the document before the save at close.
    await new Promise((resolve) => setImmediate(resolve));
    await calls.closeEditor({ title });
    const save = await waitFor(() => calls.newestSave(bundle), { what: `the save of ${backdrop}`, timeoutMs: 30000 });
    return { line, clip: save.overlays.find((o) => o.id === 0) };
  };

  it('crops a window on a uniform colour and saves its corner radius', async () => {
    const { line, clip } = await screenClipOf('uniform');
    assert.match(line, /: 1 of 1 clips cropped/);
    const s = clip.styles;
    assert.equal(s.cropEnabled, true);
    assert.ok(Math.abs(s.cropX - 100 / WIDTH) < 0.01 && Math.abs(s.cropY - 100 / HEIGHT) < 0.01, `crop ${s.cropX}, ${s.cropY}`);
    assert.match(s.clipPath, /^inset\(/);
    assert.equal(s._autoDetectedBorderRadius, true);
    assert.ok(Math.abs(s._detectedSourceBorderRadius - RADIUS) <= 1.5, `radius ${s._detectedSourceBorderRadius}`);
    // Shown at the clip's size: the source radius times its display scale.
    const shown = RADIUS * Math.min(clip.width / WIDTH, clip.height / HEIGHT);
    assert.ok(Math.abs(parseFloat(s.borderRadius) - shown) <= 2, `${s.borderRadius} for ${shown}px`);
  });

  it('leaves a window on noise uncropped, with the media radius', async () => {
    const { line, clip } = await screenClipOf('noise');
    assert.match(line, /: 0 of 1 clips cropped/, JSON.stringify(clip.styles));
    const s = clip.styles;
    assert.equal(s.cropEnabled, undefined);
    assert.equal(s._autoDetectedBorderRadius, undefined);
    assert.equal(s.borderRadius, '18px');
  });
});
