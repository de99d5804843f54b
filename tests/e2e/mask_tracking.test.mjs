// Mask tracking jobs of the real executable, driven from a real page: the request's refusals, a
// job from its start to its end, the status shapes the mask panel polls, and "Track motion" in an
// editor's mask panel up to the applied review.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { rmSync } from 'node:fs';
import { mkdir, symlink, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { makeTempHome, markOnboarded, startApp, stopApp, waitFor } from './lib/app.mjs';
import { useOwnDesktop } from './lib/desktop.mjs';
import { editorCalls, pointerTo, rightClickForMenu } from './lib/editor.mjs';
import { chooseInDialog, commandHelpers, waitForDoor } from './lib/page_call.mjs';

useOwnDesktop([1280, 800]);

// A bundle whose 384x216 recording shows a 160x90 test picture, a screen, moving from (20, 30) by
// (1, 1/3) pixels a frame over 120 frames at 60 fps.
async function makeMovingScreenBundle(bundle) {
  await mkdir(path.join(bundle, 'recording'), { recursive: true });
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'color=0x202020:size=384x216:rate=60', '-f', 'lavfi',
    '-i', 'testsrc=size=160x90:rate=60', '-filter_complex', "[0][1]overlay=x='20+n':y='30+n/3':shortest=1,setsar=1",
    '-frames:v', '120', '-c:v', 'libx264', '-preset', 'ultrafast', '-crf', '14', '-pix_fmt', 'yuv420p',
    path.join(bundle, 'recording', 'recording.mp4')]);
  await writeFile(path.join(bundle, 'recording', 'metadata.json'), JSON.stringify({
    video_file: 'recording.mp4', width: 384, height: 216, has_audio_file: false, has_mic_audio_file: false,
  }));
}
const screenCorners = [[20, 30], [180, 30], [180, 120], [20, 120]];

const points = [{ x: 0.1, y: 0.1 }, { x: 0.9, y: 0.1 }, { x: 0.9, y: 0.9 }, { x: 0.1, y: 0.9 }];

// A 320x180 clip of 90 frames at 30 fps: colour bars of 120x80 over grey, at (20 + 2n, 30 + n/2) in
// frame n (halves dropped), or still at (100, 50) under a flat box from frame 30 to 80 when `covered`.
function makeBarsClip(file, { covered = false, turned = false } = {}) {
  const place = covered ? "x=100:y=50" : "x='20+2*n':y='30+trunc(n/2)'";
  const cover = covered ? ",drawbox=x=80:y=30:w=160:h=120:color=0x909090:t=fill:enable='between(n,30,80)'" : '';
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'color=0x404040:size=320x180:rate=30', '-f', 'lavfi',
    '-i', 'smptebars=size=120x80:rate=30', '-filter_complex', `[0][1]overlay=${place}:shortest=1${cover},setsar=1`,
    '-frames:v', '90', '-c:v', 'libx264', '-preset', 'ultrafast', '-crf', '14', '-pix_fmt', 'yuv420p',
    turned ? `${file}.upright.mp4` : file]);
  if (!turned) return;
  // The display matrix goes on in a copy: the encoding run drops the rotation of a filtered stream.
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-i', `${file}.upright.mp4`, '-c', 'copy', '-metadata:s:v:0', 'rotate=90', file]);
  rmSync(`${file}.upright.mp4`);
}
// The bars' corners in frame n, normalised; a turned clip is shown a quarter turn counter-clockwise
// (as ffmpeg itself shows it), 180x320.
const barsCorners = (n, { covered = false, turned = false } = {}) => {
  const [l, t] = covered ? [100, 50] : [20 + 2 * n, 30 + Math.trunc(n / 2)];
  const [r, b] = [l + 120, t + 80];
  const stored = [[l, t], [r, t], [r, b], [l, b]];
  return stored.map(([x, y]) => (turned ? { x: y / 180, y: 1 - x / 320 } : { x: x / 320, y: y / 180 }))
    // Turned counter-clockwise, the stored top-right corner is shown top-left.
    .map((_, i, all) => (turned ? all[(i + 1) % 4] : all[i]));
};
const cornerError = (keyframe, truth) => Math.max(...keyframe.points.map((p, i) => Math.hypot(p.x - truth[i].x, p.y - truth[i].y)));

describe('mask tracking jobs', () => {
  let home;
  let app;
  before(async () => {
    home = await makeTempHome();
    await markOnboarded(home);
    app = startApp(home, { env: { FRAMEWELL_LIBRARY_ROOT: path.join(home.root, 'library') } });
    await waitForDoor(home, app);
    // The clips lie outside the library: the user chose their folder.
    await chooseInDialog(home, app, home.root);
  });
  after(async () => {
    await stopApp(app);
    await home.cleanup();
  });
  const { call, value, error } = commandHelpers(() => ({ home, app }));
  const { closeEditor, evalIn, openEditor } = editorCalls(() => ({ home, app }));
  const centreOf = (label, selector) => evalIn(label, `const el = document.querySelector('${selector}');
    if (!el) return null;
    const r = el.getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`);

  const video = () => path.join(home.root, 'clip.mp4');
  const request = (changes = {}) => ({
    mediaPath: video(), sourceFps: 30, startFrame: 0, endFrame: 90, initialPoints: points, ...changes,
  });

  it('refuses bad requests with their own texts and registers nothing', async () => {
    await writeFile(video(), 'not decoded before the tracker runs');
    const cases = [
      [{ mediaPath: path.join(home.root, 'gone.mp4') }, 'mediaPath must name an existing local file'],
      [{ mediaPath: home.root }, 'mediaPath must name an existing local file'],
      [{ sourceFps: 29.97 },
        'invalid args `request` for command `start_media_mask_tracking`: invalid type: floating point `29.97`, expected u32'],
      [{ sourceFps: 241 }, 'sourceFps must be from 1 to 240'],
      [{ sourceFps: 60, endFrame: 7201 }, 'one tracking job is limited to 120 seconds'],
      [{ initialPoints: points.slice(0, 3) },
        'initialPoints must contain four points in top-left, top-right, bottom-right, bottom-left order'],
      [{ trackingLevel: 'Fast' }, 'trackingLevel must be "accurate" or "fast"'],
      [{ minimumConfidence: 0.951 }, 'minimumConfidence must be from 0.05 to 0.95'],
    ];
    for (const [changes, text] of cases) {
      assert.equal(await error('start_media_mask_tracking', { request: request(changes) }), text, JSON.stringify(changes));
    }
    const extra = await error('start_media_mask_tracking', { request: { ...request(), colour: 'red' } });
    assert.match(extra, /^invalid args `request` for command `start_media_mask_tracking`: unknown field `colour`/);
    const missing = await error('start_media_mask_tracking', {});
    assert.match(missing, /request/);
    assert.equal(await error('get_media_mask_tracking_status', { jobId: 'mask-track-0-1' }),
      'unknown or expired media mask tracking job: mask-track-0-1');
  });

  it('runs a job to its end and keeps it queryable', async () => {
    const link = path.join(home.root, 'link.mp4');
    await symlink(video(), link);
    const started = await value('start_media_mask_tracking', { request: request({ mediaPath: ` ${link} `, startFrame: 30 }) });
    assert.match(started.jobId, /^mask-track-\d+-1$/);
    assert.deepEqual(started, {
      jobId: started.jobId, phase: 'queued', currentSourceFrame: 30, startFrame: 30, endFrame: 90, decodedFrames: 0, progress: 0,
    });
    let status;
    await waitFor(async () => {
      status = await value('get_media_mask_tracking_status', { jobId: started.jobId });
      return status.phase !== 'queued' && status.phase !== 'running';
    }, { what: 'the tracking job to end' });
    // A file that is no video ends in the reader's own failure text.
    assert.deepEqual(Object.keys(status), ['jobId', 'phase', 'currentSourceFrame', 'startFrame', 'endFrame', 'decodedFrames',
      'progress', 'error']);
    assert.equal(status.phase, 'failed');
    assert.match(status.error, /^could not create video reader: ./);
    assert.equal(status.progress, 0);

    const cancelled = await value('cancel_media_mask_tracking', { jobId: started.jobId });
    assert.deepEqual(cancelled, status);
    assert.equal(await error('cancel_media_mask_tracking', { jobId: `${started.jobId} ` }),
      `unknown or expired media mask tracking job: ${started.jobId} `);

    const next = await value('start_media_mask_tracking', { request: request() });
    assert.match(next.jobId, /^mask-track-\d+-2$/);
    const first = await call('get_media_mask_tracking_status', { jobId: started.jobId });
    assert.equal(first.code, 0);
  });

  // Runs one job to its end and answers its last status.
  const track = async (request) => {
    let started;
    await waitFor(async () => {
      const answer = await call('start_media_mask_tracking', { request });
      if (answer.code === 0) started = answer.value;
      else assert.equal(answer.value.error, 'another media mask tracking job is already running');
      return started;
    }, { what: 'the tracking job to start', timeoutMs: 60000 });
    let status;
    await waitFor(async () => {
      status = await value('get_media_mask_tracking_status', { jobId: started.jobId });
      return status.phase !== 'queued' && status.phase !== 'running';
    }, { what: 'the tracking job to end', timeoutMs: 120000 });
    return status;
  };

  it('tracks synthetic clips through real jobs', async () => {
    const clips = { moving: path.join(home.root, 'bars.mp4'), covered: path.join(home.root, 'covered.mp4'),
      turned: path.join(home.root, 'turned.mp4') };
    makeBarsClip(clips.moving);
    makeBarsClip(clips.covered, { covered: true });
    makeBarsClip(clips.turned, { turned: true });
    const job = (clip, shape = {}, changes = {}) => ({ mediaPath: clip, sourceFps: 30, startFrame: 0, endFrame: 89,
      initialPoints: barsCorners(0, shape), ...changes });
    const everySixth = [0, 6, 12, 18, 24, 30, 36, 42, 48, 54, 60, 66, 72, 78, 84, 89];
    const cases = [
      { name: 'translation, accurate', request: job(clips.moving), completed: true, frames: everySixth, size: [320, 180] },
      { name: 'translation, fast', request: job(clips.moving, {}, { trackingLevel: 'fast' }), completed: true, frames: everySixth,
        size: [320, 180] },
      { name: 'shown a quarter turn', shape: { turned: true }, request: job(clips.turned, { turned: true }), completed: true,
        frames: everySixth, size: [180, 320] },
      // Without re-acquisition: the flat box over the bars is itself a rectangle detection would take.
      { name: 'covered from 30 to 80', shape: { covered: true },
        request: job(clips.covered, { covered: true }, { allowReacquisition: false }), completed: false,
        frames: [0, 6, 12, 18, 24, 29], lost: 44 },
      { name: 'frame limit', request: job(clips.moving, {}, { maxDecodedFrames: 20 }), completed: false, limit: true },
      { name: 'start beyond the end', request: job(clips.moving, {}, { startFrame: 150, endFrame: 200 }), completed: true,
        frames: [150] },
    ];
    for (const c of cases) {
      const status = await track(c.request);
      assert.equal(status.phase, 'completed', `${c.name}: ${JSON.stringify(status)}`);
      const { result } = status;
      assert.equal(result.completed, c.completed, c.name);
      assert.equal(result.endedEarly, !c.completed, c.name);
      if (c.size) assert.deepEqual([result.sourceWidth, result.sourceHeight], c.size, c.name);
      if (c.frames) assert.deepEqual(result.keyframes.map((k) => k.sourceFrame), c.frames, c.name);
      if (c.lost) assert.ok(Math.abs(result.lostAtSourceFrame - c.lost) <= 1, `${c.name}: ${result.lostAtSourceFrame}`);
      if (c.limit) assert.deepEqual([result.hitFrameLimit, result.decodedFrames], [true, 20], c.name);
      for (const keyframe of result.keyframes) {
        if (keyframe.sourceFrame > 89) continue;
        const error = cornerError(keyframe, barsCorners(keyframe.sourceFrame, c.shape));
        assert.ok(error <= 0.02, `${c.name}: frame ${keyframe.sourceFrame} off by ${error}`);
      }
    }
    // The same clip gives the same result.
    const [first, second] = [await track(job(clips.moving)), await track(job(clips.moving))];
    assert.equal(JSON.stringify(second.result), JSON.stringify(first.result));
  });

  it('tracks the drawn mask from the mask panel and applies the review', async () => {
    const bundle = path.join(home.home, 'Takes', 'Tracked.framewell');
    await makeMovingScreenBundle(bundle);
    // Outside the library: the folder of takes is the user's choice.
    await chooseInDialog(home, app, path.dirname(bundle));
    await value('allow_asset_access_for_path', { path: path.dirname(bundle) });
    const editor = await openEditor(bundle, 'Tracked');
    try {
      await trackInMaskPanel(editor);
    } finally {
      await closeEditor(editor);
    }
  });

  const trackInMaskPanel = async (editor) => {
    const clip = await waitFor(() => centreOf(editor.label, '[data-overlay-outline-id]'), { what: 'the recording clip in the preview', timeoutMs: 60000 });
    await rightClickForMenu(editor.id, clip);
    // "Crop", then "Mask…".
    execFileSync('xdotool', ['key', 'Down', 'Down', 'Return']);
    await waitFor(() => centreOf(editor.label, '[data-framewell-mask-vertex="3"]'), { what: 'the mask editor', timeoutMs: 20000 });
    const corners = () => evalIn(editor.label, `return [...document.querySelectorAll('[data-framewell-mask-vertex]')].map((v) => { const r = v.getBoundingClientRect(); return Math.round(r.left) + ',' + Math.round(r.top); }).join(' ');`);
    assert.equal((await corners()).split(' ').length, 4);
    // The mask starts over the whole picture: its corners are dragged onto the screen's.
    const vertex = (i) => centreOf(editor.label, `[data-framewell-mask-vertex="${i}"]`);
    const [topLeft, bottomRight] = [await vertex(0), await vertex(2)];
    for (const [i, [x, y]] of screenCorners.entries()) {
      const target = { x: Math.round(topLeft.x + (x / 384) * (bottomRight.x - topLeft.x)), y: Math.round(topLeft.y + (y / 216) * (bottomRight.y - topLeft.y)) };
      await pointerTo(editor.id, await vertex(i));
      execFileSync('xdotool', ['mousedown', '1']);
      const from = await vertex(i);
      for (const step of [0.25, 0.5, 0.75, 1]) {
        await pointerTo(editor.id, { x: Math.round(from.x + (target.x - from.x) * step), y: Math.round(from.y + (target.y - from.y) * step) });
      }
      execFileSync('xdotool', ['mouseup', '1']);
      await waitFor(async () => { const at = await vertex(i); return Math.abs(at.x - target.x) <= 3 && Math.abs(at.y - target.y) <= 3; },
        { what: `mask corner ${i} on the screen's corner`, timeoutMs: 10000 });
    }
    const clicked = await waitFor(() => evalIn(editor.label, `const b = document.querySelector('[data-framewell-mask-control="tracking.start"]');
      if (!b || b.disabled) return null;
      b.click();
      return true;`), { what: 'an enabled "Track motion"', timeoutMs: 10000 });
    assert.equal(clicked, true);
    const state = () => evalIn(editor.label, `return document.querySelector('[data-framewell-mask-tracking]')?.dataset.framewellMaskTracking ?? null;`);
    const ended = await waitFor(async () => { const kind = await state(); return kind === 'review' || kind === 'message' ? kind : null; },
      { what: 'the tracking review', timeoutMs: 120000 });
    const message = await evalIn(editor.label, `return document.querySelector('[data-framewell-mask-tracking-message]')?.textContent ?? null;`);
    assert.equal(ended, 'review', message ?? '');
    assert.equal(await evalIn(editor.label, `document.querySelector('[data-framewell-mask-control="tracking.apply"]').click(); return true;`), true);
    const applied = await waitFor(() => evalIn(editor.label, `return document.querySelector('[data-framewell-mask-tracking-message]')?.textContent ?? null;`),
      { what: 'the applied tracking', timeoutMs: 20000 });
    const poses = Number(/^Applied (\d+) tracked poses\.$/.exec(applied)?.[1]);
    // 120 frames sampled every 6: the start, 19 samples and the last frame.
    assert.ok(poses >= 15, applied);
    assert.ok(await evalIn(editor.label, `return document.querySelectorAll('[data-framewell-mask-key]').length;`) >= 2);
    assert.equal(await evalIn(editor.label, `return document.querySelector('[data-framewell-mask-editor]') !== null;`), true);
  };
});
