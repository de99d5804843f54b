// The shell's plugins reached from the real "main" page on a private desktop: global shortcuts
// pressed with xdotool, window dragging, monitors and the pointer, native dialogs answered with a
// key press, the opener (through a stand-in xdg-open) and the access list in front of them all.
import assert from 'node:assert/strict';
import { chmod, mkdir, readFile, stat, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { makeTempHome, markOnboarded, startApp, stopApp, waitFor } from './lib/app.mjs';
import { startDesktop } from './lib/desktop.mjs';
import { invoke, pageCall, waitForDoor } from './lib/page_call.mjs';
import { windowGeometry } from './lib/x11_window.mjs';

const SCREEN = [1280, 800];
let desktop;
let ctx;

before(async () => {
  desktop = await startDesktop(SCREEN);
  const home = await makeTempHome();
  await markOnboarded(home);
  // xdg-open stand-in: one line per call, its arguments as JSON.
  const bin = path.join(home.root, 'bin');
  const opened = path.join(home.root, 'opened.txt');
  await mkdir(bin, { recursive: true });
  await writeFile(
    path.join(bin, 'xdg-open'),
    `#!/usr/bin/env node\nrequire('fs').appendFileSync(${JSON.stringify(opened)}, JSON.stringify(process.argv.slice(2)) + '\\n');\n`,
  );
  await chmod(path.join(bin, 'xdg-open'), 0o755);
  const app = startApp(home, {
    env: { DISPLAY: desktop.display, FRAMEWELL_LIBRARY_ROOT: path.join(home.root, 'library'), PATH: `${bin}:${process.env.PATH}` },
  });
  ctx = { home, app, opened };
  await waitForDoor(home, app);
});

after(async () => {
  if (ctx) {
    await stopApp(ctx.app);
    await ctx.home.cleanup();
  }
  await desktop?.stop();
});

// invoke from "main": {code, value}; value is the answer or {error}.
const call = (command, args) => invoke(ctx.home, ctx.app, command, args === undefined ? undefined : JSON.stringify(args));

async function answer(command, args) {
  const got = await call(command, args);
  assert.equal(got.code, 0, `${command} ${JSON.stringify(args)}: ${got.stdout}${got.stderr}`);
  return got.value;
}

async function refusal(command, args) {
  const got = await call(command, args);
  assert.equal(got.code, 1, `${command} should be refused: ${got.stdout}`);
  return got.value.error;
}

const listen = async (event) => assert.equal((await pageCall(ctx.home, ctx.app, ['--listen', event])).code, 0);
const events = async (event) => (await pageCall(ctx.home, ctx.app, ['--events', event])).value ?? [];

// Collects `event` payloads until `done(all)` holds.
async function collect(event, done, what) {
  const all = [];
  await waitFor(async () => {
    all.push(...(await events(event)));
    return done(all);
  }, { what, timeoutMs: 20000 });
  return all;
}

const mainWindow = () => windowGeometry(desktop, ctx.app.child.pid, '^Framewell$');

describe('global-shortcut', () => {
  const EVENT = 'framewell://global-shortcut';

  it('delivers Pressed and Released of a registered chord to the page, and nothing once unregistered', async () => {
    await listen(EVENT);
    assert.equal(await answer('plugin:global-shortcut|register', { shortcuts: ['Control+Shift+F7', 'Alt+F6'] }), null);
    await desktop.run('xdotool', ['key', 'ctrl+shift+F7']);
    const got = await collect(EVENT, (all) => all.length >= 2, 'the chord to arrive');
    assert.deepEqual(got, [
      { shortcut: 'Control+Shift+F7', state: 'Pressed' },
      { shortcut: 'Control+Shift+F7', state: 'Released' },
    ]);

    assert.equal(await answer('plugin:global-shortcut|unregister', { shortcuts: ['Control+Shift+F7'] }), null);
    await desktop.run('xdotool', ['key', 'ctrl+shift+F7']);
    await desktop.run('xdotool', ['key', 'alt+F6']);
    const later = await collect(EVENT, (all) => all.some((e) => e.state === 'Released'), 'the second chord');
    assert.deepEqual(later.map((e) => e.shortcut), ['Alt+F6', 'Alt+F6'], 'the unregistered chord stays silent');
    await answer('plugin:global-shortcut|unregister', { shortcuts: ['Alt+F6'] });
  });

  it('refuses unparsable and doubly registered chords, registering none of a refused list', async () => {
    assert.equal(
      await refusal('plugin:global-shortcut|register', { shortcuts: ['Control+F9', 'Control+Shift+Nope'] }),
      'plugin:global-shortcut|register: invalid shortcut "Control+Shift+Nope": unknown key "Nope"',
    );
    await answer('plugin:global-shortcut|register', { shortcuts: ['Control+F9'] });
    assert.equal(
      await refusal('plugin:global-shortcut|register', { shortcuts: ['ctrl+f9'] }),
      'plugin:global-shortcut|register: shortcut "ctrl+f9" is already registered',
    );
    await answer('plugin:global-shortcut|unregister', { shortcuts: ['Control+F9'] });
    assert.match(await refusal('plugin:global-shortcut|is_registered', { shortcut: 'Control+F9' }), /not allowed by ACL/);
  });
});

describe('window', () => {
  it('lists the Xvfb screen as the one, primary and current monitor', async () => {
    const monitors = await answer('plugin:window|available_monitors');
    assert.equal(monitors.length, 1);
    const [screen] = monitors;
    assert.deepEqual([screen.position, screen.size, screen.scaleFactor], [{ x: 0, y: 0 }, { width: SCREEN[0], height: SCREEN[1] }, 1]);
    assert.equal(typeof screen.name, 'string');
    assert.deepEqual(await answer('plugin:window|primary_monitor'), screen);
    assert.deepEqual(await answer('plugin:window|current_monitor', { label: 'main' }), screen);
    assert.deepEqual(await answer('plugin:window|monitor_from_point', { x: 1279, y: 799 }), screen);
    assert.equal(await answer('plugin:window|monitor_from_point', { x: 1280, y: 10 }), null);
    assert.match(await refusal('plugin:window|monitor_from_point', { x: 'left' }), /expected numbers x and y/);
  });

  it('reports the pointer position', async () => {
    await desktop.run('xdotool', ['mousemove', '321', '234']);
    assert.deepEqual(await answer('plugin:window|cursor_position'), { x: 321, y: 234 });
  });

  it('keeps the minimisable and maximisable flags it was given', async () => {
    for (const [operation, query] of [['set_minimizable', 'is_minimizable'], ['set_maximizable', 'is_maximizable']]) {
      await answer(`plugin:window|${operation}`, { label: 'main', value: false });
      assert.equal(await answer(`plugin:window|${query}`, { label: 'main' }), false);
      await answer(`plugin:window|${operation}`, { label: 'main', value: true });
      assert.equal(await answer(`plugin:window|${query}`, { label: 'main' }), true);
    }
    assert.match(await refusal('plugin:window|set_minimizable', { label: 'main', value: 'no' }), /expected a boolean/);
  });

  it('moves with the pointer after start_dragging and tells the page where it went', async () => {
    const before = await waitFor(mainWindow, { what: 'the mapped main window', timeoutMs: 30000 });
    await listen('framewell://window-moved');
    const [cx, cy] = [before.x + before.width / 2, before.y + before.height / 2].map(Math.round);
    await desktop.run('xdotool', ['mousemove', String(cx), String(cy), 'mousedown', '1']);
    try {
      assert.equal(await answer('plugin:window|start_dragging', { label: 'main' }), null);
      for (let step = 1; step <= 10; step++) {
        await desktop.run('xdotool', ['mousemove', String(cx + step * 20), String(cy + step * 15)]);
      }
      await waitFor(async () => {
        const now = await mainWindow();
        return now && now.x - before.x >= 150 && now.y - before.y >= 110;
      }, { what: 'the window to follow the pointer' });
    } finally {
      await desktop.run('xdotool', ['mouseup', '1']);
    }
    const moved = await collect('framewell://window-moved', (all) => all.length > 0, 'a window-moved event');
    const position = await answer('plugin:window|outer_position', { label: 'main' });
    await waitFor(async () => {
      moved.push(...(await events('framewell://window-moved')));
      return JSON.stringify(moved.at(-1)) === JSON.stringify(position);
    }, { what: `the last window-moved to be ${JSON.stringify(position)}` });
  });
});

describe('dialog', () => {
  // Starts the call, finds its dialog by title, presses `key` in it; the call's {code, value} and the dialog id.
  async function answerDialog(command, args, title, key) {
    const pending = call(command, args);
    const id = await waitFor(
      async () => (await desktop.x11('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`])).split('\n').find(Boolean),
      { what: `the dialog "${title}"`, timeoutMs: 20000 },
    );
    const transient = await desktop.x11('xprop', ['-id', id, 'WM_TRANSIENT_FOR']);
    await desktop.run('xdotool', ['windowactivate', '--sync', id]);
    await desktop.run('xdotool', ['key', '--clearmodifiers', key]);
    const got = await pending;
    assert.equal(got.code, 0, `${command}: ${got.stdout}${got.stderr}`);
    return { value: got.value, transient };
  }

  it('asks, confirms and tells, modal to the calling window, answered with the keyboard', async () => {
    const main = await mainWindow();
    await listen('framewell://window-blur');
    await listen('framewell://window-focus');
    const cases = [
      ['plugin:dialog|confirm', { message: 'Delete the take?', title: 'Confirm take' }, 'Return', true],
      ['plugin:dialog|ask', { message: 'Keep it?', title: 'Ask take', kind: 'warning' }, 'Escape', false],
      ['plugin:dialog|ask', { message: 'Keep it?', title: 'Ask again', yesButtonLabel: 'Keep' }, 'Return', true],
      ['plugin:dialog|message', { message: 'It broke', title: 'Could not open file', kind: 'error' }, 'Return', true],
    ];
    for (const [command, args, key, expected] of cases) {
      const { value, transient } = await answerDialog(command, args, args.title, key);
      assert.equal(value, expected, `${command} ${args.title} with ${key}`);
      assert.equal(parseInt(transient.split('#')[1], 16), parseInt(main.id, 10), `${args.title} is transient for main`);
    }
    assert.match(await refusal('plugin:dialog|message', { title: 'No text' }), /expected a message/);
    // main is told when a dialog takes the focus and when it has the focus again.
    await collect('framewell://window-blur', (all) => all.length > 0, 'main to be told it lost the focus');
    await desktop.run('xdotool', ['windowactivate', '--sync', main.id]);
    await collect('framewell://window-focus', (all) => all.length > 0, 'main to be told it has the focus');
  });

  it('answers a save dialog with the offered path and an open dialog with the chosen file', async () => {
    const folder = path.join(ctx.home.root, 'dialogs');
    await mkdir(folder, { recursive: true });
    const target = path.join(folder, 'take.mp4');
    const saved = await answerDialog('plugin:dialog|save', { title: 'Save take', defaultPath: target }, 'Save take', 'Return');
    assert.equal(saved.value, target);

    await writeFile(target, 'x');
    const opened = await answerDialog(
      'plugin:dialog|open',
      { title: 'Open take', multiple: true, defaultPath: target, filters: [{ name: 'Video Files', extensions: ['mp4'] }] },
      'Open take',
      'Return',
    );
    assert.deepEqual(opened.value, [target]);
    const cancelled = await answerDialog('plugin:dialog|open', { title: 'Open nothing' }, 'Open nothing', 'Escape');
    assert.equal(cancelled.value, null);
  });
});

describe('path', () => {
  it('resolves the user folders that save dialogs open in, making the missing ones', async () => {
    const { home } = ctx.home;
    for (const [directory, folder] of [[10, 'Videos'], [8, 'Pictures']]) {
      assert.equal(await answer('plugin:path|resolve_directory', { directory }), path.join(home, folder));
      assert.ok((await stat(path.join(home, folder))).isDirectory(), `${folder} made`);
    }
    assert.equal(await answer('plugin:path|resolve_directory', { directory: 21 }), home);
    assert.equal(await refusal('plugin:path|resolve_directory', { directory: 99 }), 'plugin:path|resolve_directory: unknown directory 99');
    assert.equal(await refusal('plugin:path|resolve_directory', {}), 'plugin:path|resolve_directory: expected a directory number');
    assert.equal(await refusal('plugin:path|join', { paths: ['a', 'b'] }), 'plugin:path|join is not available yet');
  });
});

describe('opener and clipboard', () => {
  const openedLines = async () =>
    (await readFile(ctx.opened, 'utf8').catch(() => '')).split('\n').filter(Boolean).map((line) => JSON.parse(line));

  it('hands allowed addresses to xdg-open as one argument and refuses the others', async () => {
    const url = 'https://example.com/a b?x=1;rm -rf /';
    assert.equal(await answer('plugin:opener|open_url', { url }), null);
    // Each address goes to an xdg-open process of its own: the second once the first has written.
    await waitFor(async () => (await openedLines()).length >= 1, { what: 'the first xdg-open call' });
    assert.equal(await answer('plugin:opener|open_url', { url: 'mailto:team@example.com' }), null);
    for (const bad of ['file:///etc/passwd', 'javascript:alert(1)', 'HTTP//x', 'https://']) {
      assert.equal(await refusal('plugin:opener|open_url', { url: bad }), `plugin:opener|open_url: not allowed to open ${bad}`);
    }
    assert.match(await refusal('plugin:opener|open_path', { path: '/tmp' }), /not allowed by ACL/);
    await waitFor(async () => (await openedLines()).length >= 2, { what: 'two xdg-open calls' });
    assert.deepEqual(await openedLines(), [[url], ['mailto:team@example.com']]);
  });

  it('reveals a file by opening its folder, and refuses what is no file', async () => {
    const folder = path.join(ctx.home.root, 'reveal me');
    const file = path.join(folder, 'take.mp4');
    await mkdir(folder, { recursive: true });
    await writeFile(file, 'x');
    assert.equal(await answer('plugin:opener|reveal_item_in_dir', { path: file }), null);
    await waitFor(async () => (await openedLines()).length >= 3, { what: 'the reveal call' });
    assert.deepEqual((await openedLines()).at(-1), [`file://${encodeURI(folder)}`]);
    assert.match(await refusal('plugin:opener|reveal_item_in_dir', { path: 'take.mp4' }), /not an absolute path/);
    assert.match(await refusal('plugin:opener|reveal_item_in_dir', { path: path.join(folder, 'gone') }), /no such file/);
  });

  it('writes text and images, refusing what is no image; the file-system plugin stays refused', async () => {
    assert.equal(await answer('plugin:clipboard-manager|write_text', { text: 'take 1' }), null);
    const rgba = Array.from({ length: 2 * 2 * 4 }, (_, i) => (i * 37) % 256);
    assert.equal(await answer('plugin:clipboard-manager|write_image', { image: { rgba, width: 2, height: 2 } }), null);
    assert.match(await refusal('plugin:clipboard-manager|write_image', { image: { rgba, width: 3, height: 2 } }), /expected 24 RGBA bytes/);
    assert.match(await refusal('plugin:clipboard-manager|write_image', { image: [1, 2, 3] }), /could not decode the image/);
    assert.match(await refusal('plugin:clipboard-manager|read_text'), /not allowed by ACL/);
    assert.match(await refusal('plugin:fs|read_file', { path: '/etc/hostname' }), /not allowed by ACL/);
  });
});
