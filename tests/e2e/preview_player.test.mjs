// The editor's preview player on the real executable: Space (a real key press) plays and pauses a
// numbered recording, and the frame on screen, read back from a real screenshot, is the saved
// `currentFrame`; a project of two pieces with a jump cut shows the right source frame past the cut
// through the GPU surface and through the browser's video element, and its save keeps the two
// pieces; "Move to Top" from a right click on the preview is seen in the next save.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, it } from 'node:test';

import { makeTempHome, markOnboarded, startApp, stopApp, waitFor } from './lib/app.mjs';
import { mappedWindows, movePointer, useOwnDesktop } from './lib/desktop.mjs';
import { chooseInDialog, invoke, pageCall, waitForDoor } from './lib/page_call.mjs';
import { decodePngDataUrl } from './lib/png.mjs';
import { makeNumberedVideo, readFrameNumbers } from './lib/numbered_video.mjs';

const run = promisify(execFile);

useOwnDesktop([1920, 1080]);

const PRESENTED = `const el = document.querySelector('[data-framewell-presented-frame]');
  if (!el) return null;
  return { frame: Number(el.dataset.framewellPresentedFrame), tag: el.tagName.toLowerCase() };`;
const PLAYER = `const el = document.querySelector('[data-framewell-player-container]');
  return el ? { frame: Number(el.dataset.framewellPlayerFrame), playing: el.dataset.framewellPlayerPlaying === 'true' } : null;`;
const SAVE = `document.querySelector('button[aria-label="Save"]').click(); return true;`;

describe('the preview player in the editor', () => {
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
  const open = async () => {
    const title = `Player ${++windows}`;
    const label = await value('open_editor_window', {
      payload: {
        type: 'recording', filePath: path.join(bundle, 'recording', 'recording.mp4'), width: 384, height: 216, duration: 10,
        projectDir: bundle, hasRecordingMetadata: true,
      },
      title,
    });
    const [id] = await waitFor(async () => {
      const ids = await mappedWindows(app.child.pid, title);
      return ids.length ? ids : null;
    }, { what: `${title} mapped`, timeoutMs: 30000 });
    return { label, title, id };
  };
  const close = async ({ title }) => {
    await run('wmctrl', ['-c', title]);
    await waitFor(async () => (await mappedWindows(app.child.pid, title)).length === 0, { what: `${title} closed`, timeoutMs: 30000 });
  };
  const player = (label) => evalIn(label, PLAYER);
  // Waits until the page presents source frame `frame` and a screenshot shows its number (the
  // browser's element within one frame).
  const shows = async (label, frame, tag) => {
    const tolerance = tag === 'video' ? 1 : 0;
    let presented = null;
    let seen = [];
    try {
      await waitFor(async () => {
        presented = await evalIn(label, PRESENTED);
        if (presented?.frame !== frame) return false;
        seen = readFrameNumbers(decodePngDataUrl((await value('take_screenshot', {})).data));
        return seen[0] !== undefined && Math.abs(seen[0].frame - frame) <= tolerance && seen[0].rows >= 4;
      }, { what: `${label} showing frame ${frame}`, timeoutMs: 60000, intervalMs: 250 });
    } catch (error) {
      throw new Error(`${error.message}; the page presents ${JSON.stringify(presented)}, the screen shows ${JSON.stringify(seen.slice(0, 3))}`);
    }
    assert.equal(presented.tag, tag, `drawn by a <${tag}>`);
  };
  const press = async (editor, key) => {
    await run('xdotool', ['windowactivate', '--sync', editor.id]);
    await run('xdotool', ['key', '--clearmodifiers', key]);
  };
  // Space to play, Space again once the playhead passed `beyond`: answers the frame paused on.
  const playPast = async (editor, beyond) => {
    await press(editor, 'space');
    await waitFor(async () => (await player(editor.label))?.playing === true, { what: 'playing', timeoutMs: 30000 });
    await waitFor(async () => (await player(editor.label))?.frame > beyond, { what: `the playhead past ${beyond}`, timeoutMs: 60000, intervalMs: 20 });
    await press(editor, 'space');
    const paused = await waitFor(async () => {
      const state = await player(editor.label);
      return state && !state.playing ? state : null;
    }, { what: 'paused', timeoutMs: 30000 });
    assert.ok(paused.frame > beyond && paused.frame < 590, `paused at ${paused.frame}`);
    return paused.frame;
  };
  const newestSave = async () => {
    const stored = await value('load_project_save', { path: bundle, timestamp: 0 });
    if (!stored) return null;
    return typeof stored.data === 'string' ? JSON.parse(stored.data) : stored.data;
  };
  // Saves through the page's Save button and answers the save once it holds `check`.
  const savedWhen = async (label, check, what) => {
    assert.equal(await evalIn(label, SAVE), true);
    return waitFor(async () => {
      const data = await newestSave().catch(() => null);
      return data && check(data) ? data : null;
    }, { what, timeoutMs: 30000 });
  };

  before(async () => {
    home = await makeTempHome();
    await markOnboarded(home);
    bundle = path.join(home.home, 'Takes', 'Player.framewell');
    await mkdir(path.join(bundle, 'recording'), { recursive: true });
    await makeNumberedVideo(path.join(bundle, 'recording', 'recording.mp4'), { fps: 60, frames: 600 });
    await writeFile(path.join(bundle, 'recording', 'metadata.json'), JSON.stringify({
      video_file: 'recording.mp4', width: 384, height: 216, has_audio_file: false, has_mic_audio_file: false,
    }));
    app = startApp(home, { env: { FRAMEWELL_TEST_PAGE_CONSOLE: '1' } });
    await waitForDoor(home, app);
    await chooseInDialog(home, app, path.dirname(bundle));
    await value('allow_asset_access_for_path', { path: path.dirname(bundle) });
  });
  after(async () => {
    await stopApp(app);
    await home.cleanup();
  });

  it('plays and pauses on Space, and the frame on screen is the saved playhead', async () => {
    const editor = await open();
    await shows(editor.label, 0, 'canvas');
    const frame = await playPast(editor, 30);
    await shows(editor.label, frame, 'canvas');
    const saved = await savedWhen(editor.label, (data) => data.currentFrame === frame, `a save at frame ${frame}`);
    assert.equal(saved.currentFrame, frame);
    // Space typed into a field does not play.
    await evalIn(editor.label, `const i = document.createElement('input'); i.id = 'typing'; document.body.append(i); i.focus(); return true;`);
    await run('xdotool', ['type', '--delay', '20', '  ']);
    assert.equal(await evalIn(editor.label, `return document.getElementById('typing').value`), '  ');
    assert.deepEqual(await player(editor.label), { frame, playing: false });
    await close(editor);
  });

  // The newest save, written first by an editor's Save when the bundle has none yet.
  const baseSave = async () => {
    const existing = await newestSave();
    if (existing) return existing;
    const editor = await open();
    await shows(editor.label, 0, 'canvas');
    const saved = await savedWhen(editor.label, () => true, 'a first save');
    await close(editor);
    return saved;
  };

  const CUT = 100;
  const SKIPPED = 200;
  const jumpCutProject = async () => {
    const data = await baseSave();
    const video = data.overlays.find((o) => o.type === 'video');
    const nextId = Math.max(...data.overlays.filter((o) => o.type !== 'video' || o.id === video.id).map((o) => o.id)) + 1;
    video.segments = [{ startFrame: 0, endFrame: CUT, speed: 1 }];
    video.durationInFrames = CUT;
    const second = { ...video, id: nextId, from: CUT, durationInFrames: 300, segments: [{ startFrame: CUT + SKIPPED, endFrame: CUT + SKIPPED + 300, speed: 1 }] };
    data.overlays = [...data.overlays.filter((o) => o.type !== 'video'), video, second];
    data.currentFrame = 0;
    await value('save_project_state', { path: bundle, data: JSON.stringify(data), manual: true, label: 'jump cut' });
    return [structuredClone(video), structuredClone(second)];
  };
  const pieces = (data) => data.overlays.filter((o) => o.type === 'video').map((o) => ({ id: o.id, from: o.from, durationInFrames: o.durationInFrames, segments: o.segments }));

  for (const [name, tag] of [['the GPU surface', 'canvas'], ['the video element with the renderer preference off', 'video']]) {
    it(`plays over a jump cut through ${name} and keeps the two pieces in the save`, async () => {
      const expected = await jumpCutProject();
      if (tag === 'video') await value('set_app_webgpu_renderer_preference', { enabled: false });
      try {
        const editor = await open();
        await shows(editor.label, 0, tag);
        const frame = await playPast(editor, CUT + 10);
        await shows(editor.label, frame + SKIPPED, tag);
        const saved = await savedWhen(editor.label, (data) => data.currentFrame === frame, `a save at frame ${frame}`);
        assert.deepEqual(pieces(saved), pieces({ overlays: expected }));
        await close(editor);
      } finally {
        if (tag === 'video') await value('set_app_webgpu_renderer_preference', { enabled: true });
      }
    });
  }

  it('moves a clip to the top row from a right click on the preview, seen in the next save', async () => {
    const data = await baseSave();
    const video = data.overlays.find((o) => o.type === 'video');
    data.overlays = [{ ...video, row: 1 }, { ...video, id: video.id + 1, row: 0, left: 0, top: 0, width: 160, height: 90 }];
    data.overlays[0].segments = [{ startFrame: 0, endFrame: 600, speed: 1 }];
    data.overlays[0].durationInFrames = 600;
    await value('save_project_state', { path: bundle, data: JSON.stringify(data), manual: true, label: 'two rows' });
    const editor = await open();
    await shows(editor.label, 0, 'canvas');
    // The big clip's outline, in screen pixels.
    const box = await evalIn(editor.label, `const r = document.querySelector('[data-overlay-outline-id="${video.id}"]').getBoundingClientRect();
      return { x: Math.round(r.left + r.width * 0.6), y: Math.round(r.top + r.height * 0.6) };`);
    const info = await run('xwininfo', ['-id', editor.id]);
    const origin = { x: Number(info.stdout.match(/Absolute upper-left X: +(-?\d+)/)[1]), y: Number(info.stdout.match(/Absolute upper-left Y: +(-?\d+)/)[1]) };
    const topWindows = async () => new Set((await run('xwininfo', ['-root', '-children'])).stdout.split('\n')
      .map((line) => line.match(/^\s+(0x[0-9a-f]+)/)?.[1]).filter(Boolean));
    const before = await topWindows();
    await run('xdotool', ['windowactivate', '--sync', editor.id]);
    await movePointer(origin.x + box.x, origin.y + box.y);
    await run('xdotool', ['click', '3']);
    // The native menu maps a window of its own: then its entries are walked with the keyboard
    // (Crop, Mask…, Duplicate, Move to Top).
    await waitFor(async () => {
      for (const id of await topWindows()) {
        if (!before.has(id) && (await run('xwininfo', ['-id', id])).stdout.includes('IsViewable')) return true;
      }
      return false;
    }, { what: 'the context menu shown', timeoutMs: 30000 });
    for (let i = 0; i < 4; i++) await run('xdotool', ['key', 'Down']);
    await run('xdotool', ['key', 'Return']);
    const saved = await savedWhen(editor.label, (d) => d.overlays.find((o) => o.id === video.id)?.row === 0, 'the clip on the top row');
    assert.deepEqual(saved.overlays.map((o) => [o.id, o.row]), [[video.id, 0], [video.id + 1, 1]]);
    await close(editor);
  });
});
