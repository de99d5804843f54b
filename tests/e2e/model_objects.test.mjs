// 3D objects on the timeline of the real executable, driven through the agent bridge: one added,
// patched, waited for and removed, with the list and the project save following each step; a
// missing local model failing with its text; and a GLB written here loading and showing in the
// preview's pixels, over the laptop's screen while it occludes it and hidden by the screen after.
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { Gltf, box } from '../../tools/assets/gltf.mjs';
import { makeTempHome, markOnboarded, startApp, stopApp, waitFor } from './lib/app.mjs';
import { bridgeCall, findInstance } from './lib/bridge.mjs';
import { useOwnDesktop } from './lib/desktop.mjs';
import { editorCalls, makeNumberedBundle } from './lib/editor.mjs';
import { chooseInDialog, waitForDoor } from './lib/page_call.mjs';
import { countPixels, grabArea, windowGeometry } from './lib/x11_window.mjs';

const SCREEN = [1600, 1000];
const desktop = useOwnDesktop(SCREEN);
const SHOWN = `return Number(document.querySelector('[data-editor-overlays]')?.dataset.editorOverlays ?? 0);`;
const SAVE = `document.querySelector('button[aria-label="Save"]').click(); return true;`;
// A glowing magenta box, 12 cm wide, centred on its origin: its colour survives any lighting.
const isMagenta = (r, g, b) => r > 150 && b > 150 && g < 90;

// Opens `file` in the visible GTK open dialog titled `title`, typed into its location entry.
async function openInDialog(title, file) {
  const dialog = await waitFor(async () => (await desktop().x11('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`]).catch(() => '')).split('\n').find(Boolean),
    { what: `the "${title}" dialog`, timeoutMs: 30000 });
  await desktop().x11('xdotool', ['windowactivate', '--sync', dialog]);
  await desktop().x11('xdotool', ['key', '--clearmodifiers', 'ctrl+l']);
  await desktop().x11('xdotool', ['type', '--delay', '5', file]);
  // The entry's completion may take a key: press Open (alt+o) until the dialog has gone.
  await waitFor(async () => {
    await desktop().x11('xdotool', ['windowactivate', '--sync', dialog]);
    await desktop().x11('xdotool', ['key', '--clearmodifiers', 'alt+o']);
    return (await desktop().x11('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`])).trim() === '';
  }, { what: `the "${title}" dialog confirmed`, timeoutMs: 10000, intervalMs: 500 });
}

function magentaBox() {
  const g = new Gltf('Framewell e2e');
  const glow = g.material('glow', { color: [0, 0, 0], roughness: 1, emissive: [1, 0, 1] });
  g.root(g.node('box', { children: [g.meshNode('box', box([-0.06, -0.06, -0.06], [0.06, 0.06, 0.06]), glow)] }));
  return g.toGlb();
}

describe('3D objects through the agent bridge', () => {
  let home;
  let app;
  let bundle;
  let folder;
  let editor;
  let models;
  const { value, evalIn, newestSave, openEditor } = editorCalls(() => ({ home, app }));
  const call = (command, args = {}) => bridgeCall(folder, command, { ...args, editorWindowLabel: editor.label }, { timeoutMs: 40000 });
  const ok = async (command, args) => {
    const { reply } = await call(command, args);
    assert.equal(reply.ok, true, `${command}: ${reply.error}`);
    return reply.result;
  };
  const refused = async (command, args) => {
    const { reply } = await call(command, args);
    assert.equal(reply.ok, false, `${command} ${JSON.stringify(args)} was accepted`);
    return reply.error;
  };
  // The saved objects after a save from the editor's button, once they match `ready`.
  const savedObjects = async (ready, what) => {
    assert.equal(await evalIn(editor.label, SAVE), true);
    return waitFor(async () => {
      const objects = (await newestSave(bundle).catch(() => null))?.overlays?.filter((o) => o.type === 'model-3d');
      return objects && ready(objects) ? objects : null;
    }, { what, timeoutMs: 30000 });
  };

  before(async () => {
    home = await makeTempHome();
    await markOnboarded(home);
    models = await mkdtemp(path.join(tmpdir(), 'framewell-models-'));
    bundle = path.join(home.home, 'Takes', 'Objects.framewell');
    await makeNumberedBundle(bundle);
    app = startApp(home);
    await waitForDoor(home, app);
    ({ folder } = await findInstance(home.env, app.child.pid));
    await chooseInDialog(home, app, path.dirname(bundle));
    await value('allow_asset_access_for_path', { path: path.dirname(bundle) });
    editor = await openEditor(bundle, 'Objects');
    await waitFor(async () => (await evalIn(editor.label, SHOWN)) > 0, { what: 'the editor showing its document', timeoutMs: 60000 });
  });
  after(async () => {
    await stopApp(app);
    await home.cleanup();
    await rm(models, { recursive: true, force: true });
  });

  it('adds, patches, waits for and removes an object, the list and the save following', async () => {
    const { object } = await ok('add-model-3d-object', { object: { source: 'builtin:mug' }, id: 500 });
    assert.deepEqual([object.id, object.name, object.from, object.pivotMode, object.position], [500, 'Mug', 0, 'center-bottom', [0, 0.04, 0.08]]);
    const segments = await ok('list-scene-segments');
    assert.equal(segments.enabled, true);
    assert.deepEqual(segments.segments.map((s) => [s.from, s.presetKey, s.scalePreset, s.transitionMode]), [[0, 'centerMid', 'fit', 'smooth']]);
    assert.equal(await refused('add-model-3d-object', { id: 500 }), 'overlay id 500 already exists');
    assert.equal(await refused('add-model-3d-object', { object: { source: '/tmp/chair.obj' } }),
      'args.object.source must be a listed builtin or an absolute/app-relative GLB/GLTF path');

    const patched = await ok('patch-model-3d-object', { id: 500, patch: { source: 'builtin:plant', rotation: [0, 45, 0] } });
    assert.deepEqual([patched.object.name, patched.object.rotation3D, patched.object.material.color], ['Plant', [0, 45, 0], '#4a7d4a']);
    assert.deepEqual(await ok('wait-model-3d-object-ready', { id: 500 }), { id: 500, ready: true, source: 'builtin:plant' });
    assert.deepEqual((await ok('list-model-3d-objects')).objects, [patched.object]);
    const saved = await savedObjects((objects) => objects[0]?.source === 'builtin:plant', 'a save with the patched object');
    // The save adds the editor's own per-item flags.
    assert.deepEqual(saved.map(({ isDragging: _, ...o }) => o), [patched.object]);

    assert.deepEqual(await ok('remove-model-3d-object', { id: 500 }), { removedObjectId: 500 });
    assert.deepEqual((await ok('list-model-3d-objects')).objects, []);
    await savedObjects((objects) => objects.length === 0, 'a save without the object');
    assert.equal(await refused('remove-model-3d-object', { id: 500 }), 'no 3D object overlay with id 500');
  });

  it('loads a reference model from the bundle', async () => {
    const source = '/models/reference-props/photoreal-books/model.glb';
    const { object } = await ok('add-model-3d-object', { object: { source }, id: 503 });
    assert.deepEqual([object.name, object.scale3D, object.material.useOriginalMaterials], ['Books', [0.4, 0.4, 0.4], true]);
    assert.deepEqual(await ok('wait-model-3d-object-ready', { id: 503, timeoutMs: 20000 }), { id: 503, ready: true, source });
    await ok('remove-model-3d-object', { id: 503 });
  });

  it('fails to load a local model that is not there', async () => {
    const missing = path.join(models, 'missing.glb');
    await ok('add-model-3d-object', { object: { source: missing }, id: 501 });
    assert.equal(await refused('wait-model-3d-object-ready', { id: 501, timeoutMs: 5000 }), `3D object 501 failed to load: model file not found: ${missing}`);
    await ok('remove-model-3d-object', { id: 501 });
  });

  it('loads a GLB from a folder of its own and draws it over the screen only while it occludes it', async () => {
    const file = path.join(models, 'Glow Box.glb');
    await writeFile(file, magentaBox());
    const area = await windowGeometry(desktop(), app.child.pid, '^Objects$');
    const before = countPixels(await grabArea(desktop(), SCREEN, area), isMagenta);

    const { object } = await ok('add-model-3d-object', {
      object: { source: file, position: [0, 0.17, 0.2], occludesScreen: true }, id: 502,
    });
    assert.deepEqual([object.name, object.pivotMode, object.material.useOriginalMaterials], ['Glow Box', 'source', true]);
    assert.deepEqual(await ok('wait-model-3d-object-ready', { id: 502, timeoutMs: 20000 }), { id: 502, ready: true, source: file });
    const foreground = `const c = document.querySelector('[data-framewell-model-3d-foreground]'); return c ? c.style.display : null;`;
    await waitFor(async () => (await evalIn(editor.label, foreground)) === '', { what: 'the foreground canvas shown', timeoutMs: 20000 });

    let seen = 0;
    await waitFor(async () => {
      seen = countPixels(await grabArea(desktop(), SCREEN, area), isMagenta);
      return seen > before + 2000;
    }, { what: 'the box in the preview', timeoutMs: 30000, intervalMs: 250 })
      .catch((error) => assert.fail(`${error.message}: ${seen} magenta pixels, ${before} before`));

    // Behind the screen again, the projected composition hides the part of the box it covers.
    const shown = seen;
    await ok('patch-model-3d-object', { id: 502, patch: { occludesScreen: false } });
    await waitFor(async () => {
      seen = countPixels(await grabArea(desktop(), SCREEN, area), isMagenta);
      return seen < before + (shown - before) / 2;
    }, { what: 'the box behind the screen', timeoutMs: 30000, intervalMs: 250 })
      .catch((error) => assert.fail(`${error.message}: ${seen} magenta pixels, ${shown} in front`));
  });

  it('imports a GLB through the panel\'s open dialog and shows its load status', async () => {
    const chosen = path.join(models, 'chosen', 'Imported.glb');
    await mkdir(path.dirname(chosen));
    await writeFile(chosen, magentaBox());
    const panel = `if (!document.querySelector('[data-framewell-panel="object3d"]')) document.querySelector('[data-framewell-rail="object3d"]').click(); return true;`;
    assert.equal(await evalIn(editor.label, panel), true);
    assert.equal(await evalIn(editor.label, `document.querySelector('[data-framewell-model-3d-control="import"]').click(); return true;`), true);
    await openInDialog('Choose 3D Model', chosen);
    const status = `return document.querySelector('[data-framewell-model-3d-control="load-status"]')?.textContent ?? null;`;
    let last = null;
    await waitFor(async () => (last = await evalIn(editor.label, status)) === 'Model ready.', { what: '"Model ready."', timeoutMs: 30000 })
      .catch((error) => assert.fail(`${error.message}: ${last}`));
    const imported = (await ok('list-model-3d-objects')).objects.filter((o) => o.source === chosen);
    assert.deepEqual(imported.map((o) => [o.name, o.pivotMode]), [['Imported', 'center-bottom']]);
    assert.equal(await evalIn(editor.label, `return document.querySelector('[data-framewell-model-3d-control="name"]')?.value ?? null;`), 'Imported');
    await ok('remove-model-3d-object', { id: imported[0].id });
  });
});
