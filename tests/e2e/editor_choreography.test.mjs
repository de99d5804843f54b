// Choreographies of the real executable driven through the agent bridge folder from a fresh home: a
// bundle opened with "project-open", scripts checked in advance (refusals, the hash, a target
// looked up on the live page), a two-seek job that owns the editor clock while armed and plays
// both seeks, the stop policy after a failing action, a cancelled job, timed slider drags (the
// Zoom one with its compositor overlay), panel requests, and walkthrough presses checked against
// the recorded pointer position, one of them timed inside a choreography.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { makeTempHome, markOnboarded, startApp, stopApp, waitFor } from './lib/app.mjs';
import { bridgeCall, findInstance } from './lib/bridge.mjs';
import { useOwnDesktop } from './lib/desktop.mjs';
import { editorCalls, makeNumberedBundle } from './lib/editor.mjs';
import { waitForDoor } from './lib/page_call.mjs';

useOwnDesktop([1920, 1080]);

// The script hash as an agent computes it: 32-bit FNV-1a of the UTF-8 bytes of the JSON text with
// the keys of every object sorted.
function sorted(value) {
  if (Array.isArray(value)) return value.map(sorted);
  if (value && typeof value === 'object') return Object.fromEntries(Object.keys(value).sort().map((k) => [k, sorted(value[k])]));
  return value;
}
// The CSS ease-in-out (0.42, 0, 0.58, 1) at progress x, by bisection on the curve's x.
function easeInOut(x) {
  const at = (t, p1, p2) => 3 * (1 - t) * (1 - t) * t * p1 + 3 * (1 - t) * t * t * p2 + t ** 3;
  let lo = 0;
  let hi = 1;
  for (let i = 0; i < 40; i++) if (at((lo + hi) / 2, 0.42, 0.58) < x) lo = (lo + hi) / 2; else hi = (lo + hi) / 2;
  return at((lo + hi) / 2, 0, 1);
}
function agentHash(script) {
  let hash = 2166136261;
  for (const byte of Buffer.from(JSON.stringify(sorted(script)), 'utf8')) hash = Math.imul(hash ^ byte, 16777619) >>> 0;
  return `fnv1a-${hash.toString(16).padStart(8, '0')}`;
}

const SHOWN = `const main = document.querySelector('[data-editor-overlays]');
  return main ? Number(main.dataset.editorOverlays) : 0;`;

const seekScript = (id, actions, extra = {}) => ({
  schemaVersion: 'framewell.choreography/v1', id, durationMs: 3000, ...extra,
  actions: actions.map(([actionId, atMs, frame]) => ({ id: actionId, atMs, command: 'seek', timeoutMs: 10000, args: { frame } })),
});

describe('editor choreographies through the agent bridge', () => {
  let home;
  let app;
  let folder;
  let label;
  const { value, evalIn } = editorCalls(() => ({ home, app }));
  const call = (command, args = {}) => bridgeCall(folder, command, { ...args, editorWindowLabel: label }, { timeoutMs: 30000 });
  const ok = async (command, args) => {
    const { reply } = await call(command, args);
    assert.equal(reply.ok, true, `${command}: ${reply.error}`);
    return reply.result;
  };
  const refused = async (command, args) => {
    const { reply } = await call(command, args);
    assert.equal(reply.ok, false, `${command} answered ${JSON.stringify(reply.result)}`);
    return reply.error;
  };
  const ended = (jobId) => waitFor(async () => {
    const job = await ok('choreography-status', { jobId });
    return ['completed', 'failed', 'cancelled'].includes(job.phase) ? job : null;
  }, { what: `choreography ${jobId} ending`, timeoutMs: 60000, intervalMs: 200 });

  before(async () => {
    home = await makeTempHome();
    await markOnboarded(home);
    const bundle = path.join(home.home, 'Takes', 'Choreography.framewell');
    await makeNumberedBundle(bundle);
    app = startApp(home);
    ({ folder } = await findInstance(home.env, app.child.pid));
    await waitForDoor(home, app);
    const { reply } = await bridgeCall(folder, 'project-open', { projectPath: bundle }, { timeoutMs: 150000 });
    assert.equal(reply.ok, true, reply.error);
    label = reply.result.editorWindow;
    await waitFor(async () => (await evalIn(label, SHOWN)) > 0, { what: 'the editor showing its document', timeoutMs: 90000 });
  });
  after(async () => {
    if (label) await value('close_editor_window', { windowLabel: label }).catch(() => {});
    await stopApp(app);
    await home.cleanup();
  });

  it('checks scripts in advance and answers the compiled script with its hash', async () => {
    const script = seekScript('preflight-1', [['late', 900, 50], ['early', 100, 10]]);
    assert.equal(await refused('choreography-preflight', { script: { ...script, actions: [{ ...script.actions[0], command: 'eval' }] } }),
      'actions[0].command is not choreography-safe: eval');
    assert.equal(await refused('choreography-preflight', { script: { ...script, actions: [script.actions[0], script.actions[0]] } }),
      'duplicate action id: late');
    assert.equal(await refused('choreography-preflight', {
      script: { ...script, targets: [{ id: 'gone', provider: 'overview', controlId: 'nav.nothing' }] },
    }), 'target gone could not be resolved: control nav.nothing is not live');

    const compiled = await ok('choreography-preflight', { script });
    assert.equal(compiled.ready, true);
    assert.equal(compiled.scriptHash, agentHash(script));
    assert.deepEqual([compiled.scriptId, compiled.failurePolicy, compiled.durationMs], ['preflight-1', 'stop', 3000]);
    assert.deepEqual(compiled.actions.map((a) => a.id), ['early', 'late']);
    assert.equal(typeof compiled.compiledAtMs, 'number');
  });

  it('owns the editor clock while armed, then plays both seeks on the native clock', async () => {
    const script = seekScript('two-seeks', [['first', 0, 30], ['second', 1000, 120]]);
    const startEpochMs = Date.now() + 5000;
    const job = await ok('choreography-start', { script, startEpochMs });
    assert.match(job.jobId, /^choreography-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    assert.equal(job.phase, 'armed');
    assert.equal(job.compiled.scriptHash, agentHash(script));
    assert.equal(await refused('seek', { frame: 5 }), `choreography job ${job.jobId} owns the editor clock`);
    assert.equal(await refused('choreography-start', { script, startEpochMs: Date.now() + 5000 }), `choreography job ${job.jobId} owns the editor clock`);

    const done = await ended(job.jobId);
    assert.equal(done.phase, 'completed', JSON.stringify(done.report));
    assert.equal(done.clockSource, 'native-preview-clock');
    assert.deepEqual([done.report.completedActionCount, done.report.failedActionCount, done.report.plannedDurationMs], [2, 0, 3000]);
    for (const action of done.report.actions) {
      assert.equal(action.scheduledAtMs, startEpochMs + (action.id === 'first' ? 0 : 1000));
      assert.ok(action.startedAtMs >= action.scheduledAtMs, `${action.id} started before its time`);
      assert.equal(action.latenessMs, action.startedAtMs - action.scheduledAtMs);
    }
    assert.deepEqual(done.report.actions.map((a) => a.result.currentFrame), [30, 120]);
    assert.equal((await ok('project-info')).currentFrame, 120);
  });

  it('stops at the first failing action and skips the rest', async () => {
    const script = seekScript('stops', [['bad', 0, -5], ['never', 500, 60]]);
    const job = await ok('choreography-start', { script, startEpochMs: Date.now() + 1500 });
    const done = await ended(job.jobId);
    assert.equal(done.phase, 'failed');
    assert.deepEqual(done.report.actions.map((a) => a.status), ['failed', 'skipped']);
    assert.match(done.report.actions[0].error, /frame/);
    assert.equal((await ok('project-info')).currentFrame, 120, 'the skipped seek never ran');
  });

  it('cancels an armed job and gives the clock back at once', async () => {
    const job = await ok('choreography-start', { script: seekScript('cancelled', [['only', 0, 200]]), startEpochMs: Date.now() + 20000 });
    const cancelled = await ok('choreography-cancel', { jobId: job.jobId });
    assert.deepEqual([cancelled.phase, cancelled.cancellationRequested, cancelled.report.actions[0].status], ['cancelled', true, 'skipped']);
    assert.deepEqual(await ok('seek', { frame: 10 }), { frame: 10, currentFrame: 10 });
    assert.equal((await ok('choreography-status')).jobId, job.jobId);
  });

  it('drags the cursor Opacity slider through an eased sequence of values', async () => {
    await ok('set-cursor-settings', { openPanel: true });
    const opacity = async () => {
      const layout = await ok('inspect-cursor-sidebar-layout', { controlIds: ['slider.opacity'] });
      return layout.controls.length === 1 ? Number(layout.controls[0].value) : null;
    };
    const live = await waitFor(opacity, { what: 'the Opacity slider live', timeoutMs: 20000 });
    const target = live >= 0.5 ? 0.1 : 0.9;
    const values = Array.from({ length: 13 }, (_, k) => Math.round((live + (target - live) * easeInOut(k / 12)) * 20) / 20);
    const drag = { setting: 'opacity', controlId: 'slider.opacity', durationMs: 200 };
    assert.equal(await refused('animate-cursor-setting', { ...drag, values: [target, ...values.slice(1)] }),
      `args.values[0] must start at the live value ${live} of slider.opacity`);
    const result = await ok('animate-cursor-setting', { ...drag, values });
    assert.deepEqual([result.sampleCount, result.requestedDurationMs, result.finalValue, result.clock], [13, 200, target, 'javascript-fallback']);
    assert.ok(result.elapsedMs >= 200, JSON.stringify(result));
    assert.equal(await opacity(), target);
  });

  it('presses the Annotate tool under the recorded pointer, and refuses a pointer elsewhere', async () => {
    assert.deepEqual(await ok('prepare-sidebar-panel', { panel: 'annotate' }), { panel: 'annotate', open: true });
    const layout = await ok('inspect-annotation-sidebar-layout');
    const box = (id) => layout.controls.find((c) => c.controlId === id)?.rect;
    const other = layout.controls.find((c) => c.controlId.startsWith('tool-') && c.controlId !== 'tool-arrow')?.controlId;
    assert.ok(box('tool-arrow') && other, JSON.stringify(layout));
    const { width, height } = layout.viewport;
    const at = (rect) => ({ x: (rect.x + rect.width / 2) / width, y: (rect.y + rect.height / 2) / height });
    const press = (targetPoint, size = { captureLogicalWidth: width, captureLogicalHeight: height }) =>
      call('activate-annotation-control', { controlId: 'tool-arrow', targetPoint, ...size });

    const { reply: elsewhere } = await press(at(box(other)));
    assert.match(elsewhere.error, new RegExp(`^annotation control tool-arrow is not under the pointer at \\d+,\\d+ \\(control ${other} is\\)$`));
    const { reply: resized } = await press(at(box('tool-arrow')), { captureLogicalWidth: width + 2, captureLogicalHeight: height });
    assert.equal(resized.error, `capture size ${width + 2}x${height} must equal the editor window's size ${width}x${height}`);

    const { reply: pressed } = await press(at(box('tool-arrow')));
    assert.equal(pressed.ok, true, pressed.error);
    assert.equal(pressed.result.changed, true);
    const pressedState = `return document.querySelector('[data-framewell-annotation-control="tool-arrow"]')?.getAttribute('aria-pressed') ?? null;`;
    assert.equal(await evalIn(label, pressedState), 'true');
  });
  const eased = (from, to, n, step) => Array.from({ length: n }, (_, k) => Math.round((from + (to - from) * easeInOut(k / (n - 1))) / step) * step);
  const COMPOSITOR = `return document.querySelectorAll('[data-framewell-zoom-compositor]').length;`;

  it('arms the zoom compositor overlay ahead of a Zoom slider drag and removes it when the drag ends', async () => {
    // The panel's Zoom Scale sets every zoom: the document needs one.
    const { id: zoomId } = await ok('add-overlay', { overlay: { type: 'zoom', from: 0, durationInFrames: 60, row: -1, zoomScale: 2 } });
    await ok('set-zoom-settings', { openPanel: true });
    const scale = async () => {
      const layout = await ok('inspect-zoom-sidebar-layout', { controlIds: ['slider.zoom-scale'] });
      return layout.controls.length === 1 ? { value: Number(layout.controls[0].value), viewport: layout.viewport } : null;
    };
    const live = await waitFor(scale, { what: 'the Zoom Scale slider live', timeoutMs: 20000 });
    assert.deepEqual(live.viewport, { width: 1400, height: 900 }, 'editors open at the capture viewport');
    const target = live.value >= 3 ? live.value - 1 : live.value + 1;
    const values = eased(live.value, target, 31, 0.1).map((v) => Math.round(v * 10) / 10);
    const drag = { setting: 'zoomScale', controlId: 'slider.zoom-scale', durationMs: 500, values, compositor: true };

    const { reply: short } = await call('animate-zoom-setting', { ...drag, startAtEpochMs: Date.now() + 50 });
    assert.match(short.error, /^Zoom compositor requires at least 250ms prearm lead; observed -?\d+ms$/);
    assert.equal(await evalIn(label, COMPOSITOR), 0);

    const startAtEpochMs = Date.now() + 2000;
    const running = call('animate-zoom-setting', { ...drag, startAtEpochMs });
    await waitFor(async () => (await evalIn(label, COMPOSITOR)) === 1, { what: 'the compositor overlay armed', timeoutMs: 20000, intervalMs: 50 });
    const { reply } = await running;
    assert.equal(reply.ok, true, reply.error);
    assert.ok(reply.result.startedAtEpochMs >= startAtEpochMs, JSON.stringify(reply.result));
    assert.equal(reply.result.finalValue, values.at(-1));
    assert.equal(reply.result.compositor.removed, true);
    assert.ok(reply.result.compositor.prearmLeadMs >= 250 && reply.result.compositor.spacingMs <= 1000 / 60 + 0.001, JSON.stringify(reply.result.compositor));
    assert.equal(await evalIn(label, COMPOSITOR), 0);
    assert.equal((await scale()).value, values.at(-1));
    await ok('remove-overlay', { id: zoomId });
  });

  it('opens panels through their requests and drags an Annotate slider of the next shape', async () => {
    assert.equal(await refused('prepare-editor-settings', { revealRatio: 0.9 }), 'Settings reveal ratio must be between 0.2 and 0.8');
    const settings = await ok('prepare-editor-settings', { revealControlId: 'toggle.alignment-guides', revealRatio: 0.5 });
    assert.equal(settings.panel, 'settings');
    assert.ok(settings.rect.width > 0, JSON.stringify(settings));
    assert.equal(await refused('prepare-annotation-sidebar', { revealControlId: 'x'.repeat(65) }), 'Annotate reveal target must be a stable semantic control ID');
    assert.deepEqual(await ok('prepare-annotation-sidebar', { revealControlId: 'stroke-width' }).then((r) => [r.panel, r.revealControlId]), ['annotate', 'stroke-width']);

    const width = async () => {
      const layout = await ok('inspect-annotation-sidebar-layout', { controlIds: ['stroke-width'] });
      return layout.controls.length === 1 ? Number(layout.controls[0].value) : null;
    };
    const from = await waitFor(width, { what: 'the Stroke Width slider live', timeoutMs: 20000 });
    const values = eased(from, from + 6, 13, 1);
    const result = await ok('animate-annotation-setting', { controlId: 'stroke-width', values, durationMs: 200 });
    assert.deepEqual([result.sampleCount, result.finalValue], [13, from + 6]);
    assert.equal(await width(), from + 6);
  });

  it('presses a control inside a choreography with its pointer down and up on the native clock', async () => {
    await ok('prepare-sidebar-panel', { panel: 'annotate' });
    const layout = await ok('inspect-annotation-sidebar-layout', { controlIds: ['tool-arrow'] });
    const [{ rect }] = layout.controls;
    const { width, height } = layout.viewport;
    const script = {
      schemaVersion: 'framewell.choreography/v1', id: 'timed-press', durationMs: 2000,
      targets: [{ id: 'arrow', provider: 'annotation', controlId: 'tool-arrow' }],
      actions: [{
        id: 'press', atMs: 300, command: 'activate-annotation-control', targetId: 'arrow', timeoutMs: 5000,
        args: {
          controlId: 'tool-arrow', targetPoint: { x: (rect.x + rect.width / 2) / width, y: (rect.y + rect.height / 2) / height },
          captureLogicalWidth: width, captureLogicalHeight: height, pointerDownAtMs: 700, pointerUpAtMs: 820,
        },
      }],
    };
    const before = await evalIn(label, `return document.querySelector('[data-framewell-annotation-control="tool-arrow"]')?.getAttribute('aria-pressed');`);
    const job = await ok('choreography-start', { script, startEpochMs: Date.now() + 1500 });
    const done = await ended(job.jobId);
    assert.equal(done.phase, 'completed', JSON.stringify(done.report));
    const { timing } = done.report.actions[0].result;
    assert.equal(timing.clock, done.clockSource);
    assert.deepEqual([timing.pointerDown.scheduledMs, timing.pointerUp.scheduledMs], [700, 820]);
    for (const phase of [timing.pointerDown, timing.pointerUp]) {
      assert.ok(phase.atMs >= phase.scheduledMs && phase.latenessMs === phase.atMs - phase.scheduledMs, JSON.stringify(timing));
    }
    const after = await evalIn(label, `return document.querySelector('[data-framewell-annotation-control="tool-arrow"]')?.getAttribute('aria-pressed');`);
    assert.notEqual(after, before, 'the press toggled the tool');
  });

  it('starts and pauses playback with the overview Play button under the recorded pointer', async () => {
    const layout = await ok('inspect-editor-overview-layout', { controlIds: ['timeline.playback'] });
    assert.equal(layout.controls.length, 1, JSON.stringify(layout));
    const [{ rect }] = layout.controls;
    const { width, height } = layout.viewport;
    const args = {
      controlId: 'timeline.playback', targetPoint: { x: (rect.x + rect.width / 2) / width, y: (rect.y + rect.height / 2) / height },
      captureLogicalWidth: width, captureLogicalHeight: height,
    };
    const playing = (want) => waitFor(async () => (await ok('project-info')).isPlaying === want, { what: `isPlaying ${want}`, timeoutMs: 20000 });
    assert.equal((await ok('activate-editor-overview-control', args)).changed, true);
    await playing(true);
    assert.equal((await ok('activate-editor-overview-control', args)).changed, true);
    await playing(false);
  });

  it('selects timeline items as a click would and waits until the timeline shows them', async () => {
    const [first] = (await ok('get-state')).overlays;
    assert.deepEqual(await ok('set-editor-overview-selection', { overlayIds: [first.id] }), { selectedOverlayIds: [first.id], selectedOverlayId: first.id });
    const shown = `return [...document.querySelectorAll('[data-timeline-item][data-selected="true"]')].map((e) => Number(e.dataset.id));`;
    assert.deepEqual(await evalIn(label, shown), [first.id]);
    assert.equal(await refused('set-editor-overview-selection', { overlayIds: [987654] }), 'no overlay with id 987654');
    await ok('set-editor-overview-selection', { overlayIds: [] });
  });

  it('prepares the overview: the open panel and the aspect menu close with their own buttons', async () => {
    await ok('prepare-sidebar-panel', { panel: 'cursor' });
    assert.equal(await evalIn(label, `document.querySelector('[data-framewell-overview-control="header.aspect-ratio"]').click(); return true;`), true);
    await waitFor(async () => (await evalIn(label, `return document.querySelector('[data-framewell-overview-control="header.aspect-ratio"]').getAttribute('aria-expanded');`)) === 'true',
      { what: 'the aspect menu open', timeoutMs: 10000 });
    const prepared = await ok('prepare-editor-overview', { controlIds: ['timeline.playback', 'header.aspect-ratio'] });
    assert.deepEqual([prepared.closedPanel, prepared.closedMenus, prepared.controls.map((c) => c.controlId)],
      ['cursor', ['header.aspect-ratio'], ['timeline.playback', 'header.aspect-ratio']]);
    assert.equal(await evalIn(label, `return document.querySelector('[data-framewell-panel-host]') === null;`), true);
  });

  it('collapses and expands the timeline with its own toggle', async () => {
    const tracks = `return document.querySelector('[data-framewell-timeline]')?.getBoundingClientRect().height ?? 0;`;
    const open = await evalIn(label, tracks);
    assert.deepEqual(await ok('set-editor-overview-layout-state', { timelineCollapsed: true }), { timelineCollapsed: true, changed: true });
    assert.ok((await evalIn(label, tracks)) < open, 'the collapsed timeline is lower');
    assert.deepEqual(await ok('set-editor-overview-layout-state', { timelineCollapsed: true }), { timelineCollapsed: true, changed: false });
    assert.deepEqual(await ok('set-editor-overview-layout-state', { timelineCollapsed: false }), { timelineCollapsed: false, changed: true });
    assert.equal(await evalIn(label, tracks), open);
  });
});
