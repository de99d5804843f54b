// The tray as a StatusNotifierItem on the rig's session bus, read and driven with dbus-send: its
// properties, its dbusmenu layout, the badge during an agent take, Stop Recording, the display
// preference, Activate and Quit.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { after, before, describe, it } from 'node:test';

import { makeTempHome, startApp, stopApp, waitFor } from './lib/app.mjs';
import { bridgeResult, findInstance } from './lib/bridge.mjs';
import { waitForDoor } from './lib/page_call.mjs';
import { choose, dbus, ITEM, menuLayout, property } from './lib/tray_menu.mjs';

const run = promisify(execFile);

// The icon's bytes (ARGB, network order) from IconPixmap's text.
async function iconBytes(pid) {
  const text = await property(pid, 'IconPixmap');
  const [, w, h] = text.match(/int32 (\d+)\s+int32 (\d+)/) ?? [];
  const bytesText = text.slice(text.indexOf('array of bytes'));
  const hex = [...bytesText.matchAll(/\b([0-9a-f]{2})\b/g)].map((m) => parseInt(m[1], 16));
  return { width: Number(w), height: Number(h), bytes: hex };
}
const pixel = ({ width, bytes }, x, y) => bytes.slice((y * width + x) * 4, (y * width + x) * 4 + 4);

describe('tray in background-agent mode', () => {
  let home;
  let app;
  let folder;
  before(async () => {
    home = await makeTempHome();
    app = startApp(home, { args: ['--framewell-background-agent'] });
    ({ folder } = await findInstance(home.env, app.child.pid));
    await waitFor(() => property(app.child.pid, 'Id').catch(() => ''), { what: 'the tray on the bus', timeoutMs: 30000 });
  });
  after(async () => {
    await stopApp(app);
    await home.cleanup();
  });

  it('is the item "main-tray" with the idle menu, tooltip and template icon', async () => {
    const pid = app.child.pid;
    assert.match(await property(pid, 'Id'), /string "main-tray"/);
    assert.match(await property(pid, 'Title'), /string "Framewell"/);
    assert.match(await property(pid, 'ItemIsMenu'), /boolean false/);
    assert.match(await property(pid, 'Menu'), /object path "\/MenuBar"/);
    assert.match(await property(pid, 'ToolTip'), /string "Framewell"/);
    const menu = (await menuLayout(pid)).map((i) => i.text);
    assert.deepEqual(menu.slice(0, 3), ['Agent Display', '✓ Auto (agent decides)', 'Virtual Display']);
    assert.deepEqual(menu.slice(-2), ['-', 'Quit']);
    assert.ok(!menu.includes('Show Main Widget'));
    const icon = await iconBytes(pid);
    assert.equal(icon.width, 64);
    assert.equal(icon.height, 64);
    const [a, r, g, b] = pixel(icon, 32, 32);
    assert.ok(a > 0 && r === 0 && g === 0 && b === 0, `template centre pixel ${[a, r, g, b]}`);
  });

  it('moves the check mark to the chosen display', async () => {
    const pid = app.child.pid;
    await choose(pid, 'Virtual Display');
    await waitFor(async () => (await menuLayout(pid)).some((i) => i.text === '✓ Virtual Display'),
      { what: 'the mark on Virtual Display' });
    const menu = (await menuLayout(pid)).map((i) => i.text);
    assert.ok(menu.includes('Auto (agent decides)'));
    await choose(pid, 'Auto (agent decides)');
    await waitFor(async () => (await menuLayout(pid)).some((i) => i.text === '✓ Auto (agent decides)'),
      { what: 'the mark back on Auto' });
  });

  it('shows an agent take with the badge and stops it from the menu', async () => {
    const pid = app.child.pid;
    const started = await bridgeResult(folder, 'recording-start', { displayIndex: 0, fps: 30, audioSource: 'None' },
      { timeoutMs: 60000 });
    assert.equal(started.recording, true);
    await waitFor(async () => (await property(pid, 'ToolTip')).includes('Framewell is recording'),
      { what: 'the recording tooltip', timeoutMs: 30000 });
    const menu = (await menuLayout(pid)).map((i) => i.text);
    assert.equal(menu[0].startsWith('● Recording on '), true, menu[0]);
    assert.equal(menu[1], 'Your mouse is free — the agent is not using it');
    assert.ok(menu.includes('Stop Recording'));
    assert.deepEqual(pixel(await iconBytes(pid), 49, 49), [255, 255, 59, 48]);

    await choose(pid, 'Stop Recording');
    await waitFor(async () => (await bridgeResult(folder, 'recording-status')).recording === false,
      { what: 'the take stopped', timeoutMs: 60000 });
    await waitFor(async () => /string "Framewell"/.test(await property(pid, 'ToolTip')),
      { what: 'the idle tooltip again', timeoutMs: 30000 });
    assert.ok(!(await menuLayout(pid)).some((i) => i.text === 'Stop Recording'));
  });

  it('quits with status 0 from the menu', async () => {
    await choose(app.child.pid, 'Quit');
    const { code } = await app.waitForExit({ timeoutMs: 30000 });
    assert.equal(code, 0);
  });
});

describe('tray in normal mode', () => {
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

  it('offers Show Main Widget, and Activate toggles the main window', async () => {
    const pid = app.child.pid;
    // the item's bus name can be owned a moment before its menu's object is served
    const layout = await waitFor(async () => menuLayout(pid).catch(() => null), { what: 'the tray menu served' });
    const menu = layout.map((i) => i.text);
    assert.deepEqual(menu.slice(0, 2), ['Show Main Widget', '-']);
    const visible = async () => {
      const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--pid', String(pid), '--name', '^Framewell$'])
        .catch(() => ({ stdout: '' }));
      return stdout.trim() !== '';
    };
    const before = await waitFor(async () => (await visible()) ? 'shown' : null, { what: 'main shown', timeoutMs: 30000 })
      .catch(() => 'hidden');
    const activate = () => dbus(`${ITEM}-${pid}-1`, '/StatusNotifierItem', `${ITEM}.Activate`, 'int32:0', 'int32:0');
    await activate();
    await waitFor(async () => (await visible()) === (before !== 'shown'), { what: 'main toggled' });
    await activate();
    await waitFor(async () => (await visible()) === (before === 'shown'), { what: 'main toggled back' });
  });
});
