// The bundle's generated files as a page of the real executable fetches them, the page console
// door, and the Fluid Controls window on screen.
import assert from 'node:assert/strict';
import { readdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { framewellBin, makeTempHome, markOnboarded, startApp, stopApp, waitFor, waitForFileText } from './lib/app.mjs';
import { startDesktop } from './lib/desktop.mjs';
import { invoke, pageCall, waitForDoor } from './lib/page_call.mjs';
import { countPixels, grabArea, windowGeometry } from './lib/x11_window.mjs';

const dist = path.join(path.dirname(framewellBin), 'src', 'config', 'ui-dist');
const FOLDERS = ['wallpapers', 'cursors', 'models', 'environments', 'hdri', 'textures', 'menubar-icons', 'licenses'];
const ROOT_PICTURES = ['framewell-icon.png', 'applications-folder.png', 'enable-framewell.png', 'add-framewell-manually.png'];
const SCREEN = [1280, 800];

async function filesBelow(folder) {
  const entries = await readdir(path.join(dist, folder), { recursive: true, withFileTypes: true });
  return entries.filter((e) => e.isFile()).map((e) => `/${path.relative(dist, path.join(e.parentPath, e.name))}`);
}

// 32-bit FNV-1a, the same in the page's script below.
function fnv(bytes) {
  let h = 0x811c9dc5;
  for (const b of bytes) h = Math.imul(h ^ b, 0x01000193) >>> 0;
  return h;
}

// Fetches every path in the page and answers {path: [status, length, fnv]}.
const FETCH_ALL = (paths) => `
  const out = {};
  await Promise.all(${JSON.stringify(paths)}.map(async (p) => {
    const response = await fetch(p);
    const bytes = new Uint8Array(await response.arrayBuffer());
    let h = 0x811c9dc5;
    for (const b of bytes) h = Math.imul(h ^ b, 0x01000193) >>> 0;
    out[p] = [response.status, bytes.length, h];
  }));
  return out;`;

describe('built-in assets in the running application', () => {
  let desktop;
  let home;
  let app;
  before(async () => {
    desktop = await startDesktop(SCREEN);
    home = await makeTempHome();
    await markOnboarded(home);
    app = startApp(home, { env: { DISPLAY: desktop.display, FRAMEWELL_TEST_PAGE_CONSOLE: '1' } });
    await waitForDoor(home, app);
  });
  after(async () => {
    await stopApp(app);
    await home?.cleanup();
    await desktop?.stop();
  });

  it('serves every generated folder, the fonts and the logo byte for byte', async () => {
    const paths = [...(await Promise.all(FOLDERS.map(filesBelow))).flat(), ...ROOT_PICTURES.map((f) => `/${f}`)];
    const hashed = (await readdir(path.join(dist, 'assets'))).filter((f) => /^(logo-.*\.svg|.*\.(woff2|ttf))$/.test(f));
    assert.equal(hashed.filter((f) => /^(Inter-Regular|Montserrat-Bold|HackNerdFont-(Regular|Bold|Italic|BoldItalic))-[\w-]+\.(woff2|ttf)$/.test(f)).length, 6);
    assert.equal(hashed.filter((f) => f.startsWith('logo-')).length, 1);
    paths.push(...hashed.map((f) => `/assets/${f}`));
    for (const folder of FOLDERS) assert.ok(paths.some((p) => p.startsWith(`/${folder}/`)), `${folder} is empty`);

    const answer = await pageCall(home, app, ['--eval', FETCH_ALL(paths)]);
    assert.equal(answer.code, 0, answer.stderr || answer.stdout);
    const faults = [];
    for (const p of paths) {
      const bytes = await readFile(path.join(dist, p));
      const [status, length, hash] = answer.value[p] ?? [];
      if (status !== 200 || length !== bytes.length || hash !== fnv(bytes)) faults.push(`${p}: ${status} ${length}`);
    }
    assert.deepEqual(faults, []);
  });

  // WebKitGTK writes the console lines of its web processes to their standard error, which the
  // native log's tee takes in as well.
  it('passes page console lines out through the door: the widget has no WebGPU', async () => {
    await app.waitForOutput('stderr', /CONSOLE LOG No WebGPU support/, { timeoutMs: 30000 });
    const log = path.join(home.env.XDG_STATE_HOME, 'Framewell', 'framewell-native.log');
    await waitForFileText(log, /CONSOLE LOG No WebGPU support/, { timeoutMs: 30000 });
  });

  it('draws the Fluid Controls window with its sliders and defaults', async () => {
    assert.equal((await invoke(home, app, 'open_fluid_controls')).code, 0);
    let geometry = null;
    await waitFor(async () => (geometry = await windowGeometry(desktop, app.child.pid, '^Fluid Controls$')) !== null,
      { what: 'the Fluid Controls window', timeoutMs: 30000 });
    const state = await waitFor(async () => {
      const answer = await pageCall(home, app, ['--window', 'fluid-controls', '--eval',
        'return [document.querySelectorAll("input[type=range]").length, localStorage.getItem("fluid-gravity"), document.querySelector("h1")?.textContent]']);
      return answer.code === 0 && answer.value?.[0] === 10 ? answer.value : null;
    }, { what: 'the fluid controls page', timeoutMs: 30000 });
    assert.deepEqual(state, [10, '-20', 'Fluid Simulation Controls']);
    const near = (r, g, b, [R, G, B]) => Math.abs(r - R) + Math.abs(g - G) + Math.abs(b - B) < 12;
    await waitFor(async () => {
      const image = await grabArea(desktop, SCREEN, geometry);
      const page = countPixels(image, (r, g, b) => near(r, g, b, [0x1a, 0x1a, 0x1a]));
      const groups = countPixels(image, (r, g, b) => near(r, g, b, [0x2a, 0x2a, 0x2a]));
      return page > 2000 && groups > 20000;
    }, { what: 'the dark page with its slider groups on screen', timeoutMs: 30000 });
  });
});
