// Background editors of the real executable on a 2880×1800 desktop: profiled capture surfaces and
// their check records, the page zoom of real WebKitGTK, the X properties of the bench and
// outer-capture presentations (xprop, xwininfo) with the window-manager states openbox sets on
// the managed window, the display-id paths, the agent bridge's "editor-capture-presentation", and
// `focus_editor_window` with the page's readiness mark. No compositing manager runs here, so a
// benched editor is asked to stand past every monitor (its opacity would be drawn opaque; openbox
// keeps a tenth of a managed window on screen); a test client owning _NET_WM_CM_S0 stands in for a
// compositing manager, where bench puts it at its monitor's top-left.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import { makeTempHome, markOnboarded, startApp, stopApp, waitFor } from './lib/app.mjs';
import { bridgeCall, bridgeResult, findInstance } from './lib/bridge.mjs';
import { useOwnDesktop, x11Text } from './lib/desktop.mjs';
import { commandHelpers } from './lib/page_call.mjs';
import { paintWindow } from './lib/paint_window.mjs';
import { countPixels, grabArea } from './lib/x11_window.mjs';

// Room for a 2560×1440 surface (1280×720 at 2x) and a 1920×1080 one side by side.
const SCREEN = [2880, 1800];
const desktop = useOwnDesktop(SCREEN);

const WARNING = '[framewell] No Retina (2x) display is attached, so this capture plate falls back to a page-zoomed 1x '
  + 'surface: the editor is captured at 2800x1800 but macOS draws its title bar at 1x, so window chrome will not match '
  + 'the UI scale. Attach a Retina (2x) display for a genuinely native 2x capture.';
const BENCH_OPACITY = Math.round(0.001 * 0xffffffff);
const OUTER_CAPTURE_LEVEL = -2147483629;

const profile = (logicalWidth, logicalHeight, effectiveBackingScale) =>
  ({ logicalWidth, logicalHeight, effectiveBackingScale });

describe('background editors', () => {
  let home;
  let app;
  let folder;
  const { call, value, error } = commandHelpers(() => ({ home, app }));
  const bridgeError = async (command, args) => {
    const { reply } = await bridgeCall(folder, command, args);
    assert.equal(reply.ok, false, `${command} should fail: ${JSON.stringify(reply)}`);
    return reply.error;
  };
  // The X id of the titled window of this instance (the client window: the window manager's frame
  // carries no title of its own).
  const windowId = async (title) => waitFor(async () => {
    const ids = (await x11Text('xdotool', ['search', '--all', '--pid', String(app.child.pid), '--name', `^${title}$`])).trim();
    return ids ? Number(ids.split('\n')[0]) : null;
  }, { what: `window "${title}"` });
  const geometry = async (id) => {
    const info = await x11Text('xwininfo', ['-id', String(id)]);
    const field = (name) => Number(info.match(new RegExp(`${name}: +(-?\\d+)`))[1]);
    return { x: field('Absolute upper-left X'), y: field('Absolute upper-left Y'), width: field('Width'), height: field('Height') };
  };
  // The window as its window-manager frame stands (decorations included): the ancestor just
  // below the root window.
  const frame = async (id) => {
    let top = String(id);
    for (;;) {
      const tree = await x11Text('xwininfo', ['-tree', '-id', top]);
      const root = tree.match(/Root window id: (\S+)/)[1];
      const parent = tree.match(/Parent window id: (\S+)/)[1];
      if (Number(parent) === Number(root)) break;
      top = parent;
    }
    const info = await x11Text('xwininfo', ['-id', top]);
    const field = (name) => Number(info.match(new RegExp(`${name}: +(-?\\d+)`))[1]);
    return { x: field('Absolute upper-left X'), y: field('Absolute upper-left Y'), width: field('Width'), height: field('Height') };
  };
  // Past the screen's right and bottom edges as far as the window manager lets a managed window go.
  const pastTheScreen = (g) => g.x >= SCREEN[0] - g.width / 10 - 1 && g.y >= SCREEN[1] - g.height / 10 - 1;
  // The window-manager states of the window, as "ABOVE", "STICKY", …; the window is managed.
  // openbox shows sticky as the desktop "all" (0xFFFFFFFF) rather than as a state.
  const wmStates = async (id) => {
    assert.match(await x11Text('xwininfo', ['-id', String(id)]), /Override Redirect State: no/);
    const text = await x11Text('xprop', ['-id', String(id), '_NET_WM_STATE', '_NET_WM_DESKTOP']);
    const states = new Set([...text.matchAll(/_NET_WM_STATE_([A-Z_]+)/g)].map((m) => m[1]));
    if (/_NET_WM_DESKTOP\(CARDINAL\) = 4294967295/.test(text)) states.add('STICKY');
    return [...states].sort();
  };
  const statesReach = (id, wanted) => waitFor(async () => {
    const states = await wmStates(id);
    return JSON.stringify(states) === JSON.stringify([...wanted].sort()) ? states : null;
  }, { what: `window-manager states ${wanted.join(', ')}`, timeoutMs: 10000 }).catch(async (e) => {
    throw new Error(`${e.message}: ${await x11Text('xprop', ['-id', String(id), '_NET_WM_STATE'])}`);
  });
  const opacity = async (id) => {
    const text = await x11Text('xprop', ['-id', String(id), '_NET_WM_WINDOW_OPACITY']);
    const match = text.match(/= (\d+)/);
    return match ? Number(match[1]) : null;  // null: no property, fully opaque
  };
  const openBackground = (payload, title) =>
    value('open_editor_window', { payload: { backgroundOnly: true, ...payload }, title });
  const viewable = async (id) => (await x11Text('xwininfo', ['-id', String(id)])).includes('IsViewable');
  // A window mapped now over `geometry` ('WxH+X+Y') is exposed and shows its own colour there: no
  // editor covers it.
  const showsAbove = async (geometry, color) => {
    const painted = await paintWindow({ title: `Probe ${color}`, color, geometry });
    try {
      const rgb = [0, 2, 4].map((i) => parseInt(color.slice(i, i + 2), 16));
      const image = await grabArea(desktop(), SCREEN, painted);
      const own = countPixels(image, (r, g, b) => [r, g, b].every((c, i) => Math.abs(c - rgb[i]) <= 2));
      assert.equal(own, painted.width * painted.height, `the probe window ${geometry} shows its colour`);
    } finally {
      await painted.stop();
    }
  };

  before(async () => {
    home = await makeTempHome();
    await markOnboarded(home);
    app = startApp(home);
    ({ folder } = await findInstance(home.env, app.child.pid));
  });
  after(async () => {
    await stopApp(app);
    await home.cleanup();
  });

  it('draws a 2x profile on a 1x display at page zoom 2, benched, with the capture-plate warning', async () => {
    // A compositing manager would draw the bench opacity: bench presentation uses the top-left.
    const manager = await paintWindow({ title: 'Compositing Manager', color: '101010', geometry: '8x8+2870+1790',
      ownSelection: '_NET_WM_CM_S0' });
    const label = await openBackground({ captureProfile: profile(1280, 720, 2) }, 'Plate Two').finally(() => manager.stop());
    const record = await value('get_background_editor_capture_profile', { windowLabel: label });
    assert.deepEqual(record, {
      displayBackingScale: 1, effectiveBackingScale: 2, effectiveBackingScaleAttested: true, encodedHeight: 1440,
      encodedWidth: 2560, logicalHeight: 720, logicalWidth: 1280, mode: 'physical-window-page-zoom',
      nativeSurfaceAttested: true, pageZoom: 2, pageZoomAttested: true, sourceLogicalHeight: 720,
      sourceLogicalWidth: 1280, sourcePixelHeight: 1440, sourcePixelWidth: 2560,
    });
    await app.waitForOutput('stderr', WARNING);
    const id = await windowId('Plate Two');
    // The surface is the encoded size; bench presentation puts it at its monitor's top-left corner,
    // nearly transparent and click-through.
    await waitFor(async () => {
      const g = await geometry(id);
      const f = await frame(id);
      return g.width === 2560 && g.height === 1440 && f.x === 0 && f.y === 0;
    }, { what: 'the 2560×1440 surface with its frame at 0,0' });
    assert.equal(await opacity(id), BENCH_OPACITY);
    // Bench presentation takes the move function away (Motif functions "all" minus "move").
    assert.match(await x11Text('xprop', ['-id', String(id), '_MOTIF_WM_HINTS']), /= 0x[0-9a-f]*[13579bdf], 0x5,/);
    // The page lays out at the logical size: CSS viewport = surface ÷ zoom.
    const page = await value('get_background_editor_capture_profile', { windowLabel: label });
    assert.equal(page.sourceLogicalWidth, 1280);
    assert.equal(await value('close_editor_window', { windowLabel: label }), null);
  });

  it('keeps a benched editor past every monitor when nothing composites, so windows mapped later show', async () => {
    const label = await openBackground({ captureProfile: profile(1280, 720, 1) }, 'Plate Away');
    const id = await windowId('Plate Away');
    const away = await waitFor(async () => {
      const g = await geometry(id);
      return pastTheScreen(g) ? g : null;
    }, { what: 'the benched surface past the screen' });
    assert.deepEqual([away.width, away.height], [1280, 720]);
    // Bench presentation's states, set through the window manager on a managed window.
    await statesReach(id, ['ABOVE', 'SKIP_PAGER', 'SKIP_TASKBAR', 'STICKY']);
    // Still mapped, benched and click-through, never the active window, and its profile still checks.
    assert.ok(await viewable(id));
    assert.equal(await opacity(id), BENCH_OPACITY);
    assert.match(await x11Text('xprop', ['-id', String(id), '_MOTIF_WM_HINTS']), /= 0x[0-9a-f]*[13579bdf], 0x5,/);
    assert.notEqual(Number((await x11Text('xdotool', ['getactivewindow'])).trim()), id);
    assert.equal((await value('get_background_editor_capture_profile', { windowLabel: label })).encodedWidth, 1280);
    await showsAbove('1280x720+0+0', '20a060');
    assert.equal(await value('close_editor_window', { windowLabel: label }), null);
  });

  it('draws a 1x profile natively and refuses profiles that do not encode', async () => {
    const label = await openBackground({ captureProfile: profile(1920, 1080, 1) }, 'Plate One');
    const record = await value('get_background_editor_capture_profile', { windowLabel: label });
    assert.equal(record.mode, 'native-display-backing');
    assert.equal(record.pageZoom, 1);
    assert.equal(record.encodedWidth, 1920);
    const g = await geometry(await windowId('Plate One'));
    assert.deepEqual([g.width, g.height], [1920, 1080]);
    assert.equal(await value('close_editor_window', { windowLabel: label }), null);
    const refusals = [
      [profile(1367, 768, 1.5), 'captureProfile logical dimensions times effectiveBackingScale must produce integral '
        + 'encoded dimensions no larger than 7680'],
      [profile(639, 720, 1), 'captureProfile.logicalWidth must be an integer from 640 to 3840'],
      [{ logicalWidth: 1280, logicalHeight: 720 }, 'captureProfile.effectiveBackingScale must be finite from 1 to 4'],
    ];
    for (const [p, text] of refusals) {
      assert.equal(await error('open_editor_window', { payload: { backgroundOnly: true, captureProfile: p } }), text);
    }
    assert.equal(await error('get_background_editor_capture_profile', { windowLabel: 'editor-99' }),
      "editor 'editor-99' has no requested captureProfile");
  });

  it('stands an editor named to a display on it undecorated, and refuses displays that cannot hold it', async () => {
    const { displays } = await bridgeResult(folder, 'recording-list-sources');
    const displayId = displays[0].displayId;
    assert.equal(await error('open_editor_window', {
      payload: { backgroundOnly: true, captureProfile: profile(1280, 720, 1), captureDisplayId: 999999 },
    }), 'captureDisplayId 999999 is not an active display; start/approve the isolated display once before project_open');
    assert.equal(await error('open_editor_window', {
      payload: { backgroundOnly: true, captureProfile: profile(1280, 720, 2), captureDisplayId: displayId },
    }), `captureDisplayId ${displayId} cannot contain the requested 1280x720@2x editor`);
    const before = (app.stderr.match(/No Retina/g) ?? []).length;
    const label = await openBackground({ captureProfile: profile(1600, 900, 1), captureDisplayId: displayId }, 'Plate Named');
    const record = await value('get_background_editor_capture_profile', { windowLabel: label });
    assert.equal(record.encodedWidth, 1600);
    const id = await windowId('Plate Named');
    assert.deepEqual((await geometry(id)).width, 1600);
    // Undecorated: the Motif hints' decorations field is 0.
    assert.match(await x11Text('xprop', ['-id', String(id), '_MOTIF_WM_HINTS']), /= 0x[0-9a-f]*[2367abef], 0x[0-9a-f]+, 0x0,/);
    assert.equal((app.stderr.match(/No Retina/g) ?? []).length, before, 'no warning with a display id');
    assert.equal(await value('close_editor_window', { windowLabel: label }), null);
  });

  it('switches a background editor to outer capture and back through the bridge', async () => {
    const label = await openBackground({ captureProfile: profile(1280, 720, 1) }, 'Plate Outer');
    const id = await windowId('Plate Outer');
    const shown = await bridgeResult(folder, 'editor-capture-presentation', { editorWindow: label, enabled: true });
    assert.equal(Object.keys(shown).length, 19);
    assert.equal(shown.windowId, id);
    assert.equal(shown.alpha, 1);
    assert.equal(shown.windowLevel, OUTER_CAPTURE_LEVEL);
    assert.equal(shown.expectedWindowLevel, OUTER_CAPTURE_LEVEL);
    assert.equal(shown.presentationMode, 'opaque-click-through-below-desktop');
    assert.deepEqual([shown.ignoresMouseEvents, shown.hasShadow, shown.isKeyWindow], [true, false, false]);
    // Centred (1280×720 on 2880×1800); the outer bounds are the window manager's frame.
    const outer = await frame(id);
    assert.deepEqual(shown.outerBounds, { x: 800, y: 540, width: outer.width, height: outer.height });
    assert.ok(outer.width >= 1280 && outer.height >= 720, JSON.stringify(outer));
    assert.equal(await opacity(id), null);  // fully opaque
    await statesReach(id, ['BELOW', 'SKIP_PAGER', 'SKIP_TASKBAR', 'STICKY']);
    // Below every other window: one mapped over it shows (clear of the screen's middle, where the
    // instance keeps a small window of its own).
    await showsAbove('400x300+850+580', 'c04020');
    const benched = await bridgeResult(folder, 'editor-capture-presentation', { editorWindow: label, enabled: false });
    assert.equal(Object.keys(benched).length, 10);
    assert.equal(benched.presentationMode, 'transparent-composited-bench');
    assert.equal(benched.capturePresentation, false);
    assert.equal(await opacity(id), BENCH_OPACITY);
    const g = await waitFor(async () => {
      const at = await geometry(id);
      return pastTheScreen(at) ? at : null;
    }, { what: 'the surface benched again past the screen' });
    assert.deepEqual([g.width, g.height], [1280, 720]);
    await statesReach(id, ['ABOVE', 'SKIP_PAGER', 'SKIP_TASKBAR', 'STICKY']);
    // Outer capture again from bench: the preparation stacks it below once more.
    assert.equal((await bridgeResult(folder, 'editor-capture-presentation', { editorWindow: label, enabled: true })).windowLevel,
      OUTER_CAPTURE_LEVEL);
    const ordinary = await value('open_editor_window', { payload: {}, title: 'Ordinary' });
    const refusals = [
      [{ editorWindow: 'editor-01', enabled: true }, "'editor-01' is not an editor window"],
      [{ editorWindow: 'main', enabled: true }, "'main' is not an editor window"],
      [{ editorWindow: ordinary, enabled: true },
        'outer editor capture presentation is restricted to background editors opened by project_open'],
      [{ editorWindow: label }, 'invalid editor capture presentation arguments: missing field `enabled`'],
      [{ enabled: true }, 'invalid editor capture presentation arguments: missing field `editorWindow`'],
    ];
    for (const [args, text] of refusals) assert.equal(await bridgeError('editor-capture-presentation', args), text);
    assert.equal(await value('close_editor_window', { windowLabel: label }), null);
    assert.equal(await value('close_editor_window', { windowLabel: ordinary }), null);
  });

  it('focuses a live editor once its page marked BenchSync ready, and refuses other labels', async () => {
    const label = await value('open_editor_window', { payload: {}, title: 'Focus Me' });
    const token = await value('get_editor_teardown_token', { windowLabel: label });
    assert.equal(await error('mark_editor_bench_request_ready', { windowLabel: label, token: 'x' }, label),
      'invalid editor teardown token');
    // The page withdraws a mark when it fetches its payload, so the mark is renewed until the focus
    // answers, as the page's BenchSync listener does.
    let focused = false;
    const focusing = value('focus_editor_window', { windowLabel: label }).then((answer) => {
      focused = true;
      return answer;
    });
    await waitFor(async () => {
      if (focused) return true;
      await value('mark_editor_bench_request_ready', { windowLabel: label, token }, label);
      return false;
    }, { what: 'focus_editor_window to answer', timeoutMs: 60000, intervalMs: 200 });
    assert.equal(await focusing, null);
    const active = await x11Text('xdotool', ['getactivewindow']);
    assert.equal(Number(active.trim()), await windowId('Focus Me'));
    assert.equal(await error('focus_editor_window', { windowLabel: 'settings' }), "refusing non-editor window label 'settings'");
    assert.equal(await error('focus_editor_window', { windowLabel: 'editor-77' }),
      "parked editor window 'parked-editor-77' is not open");
    assert.equal(await value('close_editor_window', { windowLabel: label }), null);
  });
});
