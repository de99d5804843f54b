// The 3D mock-up driven through the agent bridge of the real executable, as agents drive it: view
// segments created, refused, patched and read back; the camera inside, between and outside
// segments; and the mock-up state in the project save, restored by the next editor.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { makeTempHome, markOnboarded, startApp, stopApp, waitFor } from './lib/app.mjs';
import { bridgeCall, findInstance } from './lib/bridge.mjs';
import { useOwnDesktop } from './lib/desktop.mjs';
import { editorCalls, makeNumberedBundle } from './lib/editor.mjs';
import { chooseInDialog, waitForDoor } from './lib/page_call.mjs';

useOwnDesktop([1920, 1080]);

const SAVE = `document.querySelector('button[aria-label="Save"]').click(); return true;`;
const SHOWN = `return Number(document.querySelector('[data-editor-overlays]')?.dataset.editorOverlays ?? 0);`;
const MEMBERS = ['cameraKeyframes', 'enabled', 'isInteracting3D', 'liveCamera', 'sceneSettings', 'screenOverlay',
  'selectedKeyframeFrame', 'selectedModel', 'viewSegments', 'zoomTransform'];

describe('3D mock-up agent commands', () => {
  let home;
  let app;
  let bundle;
  let folder;
  let editor;
  let windows = 0;
  const { value, evalIn, newestSave, openEditor, closeEditor } = editorCalls(() => ({ home, app }));
  const open = async () => {
    const opened = await openEditor(bundle, `Mockup ${++windows}`);
    await waitFor(async () => (await evalIn(opened.label, SHOWN)) > 0, { what: `${opened.label} showing its document`, timeoutMs: 60000 });
    return opened;
  };
  // One request to the open editor: {reply, text}.
  const call = (command, args = {}) => bridgeCall(folder, command, { ...args, editorWindowLabel: editor.label }, { timeoutMs: 30000 });
  const ok = async (command, args) => {
    const { reply } = await call(command, args);
    assert.equal(reply.ok, true, `${command}: ${reply.error}`);
    assert.equal(reply.command, command);
    return reply.result;
  };
  const refused = async (command, args) => {
    const { reply } = await call(command, args);
    assert.equal(reply.ok, false, `${command} ${JSON.stringify(args)} was accepted`);
    assert.equal(reply.command, command);
    return reply.error;
  };

  before(async () => {
    home = await makeTempHome();
    await markOnboarded(home);
    bundle = path.join(home.home, 'Takes', 'Mockup.framewell');
    await makeNumberedBundle(bundle);
    app = startApp(home);
    await waitForDoor(home, app);
    ({ folder } = await findInstance(home.env, app.child.pid));
    await chooseInDialog(home, app, path.dirname(bundle));
    await value('allow_asset_access_for_path', { path: path.dirname(bundle) });
    editor = await open();
  });
  after(async () => {
    await stopApp(app);
    await home.cleanup();
  });

  it('creates, refuses, patches and reads back view segments', async () => {
    const { text, reply } = await call('create-scene-segment', { from: 60, durationInFrames: 120, presetKey: 'leftMid' });
    assert.ok(text.startsWith(`{\n  "id": ${JSON.stringify(reply.id)},\n  "ok": true,\n  "command": "create-scene-segment",`), text);
    assert.deepEqual(
      [reply.result.segment.id, reply.result.segment.presetKey, reply.result.segment.visualSettingsManuallyAdjusted],
      [1, 'leftMid', true]);
    await ok('create-scene-segment', { from: 190, durationInFrames: 120, presetKey: 'rightHigh' });

    assert.match(await refused('create-scene-segment', { from: 500, durationInFrames: 200 }),
      /^segment ends at frame 700, beyond project duration 6\d\d$/);
    assert.equal(await refused('create-scene-segment', { from: 0, durationInFrames: 10, segmentId: 2 }), '3D segment id 2 already exists');
    assert.equal(await refused('create-scene-segment', { from: -5, durationInFrames: 10 }), 'args.from must be >= 0');
    assert.equal(await refused('update-scene-segment', { segmentId: 1, patch: { visualSettings: {} } }),
      "field 'visualSettings' is not patchable here; use the dedicated camera/scene/screen/model tools");
    assert.equal(await refused('patch-segment-scene', { segmentId: 1, patch: JSON.parse('{"lens": {"__proto__": {"x": 1}}}') }),
      'unsafe patch key: __proto__');
    assert.equal(await refused('get-scene-segment', { segmentId: 7 }), 'no 3D segment with id 7');
    assert.equal(await refused('choreography-start'), 'editor command choreography-start is not available yet');

    const patched = await ok('update-scene-segment', { segmentId: 1, patch: { scalePreset: 'close', elevationDeg: 5 } });
    assert.deepEqual([patched.segment.scalePreset, patched.segment.elevationDeg], ['close', 5]);
    const lens = await ok('patch-segment-scene', { segmentId: 2, patch: { lens: { fstop: 2.8 } } });
    assert.equal(lens.segment.visualSettings.sceneSettings.lens.fstop, 2.8);
    assert.equal(lens.segment.visualSettings.sceneSettings.lens.focalLength, 50);

    const listed = await ok('list-scene-segments');
    assert.deepEqual(listed.segments.map((s) => [s.id, s.from, s.durationInFrames, s.presetKey]), [[1, 60, 120, 'leftMid'], [2, 190, 120, 'rightHigh']]);
    assert.deepEqual((await ok('get-scene-segment', { segmentId: 1 })).segment, listed.segments[0]);
  });

  it('answers the camera inside, between and outside segments', async () => {
    const inside = await ok('get-camera', { frame: 120 });
    assert.equal(inside.segment.id, 1);
    assert.equal(inside.camera.focalLength, 85);
    assert.equal(inside.defaultZoom, 1);
    assert.equal(inside.screenCorners.length, 4);
    assert.ok(inside.perspective.fovDeg > 0 && inside.perspective.zoom > 0, JSON.stringify(inside.perspective));

    const outside = await ok('get-camera', { frame: 20 });
    assert.equal(outside.segment, null);
    assert.deepEqual([outside.camera.focalLength, outside.camera.focusDistance], [500, 5]);

    // 10 frames apart: the camera crosses from the left-hand angle to the right-hand one around
    // the gap's midpoint (frame 185).
    const [before, mid, after] = await Promise.all([170, 185, 200].map(async (frame) => (await ok('get-camera', { frame })).camera));
    assert.ok(before.position[0] < mid.position[0] && mid.position[0] < after.position[0],
      `x ${before.position[0]}, ${mid.position[0]}, ${after.position[0]}`);
  });

  it('keeps the mock-up state across a save and a reopen', async () => {
    assert.deepEqual(await ok('set-scene-enabled', { enabled: true }), { enabled: true, segmentCount: 2 });
    const before = (await ok('list-scene-segments')).segments;
    assert.equal(await evalIn(editor.label, SAVE), true);
    const saved = await waitFor(async () => {
      const data = await newestSave(bundle).catch(() => null);
      return data?.mockup3d?.enabled === true && data.mockup3d.viewSegments?.length === 2 ? data.mockup3d : null;
    }, { what: 'a save with the mock-up', timeoutMs: 30000 });
    assert.deepEqual(Object.keys(saved).sort(), MEMBERS);
    assert.deepEqual(saved.viewSegments, before);

    await closeEditor(editor);
    editor = await open();
    const after = await ok('list-scene-segments');
    assert.equal(after.enabled, true);
    assert.deepEqual(after.segments, before);
  });
});
