// A video export killed with SIGKILL leaves no half-written video under its name: the render writes
// a temporary sibling while it runs, the name appears only when the file is finished, and the next
// start of the application removes what the killed export left behind.
import assert from 'node:assert/strict';
import { readdir } from 'node:fs/promises';
import path from 'node:path';
import { after, describe, it } from 'node:test';

import { makeTempHome, markOnboarded, startApp, stopApp, waitFor } from './lib/app.mjs';
import { commandHelpers, waitForDoor } from './lib/page_call.mjs';

const options = (more) => ({ width: 320, height: 240, fps: 30, has_audio: false, ...more });

describe('a killed video export', { timeout: 280000 }, () => {
  let home;
  let app;
  after(async () => {
    if (app) await stopApp(app);
    await home?.cleanup();
  });
  const { value } = commandHelpers(() => ({ home, app }));
  const start = async () => {
    app = startApp(home, { env: { FRAMEWELL_TEST_RENDER_CARD: 'plain', FRAMEWELL_LIBRARY_ROOT: library() } });
    await waitForDoor(home, app);
  };
  const library = () => path.join(home.root, 'library');
  const videos = () => path.join(library(), 'Videos');
  const names = async () => (await readdir(videos()).catch(() => [])).sort();

  it('writes under a temporary name, and the next start removes the leftover', async () => {
    home = await makeTempHome();
    await markOnboarded(home);
    await start();

    // A short export ends with its own name and nothing beside it.
    const done = await value('start_browser_render', { options: options({ duration_frames: 15, output_filename: 'export_done.mp4' }) });
    await waitFor(async () => (await value('get_browser_render_progress')).stage === 'complete',
      { what: 'the short export to complete', timeoutMs: 120000, intervalMs: 250 });
    assert.equal(done.output_path, path.join(videos(), 'export_done.mp4'));
    assert.deepEqual(await names(), ['export_done.mp4']);

    // A long one is killed while frames are written: only its temporary exists meanwhile.
    await value('start_browser_render', { options: options({ duration_frames: 3000, output_filename: 'export_killed.mp4' }) });
    await waitFor(async () => (await value('get_browser_render_progress')).current_frame >= 30,
      { what: 'thirty frames rendered', timeoutMs: 120000, intervalMs: 100 });
    const temporary = (await names()).find((n) => n.startsWith('.export_killed.mp4.tmp-'));
    assert.ok(temporary, (await names()).join(', '));
    assert.ok(!(await names()).includes('export_killed.mp4'));
    app.child.kill('SIGKILL');
    await waitFor(() => app.child.exitCode !== null || app.child.signalCode !== null, { what: 'the killed instance gone' });
    assert.deepEqual(await names(), ['export_done.mp4', temporary].sort());

    await start();
    await waitFor(async () => !(await names()).includes(temporary), { what: 'the leftover removed at start', timeoutMs: 30000 });
    assert.deepEqual(await names(), ['export_done.mp4']);
  });
});
