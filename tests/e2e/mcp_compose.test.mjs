// An AI client's live take on the rig's X server: the installed MCP server, through the official SDK
// client, lists a GTK 3 window and its accessible controls with `view`, then films `compose` on the
// button's ref. The button logs one click, the X pointer stays where it was parked, and the saved
// "recording/cursors.json" holds the drawn gesture.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

import { makeTempHome, markOnboarded, startApp, stopApp, waitFor } from './lib/app.mjs';
import { findInstance } from './lib/bridge.mjs';
import { movePointer, x11Text } from './lib/desktop.mjs';
import { gtkControls } from './lib/gtk_controls.mjs';

async function pointer() {
  const text = await x11Text('xdotool', ['getmouselocation']);
  const [, x, y] = text.match(/x:(\d+) y:(\d+)/).map(Number);
  return { x, y };
}

const jsonOf = (result) => {
  assert.equal(result.isError, undefined, result.content?.[0]?.text);
  return JSON.parse(result.content[0].text);
};

describe('view and compose from an AI client', { timeout: 240000 }, () => {
  let home;
  let app;
  let gtk;
  let sdk;
  before(async () => {
    home = await makeTempHome();
    await markOnboarded(home);
    app = startApp(home);
    await findInstance(home.env, app.child.pid, { timeoutMs: 60000 });
    gtk = await gtkControls();
    await movePointer(3, 4);
    const entry = path.join(home.env.XDG_DATA_HOME, 'Framewell', 'mcp', 'framewell-mcp.mjs');
    sdk = new Client({ name: 'framewell-e2e', version: '1.0.0' });
    await sdk.connect(new StdioClientTransport({ command: process.execPath, args: [entry], env: { HOME: home.home }, stderr: 'pipe' }));
  });
  after(async () => {
    await sdk?.close();
    await gtk?.stop();
    if (app) await stopApp(app);
    await home?.cleanup();
  });

  it('lists the GTK window with refs, then presses its button through the accessibility lane while recording', async () => {
    // The application's walk of another process's accessible tree has a short deadline: on a busy
    // machine a look now and then comes back without the window's controls, and compose then refuses
    // (before recording anything) because the control "has gone". Such a take is planned again.
    const look = async () => {
      const v = jsonOf(await sdk.callTool({ name: 'view', arguments: {} }));
      const i = v.targets.findIndex((t) => t.window.title === 'Controls' && t.controls.some((c) => c.label === 'Press me' && c.enabled));
      return i >= 0 && { view: v, i, button: v.targets[i].controls.find((c) => c.label === 'Press me') };
    };
    const clicksBefore = gtk.events().filter((e) => e.event === 'clicked').length;
    let planned;
    let filmed;
    for (let attempt = 1; ; attempt += 1) {
      planned = await waitFor(look, { what: 'the GTK window listed with its button', timeoutMs: 30000 });
      filmed = await sdk.callTool({ name: 'compose', arguments: {
        snapshotId: planned.view.snapshotId, beats: [{ ref: planned.button.ref }], fps: 30, tailMs: 300,
      } }, undefined, { timeout: 120000 });
      if (!(filmed.isError && / has gone from /.test(filmed.content[0].text)) || attempt === 5) break;
    }
    const { view, i, button } = planned;
    assert.equal(filmed.isError, undefined, `${filmed.content[0].text}\nthe button in view: ${JSON.stringify(button)}`);
    assert.equal(view.notes.length, 4);
    assert.match(view.snapshotId, /^snap-[0-9a-z]+-[0-9a-z]{6}$/);
    const target = view.targets[i];
    assert.equal(target.activation, 'accessibility');
    assert.equal(target.window.ownerPid, gtk.pid);
    assert.match(button.ref, new RegExp(`^w${i}\\.c\\d+$`));
    assert.match(button.fingerprint, /^[0-9a-f]{16}$/);
    assert.equal(button.controlId, `${button.role}:Press me`);
    const take = jsonOf(filmed);
    assert.equal(take.pointerControl, 'drawn-cursor-only');
    assert.equal(take.recordedBy, view.instanceId);
    assert.deepEqual(take.beats.map((b) => [b.ref, b.action]), [[button.ref, 'click']]);

    await waitFor(() => gtk.events().filter((e) => e.event === 'clicked').length > clicksBefore, { what: 'the click' });
    const clicks = gtk.events().filter((e) => e.event === 'clicked').slice(clicksBefore);
    assert.deepEqual(clicks, [{ event: 'clicked', label: 'Press me' }]);
    assert.deepEqual(await pointer(), { x: 3, y: 4 });

    const s = button.bounds.screen;
    const centre = { x: s.x + s.width / 2, y: s.y + s.height / 2 };
    const cursors = JSON.parse(await readFile(path.join(take.projectDir, 'recording', 'cursors.json'), 'utf8'));
    const downs = cursors.filter((c) => c.event_type === 'mouseDown');
    assert.equal(downs.length, 1, JSON.stringify(cursors.slice(-5)));
    assert.ok(Math.abs(downs[0].x - centre.x) < 1 && Math.abs(downs[0].y - centre.y) < 1, JSON.stringify({ down: downs[0], centre }));
    assert.ok(cursors.filter((c) => c.event_type === 'position').length > 10, `${cursors.length} samples`);
    assert.ok(cursors.some((c) => c.event_type === 'mouseUp'));
  });
});
