// Starting an editor-window recording and taking editor screenshots in the real executable: the
// admission refusals from a real page, a background editor sized for capture on the rig's
// 1920×1080 screen (1600×900 captured, down-sampled to 1280×720, ffprobe), the second start's
// refusal, screenshots refused while the recording owns the stream and decoded afterwards at the
// window's size, a display-bound editor with a 1x profile recorded at its exact size, the
// permission refusal, and the same start on a 3840×2160 desktop at GDK_SCALE=2.
import assert from 'node:assert/strict';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { makeTempHome, markOnboarded, startApp, stopApp, waitFor } from './lib/app.mjs';
import { bridgeResult, findInstance } from './lib/bridge.mjs';
import { startDesktop } from './lib/desktop.mjs';
import { chooseInDialog, commandHelpers, waitForDoor } from './lib/page_call.mjs';
import { paintWindow } from './lib/paint_window.mjs';
import { decodePng } from './lib/png.mjs';
import { probe } from './lib/takes.mjs';

const NOT_BACKGROUND = 'editor UI recording is background-only; open the project with project_open (background=true) '
  + 'so recording cannot appear or steal focus';
const OWNED = 'editor screenshots are unavailable while an editor-window recording owns the shared native SCK stream';
const REFUSED_PRESENTATION =
  'editor bench presentation cannot change while an editor-window recording owns the native SCK surface';
const START_KEYS = 31;

// One instance with a background editor; `env` goes to the executable.
function useRecordingApp(env = {}) {
  const ctx = { home: null, app: null, label: null, out: null };
  before(async () => {
    ctx.home = await makeTempHome();
    await markOnboarded(ctx.home);
    ctx.app = startApp(ctx.home, { env });
    await waitForDoor(ctx.home, ctx.app);
    ctx.out = await mkdtemp(path.join(os.tmpdir(), 'fw-recording-start-'));
    // Outside the library: the output folder is the user's choice.
    await chooseInDialog(ctx.home, ctx.app, ctx.out);
    ctx.label = await commandHelpers(() => ctx).value('open_editor_window',
      { payload: { backgroundOnly: true }, title: 'Recorded' });
  });
  after(async () => {
    const { value } = commandHelpers(() => ctx);
    if (ctx.label) await value('close_editor_window', { windowLabel: ctx.label }).catch(() => {});
    await stopApp(ctx.app);
    await ctx.home?.cleanup();
    if (ctx.out) await rm(ctx.out, { recursive: true, force: true });
  });
  return ctx;
}

// Starts, checks the answer's facts, records a moment, stops and probes the file.
async function recordAndProbe(ctx, { width, height, fps, pixels, resampling }) {
  const { value, error } = commandHelpers(() => ctx);
  const file = path.join(ctx.out, `take-${width}x${height}.mp4`);
  const started = await value('start_editor_window_recording',
    { windowLabel: ctx.label, options: { outputPath: file, width, height, fps } });
  try {
    assert.equal(Object.keys(started).length, START_KEYS);
    assert.deepEqual(Object.keys(started), Object.keys(started).sort());
    assert.equal(started.phase, 'recording');
    assert.equal(started.encodedFrames, 1);
    assert.equal(started.captureResampling, resampling);
    assert.deepEqual([started.sourcePixelWidthAtStart, started.sourcePixelHeightAtStart], pixels);
    assert.equal(started.retinaEquivalentCaptureActive, false);
    assert.equal(started.sourcePageZoomAtStart, 1);

    // A second start meets the presentation's refusal first; screenshots of any window refuse.
    assert.equal(await error('start_editor_window_recording',
      { windowLabel: ctx.label, options: { outputPath: path.join(ctx.out, 'second.mp4'), width, height, fps } }),
    REFUSED_PRESENTATION);
    assert.equal(await error('capture_editor_screenshot', { outputPath: path.join(ctx.out, 'no.png') }), OWNED);
    assert.equal(await error('capture_editor_screenshot', { windowLabel: 'main', outputPath: path.join(ctx.out, 'no.png') }),
      OWNED);
    await waitFor(async () => (await value('get_editor_window_recording_status')).elapsedMs >= 1000,
      { what: '1 s of recording', timeoutMs: 60000 });
  } finally {
    await value('stop_editor_window_recording', { windowLabel: ctx.label });
  }
  const info = await probe(file);
  assert.equal(info.codec_name, 'h264');
  assert.deepEqual([info.width, info.height], [width, height]);
  return started;
}

describe('editor recording start on a 1920×1080 screen', () => {
  const ctx = useRecordingApp();
  const { value, error } = commandHelpers(() => ctx);
  const start = (windowLabel, options) => error('start_editor_window_recording', { windowLabel, options });

  it('refuses each bad request with its text, in order', async () => {
    const mp4 = path.join(ctx.out, 'refused.mp4');
    const cases = [
      [ctx.label, { outputPath: 'relative.mp4' }, 'outputPath must be an absolute path'],
      [ctx.label, { outputPath: path.join(ctx.out, '.mp4') }, 'outputPath must end in .mp4'],
      [ctx.label, { outputPath: path.join(ctx.out, 'b.MP4'), width: 1 }, 'outputPath must end in .mp4'],
      [ctx.label, { outputPath: mp4, width: 641 }, 'width must be an even integer between 640 and 7680'],
      [ctx.label, { outputPath: mp4, height: 359 }, 'height must be an even integer between 360 and 7680'],
      [ctx.label, { outputPath: mp4, fps: 0 }, 'fps must be between 1 and 120'],
      [ctx.label, { outputPath: mp4, width: 3840, height: 2160, fps: 65 },
        "3840x2160 at 65fps exceeds Framewell's H.264 level 5.2 capture budget"],
      ['editor-01', { outputPath: mp4 }, "'editor-01' is not an editor window"],
      ['editor-9', { outputPath: mp4 }, NOT_BACKGROUND],
      [ctx.label, { outputPath: mp4, expectedIsolatedDisplayId: 5 },
        `editor '${ctx.label}' is not bound to expected isolated displayId 5`],
      [ctx.label, { outputPath: mp4, width: 1280, height: 720, preserveCurrentViewport: true },
        /^preserveCurrentViewport requires the current exact-window outer backing size to be exactly 1280x720, found \d+x\d+$/],
      [ctx.label, { outputPath: mp4 },
        'editor exact-window outer backing store is 1600x900, smaller than the 1920x1080 encoded output; refusing a '
        + 'ScreenCaptureKit upscale. Use a 2x Retina display or request dimensions no larger than the current native '
        + 'outer backing store'],
    ];
    for (const [label, options, text] of cases) {
      const got = await start(label, options);
      if (text instanceof RegExp) assert.match(got, text, JSON.stringify(options));
      else assert.equal(got, text, JSON.stringify(options));
    }
    assert.match(await start(ctx.label, { outputPath: mp4, colour: 1 }), /start_editor_window_recording.*colour/);
    assert.match(await start(ctx.label, {}), /start_editor_window_recording.*outputPath/);
    assert.deepEqual(await value('get_editor_window_recording_status'), { phase: 'idle', recording: false });
  });

  it('records the editor at 1280×720@30 from a 1600×900 surface', async () => {
    await recordAndProbe(ctx, { width: 1280, height: 720, fps: 30, pixels: [1600, 900], resampling: 'native-downsample-only' });
  });

  it('saves a screenshot of the window at its content size and keeps the path as given', async () => {
    const out = path.join(ctx.out, 'shots', 'editor.png');
    await writeFile(path.join(ctx.out, 'old.png'), 'old');
    assert.equal(await value('capture_editor_screenshot', { windowLabel: ctx.label, outputPath: out }), out);
    const png = decodePng(await readFile(out));
    assert.deepEqual([png.width, png.height], [1600, 900]);
    assert.equal(png.colorType, 6);
    for (let i = 3; i < png.rgba.length; i += 4) assert.equal(png.rgba[i], 255);
    assert.equal(await value('capture_editor_screenshot', { outputPath: path.join(ctx.out, 'old.png') }),
      path.join(ctx.out, 'old.png'), 'the lowest-numbered editor without a label; an old file replaced');
    assert.equal(decodePng(await readFile(path.join(ctx.out, 'old.png'))).width, 1600);
    assert.equal(await error('capture_editor_screenshot', { windowLabel: 'editor-77', outputPath: out }),
      "no window with label 'editor-77'");
  });

  it('records a display-bound editor with a 1x profile at its exact size', async () => {
    await value('close_editor_window', { windowLabel: ctx.label });
    ctx.label = null;
    // A compositing manager's selection: the benched editor stays on its display instead of
    // standing past every monitor (as it does where no compositor would draw its transparency).
    const manager = await paintWindow({ title: 'Compositing Manager', color: '101010', geometry: '8x8+1900+1060',
      ownSelection: '_NET_WM_CM_S0' });
    try {
      await recordBound();
    } finally {
      await manager.stop();
    }
  });

  const recordBound = async () => {
    const { folder } = await findInstance(ctx.home.env, ctx.app.child.pid);
    const { displays } = await bridgeResult(folder, 'recording-list-sources');
    const displayId = displays[0].displayId;
    ctx.label = await value('open_editor_window', {
      payload: { backgroundOnly: true, captureDisplayId: displayId,
        captureProfile: { logicalWidth: 1280, logicalHeight: 720, effectiveBackingScale: 1 } },
      title: 'Bound',
    });
    const file = path.join(ctx.out, 'bound.mp4');
    assert.equal(await error('start_editor_window_recording', { windowLabel: ctx.label,
      options: { outputPath: file, width: 1280, height: 720, fps: 30, preserveCurrentViewport: true,
        expectedIsolatedDisplayId: displayId + 1 } }),
    `editor '${ctx.label}' is not bound to expected isolated displayId ${displayId + 1}`);
    const started = await value('start_editor_window_recording', { windowLabel: ctx.label,
      options: { outputPath: file, width: 1280, height: 720, fps: 30, preserveCurrentViewport: true,
        expectedIsolatedDisplayId: displayId } });
    try {
      assert.equal(started.captureResampling, 'native-exact');
      assert.equal(started.retinaEquivalentCaptureActive, true);
      assert.deepEqual([started.sourcePixelWidthAtStart, started.sourcePixelHeightAtStart], [1280, 720]);
      assert.equal(started.sourcePageZoomAtStart, 1);
    } finally {
      await value('stop_editor_window_recording', { windowLabel: ctx.label });
    }
    const info = await probe(file);
    assert.deepEqual([info.codec_name, info.width, info.height], ['h264', 1280, 720]);
  };
});

describe('editor recording start without screen-recording permission', () => {
  let home;
  let app;
  before(async () => {
    home = await makeTempHome();
    await markOnboarded(home);
    app = startApp(home, { env: { FRAMEWELL_DENY_PERMISSIONS: 'screen-recording' } });
    await waitForDoor(home, app);
  });
  after(async () => {
    await stopApp(app);
    await home?.cleanup();
  });

  it('refuses before any other check', async () => {
    const { error } = commandHelpers(() => ({ home, app }));
    assert.equal(await error('start_editor_window_recording', { windowLabel: 'nothing', options: { outputPath: 'x' } }),
      'Screen recording permission is not granted for this Framewell app identity');
  });
});

describe('editor recording start at GDK_SCALE=2 on a 3840×2160 screen', () => {
  let desktop;
  let display;
  before(async () => {
    desktop = await startDesktop([3840, 2160]);
    display = process.env.DISPLAY;
    process.env.DISPLAY = desktop.display;
  });
  const ctx = useRecordingApp({ GDK_SCALE: '2' });
  after(async () => {
    process.env.DISPLAY = display;
    await desktop?.stop();
  });

  it('sizes the surface to 3200×1800 physical pixels and down-samples', async () => {
    const started = await recordAndProbe(ctx,
      { width: 1280, height: 720, fps: 30, pixels: [3200, 1800], resampling: 'native-downsample-only' });
    assert.equal(started.sourceDisplayBackingScaleAtStart, 2);
    assert.equal(started.sourceLogicalWidthAtStart, 1600);
  });
});
