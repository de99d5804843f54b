// Web processes that end during an export in the real executable: WebKit's own web process of an
// editor, then of its render window, ended with SIGKILL by its pid mid-export. The editor comes back
// from its last save with one line saying so, the export fails with a clear message, no file
// appears at the chosen destination (nor a leftover output anywhere under the home), nothing is
// reported as done, and the project's save is untouched. Any other window loads its page again.
import assert from 'node:assert/strict';
import { mkdir, readdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { makeTempHome, markOnboarded, startApp, stopApp, waitFor } from './lib/app.mjs';
import { useOwnDesktop } from './lib/desktop.mjs';
import { answerFileDialog, editorCalls, makeNumberedBundle } from './lib/editor.mjs';
import { chooseInDialog, waitForDoor } from './lib/page_call.mjs';
import { webProcesses } from './lib/web_processes.mjs';

useOwnDesktop([1920, 1080]);

const OVERLAYS = `return document.querySelectorAll('[data-framewell-overlay-layer]').length;`;
const SAVE = `document.querySelector('button[aria-label="Save"]').click(); return true;`;
const NOTICE = `return document.querySelector('[data-editor-reloaded]')?.textContent ?? null;`;
const ALERT = `return document.querySelector('[role="alert"]')?.textContent ?? null;`;

// Files under `folder` whose names match `pattern`, recursively.
async function filesUnder(folder, pattern) {
  const found = [];
  for (const entry of await readdir(folder, { withFileTypes: true }).catch(() => [])) {
    const full = path.join(folder, entry.name);
    if (entry.isDirectory()) found.push(...await filesUnder(full, pattern));
    else if (pattern.test(entry.name)) found.push(full);
  }
  return found;
}

describe('an export whose web process ends', () => {
  let home;
  let app;
  let bundle;
  let editor;
  let saved;
  let startup = [];  // the web processes of the windows open before the editor (the widget's)
  let editorProcess;
  const { value, evalIn, newestSave, openEditor, closeEditor } = editorCalls(() => ({ home, app }));

  // The dialog's export at 720p into `target`, left running.
  const startExport = async (target) => {
    await mkdir(path.dirname(target), { recursive: true });
    assert.equal(await evalIn(editor.label, `document.querySelector('[data-framewell-overview-control="header.export"]').click(); return true;`), true);
    await waitFor(async () => (await evalIn(editor.label, `return document.querySelector('[data-framewell-control="export.start"]')?.textContent ?? null;`)) === 'Export Video',
      { what: 'the export dialog', timeoutMs: 10000 });
    await evalIn(editor.label, `const s = document.querySelector('[data-framewell-control="export.resolution"]');
      Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(s, '1280x720');
      s.dispatchEvent(new Event('change', { bubbles: true })); return true;`);
    await evalIn(editor.label, `document.querySelector('[data-framewell-control="export.start"]').click(); return true;`);
    await answerFileDialog('Save Video', target);
    await waitFor(async () => {
      const p = await value('get_browser_render_progress');
      return p?.active && p.current_frame >= 10;
    }, { what: 'the export under way', timeoutMs: 120000, intervalMs: 100 });
  };
  const endedExport = () => waitFor(async () => {
    const p = await value('get_browser_render_progress');
    return p && !p.active ? p : null;
  }, { what: 'the export ended', timeoutMs: 60000, intervalMs: 100 });
  // No output of the export anywhere but the project's own recording.
  const leftovers = async () => (await filesUnder(home.root, /\.(mp4|m4a|wav)$/)).filter((f) => !f.startsWith(bundle));

  before(async () => {
    home = await makeTempHome();
    await markOnboarded(home);
    bundle = path.join(home.home, 'Takes', 'Ends.framewell');
    await makeNumberedBundle(bundle);
    app = startApp(home, { env: { FRAMEWELL_LIBRARY_ROOT: path.join(home.root, 'library') } });
    await waitForDoor(home, app);
    await chooseInDialog(home, app, path.dirname(bundle));
    await value('allow_asset_access_for_path', { path: path.dirname(bundle) });
    // The editor, saved once, and its web process: the one that its opening added.
    startup = await webProcesses(app.child.pid);
    editor = await openEditor(bundle, 'Ends');
    await waitFor(async () => (await evalIn(editor.label, OVERLAYS)) >= 1, { what: 'the timeline', timeoutMs: 60000 });
    await evalIn(editor.label, SAVE);
    saved = await waitFor(() => newestSave(bundle), { what: 'the save', timeoutMs: 30000 });
    const own = (await webProcesses(app.child.pid)).filter((p) => !startup.includes(p));
    assert.equal(own.length, 1, `one web process for the editor: ${own}`);
    [editorProcess] = own;
  });
  after(async () => {
    if (editor) await closeEditor(editor).catch(() => {});
    await stopApp(app);
    await home.cleanup();
  });

  it("fails the export once, without a retry, when its render window's web process ends", async () => {
    // The first export of this instance: its render window's web process is a new one (WebKit
    // keeps the process of a closed view for the next one).
    const before = new Set(await webProcesses(app.child.pid));
    const target = path.join(home.root, 'out', 'render.mp4');
    const retries = () => (app.stdout.match(/retrying/gi) ?? []).length;
    await startExport(target);
    const atStart = retries();
    const render = (await webProcesses(app.child.pid)).filter((p) => !before.has(p));
    assert.equal(render.length, 1, `one web process for the render window: ${render}`);
    process.kill(render[0], 'SIGKILL');

    const ended = await endedExport();
    assert.deepEqual([ended.stage, ended.error], ['error', "Export failed: the render window's web process crashed"]);
    const alert = await waitFor(() => evalIn(editor.label, ALERT), { what: "the editor's failure message", timeoutMs: 30000 });
    assert.match(alert, /Export failed: the render window's web process crashed/);
    assert.equal(retries(), atStart, 'no retry after the render page ended');
    assert.equal(await evalIn(editor.label, 'return document.body.textContent.includes("Export complete");'), false);
    assert.deepEqual(await readdir(path.dirname(target)), [], 'nothing at the destination');
    assert.deepEqual(await leftovers(), [], 'no output left behind');
    // The editor itself lives on.
    assert.ok((await evalIn(editor.label, OVERLAYS)) >= 1);
  });

  it("reloads an editor from its last save and fails the export it was running", async () => {

    const target = path.join(home.root, 'out', 'ends.mp4');
    await startExport(target);
    process.kill(editorProcess, 'SIGKILL');

    const notice = await waitFor(() => evalIn(editor.label, NOTICE), { what: 'the reload line', timeoutMs: 60000 });
    assert.match(notice, /^The editor's page stopped and was reloaded from the last save\. The export failed and wrote no file\./);
    const ended = await endedExport();
    assert.deepEqual([ended.stage, ended.error], ['error', "Export failed: the editor's page stopped during the export"]);
    await app.waitForOutput('stderr', `[webview] the web process of window '${editor.label}' crashed\n`);
    // The native log holds one error line for it, with the editor's label.
    await waitFor(async () => (await readFile(home.logPath, 'utf8').catch(() => '')).includes(
      `[native] [error] [${editor.label}] Web content process terminated (reason=crashed)\n`), { what: 'the native log line', timeoutMs: 10000 });
    // The reloaded page shows the saved project; the save itself is the same.
    await waitFor(async () => (await evalIn(editor.label, OVERLAYS)) >= 1, { what: 'the reloaded timeline', timeoutMs: 60000 });
    assert.deepEqual((await newestSave(bundle)).overlays, saved.overlays);
    assert.deepEqual(await readdir(path.dirname(target)), [], 'nothing at the destination');
    assert.deepEqual(await leftovers(), [], 'no output left behind');
    assert.doesNotMatch(app.stdout, /Browser rendering completed successfully/);
  });

  it('loads the page of any other window again', async () => {
    assert.ok(startup.length >= 1, 'the widget has a web process');
    for (const pid of startup) process.kill(pid, 'SIGKILL');
    await app.waitForOutput('stderr', "[webview] the web process of window 'main' crashed\n");
    await waitFor(async () => (await evalIn('main', 'return document.readyState;')) === 'complete',
      { what: "the widget's page again", timeoutMs: 30000 });
    const now = await webProcesses(app.child.pid);
    assert.ok(now.every((p) => !startup.includes(p)), 'in new processes');
  });
});
