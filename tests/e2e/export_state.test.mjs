// The export state's commands from a real page: render parameters, metrics and reports, the progress
// poll with its printed line, the page signals, their argument errors in reading order, and the
// cancel, which retires the render windows and nothing else.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { invoke, withRunningApp } from './lib/page_call.mjs';

describe('export state', () => {
  let home;
  let app;
  withRunningApp((h, a) => {
    [home, app] = [h, a];
  });

  const call = async (command, args, options) => {
    const answer = await invoke(home, app, command, args === undefined ? undefined : JSON.stringify(args), options);
    return { code: answer.code, text: answer.stdout.trim() };
  };

  it('keeps the render parameters byte for byte and in table order', async () => {
    const args = {
      bundlePath: '/p/Recording.framewell',
      sourceAreasJson: '[{"x":0}]',
      overlaysJson: ' [ {"id": 1},\n  ] not json',
      backgroundColor: '#101010',
      backgroundImage: '',
      sourceWidth: 1920,
      sourceHeight: 1080,
      canvasPadding: -12,
      mockup3dJson: null,
      cursorDataJson: '{"é": "ü"}',
    };
    assert.deepEqual(await call('set_render_params', args), { code: 0, text: 'null' });
    assert.deepEqual(await call('get_render_params'), {
      code: 0,
      text: JSON.stringify({
        overlays_json: args.overlaysJson,
        background_color: '#101010',
        background_image: '',
        source_width: 1920,
        source_height: 1080,
        cursor_data_json: args.cursorDataJson,
        canvas_padding: -12,
        source_areas_json: args.sourceAreasJson,
        bundle_path: args.bundlePath,
      }),
    });
    // The first failing key in reading order decides; nothing is stored.
    const refusals = [
      [{}, 'command set_render_params missing required key overlaysJson'],
      [{ overlaysJson: '', backgroundColor: 5, sourceWidth: -1 },
        'invalid args `backgroundColor` for command `set_render_params`: invalid type: integer `5`, expected a string'],
      [{ overlaysJson: '', backgroundColor: '', backgroundImage: '', sourceWidth: 1920, canvasPadding: 'x' },
        'command set_render_params missing required key sourceHeight'],
      [{ overlaysJson: '', backgroundColor: '', backgroundImage: '', sourceWidth: 4294967296, sourceHeight: 1 },
        'invalid args `sourceWidth` for command `set_render_params`: invalid value: integer `4294967296`, expected u32'],
      [{ overlaysJson: '', backgroundColor: '', backgroundImage: '', sourceWidth: 1, sourceHeight: 1, canvasPadding: 12.5 },
        'invalid args `canvasPadding` for command `set_render_params`: invalid type: floating point `12.5`, expected i32'],
    ];
    for (const [bad, error] of refusals) {
      assert.deepEqual(await call('set_render_params', bad), { code: 1, text: JSON.stringify({ error }) }, JSON.stringify(bad));
    }
    assert.equal(JSON.parse((await call('get_render_params')).text).canvas_padding, -12);
    assert.deepEqual(await call('clear_render_params'), { code: 0, text: 'null' });
    await app.waitForOutput('stdout', '[render] cleared render params\n');
    assert.deepEqual(await call('get_render_params'), { code: 0, text: 'null' });
  });

  it('answers null for metrics and keeps any report', async () => {
    assert.deepEqual(await call('get_last_native_render_metrics'), { code: 0, text: 'null' });
    assert.deepEqual(await call('get_last_render_perf_report'), { code: 0, text: 'null' });
    assert.deepEqual(await call('record_render_perf_report', { report: [1, { b: 2 }] }), { code: 0, text: 'null' });
    assert.deepEqual(await call('get_last_render_perf_report'), { code: 0, text: '[1,{"b":2}]' });
    assert.deepEqual(await call('record_render_perf_report', {}), {
      code: 1,
      text: JSON.stringify({ error: 'command record_render_perf_report missing required key report' }),
    });
  });

  it('polls the progress, reads the signals in order and cancels', async () => {
    const idle = await call('get_browser_render_progress');
    assert.equal(idle.text, '{"active":false,"stage":"idle","current_frame":0,"total_frames":0,"percentage":0,"fps":0,"error":null}');
    await app.waitForOutput('stdout', '[render-progress] active=false stage=idle frame=0/0\n');

    const signalErrors = [
      [{ session: 'x', workerId: 'y' }, 'command signal_render_ready missing required key frame'],
      [{ frame: 1, session: -1, workerId: 'y' },
        'invalid args `session` for command `signal_render_ready`: invalid value: integer `-1`, expected u64'],
      [{ frame: 1, session: 1.5 },
        'invalid args `session` for command `signal_render_ready`: invalid type: floating point `1.5`, expected u64'],
      [{ frame: 1, session: 0, workerId: -3, error: 4 },
        'invalid args `workerId` for command `signal_render_ready`: invalid value: integer `-3`, expected u32'],
      [{ frame: 1, session: 0, workerId: null, error: 4 },
        'invalid args `error` for command `signal_render_ready`: invalid type: integer `4`, expected a string'],
    ];
    for (const [bad, error] of signalErrors) {
      assert.deepEqual(await call('signal_render_ready', bad), { code: 1, text: JSON.stringify({ error }) }, JSON.stringify(bad));
    }
    assert.deepEqual(await call('signal_render_audio_complete', {}), {
      code: 1,
      text: JSON.stringify({ error: 'command signal_render_audio_complete missing required key session' }),
    });
    // Session 0 is current before any export: a page error lands in the record.
    assert.deepEqual(await call('signal_render_ready', { frame: 12, session: 0, error: 'page failed' }), { code: 0, text: 'null' });
    assert.equal(JSON.parse((await call('get_browser_render_progress')).text).error, 'page failed');
    assert.deepEqual(await call('signal_render_audio_complete', { session: 0 }), { code: 0, text: 'null' });

    // Pages in windows of these labels; only the render windows go with the cancel.
    for (const label of ['render-window', 'render-window-3', 'renderer', 'my-render-window']) {
      assert.deepEqual(await call('get_render_params', undefined, { window: label }), { code: 0, text: 'null' }, label);
    }
    assert.deepEqual(await call('cancel_browser_render'), { code: 0, text: 'null' });
    const labels = JSON.parse((await call('plugin:window|get_all_windows')).text);
    assert.ok(labels.includes('renderer') && labels.includes('my-render-window'), JSON.stringify(labels));
    assert.ok(!labels.includes('render-window') && !labels.includes('render-window-3'), JSON.stringify(labels));
    assert.deepEqual(JSON.parse((await call('get_browser_render_progress')).text), {
      active: false, stage: 'error', current_frame: 0, total_frames: 0, percentage: 0, fps: 0, error: 'Cancelled by user',
    });
    // Session 0 is stale now: its error no longer lands.
    assert.deepEqual(await call('signal_render_ready', { frame: 1, session: 0, error: 'late' }), { code: 0, text: 'null' });
    assert.equal(JSON.parse((await call('get_browser_render_progress')).text).error, 'Cancelled by user');
  });

  it('leaves the browser render to its owner', async () => {
    assert.deepEqual(await call('finish_composition_render'), {
      code: 1,
      text: JSON.stringify({ error: 'No active composition render session' }),
    });
  });
});
