// The agent bridge of the real executable, driven from outside as an agent drives it: the instance
// registration, request.json in, response.json out, routing to windows and silence on bad input.
import assert from 'node:assert/strict';
import { link, mkdir, open, readFile, realpath, rename, rm, stat, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { after, before, describe, it } from 'node:test';

import { framewellBin, makeTempHome, readText, startApp, stopApp, waitFor } from './lib/app.mjs';
import { bridgeCall, bridgeRoot, dropRequest, findInstance, waitForReply } from './lib/bridge.mjs';
import { invoke, pageCall } from './lib/page_call.mjs';
import { paintWindow } from './lib/paint_window.mjs';

const NO_EDITOR =
  'No Framewell editor is open in the selected app instance. Recording tools still work without an editor.';
const SCREEN_REFUSAL =
  'Screen recording permission is not granted. Open Framewell once and enable Screen & System Audio Recording in System Settings.';
const MISSING_LINE = '[agent-bridge] request is missing id or command';

async function launch({ args = [], env = {} } = {}) {
  const home = await makeTempHome();
  const app = startApp(home, { args, env });
  const bridge = await findInstance(home.env, app.child.pid);
  return { home, app, ...bridge };
}

const mode = async (file) => (await stat(file)).mode & 0o777;
const count = (text, needle) => text.split(needle).length - 1;

// The exact reply the core writes: compact, keys in byte order.
function failureText(command, id, error) {
  return JSON.stringify({ command, error, id, ok: false });
}

describe('a background-agent instance', () => {
  let home;
  let app;
  let folder;
  let instanceId;
  before(async () => {
    ({ home, app, folder, instanceId } = await launch({ args: ['--framewell-background-agent'] }));
    await app.waitForOutput('stderr', `[agent-bridge] instance ${instanceId} watching ${folder}/request.json\n`, {
      timeoutMs: 30000,
    });
  });
  after(async () => {
    await stopApp(app);
    await home.cleanup();
  });

  it('registers instance.json byte for byte, private to the user', async () => {
    const pid = app.child.pid;
    const startedAtMs = Number(instanceId.slice(String(pid).length + 1));
    assert.match(instanceId, /^\d+-\d+$/);
    assert.equal(folder, path.join(bridgeRoot(home.env), 'instances', instanceId));
    const expected = [
      '{',
      '  "backgroundAgent": true,',
      `  "executable": ${JSON.stringify(await realpath(framewellBin))},`,
      `  "instanceId": "${instanceId}",`,
      `  "pid": ${pid},`,
      `  "requestPath": ${JSON.stringify(path.join(folder, 'request.json'))},`,
      `  "responsePath": ${JSON.stringify(path.join(folder, 'response.json'))},`,
      `  "startedAtMs": ${startedAtMs},`,
      '  "version": "0.3.1"',
      '}',
    ].join('\n');
    assert.equal(await readFile(path.join(folder, 'instance.json'), 'utf8'), expected);
    assert.ok(Math.abs(Date.now() - startedAtMs) < 10 * 60 * 1000, `startedAtMs ${startedAtMs}`);
    for (const dir of [bridgeRoot(home.env), path.dirname(folder), folder]) assert.equal(await mode(dir), 0o700, dir);
    assert.equal(await mode(path.join(folder, 'instance.json')), 0o600);
  });

  it('answers native commands with their typed-argument errors in exact bytes', async () => {
    const cases = [
      // [command, args (undefined: no "args" key), error]
      ['agent-post-click', undefined, 'invalid click arguments: missing field `pid`'],
      ['agent-post-click', null, 'invalid click arguments: invalid type: null, expected struct AgentPostClickArgs'],
      ['agent-key', { keyCode: 65536 }, 'invalid key arguments: invalid value: integer `65536`, expected u16'],
      ['agent-key', { keyCode: 1, right: true }, 'invalid key arguments: unknown field `right`, expected one of `keyCode`, `keyChar`, `modifiers`, `holdMs`'],
      ['agent-ax-press', { alpha: 1, pid: 'x' }, 'invalid press arguments: unknown field `alpha`, expected one of `pid`, `x`, `y`'],
      ['agent-ax-press', { pid: 'x' }, 'invalid press arguments: invalid type: string "x", expected i32'],
      ['agent-ax-press', [42, 10], 'invalid press arguments: invalid length 2, expected struct AgentAxPressArgs with 3 elements'],
      ['agent-ax-press', [42, 10, 20, 1], 'invalid press arguments: invalid length 4, expected fewer elements in array'],
      ['agent-post-text', { pid: 3000000000, text: 'a' }, 'invalid text arguments: invalid value: integer `3000000000`, expected i32'],
      ['agent-window-image', 'now', 'invalid window image arguments: invalid type: string "now", expected struct AgentWindowImageArgs'],
      ['agent-pointer-approval-request', [], 'invalid approval arguments: invalid length 0, expected struct PointerApprovalRequestArgs with 1 element'],
      ['agent-activity', { beats: null }, 'invalid activity arguments: invalid type: null, expected a sequence'],
      ['recording-pointer-choreography-status', ['j', 1], 'invalid recording_pointer_choreography_status arguments: invalid length 2, expected fewer elements in array'],
      ['recording-pointer-event', [10, 20], 'invalid recording_pointer_event arguments: invalid length 3, expected struct AgentRecordingPointerEventArgs with 4 elements'],
      ['recording-pointer-path', { points: [], easing: null }, 'invalid recording_pointer_path arguments: invalid type: null, expected string or map'],
      ['recording-start-telemetry', { width: -1, height: 1, fps: 30 }, 'invalid recording_start_telemetry arguments: invalid value: integer `-1`, expected u32'],
      ['external-action-choreography-start', { startEpochMs: 1 }, 'invalid external action start arguments: missing field `expectedTrackHash`'],
      // The track is read as its key comes, before absent fields are looked for.
      ['external-action-choreography-start', { startEpochMs: 1, track: {} }, 'invalid external action start arguments: missing field `schemaVersion`'],
      ['external-action-choreography-cancel', {}, 'invalid external action cancel arguments: missing field `jobId`'],
      // Commands whose work lands later read their arguments first (or none, or tolerantly).
      ['agent-ax-press', [0, 10, 20], 'AX press failed with native status -25200'],
      ['recording-stop', 'now', 'No recording in progress'],
    ];
    for (const [command, args, error] of cases) {
      const { text, reply } = await bridgeCall(folder, command, args);
      assert.equal(text, failureText(command, reply.id, error), `${command} ${JSON.stringify(args)}`);
    }
    // The shadow pointer's clear reads no arguments.
    const { reply: cleared } = await bridgeCall(folder, 'agent-shadow-pointer-clear', 5);
    assert.deepEqual(cleared.result, { acknowledged: true });
    // The scene restore drops an unreadable record and runs with its defaults.
    const { reply: restored } = await bridgeCall(folder, 'agent-restore-scene', null);
    assert.deepEqual(restored.result, { leftCaptureSelection: false, restored: [] });
  });

  it('reads numbers as written: 42.0 is a float, and the last duplicate key counts', async () => {
    const cases = [
      ['{"pid": 42.0, "x": 1, "y": 2}', 'invalid type: floating point `42.0`, expected i32'],
      ['{"pid": 1e3, "x": 1, "y": 2}', 'invalid type: floating point `1000.0`, expected i32'],
      ['{"pid": -0, "x": 1, "y": 2}', 'invalid type: floating point `-0.0`, expected i32'],
      ['{"pid": "x", "pid": 7}', 'missing field `x`'],
    ];
    for (const [i, [argsText, error]] of cases.entries()) {
      const id = `num-${i}`;
      await dropRequest(folder, `{"id": "${id}", "command": "agent-ax-press", "args": ${argsText}}`);
      const found = await waitForReply(folder, id);
      assert.ok(found, `no reply to ${argsText}`);
      assert.equal(found.text, failureText('agent-ax-press', id, `invalid press arguments: ${error}`));
    }
  });

  it('writes replies as compact UTF-8 with escapes, one line', async () => {
    const { text, reply } = await bridgeCall(folder, 'agent-post-text', { pid: 1, text: 'x', 'ü "q"\n': 1 });
    assert.equal(
      text,
      `{"command":"agent-post-text","error":"invalid text arguments: unknown field \`ü \\"q\\"\\n\`, expected one of \`pid\`, \`text\`, \`intervalMs\`","id":"${reply.id}","ok":false}`,
    );
    assert.equal(await mode(path.join(folder, 'response.json')), 0o600);
  });

  it('routes other commands to a window, which answers through write_agent_response', async () => {
    // A real editor (hidden: the instance is a background agent) collects its "agent-request" events.
    assert.deepEqual((await invoke(home, app, 'open_editor_window', '{"payload": {}}')).value, 'editor-1');
    assert.equal((await pageCall(home, app, ['--window', 'editor-1', '--listen', 'agent-request'])).code, 0);
    const request = { id: 'route-1', command: 'get-state', args: { depth: 2 }, note: 'kept' };
    await dropRequest(folder, request);
    const events = await waitFor(
      async () => {
        const got = await pageCall(home, app, ['--window', 'editor-1', '--events', 'agent-request']);
        return got.value?.length ? got.value : null;
      },
      { what: 'agent-request in editor-1', timeoutMs: 15000 },
    );
    assert.deepEqual(events, [request]);
    const answer = '{"command":"get-state","id":"route-1","ok":true,"result":{"from":"editor-1"}}';
    const written = await invoke(home, app, 'write_agent_response', JSON.stringify({ content: answer }), {
      window: 'editor-1',
    });
    assert.deepEqual(written.value, null);
    assert.equal(await readText(path.join(folder, 'response.json')), answer);
    // Text that is not JSON is written unchanged as well.
    await invoke(home, app, 'write_agent_response', JSON.stringify({ content: 'not json ü' }), { window: 'editor-1' });
    assert.equal(await readText(path.join(folder, 'response.json')), 'not json ü');
  });

  it('names the window it cannot route to', async () => {
    // The door opens a page whose label hosts no bridge.
    const probe = await invoke(home, app, 'get_onboarding_complete', '{}', { window: 'probe-1' });
    assert.equal(probe.code, 0, probe.stderr);
    const cases = [
      [{ windowLabel: 'probe-1' }, "window 'probe-1' does not host an agent bridge; name an editor window or 'main'"],
      [{ editorWindowLabel: 'editor-9' }, /^window 'editor-9' is not open in this instance; open windows: (.+)$/],
    ];
    for (const [args, error] of cases) {
      const { reply } = await bridgeCall(folder, 'get-state', args);
      assert.equal(reply.ok, false);
      if (typeof error === 'string') {
        assert.equal(reply.error, error);
      } else {
        const open = reply.error.match(error)?.[1].split(', ');
        assert.ok(open, reply.error);
        assert.deepEqual(open, [...open].sort());
        for (const label of ['editor-1', 'main', 'probe-1']) assert.ok(open.includes(label), reply.error);
      }
    }
    // A non-string editorWindowLabel names no window: the open editor is chosen.
    assert.equal((await pageCall(home, app, ['--window', 'editor-1', '--events', 'agent-request'])).code, 0);
    await dropRequest(folder, { id: 'route-auto', command: 'get-state', args: { editorWindowLabel: null, windowLabel: 'probe-1' } });
    const events = await waitFor(
      async () => (await pageCall(home, app, ['--window', 'editor-1', '--events', 'agent-request'])).value?.[0],
      { what: 'route-auto in editor-1', timeoutMs: 15000 },
    );
    assert.equal(events.id, 'route-auto');
  });

  it('stays silent on bad input and skips a repeated id', async () => {
    const response = path.join(folder, 'response.json');
    await bridgeCall(folder, 'agent-post-key', {}, { id: 'same' });
    // Drops `request`, waits for its stderr line, and finds no new reply.
    const silent = async (request, line) => {
      const lines = count(app.stderr, line);
      const reply = await readText(response);
      await dropRequest(folder, request);
      await waitFor(() => count(app.stderr, line) > lines, { what: `${line} for ${request}`, timeoutMs: 10000 });
      assert.equal(await readText(response), reply, `a reply to ${JSON.stringify(request)}`);
    };
    await silent('{"id": "bad", "command": ', '[agent-bridge] JSON parse failed: ');
    await silent('[1, 2]', MISSING_LINE);
    await silent({ id: 7, command: 'agent-key' }, MISSING_LINE);
    await silent({ id: 'no-command' }, MISSING_LINE);
    await silent(Buffer.from([0x7b, 0xff, 0x7d]), '[agent-bridge] read failed: ');

    // The remembered id: a repeat is skipped without a line, then the next one is handled.
    await bridgeCall(folder, 'agent-post-key', {}, { id: 'twice' });
    const lines = count(app.stderr, MISSING_LINE);
    await dropRequest(folder, { id: 'twice' }); // would print the missing line if it were handled
    await dropRequest(folder, { id: 'after-twice' });
    await waitFor(() => count(app.stderr, MISSING_LINE) > lines, { what: 'the line of after-twice' });
    assert.equal(count(app.stderr, MISSING_LINE), lines + 1);

    // A request without an id forgets the last one, so that id is handled again.
    await bridgeCall(folder, 'agent-post-key', {}, { id: 'again' });
    await silent({ command: 'agent-post-key' }, MISSING_LINE);
    // The old reply with that id is still in place: wait for the new one.
    await dropRequest(folder, { id: 'again', command: 'recording-stop' });
    const expected = failureText('recording-stop', 'again', 'No recording in progress');
    await waitFor(async () => (await readText(response)) === expected, { what: 'the second reply to again', timeoutMs: 10000 });
  });

  it('answers an empty id or command once, with the reader\'s error', async () => {
    for (const [command, id] of [['', 'empty-command'], ['get-camera', '']]) {
      const lines = count(app.stderr, MISSING_LINE);
      const { text } = await bridgeCall(folder, command, undefined, { id, timeoutMs: 10000 });
      assert.equal(text, failureText(command, id, 'request is missing id or command'));
      await waitFor(() => count(app.stderr, MISSING_LINE) > lines, { what: `the line of ${JSON.stringify(id)}` });
    }
  });

  it('notices a request that no folder event announces, even while other files churn', async () => {
    // Written in place through a hard link outside the folder: inotify on the folder sees nothing.
    const outside = path.join(home.root, 'request-link.json');
    await writeFile(outside, JSON.stringify({ id: 'linked-0' }));
    const lines = count(app.stderr, MISSING_LINE);
    await link(outside, path.join(folder, 'request.json.link.tmp'));
    await rename(path.join(folder, 'request.json.link.tmp'), path.join(folder, 'request.json'));
    await waitFor(() => count(app.stderr, MISSING_LINE) > lines, { what: 'linked-0 handled' });

    let churning = true;
    const churn = (async () => {
      for (let i = 0; churning; i++) {
        await writeFile(path.join(folder, 'noise.txt'), String(i));
        await new Promise((resolve) => setTimeout(resolve, 40));
      }
    })();
    try {
      const handle = await open(outside, 'r+');
      const text = JSON.stringify({ id: 'linked-1', command: 'agent-post-key' });
      await handle.write(text, 0);
      await handle.truncate(Buffer.byteLength(text));
      await handle.close();
      const found = await waitForReply(folder, 'linked-1', { timeoutMs: 10000 });
      assert.ok(found, 'the in-place request was never answered');
      assert.equal(found.reply.error, 'invalid key arguments: missing field `pid`');
    } finally {
      churning = false;
      await churn;
    }
  });

  it('the client takes turns through the instance lock and reclaims a dead owner\'s', async () => {
    const lock = path.join(folder, 'agent-bridge.lock');
    const hold = async (pid) => {
      await mkdir(lock);
      await writeFile(path.join(lock, 'owner'), `${pid}-0-0.5\n${process.execPath}`);
    };
    await hold(process.pid);
    const waiting = bridgeCall(folder, 'agent-key', {}, { id: 'after-lock' });
    await new Promise((resolve) => setImmediate(resolve));
    assert.notEqual(JSON.parse(await readText(path.join(folder, 'request.json'))).id, 'after-lock');
    await rm(lock, { recursive: true });
    assert.equal((await waiting).reply.id, 'after-lock');

    const gone = spawnSync(process.execPath, ['-e', '']).pid; // a process that has ended
    await hold(gone);
    assert.equal((await bridgeCall(folder, 'agent-key', {}, { id: 'stale-lock' })).reply.id, 'stale-lock');
    assert.equal(await stat(lock).then(() => true, () => false), false);
  });

  it('lists the displays and windows an agent can record', async () => {
    const probe = await paintWindow({ title: 'Bridge Probe', color: '336699', geometry: '300x200+40+60', windowClass: 'ProbeApp' });
    const tiny = await paintWindow({ title: 'Bridge Tiny', color: '993366', geometry: '49x300+400+60' });
    try {
      const { text, reply } = await bridgeCall(folder, 'recording-list-sources', 'ignored');
      assert.equal(reply.ok, true, reply.error);
      const sources = reply.result;
      assert.deepEqual(Object.keys(sources), ['cameras', 'defaultDisplayIndex', 'displays', 'instanceId', 'microphones', 'notes', 'targets']);
      assert.equal(sources.instanceId, instanceId);
      assert.equal(sources.notes.length, 5);
      assert.equal(sources.notes[0], 'Use displayIndex for a full display (including the menu bar), targetId for one enumerated window, or an absolute area in screen points.');
      assert.equal(sources.notes[3], 'When recording_start omits displayIndex, targetId, and area, Framewell selects defaultDisplayIndex: the display with the largest encoded pixelWidth × pixelHeight, breaking ties with the lowest displayIndex.');
      for (const list of [sources.cameras, sources.microphones]) {
        for (const device of list) assert.deepEqual(Object.keys(device), ['id', 'name']);
      }
      assert.ok(sources.displays.length >= 1);
      sources.displays.forEach((display, index) => {
        assert.equal(display.displayIndex, index);
        assert.equal(display.isDefault, index === sources.defaultDisplayIndex);
        assert.equal(display.pixelWidth, Math.trunc(display.area.width * display.backingScale));
        assert.equal(display.pixelArea, display.pixelWidth * display.pixelHeight);
      });
      const entry = sources.targets.find((t) => t.title === 'Bridge Probe');
      assert.deepEqual(entry, {
        app_name: 'ProbeApp',
        backingScale: 1,
        backingScaleSource: 'containing-display-fallback',
        bounds: { height: 200, width: 300, x: probe.x, y: probe.y },
        displayBackingScale: 1,
        displayId: sources.displays[0].displayId,
        displayIndex: 0,
        height: 200,
        id: probe.window,
        is_window: true,
        owner_pid: probe.child.pid,
        pixelArea: 60000,
        pixelHeight: 200,
        pixelWidth: 300,
        title: 'Bridge Probe',
        width: 300,
      });
      // Floats are written as floats, integers without a fraction.
      assert.ok(text.includes(`"backingScale":1.0,"backingScaleSource":"containing-display-fallback","bounds":{"height":200.0,"width":300.0,`), text);
      assert.ok(text.includes(`"pixelArea":60000,"pixelHeight":200,"pixelWidth":300,"title":"Bridge Probe","width":300.0}`), text);
      assert.equal(sources.targets.some((t) => t.title === 'Bridge Tiny'), false);
    } finally {
      await probe.stop();
      await tiny.stop();
    }
  });

  it('keeps its folder after exit, and the next instance registers its own', async () => {
    const second = await launch();
    try {
      assert.notEqual(second.folder, folder);
      assert.equal(second.instance.backgroundAgent, false);
      assert.equal(second.instance.pid, second.app.child.pid);
      const { reply } = await bridgeCall(second.folder, 'agent-key', {});
      assert.equal(reply.error, 'invalid key arguments: missing field `keyCode`');
    } finally {
      await stopApp(second.app);
    }
    const left = JSON.parse(await readFile(path.join(second.folder, 'instance.json'), 'utf8'));
    assert.equal(left.instanceId, path.basename(second.folder));
    await second.home.cleanup();
  });
});

describe('an instance without screen-recording permission', () => {
  let home;
  let app;
  let folder;
  before(async () => {
    ({ home, app, folder } = await launch({
      args: ['--framewell-background-agent'],
      env: { FRAMEWELL_DENY_PERMISSIONS: 'camera, screen-recording' },
    }));
  });
  after(async () => {
    await stopApp(app);
    await home.cleanup();
  });

  it('refuses the guarded commands before reading their arguments', async () => {
    const cases = [
      ['agent-ui-view', 'not an object', SCREEN_REFUSAL],
      ['recording-start', { bogus: true }, SCREEN_REFUSAL],
      ['recording-list-sources', undefined, SCREEN_REFUSAL],
      ['agent-key', null, 'invalid key arguments: invalid type: null, expected struct AgentKeyArgs'],
      ['Agent-key', {}, NO_EDITOR], // not a native name: it goes to a window, and none is open
    ];
    for (const [command, args, error] of cases) {
      const { text, reply } = await bridgeCall(folder, command, args);
      assert.equal(text, failureText(command, reply.id, error), command);
    }
  });
});
