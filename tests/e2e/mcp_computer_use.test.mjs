// Computer-use recordings of the MCP server: the merge of logged host actions with the observed
// software cursor, the trim of the timeline, and the start and finish tools against a fake instance
// that stages a window, records and delivers, writing real project files.
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, readFile, readdir, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { createBridgeClient } from '../../scripts/mcp/bridge-client.mjs';
import { readBridgeSettings } from '../../scripts/mcp/bridge-settings.mjs';
import { mergeProjectFiles, writeAtomically } from '../../scripts/mcp/computer-use.mjs';
import { mergeComputerUseActions, trimComputerUseState } from '../../scripts/mcp/computer-use-merge.mjs';
import { createWorkflowState } from '../../scripts/mcp/mcp-server.mjs';
import { TOOLS_BY_NAME } from '../../scripts/mcp/tools.mjs';
import { createSnapshotRegistry } from '../../scripts/mcp/window-view.mjs';
import { startFakeInstance, stopAllFakeInstances } from './lib/fake_instance.mjs';

let root;
let n = 0;
before(async () => {
  root = await mkdtemp(path.join(tmpdir(), 'framewell-computer-use-'));
});
after(async () => {
  await stopAllFakeInstances();
  await rm(root, { recursive: true, force: true });
});

const T0 = 1_700_000_000_000;
const at = (ms) => T0 + ms;
const pos = (x, y, timestamp) => ({ x, y, timestamp, event_type: 'position' });
// Observed samples every 10 ms from `from` to `to` (ms), at `place(t)`.
const track = (from, to, place) => {
  const out = [];
  for (let t = from; t <= to; t += 10) out.push(pos(...place(t), t));
  return out;
};
const edgesOf = (samples) => samples.filter((s) => s.event_type !== 'position');
const merge = (samples, actions, human = null) => mergeComputerUseActions({ samples, actions, startedAtUnixMs: T0, human });

describe('merging host actions with the observed cursor', () => {
  test('a drag whose overlay never leaves its start becomes a straight line of at most 160 ms ending at completion', () => {
    const samples = [...track(0, 400, (t) => [t / 4, 10]), ...track(410, 1500, () => [100, 10])];
    const { samples: out, input } = merge(samples, [
      { kind: 'drag', startedAtUnixMs: at(300), completedAtUnixMs: at(1500), from: { x: 100, y: 10 }, to: { x: 300, y: 90 } },
    ]);
    assert.deepEqual(edgesOf(out), [
      { x: 100, y: 10, timestamp: 1340, event_type: 'mouseDown' }, { x: 300, y: 90, timestamp: 1500, event_type: 'mouseUp' },
    ]);
    const pull = out.filter((s) => s.event_type === 'position' && s.timestamp >= 1340);
    assert.deepEqual(pull.map((s) => s.timestamp), [1340, 1356, 1372, 1388, 1404, 1420, 1436, 1452, 1468, 1484, 1500]);
    for (const s of pull) assert.ok(Math.abs((s.y - 10) * 200 - (s.x - 100) * 80) < 1e-6, `on the line: ${JSON.stringify(s)}`);
    assert.deepEqual(pull.at(-1), pos(300, 90, 1500));
    assert.deepEqual(input.actions, [{ index: 0, kind: 'drag', downMs: 1340, upMs: 1500, source: 'authored-from-successful-host-drag' }]);
    assert.equal(input.authoredDragCount, 1);
    // an overlay that arrived late starts the pull on arrival
    const late = merge([...track(0, 1410, () => [0, 10]), ...track(1420, 1500, () => [100, 10])], [
      { kind: 'drag', startedAtUnixMs: at(0), completedAtUnixMs: at(1500), from: { x: 100, y: 10 }, to: { x: 300, y: 90 } },
    ]);
    assert.equal(edgesOf(late.samples)[0].timestamp, 1420);
  });

  test('an observed drag and click keep their samples; a click is released 1 ms after its press', () => {
    const samples = [...track(0, 500, (t) => [t / 5, 0]), ...track(510, 900, (t) => [100, (t - 500) / 2]), ...track(910, 2000, () => [400, 400])];
    const { samples: out, input } = merge(samples, [
      { kind: 'drag', startedAtUnixMs: at(100), completedAtUnixMs: at(950), from: { x: 100, y: 0 }, to: { x: 100, y: 200 } },
      { kind: 'key', startedAtUnixMs: at(1000), completedAtUnixMs: at(1100) },
      { kind: 'click', startedAtUnixMs: at(1200), completedAtUnixMs: at(1400), to: { x: 403, y: 398 } },
    ]);
    assert.deepEqual(edgesOf(out), [
      // the last sample near the start before the first one near the end (within 8 points)
      { x: 100, y: 5, timestamp: 510, event_type: 'mouseDown' }, { x: 100, y: 195, timestamp: 890, event_type: 'mouseUp' },
      { x: 400, y: 400, timestamp: 1400, event_type: 'mouseDown' }, { x: 400, y: 400, timestamp: 1401, event_type: 'mouseUp' },
    ]);
    assert.equal(out.filter((s) => s.event_type === 'position').length, samples.length);
    assert.deepEqual(input.actions.map((a) => a.source), ['observed-software-cursor', 'successful-host-call', 'observed-software-cursor']);
    assert.equal(input.source, 'computer-use-software-cursor');
    assert.equal(input.cursorSamples, samples.length);
    assert.equal(input.buttonTiming, 'matched within successful host calls; unexposed click and drag motion authored from the completed action trace');
  });

  test('an authored click presses 20 ms before completion; the next approach eases from there; the end point holds', () => {
    const samples = [...track(0, 3000, () => [500, 500])];
    const { samples: out, input } = merge(samples, [
      { kind: 'click', startedAtUnixMs: at(1000), completedAtUnixMs: at(1200), to: { x: 50, y: 60 } },
      { kind: 'click', startedAtUnixMs: at(1600), completedAtUnixMs: at(1800), to: { x: 250, y: 60 } },
    ]);
    assert.deepEqual(edgesOf(out).map((s) => [s.event_type, s.x, s.y, s.timestamp]), [
      ['mouseDown', 50, 60, 1180], ['mouseUp', 50, 60, 1181], ['mouseDown', 250, 60, 1780], ['mouseUp', 250, 60, 1781],
    ]);
    const between = out.filter((s) => s.event_type === 'position' && s.timestamp > 1180 && s.timestamp < 1780);
    assert.equal(between[0].timestamp, 1196);
    for (let k = 1; k < between.length; k++) assert.ok(between[k].x >= between[k - 1].x && between[k].y === 60);
    // eased: the first and last steps move less than the middle ones
    const steps = between.slice(1).map((s, k) => s.x - between[k].x);
    assert.ok(steps[0] < steps[Math.floor(steps.length / 2)] && steps.at(-1) < steps[Math.floor(steps.length / 2)], JSON.stringify(steps));
    assert.deepEqual(out.filter((s) => s.event_type === 'position' && s.timestamp > 1780), [pos(250, 60, 3000)]);
    // the observed cursor is left at the first click's start
    assert.deepEqual(out.filter((s) => s.x === 500 && s.timestamp >= 1000), [pos(500, 500, 1000)]);
    assert.equal(input.authoredClickCount, 2);
  });

  test('an accessibility click without a sample is reported without a press; explicit clicks alone need no cursor', () => {
    const { samples: out, input } = merge([], [
      { kind: 'click', targetKind: 'accessibility', startedAtUnixMs: at(200), completedAtUnixMs: at(300) },
      { kind: 'click', startedAtUnixMs: at(400), completedAtUnixMs: at(500), to: { x: 7, y: 8 } },
    ]);
    assert.deepEqual(edgesOf(out), [{ x: 7, y: 8, timestamp: 480, event_type: 'mouseDown' }, { x: 7, y: 8, timestamp: 481, event_type: 'mouseUp' }]);
    assert.equal(input.source, 'computer-use-host-action-trace');
    assert.equal(input.unlocatedAccessibilityClickCount, 1);
    assert.equal(input.warning, 'Some successful accessibility activations had no observed cursor. Their footage is retained, but no click position or effect is invented for them.');
    assert.deepEqual(input.actions[0], { index: 0, kind: 'click', startMs: 200, endMs: 300, source: 'successful-accessibility-call-without-cursor' });
    assert.equal(merge(track(0, 100, () => [1, 1]), [{ kind: 'key', startedAtUnixMs: at(0), completedAtUnixMs: at(50) }]).input.warning, undefined);
  });

  test('human hand-off samples are kept, agent motion inside their spans is dropped', () => {
    const human = { positions: [{ x: 5, y: 5, timestamp: 1500, event_type: 'position' }, { x: 6, y: 6, timestamp: 1600, event_type: 'mouseDown' }], spans: [[1400, 1700]] };
    const samples = [...track(0, 3000, () => [90, 90]), pos(5, 5, 1500)];
    const { samples: out, input } = merge(samples, [{ kind: 'click', startedAtUnixMs: at(2000), completedAtUnixMs: at(2100), to: { x: 90, y: 90 } }], human);
    const inside = out.filter((s) => s.timestamp >= 1400 && s.timestamp <= 1700);
    assert.deepEqual(inside, human.positions);
    assert.equal(input.humanPointerSamples, 2);
    assert.equal(input.humanInputSpans, 1);
    assert.equal(input.humanInputSource, 'native physical input during explicit human handoff; no keyboard content');
    assert.deepEqual(input.suggestedTrim, { startMs: 800, endMs: 3100, ranges: [{ startMs: 800, endMs: 3100 }] });
  });

  test('refusals name the action and what is missing', () => {
    const seen = track(0, 500, () => [0, 0]);
    const cases = [
      [seen, [{ kind: 'click', startedAtUnixMs: at(1000), completedAtUnixMs: at(1100) }], null,
        'Computer Use click 0 has no observed cursor at its target; include its logical to point in the successful action trace'],
      [seen, [{ kind: 'key', startedAtUnixMs: at(1500), completedAtUnixMs: at(1800) }], { positions: [], spans: [[1000, 1600]] },
        'Computer Use action 0 overlaps a human handoff; inspect the action trace'],
      [seen, [{ kind: 'key', startedAtUnixMs: at(100), completedAtUnixMs: at(300) }, { kind: 'type', startedAtUnixMs: at(200), completedAtUnixMs: at(400) }], null,
        'Computer Use action 1 needs a successful, sequential host action interval'],
      [seen, [{ kind: 'scroll', startedAtUnixMs: at(100), completedAtUnixMs: at(300) }], null, 'Computer Use action 0 needs a successful, sequential host action interval'],
      [seen, [{ kind: 'key', startedAtUnixMs: at(-5), completedAtUnixMs: at(300) }], null, 'Computer Use action 0 needs a successful, sequential host action interval'],
      [seen, [{ kind: 'key', startedAtUnixMs: at(300), completedAtUnixMs: at(300) }], null, 'Computer Use action 0 needs a successful, sequential host action interval'],
      [seen, [{ kind: 'drag', startedAtUnixMs: at(0), completedAtUnixMs: at(300), from: { x: 50, y: 50 }, to: { x: 0, y: 0 } }], null,
        'Computer Use drag 0 has no observed cursor path at its start'],
      [seen, [{ kind: 'drag', startedAtUnixMs: at(0), completedAtUnixMs: at(300), from: { x: 0, y: 0 } }], null,
        'Computer Use drag 0 has no observed cursor path at its start'],
      [[pos(1, 1, 5)], [{ kind: 'drag', startedAtUnixMs: at(0), completedAtUnixMs: at(300), from: { x: 0, y: 0 }, to: { x: 9, y: 9 } }], null,
        "The Computer Use host's software cursor was not observed in the recorded window; recording preserved"],
      [[], [], null, "The Computer Use host's software cursor was not observed in the recorded window; recording preserved"],
      [null, [], null, 'Computer Use needs recorded cursor samples and a completed action trace'],
      [seen, [], { positions: [], spans: [[9, 3]] }, 'Invalid native human-input evidence; recording preserved'],
      [seen, [], { positions: 'x' }, 'Invalid native human-input evidence; recording preserved'],
    ];
    for (const [samples, actions, human, message] of cases) assert.throws(() => merge(samples, actions, human), { message }, message);
  });
});

describe('trimming the waiting out of the timeline', () => {
  const key = (start, end) => ({ kind: 'key', startedAtUnixMs: at(start), completedAtUnixMs: at(end) });
  const seen = track(0, 20000, () => [0, 0]);

  test('actions up to 1500 ms apart share one range; 2000 ms apart they get two; one action has none', () => {
    assert.deepEqual(merge(seen, [key(5000, 5100), key(6500, 6600)]).input.suggestedTrim,
      { startMs: 4400, endMs: 7600, ranges: [{ startMs: 4400, endMs: 7600 }] });
    assert.deepEqual(merge(seen, [key(5000, 5100), key(5100 + 1400, 6600)]).input.suggestedTrim.ranges, [{ startMs: 4400, endMs: 7600 }]);
    assert.deepEqual(merge(seen, [key(5000, 5100), key(7100, 7200)]).input.suggestedTrim,
      { startMs: 4400, endMs: 8200, ranges: [{ startMs: 4400, endMs: 6100 }, { startMs: 6500, endMs: 8200 }] });
    assert.deepEqual(merge(seen, [key(300, 400)]).input.suggestedTrim, { startMs: 0, endMs: 1400 });
    assert.equal(merge(seen, []).input.suggestedTrim, null);
  });

  const fresh = (extra = {}) => ({
    overlays: [{ id: 0, type: 'video', from: 0, durationInFrames: 300, speed: 1, videoStartTime: 0, mediaSrcDuration: 10, ...extra }, { id: 1, type: 'text', from: 5 }],
  });

  test('ranges become source segments: start frames rounded down, end frames up, joined when they touch', () => {
    for (const [fps, ranges, segments, sourceStart] of [
      [30, [{ startMs: 1010, endMs: 2010 }], [[30, 61]], 1],
      [60, [{ startMs: 1010, endMs: 2010 }], [[60, 121]], 1],
      [30, [{ startMs: 0, endMs: 1000 }, { startMs: 1000, endMs: 1500 }, { startMs: 4000, endMs: 60000 }], [[0, 45], [120, 300]], 0],
      [60, [{ startMs: 500, endMs: 3000 }, { startMs: 2000, endMs: 4000 }], [[30, 240]], 0.5],
    ]) {
      const [video, text] = trimComputerUseState(fresh(), ranges, fps);
      assert.deepEqual(video.segments, segments.map(([startFrame, endFrame]) => ({ startFrame, endFrame, speed: 1 })), `${fps}: ${JSON.stringify(ranges)}`);
      assert.equal(video.durationInFrames, segments.reduce((sum, [a, b]) => sum + b - a, 0));
      assert.equal(video.videoStartTime, sourceStart);
      assert.equal(video.from, 0);
      assert.deepEqual(text, fresh().overlays[1]);
    }
    // without a media duration the overlay's own length bounds the source
    assert.deepEqual(trimComputerUseState(fresh({ mediaSrcDuration: undefined, durationInFrames: 90 }), [{ startMs: 2000, endMs: 5000 }], 30)[0].segments,
      [{ startFrame: 60, endFrame: 90, speed: 1 }]);
  });

  test('refusals: an empty range, a bad or backward interval, a state that is not a fresh recording', () => {
    const cases = [
      [fresh(), [{ startMs: 11000, endMs: 12000 }], 'Computer Use action times fall outside the recording'],
      [fresh(), [], 'Computer Use needs at least one source interval'],
      [fresh(), [{ startMs: 500, endMs: 500 }], 'Invalid Computer Use source interval'],
      [fresh(), [{ startMs: -1, endMs: 500 }], 'Invalid Computer Use source interval'],
      [fresh(), [{ startMs: 2000, endMs: 3000 }, { startMs: 1000, endMs: 1500 }], 'Computer Use source intervals must be ordered'],
      [fresh({ from: 3 }), [{ startMs: 0, endMs: 500 }], 'Computer Use trimming requires a fresh single-window recording'],
      [fresh({ speed: 2 }), [{ startMs: 0, endMs: 500 }], 'Computer Use trimming requires a fresh single-window recording'],
      [{ overlays: [...fresh().overlays, { id: 2, type: 'video', from: 0 }] }, [{ startMs: 0, endMs: 500 }], 'Computer Use trimming requires a fresh single-window recording'],
    ];
    for (const [state, ranges, message] of cases) assert.throws(() => trimComputerUseState(state, ranges, 30), { message }, message);
  });
});

describe('writing the project files', () => {
  test('the three files are written in order, each whole; a failed write names its file and leaves no temporary', async () => {
    const project = path.join(root, `atomic-${++n}.framewell`);
    const dir = path.join(project, 'recording');
    await mkdir(dir, { recursive: true });
    const observed = track(0, 1000, (t) => [t / 10, 5]);
    await writeFile(path.join(dir, 'cursors-observed.json'), JSON.stringify(observed));
    // a folder where "cursors.json" belongs makes the last rename fail
    await mkdir(path.join(dir, 'cursors.json', 'keep'), { recursive: true });
    const actions = [{ kind: 'click', startedAtUnixMs: at(400), completedAtUnixMs: at(600), to: { x: 50, y: 5 } }];
    await assert.rejects(mergeProjectFiles(project, { actions, startedAtUnixMs: T0 }),
      (error) => error.message.startsWith(`Could not write ${path.join(dir, 'cursors.json')}: `));
    assert.deepEqual((await readdir(dir)).sort(), ['computer-use-actions.json', 'cursors-observed.json', 'cursors.json']);
    assert.deepEqual((await readdir(path.join(dir, 'cursors.json'))), ['keep']);
    assert.deepEqual(JSON.parse(await readFile(path.join(dir, 'cursors-observed.json'), 'utf8')), observed);
    const report = await readFile(path.join(dir, 'computer-use-actions.json'), 'utf8');
    assert.ok(report.startsWith('{\n  "startedAtUnixMs": 1700000000000,\n  "actions": ['), report.slice(0, 80));

    await rm(path.join(dir, 'cursors.json'), { recursive: true });
    const input = await mergeProjectFiles(project, { actions, startedAtUnixMs: T0 });
    assert.deepEqual(JSON.parse(report).input, input);
    const merged = JSON.parse(await readFile(path.join(dir, 'cursors.json'), 'utf8'));
    assert.deepEqual(edgesOf(merged), [{ x: 58, y: 5, timestamp: 580, event_type: 'mouseDown' }, { x: 58, y: 5, timestamp: 581, event_type: 'mouseUp' }]);
    // finishing again reads the kept observed samples, not the merged ones
    assert.deepEqual(await mergeProjectFiles(project, { actions, startedAtUnixMs: T0 }), input);
    assert.deepEqual(JSON.parse(await readFile(path.join(dir, 'cursors.json'), 'utf8')), merged);

    const missing = path.join(root, 'no-such-folder', 'file.json');
    await assert.rejects(writeAtomically(missing, '{}'), (error) => error.message.startsWith(`Could not write ${missing}: `));
  });
});

// A fake recorder on its own bridge folder: the app's window on the main display, the isolated
// display, a recording that writes real cursor samples into a project folder, and an editor.
const ISOLATED = { displayId: 77, displayIndex: 1, area: { x: 1920, y: 0, width: 1400, height: 900 }, backingScale: 2 };

async function recorder({ over = {}, samples = track(0, 4000, () => [110, 70]) } = {}) {
  const bridgeDir = path.join(root, `bridge-${++n}`);
  await mkdir(path.join(bridgeDir, 'instances'), { recursive: true });
  const project = path.join(root, `Recording ${n}.framewell`);
  const world = { placed: false, recording: false, applied: [] };
  const log = [];
  const answers = {
    'recording-status': () => ({ recording: world.recording, inputPostingAvailable: true }),
    'agent-ui-view': () => ({
      displays: [{ displayId: 1, displayIndex: 0, area: { x: 0, y: 0, width: 1920, height: 1080 }, backingScale: 1 }, ISOLATED], unmatched: [],
      windows: [{
        id: 5, title: 'Counter', app_name: 'Counter', owner_pid: 4242, activation: 'accessibility', surface: 'app:counter#5', zIndex: 0, onScreen: true,
        bounds: world.placed ? { x: 2020, y: 50, width: 600, height: 400 } : { x: 100, y: 100, width: 600, height: 400 }, backingScale: world.placed ? 2 : 1,
      }],
    }),
    'virtual-capture-display-status': () => ({ active: true, displayId: 77 }),
    'agent-place-window': () => ((world.placed = true), {}),
    'agent-restore-scene': () => ((world.placed = false), { restored: [{ windowId: 5, restored: true }] }),
    'recording-start': () => {
      world.recording = true;
      return { recording: true, startedAtUnixMs: T0, elapsedMs: 0, inputTelemetryIsolation: true, pointerCollectionMode: 'computer-use-software-cursor' };
    },
    'recording-stop': async () => {
      world.recording = false;
      await mkdir(path.join(project, 'recording'), { recursive: true });
      await writeFile(path.join(project, 'recording', 'cursors.json'), JSON.stringify(samples, null, 2));
      return { phase: 'saved', projectDir: project, projectPath: project, filePath: path.join(project, 'recording', 'recording.mp4') };
    },
    'project-open': (args) => ({ editorWindow: args.background ? 'editor-9' : 'editor-3', background: args.background }),
    'inspect-cursor-demo-markers': () => ({ recording: { width: 600, height: 400, pointerSamples: 50 } }),
    'get-state': () => ({ overlays: [{ id: 0, type: 'video', from: 0, durationInFrames: 240, speed: 1, mediaSrcDuration: 4 }, { id: 1, type: 'zoom' }], cursor: {} }),
    'project-info': () => ({ fps: 60 }),
    'apply-state': (args) => (world.applied.push(args.state), {}),
  };
  const fake = await startFakeInstance(bridgeDir, {
    instanceId: 'rec',
    handler: (command, args) => {
      log.push({ command, args });
      const answer = over[command] ?? answers[command];
      return answer ? answer(args, world) : {};
    },
  });
  const client = createBridgeClient(readBridgeSettings({ HOME: root, FRAMEWELL_AGENT_BRIDGE_DIR: bridgeDir }, 'linux'));
  const clock = { now: Date.now, sleep: async () => new Promise((r) => setImmediate(r)) };
  const workflow = createWorkflowState();
  const ctx = { client, workflow, registry: createSnapshotRegistry(), clock, tempDir: root, openApp: async () => {} };
  const run = (name, args) => TOOLS_BY_NAME.get(name).run(structuredClone(args), ctx);
  const sent = (command) => log.filter((l) => l.command === command);
  return { fake, world, workflow, run, sent, project, log };
}

// A click on the window's point (10, 20), which the capture sees at (110, 70).
const CLICK = { kind: 'click', startedAtUnixMs: at(1000), completedAtUnixMs: at(1300), to: { x: 10, y: 20 } };

describe('recording_start_computer_use and recording_finish_computer_use', () => {
  test('start stages the window, records its software cursor and holds the gates until finish delivers the project', async () => {
    const d = await recorder();
    const started = await d.run('recording_start_computer_use', { app: 'Counter' });
    assert.equal(started.sessionId.length > 0, true);
    assert.equal(started.recording, true);
    assert.equal(started.startedAtUnixMs, T0);
    assert.equal(started.framing, 'display');
    assert.deepEqual(started.window.bounds, { x: 2020, y: 50, width: 600, height: 400 });
    assert.deepEqual(started.isolatedDisplay, ISOLATED);
    assert.equal(started.pointerCollectionMode, 'computer-use-software-cursor');
    assert.equal(started.next, "Use the host's computer-use tools on this app. Log all successful click/drag/key/type calls with startedAtUnixMs/completedAtUnixMs. Coordinates are logical points relative to this window; Framewell maps them into the capture. For successful accessibility-element clicks set kind:click and targetKind:accessibility. With no cursor, footage is retained and the missing effect is reported without inventing a point. Drags require from/to; coordinate clicks should include to. Display framing includes popup menus and file dialogs. If a human step is needed, call recording_request_user_input and wait for resumed:true; their pointer is recorded only during that explicit handoff. Then call recording_finish_computer_use once with sessionId, actions and output (editor by default, video for an MP4). Keyboard content is not collected.");
    assert.deepEqual(d.sent('recording-start').map((l) => l.args), [{
      displayIndex: 1, expectedIsolatedDisplayId: 77, recordSelf: false, recordOtherFramewellInstances: false, fps: 60, audioSource: 'None',
      showCursor: false, isolatePhysicalInputTelemetry: true, computerUseCursorTelemetry: true,
    }]);
    assert.deepEqual(d.sent('agent-activity').map((l) => [l.args.subject, l.args.beats]), [['Counter', [{ atMs: 0, label: 'Computer Use is drawing and interacting' }]]]);
    assert.equal(d.sent('agent-preparing').at(-1).args.phase, 'Ready to record');
    assert.deepEqual(d.sent('agent-window-image'), []);
    assert.equal(d.workflow.recordingWorkflowActive, true);

    await assert.rejects(d.run('recording_prepare', { app: 'Counter' }), { message: 'Finish the computer-use recording before preparing another' });
    await assert.rejects(d.run('recording_cancel_preparation', {}), { message: 'Finish the computer-use recording before cancelling preparation' });
    await assert.rejects(d.run('recording_finish_computer_use', { sessionId: 'snap-other', actions: [CLICK] }),
      { message: 'Use the sessionId from recording_start_computer_use' });
    await assert.rejects(d.run('recording_finish_computer_use', { sessionId: started.sessionId, actions: [CLICK], output: { mode: 'gif' } }),
      { message: 'output.mode must be editor, video or project' });
    assert.deepEqual(d.sent('recording-stop'), [], 'a refused finish leaves the recording running');

    const args = { sessionId: started.sessionId, actions: [CLICK], output: { mode: 'project' } };
    const finished = await d.run('recording_finish_computer_use', args);
    assert.equal(finished.phase, 'saved');
    assert.deepEqual(finished.delivery, { mode: 'project', projectPath: d.project });
    assert.deepEqual(finished.input.actions, [{ index: 0, kind: 'click', downMs: 1300, upMs: 1301, source: 'observed-software-cursor' }]);
    const merged = JSON.parse(await readFile(path.join(d.project, 'recording', 'cursors.json'), 'utf8'));
    assert.deepEqual(edgesOf(merged), [{ x: 110, y: 70, timestamp: 1300, event_type: 'mouseDown' }, { x: 110, y: 70, timestamp: 1301, event_type: 'mouseUp' }]);
    const report = JSON.parse(await readFile(path.join(d.project, 'recording', 'computer-use-actions.json'), 'utf8'));
    assert.deepEqual(report.actions[0].to, { x: 110, y: 70 });
    assert.equal(d.workflow.recordingWorkflowActive, false);
    assert.equal(d.world.placed, false);

    // the same request answers the first result; another one is refused
    assert.deepEqual(await d.run('recording_finish_computer_use', args), finished);
    await assert.rejects(d.run('recording_finish_computer_use', { ...args, output: { mode: 'editor' } }),
      { message: 'This computer-use session is no longer recording' });
    assert.equal(d.sent('recording-stop').length, 1);
    assert.equal(d.sent('agent-restore-scene').length, 2); // the restoration, then the display release's
    await d.fake.stop();
  });

  test('a recorder without isolated cursor capture is stopped at once and the window goes back', async () => {
    const d = await recorder({ over: { 'recording-start': (args, world) => ((world.recording = true), { recording: true, inputTelemetryIsolation: true }) } });
    await assert.rejects(d.run('recording_start_computer_use', { app: 'Counter', framing: 'window' }),
      { message: 'Update Framewell to the build with isolated Computer Use cursor capture before recording this demo' });
    assert.equal(d.sent('recording-start')[0].args.targetId, 5);
    assert.deepEqual(d.sent('recording-stop').map((l) => l.args), [{ openEditor: false }]);
    assert.equal(d.world.placed, false);
    assert.equal(d.workflow.recordingWorkflowActive, false);
    await d.fake.stop();
  });

  test('a failed delivery keeps the recording and names it; finishing again reuses the stopped recording', async () => {
    let opens = 0;
    const d = await recorder({ over: {
      'project-open': (args) => {
        opens += 1;
        if (opens === 1) throw new Error('editor limit reached');
        return { editorWindow: args.background ? 'editor-9' : 'editor-3', background: args.background };
      },
    } });
    const { sessionId } = await d.run('recording_start_computer_use', { app: 'Counter', framing: 'window' });
    const second = { ...CLICK, startedAtUnixMs: at(3000), completedAtUnixMs: at(3200) };
    const args = { sessionId, actions: [CLICK, second], naturalStyle: true };
    await assert.rejects(d.run('recording_finish_computer_use', args), { message: `editor limit reached; recording preserved at ${d.project}` });
    const finished = await d.run('recording_finish_computer_use', args);
    assert.equal(d.sent('recording-stop').length, 1);
    assert.deepEqual(finished.delivery, { mode: 'editor', projectPath: d.project, editorWindow: 'editor-3', editorInstanceId: 'rec' });
    // the natural style with window framing trims the timeline to the actions' ranges
    assert.deepEqual(finished.input.suggestedTrim, { startMs: 400, endMs: 4200, ranges: [{ startMs: 400, endMs: 2300 }, { startMs: 2400, endMs: 4200 }] });
    const trimmed = d.world.applied.find((s) => s.overlays)?.overlays[0];
    assert.deepEqual(trimmed.segments, [{ startFrame: 24, endFrame: 138, speed: 1 }, { startFrame: 144, endFrame: 240, speed: 1 }]);
    assert.equal(trimmed.durationInFrames, 114 + 96);
    assert.equal(trimmed.videoStartTime, 0.4);
    assert.deepEqual(d.sent('redo-auto-zoom').map((l) => l.args.useDefaultMotion), [true]);
    await d.fake.stop();
  });

  test('a hand-off during the recording goes to its recorder and window; the human span alone finishes the demo', async () => {
    const d = await recorder({ over: {
      'agent-user-input-request': (args) => ({ requestId: 'u-1', windowId: args.windowId }),
      'agent-user-input-status': () => ({ requestId: 'u-1', phase: 'completed' }),
    }, samples: [] });
    const { sessionId } = await d.run('recording_start_computer_use', { app: 'Counter' });
    const resumed = await d.run('recording_request_user_input', { message: 'Sign in' });
    assert.deepEqual(d.sent('agent-user-input-request').map((l) => l.args), [{ message: 'Sign in', windowId: 5 }]);
    assert.equal(resumed.resumed, true);
    assert.equal(resumed.snapshot, undefined);
    const stop = d.fake.handler;
    d.fake.handler = async (command, args) => {
      const answer = await stop(command, args);
      if (command === 'recording-stop') {
        const human = { positions: [pos(300, 200, 900), pos(320, 210, 1500)], spans: [[800, 1600]] };
        await writeFile(path.join(d.project, 'recording', 'human-input.json'), JSON.stringify(human, null, 2));
      }
      return answer;
    };
    const finished = await d.run('recording_finish_computer_use', { sessionId, actions: [] });
    assert.equal(finished.delivery.editorWindow, 'editor-3');
    assert.equal(finished.input.humanInputSpans, 1);
    assert.deepEqual(finished.input.suggestedTrim, { startMs: 200, endMs: 2600, ranges: [{ startMs: 200, endMs: 2600 }] });
    assert.deepEqual(JSON.parse(await readFile(path.join(d.project, 'recording', 'cursors.json'), 'utf8')), [pos(300, 200, 900), pos(320, 210, 1500)]);
    await d.fake.stop();
  });

  test('finishing without actions saves the raw recording and refuses an editor, naming the folder', async () => {
    const d = await recorder();
    const { sessionId } = await d.run('recording_start_computer_use', { app: 'Counter' });
    await assert.rejects(d.run('recording_finish_computer_use', { sessionId, actions: [] }), {
      message: `A finished Computer Use demo requires a successful action trace for pacing and editable clicks. Raw recording is saved; use recording_prepare and compose for a built-in scheduled demo.; recording preserved at ${d.project}`,
    });
    assert.deepEqual(d.sent('project-open'), []);
    // the raw recording can still be kept as a project
    const kept = await d.run('recording_finish_computer_use', { sessionId, actions: [], output: { mode: 'project' } });
    assert.equal(kept.delivery.projectPath, d.project);
    await d.fake.stop();
  });
});
