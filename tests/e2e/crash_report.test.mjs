// A crash report built on request from a page of the real executable on the rig's 1920 × 1080 desktop: its
// header, its display and window lines, and what it hides (the home folder, project bundle names).
import assert from 'node:assert/strict';
import path from 'node:path';
import { describe, it } from 'node:test';

import { editorCalls, makeNumberedBundle } from './lib/editor.mjs';
import { commandHelpers, withRunningApp } from './lib/page_call.mjs';

let current;
withRunningApp((home, app) => (current = { home, app }));
const { value, error } = commandHelpers(() => current);

describe('get_crash_report', () => {
  it('names the target and the display, and holds no home path or project name', async () => {
    const { home } = current;
    const bundle = path.join(home.home, 'Videos', 'Framewell', 'Projects', 'Secret Launch.framewell');
    await makeNumberedBundle(bundle);
    const calls = editorCalls(() => current);
    const editor = await calls.openEditor(bundle, 'Crash Report Editor');
    try {
      await value('record_browser_logs', { entries: [{ level: 'info', message: `opened ${path.join(bundle, 'recording', 'recording.mp4')}`,
        windowLabel: editor.label }] });
      const report = await value('get_crash_report', { targetWindowLabel: editor.label, reason: 'manual', lagMs: 1500 }, editor.label);
      assert.equal(typeof report, 'string');
      assert.match(report, /^Framewell recovery report\n=========================\n\nPrivacy notice\n/);
      assert.match(report, /\nApp version: 0\.3\.1\nPlatform: linux \S+\nReason: manual\n/);
      assert.ok(report.includes(`\nTarget window: ${editor.label}\nHeartbeat lag: 1500ms\n`), report.slice(0, 1500));
      assert.match(report, /\n- Displays: 1 active\n {2}- \d+: x=0 y=0 width=1920 height=1080\n/);
      assert.ok(report.includes(`\nOpen windows\n------------\n`) && report.includes(`\n- ${editor.label}\n`));
      assert.match(report, new RegExp(`\\n- ${editor.label} kind=editor registered=\\S+ lastHeartbeat=\\S+ lagMs=-?\\d+`));
      assert.match(report, /\n- Framewell host process: pid \d+, RSS [\d.]+ [KMG]?B, elapsed \S+\n/);
      assert.ok(report.includes('opened ~/Videos/Framewell/Projects/[project].framewell/recording/recording.mp4'), 'the logged path, redacted');
      assert.equal(report.includes(home.home), false, 'no home path');
      assert.equal(report.includes('Secret Launch'), false, 'no project name');
      assert.ok(report.endsWith('\n') && !report.endsWith('\n\n'));
    } finally {
      await calls.closeEditor(editor);
    }
  });

  it('builds a report for a label that names no window, and refuses a missing label', async () => {
    const report = await value('get_crash_report', { targetWindowLabel: 'editor-404' });
    assert.ok(report.includes('\nReason: unknown\nTarget window: editor-404\n\n'));
    assert.equal(report.includes('Heartbeat lag'), false);
    assert.equal(await error('get_crash_report', {}), 'command get_crash_report missing required key targetWindowLabel');
  });
});
