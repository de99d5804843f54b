// Saved bundles opened in editors through the agent bridge of the real executable: a telemetry take
// opened interactively through a symbolic link (the nine-key answer, its canonical path, the
// refusals that open nothing, a close refused with the window kept), then in a background-agent
// instance a hidden editor whose page marks itself ready, with and without an attested 1280×720
// profile, its capture presentation switched on and off, and "project-close" ending it.
import assert from 'node:assert/strict';
import { mkdir, realpath, symlink } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { makeTempHome, markOnboarded, startApp, stopApp, waitFor } from './lib/app.mjs';
import { bridgeCall, bridgeResult, findInstance } from './lib/bridge.mjs';
import { useOwnDesktop, x11Text } from './lib/desktop.mjs';
import { editorCalls } from './lib/editor.mjs';
import { commandHelpers, waitForDoor } from './lib/page_call.mjs';

useOwnDesktop([1920, 1080]);

// A background open waits up to 65 s for the page, after the page has loaded.
const OPEN_TIMEOUT_MS = 150000;
const OPEN_KEYS = ['background', 'backgroundCaptureProfile', 'backgroundOnly', 'captureDisplayId', 'captureQualityWarning',
  'editorWindow', 'focusRequested', 'projectPath', 'windowOrderingRequested'];

async function refusal(folder, command, args) {
  const { reply } = await bridgeCall(folder, command, args, { timeoutMs: OPEN_TIMEOUT_MS });
  assert.equal(reply.ok, false, `${command} ${JSON.stringify(args)} answered ${JSON.stringify(reply.result)}`);
  return reply.error;
}

// The X ids of the instance's windows titled `title` (exactly), mapped or not.
async function windowsTitled(app, title) {
  const ids = (await x11Text('xdotool', ['search', '--all', '--pid', String(app.child.pid), '--name', `^${title}$`])).trim();
  return ids ? ids.split('\n').map(Number) : [];
}

// A finished telemetry take of the instance: its bundle folder and the editor title it gets.
async function telemetryBundle(folder) {
  await bridgeResult(folder, 'recording-start-telemetry', { width: 1280, height: 720, fps: 30 });
  const stopped = await bridgeResult(folder, 'recording-stop', { openEditor: false }, { timeoutMs: 60000 });
  const bundle = path.dirname(path.dirname(stopped.filePath));
  return { bundle, title: `Framewell \u2014 ${path.basename(bundle, '.framewell')}` };
}

async function launch(args) {
  const home = await makeTempHome();
  await markOnboarded(home);
  const library = path.join(home.root, 'library');
  const app = startApp(home, { args, env: { FRAMEWELL_LIBRARY_ROOT: library } });
  const { folder } = await findInstance(home.env, app.child.pid);
  return { home, app, folder };
}

describe('project-open in an ordinary instance', () => {
  let home;
  let app;
  let folder;
  const { value } = commandHelpers(() => ({ home, app }));
  const { documentShown } = editorCalls(() => ({ home, app }));
  before(async () => {
    ({ home, app, folder } = await launch([]));
  });
  after(async () => {
    await stopApp(app);
    await home.cleanup();
  });

  it('opens a take through a link, answers its canonical path, refuses without opening, and keeps it from project-close', async () => {
    const { bundle, title } = await telemetryBundle(folder);
    const links = path.join(home.root, 'links');
    await mkdir(links);
    const linked = path.join(links, 'Linked.framewell');
    await symlink(bundle, linked);
    const misnamed = path.join(links, 'Misnamed.framewell');
    await mkdir(path.join(links, 'Plain.dir'));
    await symlink(path.join(links, 'Plain.dir'), misnamed);

    const { reply, text } = await bridgeCall(folder, 'project-open', { projectPath: linked, background: 'yes' },
      { timeoutMs: OPEN_TIMEOUT_MS });
    assert.equal(reply.ok, true, reply.error);
    const opened = reply.result;
    assert.deepEqual(Object.keys(opened), OPEN_KEYS, text);
    assert.deepEqual(opened, {
      background: false, backgroundCaptureProfile: null, backgroundOnly: false, captureDisplayId: null,
      captureQualityWarning: null, editorWindow: opened.editorWindow, focusRequested: false,
      projectPath: await realpath(bundle), windowOrderingRequested: false,
    });
    assert.match(opened.editorWindow, /^editor-[1-9]\d*$/);
    const [id] = await waitFor(async () => {
      const ids = await windowsTitled(app, title);
      return ids.length === 1 ? ids : null;
    }, { what: `the editor window "${title}"` });

    const profile = { logicalWidth: 1280, logicalHeight: 720, effectiveBackingScale: 1 };
    const root = path.dirname(links);
    const cases = [
      [{ projectPath: 7 }, 'project-open requires a string projectPath'],
      [{ projectPath: 'relative/Project.framewell' }, 'projectPath must be an absolute path'],
      [{ projectPath: path.join(root, 'Project.FRAMEWELL') }, 'projectPath must name a .framewell directory'],
      [{ projectPath: misnamed }, `canonical projectPath must name a .framewell directory: ${await realpath(path.join(links, 'Plain.dir'))}`],
      [{ projectPath: bundle, captureProfile: profile }, 'captureProfile requires project-open background=true'],
      [{ projectPath: bundle, background: true, captureProfile: { ...profile, logicalWidth: 639 } },
        'captureProfile.logicalWidth must be an integer from 640 to 3840'],
      [{ projectPath: bundle, background: true, captureProfile: profile, captureDisplayId: 0 },
        'project-open captureDisplayId must be a positive native CG display id'],
      [{ projectPath: bundle, background: true, captureDisplayId: 1 },
        'captureDisplayId requires project-open background=true with captureProfile'],
    ];
    for (const [args, expected] of cases) assert.equal(await refusal(folder, 'project-open', args), expected);
    const editors = (await x11Text('xdotool', ['search', '--all', '--pid', String(app.child.pid), '--name', '^Framewell \u2014 '])).trim();
    assert.deepEqual(editors.split('\n').map(Number), [id], 'the refusals opened no window');

    assert.equal(await refusal(folder, 'project-close', { editorWindow: opened.editorWindow }),
      `project-close only closes background editors opened by project_open: '${opened.editorWindow}' is interactive or unavailable`);
    for (const label of ['editor-01', 'editor-0', 'main', 'parked-editor-3']) {
      assert.equal(await refusal(folder, 'project-close', { editorWindow: label }),
        `project-close refuses non-editor window label '${label}'`);
    }
    assert.deepEqual(await windowsTitled(app, title), [id], 'the interactive editor stays open');

    await waitForDoor(home, app);
    await documentShown({ label: opened.editorWindow });
    assert.equal(await value('close_editor_window', { windowLabel: opened.editorWindow }), null);
    await waitFor(async () => (await windowsTitled(app, title)).length === 0, { what: 'the editor closed', timeoutMs: 30000 });
  });
});

describe('project-open in a background-agent instance', () => {
  let home;
  let app;
  let folder;
  let take;
  before(async () => {
    ({ home, app, folder } = await launch(['--framewell-background-agent']));
    take = await telemetryBundle(folder);
  });
  after(async () => {
    await stopApp(app);
    await home.cleanup();
  });

  // project-close, then the editor's window goes away and, once the core has seen it go, a second
  // close is refused (until then it is one more request to close a closing window).
  const closeAndCheck = async (label) => {
    assert.deepEqual(await bridgeResult(folder, 'project-close', { editorWindow: label }), { closing: true, editorWindow: label });
    await waitFor(async () => (await windowsTitled(app, take.title)).length === 0, { what: `${label} closed`, timeoutMs: 30000 });
    const gone = `project-close only closes background editors opened by project_open: '${label}' is interactive or unavailable`;
    await waitFor(async () => {
      const { reply } = await bridgeCall(folder, 'project-close', { editorWindow: label });
      if (reply.ok) return false;
      assert.equal(reply.error, gone);
      return true;
    }, { what: `a second close of ${label} refused`, timeoutMs: 10000, intervalMs: 100 });
  };

  it('opens a hidden editor once its page marked itself ready, whatever "background" says', async () => {
    const opened = await bridgeResult(folder, 'project-open', { projectPath: take.bundle, background: false },
      { timeoutMs: OPEN_TIMEOUT_MS });
    assert.deepEqual(Object.keys(opened), OPEN_KEYS);
    assert.equal(opened.background, true);
    assert.equal(opened.backgroundOnly, true);
    assert.equal(opened.backgroundCaptureProfile, null);
    assert.equal(opened.projectPath, await realpath(take.bundle));
    assert.deepEqual([opened.focusRequested, opened.windowOrderingRequested], [false, false]);
    assert.equal((await windowsTitled(app, take.title)).length, 1);
    await closeAndCheck(opened.editorWindow);
  });

  it('attests a 1280×720 profile at scale 1, switches its capture presentation, and closes it', async () => {
    const { displays } = await bridgeResult(folder, 'recording-list-sources');
    assert.ok(displays.length >= 1 && Number.isInteger(displays[0].displayId));
    const profile = { logicalWidth: 1280, logicalHeight: 720, effectiveBackingScale: 1 };
    const opened = await bridgeResult(folder, 'project-open', { projectPath: take.bundle, captureProfile: profile },
      { timeoutMs: OPEN_TIMEOUT_MS });
    assert.deepEqual(Object.keys(opened), OPEN_KEYS);
    const attested = opened.backgroundCaptureProfile;
    assert.equal(attested.mode, 'native-display-backing');
    assert.deepEqual([attested.pageZoom, attested.encodedWidth, attested.encodedHeight, attested.nativeSurfaceAttested],
      [1, 1280, 720, true]);
    assert.equal(Object.keys(attested).length, 15);
    assert.equal(opened.captureDisplayId, null);
    const [id] = await windowsTitled(app, take.title);
    const size = await x11Text('xwininfo', ['-id', String(id)]);
    assert.match(size, /Width: 1280\n/);
    assert.match(size, /Height: 720\n/);

    const label = opened.editorWindow;
    const shown = await bridgeResult(folder, 'editor-capture-presentation', { editorWindow: label, enabled: true });
    assert.equal(shown.presentationMode, 'opaque-click-through-below-desktop');
    assert.equal(shown.windowId, id);
    const benched = await bridgeResult(folder, 'editor-capture-presentation', { editorWindow: label, enabled: false });
    assert.equal(benched.presentationMode, 'transparent-composited-bench');
    assert.equal(await refusal(folder, 'editor-capture-presentation', { editorWindow: label, enabled: true, x: 1 }),
      'invalid editor capture presentation arguments: unknown field `x`, expected `editorWindow` or `enabled`');
    await closeAndCheck(label);
  });
});
