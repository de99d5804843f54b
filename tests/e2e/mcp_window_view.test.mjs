// Window view and control refs of the MCP server: the snapshot registry, fingerprints, diffRefs and
// the merge of several instances' answers, over fake instances on a real bridge folder.
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { createBridgeClient } from '../../scripts/mcp/bridge-client.mjs';
import { readBridgeSettings } from '../../scripts/mcp/bridge-settings.mjs';
import {
  createSnapshotRegistry, diffRefs, enumerateTargets, fingerprintControl, VIEW_NOTES, viewTool,
} from '../../scripts/mcp/window-view.mjs';
import { startFakeInstance, stopAllFakeInstances } from './lib/fake_instance.mjs';

let root;
before(async () => {
  root = await mkdtemp(path.join(tmpdir(), 'fw-mcp-view-'));
});
after(async () => {
  await stopAllFakeInstances();
  await rm(root, { recursive: true, force: true });
});

let n = 0;
async function bridge() {
  const bridgeDir = path.join(root, `bridge-${++n}`);
  await mkdir(path.join(bridgeDir, 'instances'), { recursive: true });
  const client = createBridgeClient(readBridgeSettings({ HOME: root, FRAMEWELL_AGENT_BRIDGE_DIR: bridgeDir }, 'linux'));
  return { bridgeDir, client };
}

const control = (x, extra = {}) => ({ controlId: 'push button:OK', role: 'push button', label: 'OK', enabled: true,
  bounds: { screen: { x, y: 20, width: 80, height: 30 } }, ...extra });
const target = (controls, surface = 'app:gedit#5') => ({ surface, activation: 'accessibility', window: { id: 5 }, controls });

describe('snapshot registry', () => {
  test('refs, expiry after five minutes, at most 32 snapshots', () => {
    let now = 1_000_000;
    const registry = createSnapshotRegistry({ now: () => now });
    const first = registry.mint([target([control(10), control(200, { controlId: 'push button:Cancel' })]), target([], 'app:xterm#9')]);
    assert.match(first.snapshotId, /^snap-[0-9a-z]+-[0-9a-z]{6}$/);
    assert.equal(first.snapshotId.split('-')[1], now.toString(36));
    assert.equal(first.expiresAtMs, now + 300000);
    assert.deepEqual(first.targets[0].controls.map((c) => c.ref), ['w0.c0', 'w0.c1']);
    assert.equal(registry.resolve(first.snapshotId, 'w0.c1').control.controlId, 'push button:Cancel');
    assert.throws(() => registry.resolve(first.snapshotId, 'w3.c0'),
      { message: `ref w3.c0 is not in snapshot ${first.snapshotId}; it has: w0.c0, w0.c1` });
    const bare = registry.mint([target([])]);
    assert.throws(() => registry.resolve(bare.snapshotId, 'w0.c0'), { message: `ref w0.c0 is not in snapshot ${bare.snapshotId}; it has: no controls` });

    now += 300000;
    assert.throws(() => registry.get(first.snapshotId),
      { message: `snapshot ${first.snapshotId} is unknown or has expired; run view again and use its refs` });
    assert.equal(registry.size(), 0);

    const minted = [];
    for (let i = 0; i < 33; i += 1) minted.push(registry.mint([target([control(i)])]).snapshotId);
    assert.equal(registry.size(), 32);
    assert.throws(() => registry.get(minted[0]), /is unknown or has expired/);
    assert.equal(registry.get(minted[1]).snapshotId, minted[1]);
    assert.equal(registry.get(minted[32]).snapshotId, minted[32]);
  });

  test('fingerprints round to whole points', () => {
    const at = (x) => fingerprintControl('app:gedit#5', control(x));
    assert.match(at(10.4), /^[0-9a-f]{16}$/);
    const cases = [[10.4, 10.49, true], [10.4, 10.6, false], [10.6, 11.4, true], [10.4, 11.4, false]];
    for (const [a, b, same] of cases) assert.equal(at(a) === at(b), same, `${a} -> ${b}`);
    assert.notEqual(fingerprintControl('app:gedit#5', control(10, { enabled: false })), at(10));
    assert.notEqual(fingerprintControl('app:gedit#6', control(10)), at(10));
  });
});

describe('diffRefs', () => {
  test('first problem of each ref, in the order asked', () => {
    const registry = createSnapshotRegistry();
    const snap = registry.mint([
      target([control(10), control(100, { controlId: 'push button:Cancel', label: 'Cancel' }), control(300, { controlId: 'check box:2', label: null }),
        control(400, { controlId: 'push button:Help', label: 'Help' }), control(500, { controlId: 'push button:Apply', label: 'Apply' })]),
      target([control(10)], 'app:xterm#9'),
    ]);
    const live = [target([
      control(12),
      control(100, { controlId: 'push button:Cancel', label: 'Cancel', enabled: false, occluded: true }),
      control(400, { controlId: 'push button:Help', label: 'Help', occluded: true, occludedBy: 'app:xclock#3' }),
      control(500.3, { controlId: 'push button:Apply', label: 'Apply' }),
    ])];
    assert.deepEqual(diffRefs(snap, live, ['w9.c9', 'w1.c0', 'w0.c2', 'w0.c1', 'w0.c3', 'w0.c0', 'w0.c4']), [
      `ref w9.c9 is not in snapshot ${snap.snapshotId}`,
      'ref w1.c0 (push button:OK, "OK") is on app:xterm#9, which is no longer on screen; run view again',
      'ref w0.c2 (check box:2) has gone from app:gedit#5; run view again',
      'ref w0.c1 (push button:Cancel, "Cancel") is disabled',
      'ref w0.c3 (push button:Help, "Help") is now covered by app:xclock#3',
      'ref w0.c0 (push button:OK, "OK") moved from (10,20,80,30) to (12,20,80,30); run view again',
    ]);
  });
});

describe('enumeration over instances', () => {
  const display = { displayIndex: 0, displayId: 1, area: { x: 0, y: 0, width: 1920, height: 1080 } };
  const win = (id, extra) => ({ id, title: `w${id}`, app_name: 'app', owner_pid: 40 + id, bounds: { x: 100, y: 100, width: 400, height: 300 },
    displayIndex: 0, displayId: 1, backingScale: 1, onScreen: true, ...extra });

  test('the owner describes its window, front to back, missing zIndex last, surface controls mapped', async () => {
    const { bridgeDir, client } = await bridge();
    const shared = win(7, { zIndex: 1, windowLabel: 'main' });
    const a = await startFakeInstance(bridgeDir, { instanceId: 'a', startedAtMs: Date.now() + 1, handler: (command) => {
      if (command !== 'agent-ui-view') throw new Error(`unexpected ${command}`);
      return { displays: [display], unmatched: ['zz', 'yy'], windows: [
        { ...shared, activation: 'accessibility', surface: 'app:framewell#7', windowLabel: undefined },
        { ...win(3), activation: 'accessibility', surface: 'app:gedit#3',
          axControls: [{ role: 'push button', label: 'OK', accessibilityActions: ['click'], enabled: true, x: 120, y: 130, width: 80, height: 30 },
            { role: 'check box', label: '', enabled: false, x: 1, y: 2, width: 3, height: 4 }] },
        { ...win(9, { zIndex: 0 }), activation: 'accessibility', surface: 'app:xterm#9' },
      ] };
    } });
    const b = await startFakeInstance(bridgeDir, { instanceId: 'b', startedAtMs: Date.now() + 2, handler: (command) => {
      if (command === 'agent-ui-view') return { displays: [display], unmatched: ['zz'], windows: [{ ...shared, activation: 'self', surface: 'framewell.main' }] };
      if (command === 'ui-snapshot') {
        return { viewport: { width: 400, height: 272 }, controls: { 'capture.start': { id: 'capture.start', rect: { x: 10, y: 20, width: 30, height: 40 },
          role: 'button', ariaLabel: 'Record', disabled: false, slider: null } } };
      }
      throw new Error(`unexpected ${command}`);
    } });
    client.setSelectedInstanceId('a');
    const { targets, windowsView, timing } = await enumerateTargets(client);
    assert.deepEqual(targets.map((t) => [t.surface, t.instanceId, t.window.zIndex]),
      [['app:xterm#9', undefined, 0], ['framewell.main', 'b', 1], ['app:gedit#3', undefined, null]]);
    const own = targets[1];
    assert.deepEqual(own.mapping, { offsetX: 0, offsetY: 28, scaleX: 1, scaleY: 1, exact: false });
    assert.deepEqual(own.controls[0].bounds, { viewport: { x: 10, y: 20, width: 30, height: 40 }, screen: { x: 110, y: 148, width: 30, height: 40 } });
    assert.equal(own.controls[0].label, 'Record');
    assert.deepEqual(targets[2].controls.map((c) => [c.controlId, c.label, c.enabled, c.accessibilityActions]),
      [['push button:OK', 'OK', true, ['click']], ['check box:1', null, false, []]]);
    assert.deepEqual(windowsView.unmatched, ['zz']);
    assert.deepEqual(windowsView.instanceIds, ['a', 'b']);
    for (const key of ['totalMs', 'discoverMs', 'viewsMs', 'controlsMs', 'queuedBehindOtherCallsMs', 'waitedForBridgeLockMs']) {
      assert.equal(typeof timing[key], 'number', key);
    }

    const answer = await viewTool({}, client, createSnapshotRegistry());
    assert.deepEqual(answer.notes, VIEW_NOTES);
    assert.equal(answer.notes.length, 4);
    assert.deepEqual(answer.targets[2].controls.map((c) => c.ref), ['w2.c0', 'w2.c1']);
    assert.deepEqual(answer.displays, [display]);
    assert.equal(b.requests.filter((r) => r.command === 'ui-snapshot').at(-1).args.windowLabel, 'main');
    await Promise.all([a.stop(), b.stop()]);
  });

  test('a failing instance is listed; a surface whose controls fail says so; none answering fails', async () => {
    const { bridgeDir, client } = await bridge();
    const a = await startFakeInstance(bridgeDir, { instanceId: 'a', startedAtMs: Date.now() + 1, handler: (command) => {
      if (command === 'ui-snapshot') throw new Error('no page');
      return { displays: [display], unmatched: [], windows: [{ ...win(1, { zIndex: 0 }), activation: 'self', surface: 'framewell.main', windowLabel: 'main' }] };
    } });
    const b = await startFakeInstance(bridgeDir, { instanceId: 'b', startedAtMs: Date.now() + 2, handler: () => {
      throw new Error('agent command agent-ui-view is not available yet');
    } });
    const { targets, windowsView } = await enumerateTargets(client);
    assert.equal(targets[0].controlsError, 'no page');
    assert.deepEqual(windowsView.unavailableInstances, [{ instanceId: 'b', error: 'agent command agent-ui-view is not available yet' }]);
    await a.stop({ remove: true });
    await assert.rejects(enumerateTargets(client),
      { message: 'No live Framewell instance could answer view (b: agent command agent-ui-view is not available yet)' });
    await b.stop({ remove: true });
    await assert.rejects(enumerateTargets(client),
      { message: 'No live Framewell app instance was found. Start Framewell, then call framewell_list_instances.' });
  });
});
