// The start of a video export from a real page against the render test card: refusals that change
// nothing, the disk refusal and the record it leaves, the answer and its key order, the hidden render
// window as X shows it (title, size with the readiness band, no decorations, fixed size, opacity 0,
// a 6-pixel strip at the bottom of the screen, clicks passing through, never focused) with its page
// address, a newer start superseding the running one, the cancel; and, on a card that never signals,
// the debug window and the load time-out.
import assert from 'node:assert/strict';
import { readdir } from 'node:fs/promises';
import path from 'node:path';
import { describe, it } from 'node:test';

import { waitFor } from './lib/app.mjs';
import { mappedWindows, useOwnDesktop, x11Text } from './lib/desktop.mjs';
import { commandHelpers } from './lib/page_call.mjs';
import { withCardApp } from './lib/render_card.mjs';

// A desktop of its own: the debug window's focus is not shared with other files' windows.
useOwnDesktop([1280, 800]);

const W = 320;
const H = 240;
const BAND = 18;

// Long enough that the export still renders while a test looks at its window.
const FRAMES = 3000;
const videoOptions = (more = {}) => ({
  width: W, height: H, fps: 30, duration_frames: FRAMES, output_filename: '', has_audio: false, ...more,
});

// The page address the card logged for session `session` (its query, from "?").
const pageQuery = (app, session) =>
  app.waitForOutput('stderr', new RegExp(`CONSOLE LOG \\[render-test-card\\] (\\?render=true&\\S*&renderSession=${session}&\\S*)`),
    { timeoutMs: 20000 }).then((m) => m[1]);

const screenSize = async () => (await x11Text('xdotool', ['getdisplaygeometry'])).trim().split(' ').map(Number);

async function renderWindowIds(app) {
  return waitFor(async () => {
    const found = await mappedWindows(app.child.pid, 'Render Window');
    return found.length ? found : null;
  }, { what: 'a mapped render window', timeoutMs: 20000 });
}

function geometry(info) {
  const number = (label) => Number(info.match(new RegExp(`${label}:\\s+(-?\\d+)`))[1]);
  return { x: number('Absolute upper-left X'), y: number('Absolute upper-left Y'), width: number('Width'), height: number('Height') };
}

describe('video export on the plain card', () => {
  const s = withCardApp('plain');
  const { value, error } = commandHelpers(() => s);
  const progress = () => value('get_browser_render_progress');
  const videosDir = () => path.join(s.library, 'Videos');
  const windows = () => value('plugin:window|get_all_windows');
  let first;

  it('refuses bad options before changing anything', async () => {
    const before = await progress();
    const refusals = [
      [{ renderer_variant: 'Native-retry' }, 'The WebCodecs renderer has been retired. Use Original Safe (native-retry).'],
      [{ webcodecs_canvas: true }, 'The WebCodecs renderer has been retired. Use Original Safe (native-retry).'],
      [{ width: 0, viewport_width: 5 }, 'Original Safe encoded dimensions must be positive'],
      [{ viewport_width: W }, 'Original Safe viewport_width and viewport_height must be provided together'],
      [{ viewport_width: 0, viewport_height: H }, 'Original Safe logical viewport dimensions must be positive'],
      [{ width: 1920, height: 1080, viewport_width: 1000, viewport_height: 540 },
        'Original Safe requires one uniform viewport-to-encoded scale (viewport 1000x540, encoded 1920x1080)'],
      [{ output_filename: '/tmp/elsewhere.mp4' }, 'Video output filename must be a filename, not a path'],
      [{ output_filename: '..' }, 'Video output filename must be a filename, not a path'],
    ];
    for (const [more, text] of refusals) {
      assert.equal(await error('start_browser_render', { options: videoOptions(more) }), text, JSON.stringify(more));
    }
    assert.equal(await error('start_browser_render', { options: { width: W, height: H, fps: 30, duration_frames: 1, output_filename: '' } }),
      'invalid args `options` for command `start_browser_render`: missing field `has_audio`');
    assert.deepEqual(await progress(), before);
    assert.deepEqual(await readdir(videosDir()).catch(() => []), []);
    assert.ok(!(await windows()).includes('render-window'));
  });

  it('refuses a render the disk cannot hold and leaves the record ended', async () => {
    const text = await error('start_browser_render', { options: videoOptions({ fps: 1, duration_frames: 4294967295 }) });
    const escaped = videosDir().replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
    assert.match(text, new RegExp(`^Not enough disk space to export\\. Framewell needs about \\d+\\.\\d GB free for this render, but only \\d+\\.\\d GB is available in ${escaped}\\. Free up disk space and try again\\.$`));
    const record = await progress();
    assert.deepEqual([record.active, record.stage, record.error], [false, 'error', text]);
    // Nothing is left running: a still export may start.
    const still = await value('start_browser_snapshot',
      { options: { width: W, height: H, fps: 30, duration_frames: 10, output_filename: 'after-refusal', format: 'png' } });
    assert.equal(path.basename(still), 'after-refusal.png');
  });

  it('answers at once and shows the hidden render window with its page', async () => {
    await waitFor(async () => !(await windows()).includes('render-window'), { what: 'no render window', timeoutMs: 10000 });
    first = await value('start_browser_render', { options: videoOptions() });
    assert.deepEqual(Object.keys(first), ['output_path', 'session_id']);
    assert.equal(path.dirname(first.output_path), videosDir());
    assert.match(path.basename(first.output_path), /^composition_\d{8}_\d{6}\.mp4$/);
    assert.equal(typeof first.session_id, 'number');
    await s.app.waitForOutput('stdout', new RegExp(`🌐 Starting browser-based render: ${W}x${H} logical viewport -> ${W}x${H} encoded @ 30fps, ${FRAMES} frames \\(readiness probe 18 logical -> 18 encoded rows\\)`));
    await waitFor(async () => (await progress()).stage === 'rendering', { what: 'stage rendering', timeoutMs: 30000 });
    await s.app.waitForOutput('stdout', /✅ Window loaded and ready/);
    await s.app.waitForOutput('stdout', new RegExp(`🌐 \\[render-window\\] page load started: \\S*render-test-card\\.html\\?render=true&\\S*renderSession=${first.session_id}&`));
    await s.app.waitForOutput('stdout', new RegExp(`✅ \\[render-window\\] page load finished: \\S*render-test-card\\.html\\?render=true&\\S*renderSession=${first.session_id}&`));

    const query = await pageQuery(s.app, first.session_id);
    assert.equal(query, `?render=true&frame=0&width=${W}&height=${H}&fps=30&durationInFrames=${FRAMES}&settle=fast&renderSession=${first.session_id}` +
      `&readyProbe=top-row&readyProbeHeight=${BAND}&readyProbePreFrames=0&readyProbePostFrames=0&testCard=plain`);

    const [id] = await renderWindowIds(s.app);
    const [, screenHeight] = await screenSize();
    // Placed once the window manager has taken it on: 6 pixels on screen at the bottom.
    const placed = await waitFor(async () => {
      const g = geometry(await x11Text('xwininfo', ['-id', id]));
      return g.y === screenHeight - 6 ? g : null;
    }, { what: 'the render window placed at the bottom strip', timeoutMs: 10000 });
    assert.deepEqual([placed.x, placed.width, placed.height], [0, W, H + BAND]);
    const props = await x11Text('xprop', ['-id', id, '_NET_WM_WINDOW_OPACITY', '_MOTIF_WM_HINTS', 'WM_NORMAL_HINTS', '_NET_WM_STATE']);
    assert.match(props, /_NET_WM_WINDOW_OPACITY\(CARDINAL\) = 0\n/, props);
    assert.match(props, /_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = 0x[0-9a-f]*[2367abef], 0x[0-9a-f]+, 0x0,/, props);  // no decorations
    assert.match(props, new RegExp(`minimum size: ${W} by ${H + BAND}`), props);
    assert.match(props, new RegExp(`maximum size: ${W} by ${H + BAND}`), props);
    assert.doesNotMatch(props, /_NET_WM_STATE_ABOVE/, props);
    assert.notEqual(Number((await x11Text('xdotool', ['getactivewindow'])).trim()), Number(id), 'never focused');
    // The empty input shape: the pointer over the strip is over whatever lies below.
    await x11Text('xdotool', ['mousemove', '20', String(screenHeight - 3)]);
    const under = (await x11Text('xdotool', ['getmouselocation', '--shell'])).match(/WINDOW=(\d+)/)?.[1];
    assert.notEqual(Number(under), Number(id), 'clicks pass through the strip');
    assert.deepEqual((await windows()).filter((label) => label.startsWith('render-window')), ['render-window']);
  });

  it('lets a newer start supersede the running one', async () => {
    const second = await value('start_browser_render', { options: videoOptions({ output_filename: 'second.mp4' }) });
    assert.equal(second.session_id, first.session_id + 1);
    assert.equal(second.output_path, path.join(videosDir(), 'second.mp4'));
    // "Render superseded" at a check between frames, "Render cancelled" when a wait for the page saw it.
    await s.app.waitForOutput('stdout', new RegExp(`\\[render\\] Ignoring stale browser result for superseded session ${first.session_id}: Render (superseded|cancelled)`), { timeoutMs: 20000 });
    await pageQuery(s.app, second.session_id);
    await waitFor(async () => (await progress()).stage === 'rendering', { what: 'the newer export rendering', timeoutMs: 30000 });
    assert.deepEqual((await windows()).filter((label) => label.startsWith('render-window')), ['render-window']);
    first = second;
  });

  it('cancels: the window closes and the record says so', async () => {
    assert.equal(await value('cancel_browser_render'), null);
    await waitFor(async () => !(await windows()).includes('render-window'), { what: 'the render window closed', timeoutMs: 10000 });
    const record = await progress();
    assert.deepEqual([record.active, record.stage, record.error], [false, 'error', 'Cancelled by user']);
    await s.app.waitForOutput('stdout', new RegExp(`\\[render\\] Ignoring stale browser result for superseded session ${first.session_id}: Render cancelled`), { timeoutMs: 20000 });
    assert.deepEqual(await mappedWindows(s.app.child.pid, 'Render Window'), []);
  });
});

describe('video export on a card that never signals, in debug mode', () => {
  const s = withCardApp('never', { FRAMEWELL_RENDER_DEBUG: 'true' });
  const { value } = commandHelpers(() => s);
  const progress = () => value('get_browser_render_progress');

  it('shows the debug window, then gives up after the 30 s load wait', async () => {
    const started = Date.now();
    const answer = await value('start_browser_render', { options: videoOptions() });
    const query = await pageQuery(s.app, answer.session_id);
    assert.match(query, /&settle=balanced&/);

    // Shown wholly on screen at its size with the band, on top and focused.
    const [id] = await renderWindowIds(s.app);
    const g = geometry(await x11Text('xwininfo', ['-id', id]));
    const [, screenHeight] = await screenSize();
    assert.deepEqual([g.width, g.height], [W, H + BAND]);
    assert.ok(g.y >= 0 && g.y + g.height <= screenHeight, `wholly on screen at y ${g.y} of ${screenHeight}`);
    assert.match(await x11Text('xprop', ['-id', id, '_NET_WM_STATE']), /_NET_WM_STATE_ABOVE/);
    await waitFor(async () => Number((await x11Text('xdotool', ['getactivewindow'])).trim()) === Number(id),
      { what: 'the render window focused', timeoutMs: 10000 });
    await s.app.waitForOutput('stdout', /🔗 \[render-window\] current URL after create: \S*render-test-card\.html\?\S*renderSession=/);

    const text = 'Timeout waiting for initial render-window load';
    // A poll the busy instance leaves unanswered is polled again.
    const stage = () => progress().then((r) => r.stage, (e) => (/gave no answer/.test(String(e)) ? null : Promise.reject(e)));
    await waitFor(async () => (await stage()) === 'error', { what: 'the load time-out', timeoutMs: 45000 });
    assert.ok(Date.now() - started >= 29000, 'about 30 s of polls');
    const record = await progress();
    assert.deepEqual([record.active, record.stage, record.error], [false, 'error', text]);
    await s.app.waitForOutput('stdout', /⏱️ \[render-window\] timeout at initial render-window load while on \S*render-test-card\.html\?\S+\n❌ Timeout waiting for initial render-window load \(source 0\)\. Last ready frame was 4294967295\.\n/);
    await s.app.waitForOutput('stderr', new RegExp(`Browser rendering failed: ${text}`));
    await waitFor(async () => !(await value('plugin:window|get_all_windows')).includes('render-window'),
      { what: 'the render window closed', timeoutMs: 10000 });
  });
});
