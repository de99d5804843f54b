// The crash watchdog's page commands and the intake of the pages' console output in the real
// executable: the lines they write into the real native log, the router's refusals, and an editor
// page whose console output and thrown error arrive as "[browser]" lines and a watchdog mark.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { describe, it } from 'node:test';

import { waitFor } from './lib/app.mjs';
import { editorCalls, makeNumberedBundle } from './lib/editor.mjs';
import { commandHelpers, withRunningApp } from './lib/page_call.mjs';

let current;
withRunningApp((home, app) => (current = { home, app }));
const { value, error } = commandHelpers(() => current);
const logText = () => readFile(current.home.logPath, 'utf8').catch(() => '');
// The log's lines after `mark`, without their time stamps.
async function linesAfter(mark) {
  const text = await logText();
  return text.slice(text.indexOf(mark) + mark.length).split('\n').slice(1).map((line) => line.replace(/^\[[^\]]+\] /, ''));
}
async function markLog(name) {
  const mark = `watchdog-test ${name} ${Date.now()}`;
  await value('record_browser_logs', { entries: [{ level: 'info', message: mark }] });
  return mark;
}

describe('the crash watchdog commands', () => {
  it('answer null and write their lines', async () => {
    const mark = await markLog('commands');
    assert.equal(await value('crash_watchdog_heartbeat', { windowLabel: 'editor-7', windowKind: 'editor', url: 'fw://x' }), null);
    assert.equal(await value('crash_watchdog_heartbeat', { windowLabel: 'render-window-1', windowKind: 'editor' }), null);
    assert.equal(await value('crash_watchdog_note_error', { windowLabel: 'editor-7', reason: 'React-error' }), null);
    assert.equal(await value('crash_watchdog_note_error', { windowLabel: 'editor-7', reason: 'react-error' }), null);
    assert.equal(await value('crash_watchdog_note_error', { windowLabel: 'render-window-1', reason: 'browser-error' }), null);
    assert.equal(await value('crash_watchdog_simulate_stall', { windowLabel: 'editor-8' }), null);
    assert.equal(await error('crash_watchdog_simulate_stall', { windowLabel: 'render-window-2' }),
      'Refusing to simulate watchdog stall for a render window');
    assert.equal(await value('crash_watchdog_unregister', { windowLabel: 'never-seen' }), null);
    assert.equal(await value('crash_watchdog_unregister', { windowLabel: 'editor-8' }), null);
    assert.deepEqual((await linesAfter(mark)).filter((l) => /^\[native\] .*watchdog/i.test(l)), [
      '[native] [info] [editor-7] Ignored non-fatal watchdog authorization request (reason=React-error)',
      '[native] [info] [editor-7] Marked watchdog error (reason=react-error)',
      '[native] [info] [render-window-1] Marked watchdog error (reason=browser-error)',
      '[native] [warn] [editor-8] Manual watchdog stall test requested',
    ]);
  });

  it('refuse bad arguments before the handler', async () => {
    assert.equal(await error('crash_watchdog_heartbeat', { windowLabel: 'editor-1' }),
      'command crash_watchdog_heartbeat missing required key windowKind');
    assert.equal(await error('crash_watchdog_note_error', { windowLabel: 3, reason: 'react-error' }).then((e) => e.startsWith(
      'invalid args `windowLabel` for command `crash_watchdog_note_error`: ')), true);
  });
});

describe('the pages console intake', () => {
  it('writes each entry as a browser line, byte for byte', async () => {
    const mark = await markLog('intake');
    assert.equal(await value('record_browser_logs', { entries: [
      { level: 'error', message: 'Uncaught TypeError: x is undefined', windowLabel: 'editor-1', url: 'fw://page', line: 120, column: 17 },
      ['warn', 'two\nlines', null, '', null, 5],
      { level: '', message: 'plain', windowLabel: '', stack: 'ignored' },
    ] }), null);
    assert.deepEqual((await linesAfter(mark)).slice(0, 7), [
      '[browser] [error] [editor-1] Uncaught TypeError: x is undefined',
      'url: fw://page',
      'location: 120:17',
      '[browser] [warn] two',
      'lines',
      'url: ',
      'location: 0:5',
    ]);
    assert.equal((await linesAfter(mark))[7], '[browser] [] [] plain');
    assert.match(await logText(), /^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3})?\+00:00\] \[browser\] \[error\] \[editor-1\] Uncaught/m);
  });

  it('logs nothing of a batch that holds a bad entry', async () => {
    const mark = await markLog('refused');
    const cases = [
      [{ entries: [{ level: 'info', message: 'kept?' }, { message: 'no level' }] }, 'missing field `level`'],
      [{ entries: [['info', 'short']] }, 'struct BrowserLogInput with 6 elements'],
      [{ entries: [{ level: 'info', message: 'm', line: 3.5 }] }, 'invalid'],
      [{ entries: [{ level: 'info', message: 'm', line: -1 }] }, 'invalid'],
    ];
    for (const [args, text] of cases) {
      const refusal = await error('record_browser_logs', args);
      assert.ok(refusal.startsWith('invalid args `entries` for command `record_browser_logs`: '), refusal);
      assert.ok(refusal.includes(text), refusal);
    }
    assert.equal(await error('record_browser_logs', {}), 'command record_browser_logs missing required key entries');
    const words = ['kept?', 'no level', 'short', '[browser] [info] m'];
    assert.deepEqual((await linesAfter(mark)).filter((l) => words.some((w) => l.includes(w))), []);
  });

  it('brings an editor page\'s console output and thrown error into the log', async () => {
    const calls = editorCalls(() => current);
    const bundle = path.join(current.home.root, 'library', 'Projects', 'Watched.framewell');
    await makeNumberedBundle(bundle);
    const editor = await calls.openEditor(bundle, 'Watched');
    try {
      // The page notes one reason at most once a second, so an error of its own loading may swallow
      // the note of one thrown right after it, and its buffer keeps only the newest 120 entries, so
      // the editor's own start-up output may push the word out: try again (bounded) until the word,
      // the thrown line and a mark after it are all in the log.
      let found = null;
      for (let attempt = 0; attempt < 4 && !found; attempt++) {
        const word = `console-word-${Date.now()}-${attempt}`;
        // The error is thrown by a script of the page itself, as an editor's own code would.
        const ran = await calls.evalIn(editor.label, `console.warn(${JSON.stringify(word)});
          const script = document.createElement('script');
          script.textContent = "setTimeout(() => { throw new Error('thrown-${word}'); }, 0);";
          document.head.append(script); return true;`);
        assert.equal(ran, true, 'the page ran the script');
        const thrownLine = `[browser] [error] [${editor.label}] Unhandled browser error Error: thrown-${word}`;
        const markLine = `[native] [info] [${editor.label}] Marked watchdog error (reason=browser-error)`;
        const wordLine = `[browser] [warn] [${editor.label}] ${word}\n`;
        found = await waitFor(async () => {
          const text = await logText();
          const thrown = text.indexOf(thrownLine);
          return thrown >= 0 && text.indexOf(markLine, thrown) > thrown && text.includes(wordLine) ? { text, word } : null;
        }, { what: 'the word, the thrown line and its mark', timeoutMs: 15000, intervalMs: 200 }).catch(() => null);
      }
      assert.ok(found, 'the console word, then an error line followed by its watchdog mark');
    } finally {
      await calls.closeEditor(editor);
    }
  });
});
