// Application setup of the real executable: termination signals, launch files, the system commands,
// the settings and onboarding files, asset grants and the application's own windows.
import assert from 'node:assert/strict';
import { mkdir, readFile, stat, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { makeTempHome, repoRoot, startApp, stopApp, waitFor, waitForFileText } from './lib/app.mjs';
import { mappedWindows, useOwnDesktop, x11Text } from './lib/desktop.mjs';
import { chooseInDialog, invoke, pageCall, waitForDoor } from './lib/page_call.mjs';

const launchFile = path.join(repoRoot, 'tests', 'e2e', 'lib', 'png.mjs');
const TERMINATION_LINE = '🛑 termination signal: released 0 held button(s), resumed suspended daemons, quitting';

// A desktop of its own: the keep-above main window must not show in other files' screenshots, nor
// their windows and input meet its close requests and placement checks.
useOwnDesktop([1920, 1080]);

const x11 = x11Text;

async function launch(options = {}) {
  const home = await makeTempHome();
  const args = typeof options.args === 'function' ? await options.args(home) : options.args;
  const app = startApp(home, { ...options, args });
  await waitForDoor(home, app);
  return { home, app };
}

// The launch file `file` reached the pages once: either take_pending_open_files answers it here, or
// the capture widget took it first and opened it, which grants its folder to the asset protocol.
async function launchFileTaken(home, app, file) {
  const url = 'asset://localhost/' + encodeURIComponent(file);
  let taken = null;
  await waitFor(async () => {
    const answer = await invoke(home, app, 'take_pending_open_files');
    if (answer.code === 0 && answer.value?.length) {
      taken = answer.value;
      return true;
    }
    return (await pageCall(home, app, ['--fetch', url])).value?.status === 200;
  }, { what: `the launch file ${file} taken` });
  if (taken) assert.deepEqual(taken, [file]);
  assert.deepEqual((await invoke(home, app, 'take_pending_open_files')).value, []);
  return taken !== null;
}

async function exists(file) {
  return stat(file).then(() => true, () => false);
}

describe('termination signals', () => {
  for (const signal of ['SIGTERM', 'SIGINT']) {
    it(`${signal} ends with status 0 and the termination line`, async () => {
      const { home, app } = await launch();
      try {
        app.child.kill(signal);
        assert.deepEqual(await app.waitForExit(), { code: 0, signal: null });
        assert.ok(app.stdout.includes(TERMINATION_LINE), app.stdout);
        await waitForFileText(home.logPath, TERMINATION_LINE, { timeoutMs: 5000 });
      } finally {
        await stopApp(app, { signal: 'SIGKILL' });
        await home.cleanup();
      }
    });
  }
});

describe('a running instance', () => {
  let home;
  let app;
  let openerLog;
  let tools;
  before(async () => {
    // A stand-in opener first on PATH records the argument it was given.
    tools = await makeTempHome();
    const bin = path.join(tools.root, 'bin');
    openerLog = path.join(tools.root, 'opened.txt');
    await mkdir(bin, { recursive: true });
    await writeFile(path.join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${openerLog}'\n`, { mode: 0o755 });
    ({ home, app } = await launch({
      // A relative path (made absolute against the working folder), an option and a remote URL.
      args: [path.relative(process.cwd(), launchFile), '--not-a-file', 'file://server/share/c'],
      env: { PATH: `${bin}:${process.env.PATH}` },
    }));
  });
  after(async () => {
    await stopApp(app);
    await home.cleanup();
    await tools.cleanup();
  });

  it('hands the launch files to the pages once', async () => {
    if (await launchFileTaken(home, app, launchFile)) return;
    // The page took it and cannot open a script: it says so in a dialog modal to main (which, while
    // open, holds back main's own close request).
    const dialog = async () => mappedWindows(app.child.pid, 'Could not open file');
    const [id] = await waitFor(async () => ((await dialog()).length ? dialog() : null), { what: 'the dialog' });
    await x11('wmctrl', ['-i', '-c', id]);
    await waitFor(async () => (await dialog()).length === 0, { what: 'the dialog closed' });
  });

  it('reads disk space and memory pressure', async () => {
    const disk = await invoke(home, app, 'get_disk_space');
    assert.equal(disk.code, 0, disk.stdout);
    assert.deepEqual(Object.keys(disk.value), ['available_bytes', 'total_bytes', 'available_gb']);
    assert.ok(disk.value.total_bytes >= disk.value.available_bytes);
    assert.ok(Math.abs(disk.value.available_gb - disk.value.available_bytes / 2 ** 30) < 1e-6);
    const pressure = await invoke(home, app, 'read_system_memory_pressure');
    assert.ok(['normal', 'warn', 'critical'].includes(pressure.value), pressure.stdout);
  });

  it('lowers main under the welcome window until onboarding is complete', async () => {
    const file = path.join(home.env.XDG_DATA_HOME, 'app.framewell', 'onboarding.json');
    const [main] = await waitFor(async () => {
      const ids = await mappedWindows(app.child.pid, 'Framewell');
      return ids.length ? ids : null;
    }, { what: 'the mapped main window' });
    const state = () => x11('xprop', ['-id', main, '_NET_WM_STATE']);
    assert.equal((await invoke(home, app, 'get_onboarding_complete')).value, false);
    assert.equal((await invoke(home, app, 'open_welcome_window')).code, 0);
    await waitFor(async () => (await mappedWindows(app.child.pid, 'Welcome to Framewell')).length === 1,
      { what: 'the welcome window' });
    await waitFor(async () => /_NET_WM_STATE_BELOW/.test(await state()), { what: 'main below' });
    assert.equal((await invoke(home, app, 'set_onboarding_complete')).code, 0);
    await waitFor(async () => /_NET_WM_STATE_ABOVE/.test(await state()), { what: 'main above again' });
    assert.match(await readFile(file, 'utf8'), /^\{"complete":true,"acceptedAt":\d{10}\}\n$/);
    assert.equal((await invoke(home, app, 'get_onboarding_complete')).value, true);
    await writeFile(file, '{"complete": true}\n');
    assert.equal((await invoke(home, app, 'get_onboarding_complete')).value, false);
  });

  it('hides the main window on a close request', async () => {
    const [id] = await waitFor(async () => {
      const ids = await mappedWindows(app.child.pid, 'Framewell');
      return ids.length ? ids : null;
    }, { what: 'the mapped main window' });
    await x11('wmctrl', ['-i', '-c', id]);
    await waitFor(async () => !(await x11('xwininfo', ['-id', id])).includes('IsViewable'),
      { what: 'the main window hidden' });
    assert.ok((await x11('xwininfo', ['-id', id])).includes('IsUnMapped'), 'still exists, unmapped');
  });

  it('hands paths to the opener as file URIs', async () => {
    assert.equal((await invoke(home, app, 'open_path', '{"path": "--help"}')).code, 0);
    assert.equal((await invoke(home, app, 'open_projects_folder', '{"kind": "screenshots"}')).code, 0);
    const lines = (await waitForFileText(openerLog, /^(.*\n){2}/)).input.split('\n');
    // "Screenshots" with a capital S is not the screenshot kind.
    assert.equal((await invoke(home, app, 'open_projects_folder', '{"kind": "Screenshots"}')).code, 0);
    const all = (await waitForFileText(openerLog, /^(.*\n){3}/)).input.split('\n');
    assert.equal(lines[0], 'file://' + encodeURI(path.join(process.cwd(), '--help')));
    assert.equal(all[1], 'file://' + encodeURI(path.join(home.home, 'Pictures', 'Framewell', 'Projects')));
    assert.equal(all[2], 'file://' + encodeURI(path.join(home.home, 'Videos', 'Framewell', 'Projects')));
  });

  it('keeps the settings file', async () => {
    const file = path.join(home.env.XDG_DATA_HOME, 'app.framewell', 'app-settings.json');
    await mkdir(path.dirname(file), { recursive: true });
    await writeFile(file, '{"b": 1}');
    assert.equal((await invoke(home, app, 'set_app_webgpu_renderer_preference', '{"enabled": false}')).code, 0);
    assert.equal(await readFile(file, 'utf8'), '{\n  "b": 1,\n  "useWebGpuRenderer": false\n}');
  });

  it('grants asset access to a folder and refuses the whole disk', async () => {
    const folder = path.join(home.home, 'imports');
    await mkdir(folder, { recursive: true });
    const file = path.join(folder, 'a.bin');
    await writeFile(file, Buffer.from([1, 2, 3]));
    const url = 'asset://localhost/' + encodeURIComponent(file);
    assert.notEqual((await pageCall(home, app, ['--fetch', url])).value.status, 200);
    // The pages may name the folder once the user chose it.
    await chooseInDialog(home, app, folder);
    assert.equal((await invoke(home, app, 'allow_asset_access_for_path', JSON.stringify({ path: file }))).code, 0);
    assert.equal((await pageCall(home, app, ['--fetch', url])).value.status, 200);
    assert.deepEqual((await invoke(home, app, 'allow_asset_access_for_path', '{"path": "/nothing"}')).value,
      { error: 'allow_asset_access_for_path: path is outside the allowed scope' });
    assert.deepEqual((await invoke(home, app, 'allow_asset_access_for_path', '{"path": "/"}')).value,
      { error: 'No parent directory for /' });
  });

  // Each placed window: its size, its size hints, centred on the main window's screen (a 440x680
  // window on 1920x1080 gets its frame at 740,200), and one window however often it is asked for.
  for (const [command, title, width, height, min] of [
    ['open_settings', 'Settings', 440, 680, null],
    ['open_file_browser', 'Framewell', 820, 640, [480, 400]],
    ['open_ai_agent_window', 'Agent — Framewell', 560, 640, [380, 320]],
  ]) {
    it(`${command} opens one "${title}" window, sized and centred`, async () => {
      const before = new Set(await mappedWindows(app.child.pid, title));
      assert.equal((await invoke(home, app, command)).code, 0);
      const [id] = await waitFor(async () => {
        const ids = (await mappedWindows(app.child.pid, title)).filter((w) => !before.has(w));
        return ids.length ? ids : null;
      }, { what: `the mapped ${title} window` });
      const info = await x11('xwininfo', ['-id', id]);
      assert.match(info, new RegExp(`Width: ${width}\n`));
      assert.match(info, new RegExp(`Height: ${height}\n`));
      // The client sits inside the frame, horizontally centred on the screen.
      const x = Number(info.match(/Absolute upper-left X: +(-?\d+)/)[1]);
      const y = Number(info.match(/Absolute upper-left Y: +(-?\d+)/)[1]);
      assert.ok(Math.abs(x + width / 2 - 960) <= 8, `x ${x}`);
      const top = Math.round((1080 - height) / 2);
      assert.ok(y >= top && y <= top + 40, `y ${y}`);
      const hints = await x11('xprop', ['-id', id, 'WM_NORMAL_HINTS']);
      const [minW, minH] = min ?? [width, height];
      assert.match(hints, new RegExp(`minimum size: ${minW} by ${minH}\n`), hints);
      if (!min) assert.match(hints, new RegExp(`maximum size: ${width} by ${height}\n`), hints);
      assert.equal((await invoke(home, app, command)).code, 0);
      assert.equal((await mappedWindows(app.child.pid, title)).filter((w) => !before.has(w)).length, 1);
    });
  }

  it('opens AI setup once automatically and writes its marker', async () => {
    const marker = path.join(home.env.XDG_DATA_HOME, 'app.framewell', 'ai-setup-seen.json');
    assert.equal((await invoke(home, app, 'open_ai_setup_window', '{"automatic": true}')).code, 0);
    await waitFor(async () => (await mappedWindows(app.child.pid, 'AI Agents — Framewell')).length === 1,
      { what: 'the AI setup window' });
    assert.equal(await readFile(marker, 'utf8'), '{"shown":true}\n');
  });

  it('opens a fresh fluid controls window each time', async () => {
    for (let i = 0; i < 2; i++) assert.equal((await invoke(home, app, 'open_fluid_controls')).code, 0);
    await app.waitForOutput('stdout', /(✅ Fluid controls window created successfully\n[^]*){2}/);
    await waitFor(async () => (await mappedWindows(app.child.pid, 'Fluid Controls')).length === 1,
      { what: 'one fluid controls window' });
  });
});

describe('quit_app', () => {
  it('answers null and exits with status 0', async () => {
    const { home, app } = await launch();
    try {
      assert.deepEqual((await invoke(home, app, 'quit_app')).value, null);
      assert.deepEqual(await app.waitForExit(), { code: 0, signal: null });
    } finally {
      await stopApp(app);
      await home.cleanup();
    }
  });
});

describe('relaunch_app', () => {
  it('starts the same program again with its arguments', async () => {
    let file;
    const { home, app } = await launch({
      args: async (h) => {
        file = path.join(h.home, 'launched', 'again.bin');
        await mkdir(path.dirname(file), { recursive: true });
        await writeFile(file, Buffer.from([1, 2, 3]));
        return [file];
      },
    });
    try {
      await launchFileTaken(home, app, file);
      invoke(home, app, 'relaunch_app');  // never answers
      await waitFor(async () => ((await readFile(home.logPath, 'utf8')).match(/Native stdout\/stderr log: /g) ?? []).length >= 2,
        { what: 'a second start-up in the log' });
      assert.equal(app.running(), true);
      // The new run starts from the configured asset scope and is handed the same file again.
      await launchFileTaken(home, app, file);
    } finally {
      await stopApp(app);
      await home.cleanup();
    }
  });
});

describe('background-agent mode', () => {
  it('refuses the hidden windows and skips the automatic AI setup', async () => {
    const { home, app } = await launch({ args: ['--framewell-background-agent'] });
    try {
      for (const [command, name] of [['open_settings', 'Settings'], ['open_file_browser', 'Recent Captures'],
        ['open_ai_agent_window', 'Agent']]) {
        assert.deepEqual((await invoke(home, app, command)).value,
          { error: `background agent refuses to show ${name} without a running isolated capture display` });
      }
      assert.equal((await invoke(home, app, 'open_welcome_window')).code, 0);
      assert.equal((await invoke(home, app, 'open_ai_setup_window', '{"automatic": true}')).code, 0);
      assert.equal(await exists(path.join(home.env.XDG_DATA_HOME, 'app.framewell', 'ai-setup-seen.json')), false);
      assert.deepEqual(await mappedWindows(app.child.pid, 'Welcome to Framewell'), []);
      // "main" stays hidden and nearly transparent.
      assert.deepEqual(await mappedWindows(app.child.pid, 'Framewell'), []);
      const ids = (await x11('xdotool', ['search', '--all', '--pid', String(app.child.pid), '--name', '^Framewell$']))
        .trim().split('\n');
      let opacity = '';
      for (const id of ids) {
        const props = await x11('xprop', ['-id', id, 'WM_NAME', '_NET_WM_WINDOW_OPACITY']);
        if (props.includes('WM_NAME(STRING) = "Framewell"')) opacity = props;
      }
      assert.match(opacity, /_NET_WM_WINDOW_OPACITY\(CARDINAL\) = 4294967\n/, opacity);
    } finally {
      await stopApp(app);
      await home.cleanup();
    }
  });
});
