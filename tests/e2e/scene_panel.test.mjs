// The "3D Scene" panel in the real editor: a 3D segment selected on the timeline's 3D lane opens
// it; the background switched to Studio with a colour and the lid angle moved through its
// controls land in the segment, the project save holds them, and the preview's picture changes.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { makeTempHome, markOnboarded, startApp, stopApp, waitFor } from './lib/app.mjs';
import { bridgeCall, findInstance } from './lib/bridge.mjs';
import { useOwnDesktop } from './lib/desktop.mjs';
import { editorCalls, makeNumberedBundle } from './lib/editor.mjs';
import { chooseInDialog, waitForDoor } from './lib/page_call.mjs';
import { grabArea, windowGeometry } from './lib/x11_window.mjs';

const SCREEN = [1600, 1000];
const desktop = useOwnDesktop(SCREEN);

const SHOWN = `return Number(document.querySelector('[data-editor-overlays]')?.dataset.editorOverlays ?? 0);`;
const SAVE = `document.querySelector('button[aria-label="Save"]').click(); return true;`;
// The preview frame's rect on the page once the mock-up has projected a frame, else null.
const FRAME = `
  const root = document.querySelector('[data-framewell-composition-root]');
  const frame = document.querySelector('[data-framewell-preview-scale]');
  if (!frame || root?.getAttribute('data-framewell-projection-ready') !== 'true') return null;
  const r = frame.getBoundingClientRect();
  return { x: r.left, y: r.top, width: r.width, height: r.height };`;
// Selects the segment on the 3D lane as a press and release of the pointer do.
const SELECT_SEGMENT = `
  const el = document.querySelector('[data-scene-segment="1"]');
  if (!el) return false;
  el.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, button: 0, clientX: el.getBoundingClientRect().left + 20 }));
  window.dispatchEvent(new PointerEvent('pointerup', { bubbles: true, button: 0 }));
  return true;`;
// The panel's edits as a user makes them: Studio, the Midnight colour (each a press and a click),
// then a drag of Lid Angle (one press, three values, one release). Answers the slider's value.
const EDIT = `
  const control = (name) => document.querySelector('[data-framewell-scene-control="' + name + '"]');
  const press = (el) => el.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));
  const release = () => window.dispatchEvent(new PointerEvent('pointerup', { bubbles: true }));
  const settle = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  for (const name of ['background.type.studio', 'background.studio.color.midnight']) {
    const el = control(name);
    if (!el) return 'no control ' + name;
    press(el); el.click(); release();
    await settle();
  }
  const lid = control('screen.lidAngleDeg');
  if (!lid) return 'no control screen.lidAngleDeg';
  const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
  press(lid);
  for (const v of [10, 25, 40]) { set.call(lid, String(v)); lid.dispatchEvent(new Event('input', { bubbles: true })); }
  release();
  await settle();
  return lid.value;`;

/** Mean absolute difference per channel (0..255) of two grabs of the same area. */
function difference(a, b) {
  let sum = 0;
  for (let i = 0; i < a.rgba.length; i += 4) {
    for (let c = 0; c < 3; c++) sum += Math.abs(a.rgba[i + c] - b.rgba[i + c]);
  }
  return sum / ((a.rgba.length / 4) * 3);
}

describe('the 3D Scene panel', () => {
  let home;
  let app;
  let bundle;
  let folder;
  let editor;
  const { value, evalIn, newestSave, openEditor } = editorCalls(() => ({ home, app }));
  const page = async (script, what) => {
    const result = await evalIn(editor.label, script);
    assert.ok(result !== null && result !== false, `${what}: ${result}`);
    return result;
  };

  before(async () => {
    home = await makeTempHome();
    await markOnboarded(home);
    bundle = path.join(home.home, 'Takes', 'Scene.framewell');
    await makeNumberedBundle(bundle);
    app = startApp(home);
    await waitForDoor(home, app);
    ({ folder } = await findInstance(home.env, app.child.pid));
    await chooseInDialog(home, app, path.dirname(bundle));
    await value('allow_asset_access_for_path', { path: path.dirname(bundle) });
    editor = await openEditor(bundle, 'Scene');
    await waitFor(async () => (await evalIn(editor.label, SHOWN)) > 0, { what: 'the editor showing its document', timeoutMs: 60000 });
  });
  after(async () => {
    await stopApp(app);
    await home.cleanup();
  });

  it('edits the selected segment, the save holds the edits and the preview changes', async () => {
    for (const [command, args] of [['create-scene-segment', { from: 0, durationInFrames: 240 }], ['set-scene-enabled', { enabled: true }]]) {
      const { reply } = await bridgeCall(folder, command, { ...args, editorWindowLabel: editor.label }, { timeoutMs: 30000 });
      assert.equal(reply.ok, true, `${command}: ${reply.error}`);
    }
    await page(SELECT_SEGMENT, 'the segment on the 3D lane');
    await waitFor(async () => (await evalIn(editor.label, `return document.querySelector('[data-framewell-scene-target]')?.dataset.framewellSceneTarget ?? null;`)) === '1',
      { what: 'the scene panel opened on segment 1', timeoutMs: 20000 });
    const frame = await waitFor(() => evalIn(editor.label, FRAME), { what: 'the mock-up projected', timeoutMs: 60000 });

    const area = await windowGeometry(desktop(), app.child.pid, '^Scene$');
    const inner = { x: area.x + Math.round(frame.x) + 2, y: area.y + Math.round(frame.y) + 2, width: Math.round(frame.width) - 4, height: Math.round(frame.height) - 4 };
    const grab = () => grabArea(desktop(), SCREEN, inner);
    // The scene settles (its model loaded and drawn) before the picture to compare with is taken;
    // two pictures of the unchanged scene then give what frame-to-frame noise alone changes.
    let noise = Infinity;
    let before = await grab();
    await waitFor(async () => {
      const next = await grab();
      noise = difference(before, next);
      before = next;
      return noise < 3;
    }, { what: 'a still preview', timeoutMs: 60000, intervalMs: 300 }).catch(() => assert.fail(`the preview keeps changing by ${noise.toFixed(2)}`));

    assert.equal(await page(EDIT, 'the panel edits'), '40');

    await page(SAVE, 'Save');
    const saved = await waitFor(async () => {
      const segment = (await newestSave(bundle))?.mockup3d?.viewSegments?.[0];
      return segment?.visualSettings?.screenOverlay?.lidAngleDeg === 40 ? segment : null;
    }, { what: 'the save holding the lid angle', timeoutMs: 20000 });
    assert.equal(saved.visualSettingsManuallyAdjusted, true);
    assert.deepEqual(
      { type: saved.visualSettings.sceneSettings.background.type, color: saved.visualSettings.sceneSettings.background.studio.color },
      { type: 'studio', color: '#0c1424' },
    );

    let changed = 0;
    await waitFor(async () => (changed = difference(before, await grab())) > Math.max(4, 3 * noise),
      { what: 'the preview showing the edits', timeoutMs: 20000, intervalMs: 200 })
      .catch(() => assert.fail(`preview difference ${changed.toFixed(2)} against noise ${noise.toFixed(2)}`));
  });
});
