// Recording commands of the real executable from a real page: the H.264 capture plan, the cursor
// and key readers, and the reading of a start's options.
import assert from 'node:assert/strict';
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { makeTempHome, startApp, stopApp } from './lib/app.mjs';
import { invoke, waitForDoor } from './lib/page_call.mjs';

describe('recording commands', () => {
  let home;
  let app;
  before(async () => {
    home = await makeTempHome();
    app = startApp(home);
    await waitForDoor(home, app);
  });
  after(async () => {
    await stopApp(app);
    await home.cleanup();
  });

  it('plans an H.264-safe capture size, in member order', async () => {
    const answer = await invoke(home, app, 'h264_capture_plan', '{"width": 5120, "height": 2880, "fps": 60}');
    assert.equal(answer.code, 0);
    assert.match(answer.stdout, /^\{"inputWidth":5120,"inputHeight":2880,"inputFps":60,/);
    assert.equal(answer.value.outputWidth, 3956);
    assert.equal(answer.value.outputHeight, 2224);
    assert.equal(answer.value.scale, 0.77265625);
    assert.equal(answer.value.capped, true);
  });

  it('reads cursor and key data files', async () => {
    const cursors = path.join(home.root, 'cursors.json');
    await writeFile(cursors, JSON.stringify([
      { x: 5, y: 6, timestamp: 1234.5, event_type: 'mouseDown' },
      { x: 1, y: 2, timestamp: 10, event_type: 'position' },
    ]));
    const answer = await invoke(home, app, 'load_cursor_data', JSON.stringify({ path: cursors }));
    assert.equal(answer.code, 0, answer.stdout);
    assert.deepEqual(answer.value.positions.map((p) => p.timestamp), [1235, 10], 'whole milliseconds, file order');

    const missing = await invoke(home, app, 'load_cursor_data', JSON.stringify({ path: path.join(home.root, 'none.json') }));
    assert.deepEqual(missing.value, { error: `Cursor data file not found: ${path.join(home.root, 'none.json')}` });

    const keys = await invoke(home, app, 'load_key_data', JSON.stringify({ path: path.join(home.root, 'keys.json') }));
    assert.equal(keys.stdout.trim(), '{"events":[]}');
  });

  it('refuses unreadable options with the reader texts', async () => {
    const cases = [
      ['{"options": {"fps": 60.0, "show_cursor": true}}', 'invalid type: floating point `60.0`, expected u32'],
      ['{"options": {"fps": "60", "show_cursor": true}}', 'invalid type: string "60", expected u32'],
      ['{"options": {"fps": 30}}', 'missing field `show_cursor`'],
      ['{"options": {"fps": 30, "show_cursor": true, "audio_source": "both"}}',
        'unknown variant `both`, expected one of `None`, `SystemAudio`, `Microphone`, `Both`'],
      ['{"options": [null, null, 30, true]}', 'invalid length 4, expected struct RecordingOptions with 19 elements'],
    ];
    for (const [args, reason] of cases) {
      const answer = await invoke(home, app, 'start_recording', args);
      assert.deepEqual(answer.value, { error: `invalid args \`options\` for command \`start_recording\`: ${reason}` }, args);
    }
  });
});

describe('capture commands', () => {
  it('answers the display geometry of the rig screen', async () => {
    const home = await makeTempHome();
    const app = startApp(home);
    try {
      await waitForDoor(home, app);
      const answer = await invoke(home, app, 'get_display_info');
      assert.equal(answer.code, 0, answer.stdout);
      assert.equal(answer.value.width, 1920);
      assert.equal(answer.value.height, 1080);
      assert.deepEqual(answer.value.displays, [{ height: 1080, width: 1920, x: 0, y: 0 }]);
      await app.waitForOutput('stdout', /Display \d+: x=0, y=0, width=1920, height=1080/);
    } finally {
      await stopApp(app);
      await home.cleanup();
    }
  });
});
