// Frame-exact video in the real editor page: a numbered fixture (every frame shows its own number)
// opened as a recording shows frame 0; a saved project whose clip starts at source frame 240 shows
// 240, also after its bundle moved; and the same through the browser's video element with the
// renderer preference off. Frames are read back from real screenshots.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdir, rename, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, it } from 'node:test';

import { makeTempHome, markOnboarded, startApp, stopApp, waitFor } from './lib/app.mjs';
import { useOwnDesktop } from './lib/desktop.mjs';
import { chooseInDialog, invoke, pageCall, waitForDoor } from './lib/page_call.mjs';
import { decodePngDataUrl } from './lib/png.mjs';
import { makeNumberedVideo, readFrameNumbers } from './lib/numbered_video.mjs';

const run = promisify(execFile);

useOwnDesktop([1920, 1080]);

// What the page's video surface says it presents, and which element draws it.
const PRESENTED = `const el = document.querySelector('[data-framewell-presented-frame]');
  if (!el) return null;
  return { frame: Number(el.dataset.framewellPresentedFrame), backend: el.dataset.framewellPresentedBackend,
           tag: el.tagName.toLowerCase(), composition: Number(el.dataset.framewellPresentedCompositionFrame) };`;

// What the page's browser offers for decoding.
const DECODING = `const out = { videoDecoder: 'VideoDecoder' in window, gpu: 'gpu' in navigator, h264: null, adapter: null };
  if (out.gpu) { try { out.adapter = Boolean(await navigator.gpu.requestAdapter()); } catch (e) { out.adapter = String(e); } }
  if (out.videoDecoder) {
    try { out.h264 = (await VideoDecoder.isConfigSupported({ codec: 'avc1.42E01E', codedWidth: 384, codedHeight: 216 })).supported; }
    catch (e) { out.h264 = String(e); }
  }
  return out;`;

describe('frame-exact video surfaces in the editor', () => {
  let home;
  let app;
  let bundle;
  let windows = 0;
  const value = async (command, args, window) => {
    const answer = await invoke(home, app, command, args === undefined ? undefined : JSON.stringify(args), { window });
    assert.equal(answer.code, 0, `${command}: ${answer.stdout}${answer.stderr}`);
    return answer.value;
  };
  const evalIn = async (window, script) => {
    const answer = await pageCall(home, app, ['--window', window, '--eval', script]);
    return answer.code === 0 ? answer.value : null;
  };
  const payloadFor = (folder) => ({
    type: 'recording', filePath: path.join(folder, 'recording', 'recording.mp4'), width: 384, height: 216, duration: 10,
    projectDir: folder, hasRecordingMetadata: true,
  });
  const open = async (folder) => {
    const label = await value('open_editor_window', { payload: payloadFor(folder), title: `Numbered ${++windows}` });
    return { label, title: `Numbered ${windows}` };
  };
  const close = async ({ title }) => {
    await run('wmctrl', ['-c', title]);
    await waitFor(async () => (await value('count_live_editor_windows')) === 0, { what: `${title} closed`, timeoutMs: 30000 });
  };
  // Waits until the page presents `frame` and a screenshot shows that frame's number.
  const shows = async (label, frame, tag) => {
    let presented = null;
    let seen = [];
    try {
      await waitFor(async () => {
        presented = await evalIn(label, PRESENTED);
        if (presented?.frame !== frame) return false;
        seen = readFrameNumbers(decodePngDataUrl((await value('take_screenshot', {})).data));
        return seen[0]?.frame === frame && seen[0].rows >= 4;
      }, { what: `${label} showing frame ${frame}`, timeoutMs: 60000, intervalMs: 250 });
    } catch (error) {
      throw new Error(`${error.message}; the page presents ${JSON.stringify(presented)}, the screen shows ${JSON.stringify(seen.slice(0, 3))}`);
    }
    assert.equal(presented.tag, tag, `drawn by a <${tag}>: ${JSON.stringify(presented)}`);
    return presented;
  };
  const newestSave = async (folder) => {
    const stored = await value('load_project_save', { path: folder, timestamp: 0 });
    return typeof stored.data === 'string' ? JSON.parse(stored.data) : stored.data;
  };

  before(async () => {
    home = await makeTempHome();
    await markOnboarded(home);
    bundle = path.join(home.home, 'Takes', 'Numbered.framewell');
    await mkdir(path.join(bundle, 'recording'), { recursive: true });
    await makeNumberedVideo(path.join(bundle, 'recording', 'recording.mp4'), { fps: 60, frames: 600 });
    await writeFile(path.join(bundle, 'recording', 'metadata.json'), JSON.stringify({
      video_file: 'recording.mp4', width: 384, height: 216, has_audio_file: false, has_mic_audio_file: false,
    }));
    // The GL paint path, whatever this machine's renderer: the cases are about the GPU surface.
    app = startApp(home, { env: { FRAMEWELL_TEST_PAGE_CONSOLE: '1', FRAMEWELL_RENDER_PATH: 'gl' } });
    await waitForDoor(home, app);
    await chooseInDialog(home, app, path.dirname(bundle));
    await value('allow_asset_access_for_path', { path: path.dirname(bundle) });
  });
  after(async () => {
    await stopApp(app);
    await home.cleanup();
  });

  it('shows frame 0 of a new recording through the GPU surface', async (t) => {
    const editor = await open(bundle);
    const presented = await shows(editor.label, 0, 'canvas');
    t.diagnostic(`decoding in the editor's web view: ${JSON.stringify(await evalIn(editor.label, DECODING))}`);
    assert.equal(presented.backend, 'pixi');
    for (const line of app.stderr.split('\n').filter((l) => /\[(WebGpu|Pixi)VideoSurface\]/.test(l))) t.diagnostic(line);
    await close(editor);
  });

  it('shows source frame 240 at composition frame 0 for a saved clip cut there, also after the bundle moved', async () => {
    const data = await newestSave(bundle);
    const video = data.overlays.find((o) => o.type === 'video');
    video.segments = [{ startFrame: 240, endFrame: 600, speed: 1 }];
    video.durationInFrames = 360;
    data.currentFrame = 0;
    // A second clip whose file is gone: it hides, and the rest of the frame still draws.
    const gone = { ...video, id: 77, row: 5, left: 0, top: 0, width: 200, height: 120, styles: { ...video.styles },
      src: video.src.replace('recording.mp4', 'missing.mp4') };
    data.overlays.push(gone);
    await value('save_project_state', { path: bundle, data: JSON.stringify(data), manual: true, label: 'cut at 240' });

    const reopened = await open(bundle);
    await shows(reopened.label, 240, 'canvas');
    await waitFor(async () => (await evalIn(reopened.label, `return document.querySelector('[data-framewell-overlay-layer="77"]')?.children.length`)) === 0,
      { what: 'the clip of the missing file hidden' });
    const logged = app.stderr.split('\n').filter((line) => line.includes('missing.mp4'));
    assert.ok(logged.some((line) => line.includes('[PixiVideoSurface]')), `the missing file logged: ${logged.join('\n')}`);
    await close(reopened);

    const moved = path.join(home.home, 'Moved', 'Numbered.framewell');
    await mkdir(path.dirname(moved), { recursive: true });
    await rename(bundle, moved);
    bundle = moved;
    await chooseInDialog(home, app, path.dirname(moved));
    await value('allow_asset_access_for_path', { path: path.dirname(moved) });
    const relocated = await open(moved);
    await shows(relocated.label, 240, 'canvas');
    await close(relocated);
  });

  it('shows source frame 240 through the video element with the renderer preference off', async () => {
    // As the settings window stores it: the core hands the choice to every editor it opens.
    await value('set_app_webgpu_renderer_preference', { enabled: false });
    const editor = await open(bundle);
    const presented = await shows(editor.label, 240, 'video');
    assert.equal(presented.backend, 'native-video');
    await close(editor);
    await value('set_app_webgpu_renderer_preference', { enabled: true });
  });
});
