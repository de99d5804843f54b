// The application menu's keys on the real windows: with a web-view window focused, each chord sends
// its menu event to the pages; undo and redo name the focused window.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { describe, it } from 'node:test';

import { waitFor } from './lib/app.mjs';
import { pageCall, withRunningApp } from './lib/page_call.mjs';

const run = promisify(execFile);

describe('menu keys', () => {
  let home;
  let app;
  withRunningApp((h, a) => {
    home = h;
    app = a;
  });

  async function visibleWindows() {
    const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--pid', String(app.child.pid), '--name', '.'])
      .catch(() => ({ stdout: '' }));
    return stdout.trim().split('\n').filter(Boolean);
  }
  const mainWindowId = () =>
    waitFor(async () => (await visibleWindows())[0], { what: 'a visible window of the app', timeoutMs: 30000 });

  it('sends each chord\'s event with the focused window as target', async () => {
    const id = await mainWindowId();
    const events = ['menu-editor-undo', 'menu-editor-redo', 'menu-load-screenshot'];
    for (const event of events) assert.equal((await pageCall(home, app, ['--listen', event])).code, 0);
    // The activated window is main, or the welcome window of a first run.
    const chords = [
      ['ctrl+z', 'menu-editor-undo', 'target'],
      ['ctrl+shift+z', 'menu-editor-redo', 'target'],
      // Last: the page answers it with a file dialog, which takes the focus.
      ['ctrl+shift+o', 'menu-load-screenshot', null],
    ];
    for (const [chord, event, payload] of chords) {
      // Focus can move between chords (the rig's window manager); each chord is sent until it lands.
      const got = await waitFor(async () => {
        await run('xdotool', ['windowactivate', '--sync', id]).catch(() => {});
        await run('xdotool', ['key', '--clearmodifiers', chord]);
        const seen = (await pageCall(home, app, ['--events', event])).value;
        return seen?.length ? seen : null;
      }, { what: `${event} after ${chord}`, intervalMs: 300 });
      if (payload === 'target') {
        assert.deepEqual(Object.keys(got[0]), ['targetWindowLabel'], chord);
        assert.match(got[0].targetWindowLabel, /^(main|welcome)$/, chord);
      } else {
        assert.equal(got[0], payload, chord);
      }
    }
  });
});
