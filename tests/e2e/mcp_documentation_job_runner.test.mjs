// Documentation jobs run through the MCP tools against a fake recorder-and-editor instance with an
// injected clock: telemetry takes, an editor that keeps its document (trim segments, Auto Zoom,
// saves) and renders real H.264 clips with ffmpeg, so the media, freeze and cursor checks run on
// real files. Stage order, the manifest, file modes, skips, cancellation and the repairs.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdir, mkdtemp, readFile, readdir, rm, stat, copyFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, test } from 'node:test';

import { createBridgeClient } from '../../scripts/mcp/bridge-client.mjs';
import { readBridgeSettings } from '../../scripts/mcp/bridge-settings.mjs';
import { createWorkflowState } from '../../scripts/mcp/mcp-server.mjs';
import { proofWindows } from '../../scripts/mcp/documentation-job-runtime.mjs';
import { TOOLS_BY_NAME } from '../../scripts/mcp/tools.mjs';
import { startFakeInstance, stopAllFakeInstances } from './lib/fake_instance.mjs';

const run = promisify(execFile);
const FPS = 60;
const RENDER = { width: 426, height: 240 };
let root;
let recordingClip;
let n = 0;

// A 60 fps H.264 clip whose every pixel changes each frame; frames `freeze` [from, to) repeat one frame.
async function clip(out, seconds, { width = 640, height = 360, freeze = null } = {}) {
  const frame = freeze ? `if(between(N,${freeze[0]},${freeze[1]}),${freeze[0]},N)` : 'N';
  await run('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', `color=c=black:s=${width}x${height}:r=${FPS}:d=${seconds}`,
    '-vf', `geq=lum='mod(X+Y+${frame}*7,255)':cb=128:cr=128`, '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', out]);
  return out;
}

before(async () => {
  root = await mkdtemp(path.join(tmpdir(), 'framewell-documentation-runner-'));
  recordingClip = await clip(path.join(root, 'recording.mp4'), 6);
});
after(async () => {
  await stopAllFakeInstances();
  await rm(root, { recursive: true, force: true });
});

function fakeClock() {
  const clock = { t: 1_700_000_000_000, now: () => clock.t, sleep: async (ms) => { clock.t += ms; await new Promise((r) => setImmediate(r)); } };
  return clock;
}

// Gestures over the whole take (no idle stretch) or only the first (an idle tail the trim cuts).
const GESTURES = [
  { id: 'g1', atMs: 0, points: [{ x: 100, y: 100 }, { x: 300, y: 200 }], durationMs: 1000, clickAtEnd: true },
  { id: 'g2', atMs: 1600, points: [{ x: 300, y: 200 }, { x: 500, y: 250 }], durationMs: 1000 },
  { id: 'g3', atMs: 3000, points: [{ x: 500, y: 250 }, { x: 200, y: 300 }], durationMs: 900 },
];
const takeSpec = (id, { gestures = GESTURES, script = 'script-ok' } = {}) => ({
  schemaVersion: 'framewell.documentation-take/v1', id, durationMs: 5000, recorderInstanceId: 'rec',
  capture: { mode: 'telemetry', width: 640, height: 360 },
  editorScript: { schemaVersion: 'framewell.choreography/v1', id: script, durationMs: 3000, actions: [{ id: 'a1', atMs: 500, command: 'seek', args: { frame: 0 } }] },
  pointerTrack: { coordinateSpace: 'capture', gestures },
});
const item = (id, slug, options) => ({ id, compiled: { version: 1, slug, spec: takeSpec(`take-${id}`, options), downstreamRender: { height: 240 } } });
const plan = (items, extra = {}) => ({ schemaVersion: 'framewell.documentation-job/v1', id: `plan-${++n}`, items, ...extra });

// One fake instance that records (telemetry takes) and edits (background editors). `editor`
// replaces editor behaviour: zooms(detection) answers the zoom ranges in frames, renders lists the
// freeze of each render, holdExport keeps exports running, closeFails makes project-close fail.
async function world(editor = {}) {
  const id = ++n;
  const bridgeDir = path.join(root, `bridge-${id}`);
  await mkdir(path.join(bridgeDir, 'instances'), { recursive: true });
  const clock = fakeClock();
  const log = [];
  const jobs = new Map();
  const docs = new Map();
  let takes = 0;
  let editors = 0;
  let renders = 0;
  const ed = { zooms: () => [[0, 30], [40, 30]], renders: [], holdExport: false, closeFails: null, ...editor };
  const track = (prefix, durationMs, extra = {}) => (args) => {
    const jobId = `${prefix}-${jobs.size + 1}`;
    jobs.set(jobId, { start: args.startEpochMs, durationMs, cancelled: false });
    return { jobId, phase: 'armed', ...extra };
  };
  const trackStatus = ({ jobId }) => {
    const j = jobs.get(jobId);
    const phase = j.cancelled ? 'cancelled' : clock.now() < j.start ? 'armed' : clock.now() < j.start + j.durationMs ? 'running' : 'completed';
    return { jobId, phase, results: [], report: { scriptHash: 'fnv1a-1', actions: [{ id: 'a1', status: phase === 'completed' ? 'completed' : 'pending' }] }, error: null };
  };
  const doc = (label) => docs.get(label);
  const timeline = (d) => d.overlays.filter((o) => o.type === 'video').reduce((s, o) => Math.max(s, o.from + o.durationInFrames), 0);
  const answers = {
    'recording-start-telemetry': () => ({ recording: true, elapsedMs: 40, startedAtUnixMs: clock.now() - 40, inputTelemetryIsolation: true, physicalPointerPolling: false, pointerCollectionMode: 'authored-only', physicalKeyPolling: false, keyCollectionMode: 'disabled' }),
    'choreography-preflight': (args) => {
      if (args.script.id === 'script-bad') throw new Error('editor choreography preflight refused the script');
      return { ready: true, scriptHash: 'fnv1a-1', durationMs: 3000 };
    },
    'choreography-start': (args) => ({ ...track('choreography', 3000)(args), scriptHash: 'fnv1a-1' }),
    'choreography-status': trackStatus,
    'choreography-cancel': ({ jobId }) => {
      jobs.get(jobId).cancelled = true;
      return { jobId, phase: 'cancelled' };
    },
    'recording-pointer-choreography-start': track('pointer', 4200),
    'recording-pointer-choreography-status': trackStatus,
    'recording-stop': async () => {
      const projectDir = path.join(root, `w${id}-take-${++takes}.framewell`);
      await mkdir(path.join(projectDir, 'recording'), { recursive: true });
      const filePath = path.join(projectDir, 'recording', 'recording.mp4');
      await copyFile(recordingClip, filePath);
      return { phase: 'saved', recording: false, projectDir, filePath, inputTelemetryIsolation: true, physicalPointerPolling: false, pointerCollectionMode: 'authored-only', physicalKeyPolling: false, keyCollectionMode: 'disabled' };
    },
    'project-open': (args) => {
      const label = `editor-${++editors}`;
      const saved = docs.get(args.projectPath) ?? { overlays: [{ id: 0, type: 'video', from: 0, durationInFrames: 360, mediaSrcDuration: 6, speed: 1, row: 0, left: 0, top: 0, ...RENDER }] };
      docs.set(label, { path: args.projectPath, overlays: structuredClone(saved.overlays) });
      return { background: true, backgroundOnly: true, editorWindow: label, projectPath: args.projectPath, focusRequested: false };
    },
    'project-info': (args) => ({ fps: FPS, durationInFrames: timeline(doc(args.editorWindowLabel)) }),
    'get-state': (args) => ({ version: 1, overlays: structuredClone(doc(args.editorWindowLabel).overlays) }),
    'apply-state': (args) => {
      doc(args.editorWindowLabel).overlays = structuredClone(args.state.overlays);
      return { applied: true };
    },
    'redo-auto-zoom': (args) => {
      const d = doc(args.editorWindowLabel);
      const detection = { mergeGapMs: 2500, ...(args.detection ?? {}) };
      const zooms = ed.zooms(detection).map(([from, durationInFrames], i) => ({ id: 100 + i, type: 'zoom', from, durationInFrames, row: -1 }));
      d.overlays = [...d.overlays.filter((o) => o.type !== 'zoom'), ...zooms];
      return { regenerated: true, zoomCount: zooms.length, detection };
    },
    'save-project': (args) => {
      const d = doc(args.editorWindowLabel);
      docs.set(d.path, { overlays: structuredClone(d.overlays) });
      return { saved: true, bundlePath: d.path };
    },
    'export-start': async (args) => {
      const frames = timeline(doc(args.editorWindowLabel));
      const out = path.join(root, `w${id}-export-${++renders}.mp4`);
      await clip(out, frames / FPS, { ...RENDER, freeze: ed.renders[renders - 1] ?? null });
      return { exportId: `export-${renders}`, out };
    },
    'export-status': (args) => (ed.holdExport ? { exportId: args.exportId, state: 'running' }
      : { exportId: args.exportId, state: 'done', outputPath: path.join(root, `w${id}-export-${args.exportId.split('-')[1]}.mp4`), ...RENDER }),
    'project-close': (args) => {
      if (ed.closeFails) throw new Error(ed.closeFails);
      docs.delete(args.editorWindow);
      return { closing: true, editorWindow: args.editorWindow };
    },
  };
  await startFakeInstance(bridgeDir, {
    instanceId: 'rec',
    handler: async (command, args) => {
      log.push({ command, args });
      const answer = answers[command];
      if (!answer) throw new Error(`agent command ${command} is not available yet`);
      return answer(args);
    },
  });
  const client = createBridgeClient(readBridgeSettings({ HOME: root, FRAMEWELL_AGENT_BRIDGE_DIR: bridgeDir }, 'linux'));
  client.setSelectedInstanceId('rec');
  const workflow = createWorkflowState();
  const tempDir = path.join(root, `tmp-${id}`);
  await mkdir(tempDir);
  const ctx = { client, workflow, clock, tempDir, exportPollMs: 5 };
  const tool = (name, args) => TOOLS_BY_NAME.get(name).run(args, ctx);
  const sent = (command) => log.filter((l) => l.command === command);
  const jobsOf = () => ctx.documentationJobs;
  const untilStage = async (jobId, stageName) => {
    for (let i = 0; i < 4000; i += 1) {
      const job = await tool('framewell_documentation_job_status', { jobId });
      if (job.items.some((it) => it.stage === stageName)) return job;
      await new Promise((r) => setTimeout(r, 5));
    }
    throw new Error(`job ${jobId} never reached ${stageName}`);
  };
  return { ed, log, sent, tool, workflow, tempDir, jobsOf, untilStage, out: path.join(root, `out-${id}`, 'job') };
}

const ITEM_STAGES = [
  'execution-preflight-verification', 'capture-start', 'capture-running', 'control-choreography-qc', 'trace-preparation', 'project-aware-idle-trim',
  'background-editor-open', 'actual-auto-zoom', 'project-save', 'auto-zoom-qc', 'auto-zoom-continuity-qc', 'original-safe-render', 'media-qc',
  'rendered-cursor-pixel-qc', 'publication-readiness-qc', 'item-completed',
];
const stagesOf = (it) => it.progress.map((p) => p.stage);
const modeOf = async (p) => (await stat(p)).mode & 0o777;

async function startAndFinish(w, value) {
  const started = await w.tool('framewell_run_documentation_job', { plan: value });
  return { started, final: await w.jobsOf().finished(started.jobId) };
}

describe('cursor proof windows', () => {
  test('keep each click and the frame 500 ms before it, merge close clicks and move the clicks with the cuts', () => {
    // 60 fps, 600 frames (10 s): windows are [at - 600 ms, at + 100 ms] in frames.
    for (const [clicks, cuts, times] of [
      [[2000], [[0, 84], [126, 600]], [600]],
      [[6000, 2000, 2300], [[0, 84], [144, 324], [366, 600]], [1600, 600, 900]],
      [[300], [[24, 600]], [300]],
      [[9950], [[0, 561]], [600]],
    ]) {
      const answer = proofWindows(clicks.map((atMs, i) => ({ id: `c${i}`, atMs })), 600, 60);
      assert.deepEqual(answer.cuts.map((c) => [c.from, c.to]), cuts, `clicks ${clicks}`);
      assert.deepEqual(answer.clicks.map((c) => Math.round(c.atMs)), times, `clicks ${clicks}`);
    }
  });
});

describe('documentation job runner', () => {
  test('a two-item job passes with its folders, files, stages and manifest', async () => {
    const w = await world();
    const value = plan([item('a', 'editor-overview'), item('b', 'annotations', { gestures: GESTURES.slice(0, 1) })], {});
    value.outputDirectory = w.out;
    const started = await w.tool('framewell_run_documentation_job', { plan: value });
    assert.match(started.jobId, new RegExp(`^documentation-job-${process.pid}-\\d+-\\d+$`));
    assert.equal(started.phase, 'queued');
    assert.equal(started.stage, 'plan-persisted');
    assert.equal(w.workflow.documentationJobId, started.jobId);
    const final = await w.jobsOf().finished(started.jobId);
    assert.equal(final.phase, 'completed', final.error);
    assert.equal(w.workflow.documentationJobId, null);
    assert.equal(w.jobsOf().active(), null);

    assert.deepEqual((await readdir(w.out)).sort(), ['01-editor-overview', '02-annotations', 'compiled-plan.json', 'final-manifest.json']);
    assert.equal(await modeOf(w.out), 0o700);
    const manifest = JSON.parse(await readFile(path.join(w.out, 'final-manifest.json'), 'utf8'));
    assert.deepEqual(Object.keys(manifest).sort(), ['completedAtEpochMs', 'createdAtEpochMs', 'error', 'immutablePlanPath', 'items', 'jobId', 'livePreflight',
      'planHash', 'planId', 'policy', 'progress', 'publication', 'schemaVersion', 'status', 'version'].sort());
    assert.equal(manifest.status, 'pass');
    assert.equal(manifest.version, 1);
    assert.deepEqual(manifest.publication, { published: false, readinessOnly: true });
    assert.equal(manifest.immutablePlanPath, path.join(w.out, 'compiled-plan.json'));
    const compiled = JSON.parse(await readFile(manifest.immutablePlanPath, 'utf8'));
    assert.equal(compiled.items[1].compiled.downstreamRender.renderer, 'native-retry');
    assert.equal(manifest.planHash, started.planHash);
    assert.deepEqual(manifest.livePreflight.takeIds, ['take-a', 'take-b']);
    for (const [i, it] of manifest.items.entries()) {
      assert.equal(it.status, 'completed');
      assert.deepEqual(Object.keys(it.evidence).sort(), ['autoZoom', 'autoZoomAttempts', 'continuityRepair', 'continuityRepairAttempts', 'controlChoreography',
        'finalization', 'freezeRecovery', 'qc', 'render', 'renderAttempts', 'repairedEditorLoad', 'repairedEditorLoadAttempts', 'save', 'take', 'trace', 'trim'].sort());
      assert.deepEqual(stagesOf(it), ITEM_STAGES);
      const slug = ['editor-overview', 'annotations'][i];
      assert.equal(it.outputDirectory, path.join(w.out, `0${i + 1}-${slug}`));
      assert.equal(it.videoPath, path.join(it.outputDirectory, `${slug}-original-safe.mp4`));
      assert.equal(it.evidence.render.renderer, 'native-retry');
      assert.deepEqual(it.evidence.finalization, { configured: false });
      assert.equal(it.evidence.qc.publicationReadiness, 'pass');
      assert.equal(await modeOf(it.outputDirectory), 0o700);
      const files = await readdir(it.outputDirectory);
      for (const name of ['authored-trace.json', 'cadence-segments.json', 'cadence-subset-report.json', 'cadence-trace.json']) assert.ok(files.includes(name), name);
      for (const name of files.filter((f) => f.endsWith('.json'))) assert.equal(await modeOf(path.join(it.outputDirectory, name)), 0o600, name);
    }
    for (const name of ['compiled-plan.json', 'final-manifest.json']) assert.equal(await modeOf(path.join(w.out, name)), 0o600);
    // The idle tail of item b was cut out of its project through apply-state segments.
    assert.equal(manifest.items[0].evidence.trim.cutCount, 0);
    assert.equal(manifest.items[1].evidence.trim.cutCount, 1);
    assert.ok(manifest.items[1].evidence.trim.appliedSegments.length >= 1 && manifest.items[1].evidence.trim.projectAware);
    // Each cursor proof rendered only the stretches around its clicks, and the clicks were found there.
    const proofRenders = w.log.filter((l) => l.command === 'export-start' && l.args.label?.endsWith('-cursor-proof'));
    assert.equal(proofRenders.length, 2);
    for (const it of manifest.items) {
      const report = JSON.parse(await readFile(path.join(it.outputDirectory, 'rendered-cursor-pixel-qc.json'), 'utf8'));
      assert.ok(report.proof.cuts.length > 0 && report.clicks.every((c) => c.status === 'pass'), JSON.stringify(report));
    }
    assert.equal(w.sent('project-close').length, 2);
    assert.equal(w.sent('project-open').length, 2);
  });

  test('a plan refused whole: an invalid later item, an existing folder, publication; nothing recorded or written', async () => {
    const w = await world();
    const existing = path.join(w.tempDir, 'existing');
    await mkdir(existing);
    const bad = item('b', 'annotations');
    bad.compiled.spec.capture.fps = 30;
    const cases = [
      [plan([item('a', 'editor-overview'), item('b', 'annotations', { script: 'script-bad' })]), /^item b failed its live preflight: editor choreography preflight refused the script$/],
      [plan([item('a', 'editor-overview'), bad]), /^items\[1\]\.compiled\.spec\.capture\.fps must be 60$/],
      [plan([item('a', 'editor-overview')], { outputDirectory: existing }), /already exists; a job writes only into a new folder$/],
      [plan([item('a', 'editor-overview')], { publication: { enabled: true } }), /^explicit publication requested but no atomic publisher is configured$/],
    ];
    for (const [value, message] of cases) {
      await assert.rejects(w.tool('framewell_run_documentation_job', { plan: value }), { message }, String(message));
      assert.equal(w.workflow.documentationJobId, null);
    }
    assert.deepEqual(await readdir(existing), []);
    assert.deepEqual(await readdir(w.tempDir), ['existing']);
    assert.equal(w.sent('recording-start-telemetry').length + w.sent('recording-start').length, 0);
    assert.equal(w.jobsOf().active(), null);
  });

  test('a failing item closes its editor, fails the job and skips the next', async () => {
    const cases = [
      ['no zooms', { zooms: () => [] }, 'Auto Zoom produced no zoom overlays', 1],
      ['no zooms and a failing close', { zooms: () => [], closeFails: 'editor-1 is gone' }, 'Auto Zoom produced no zoom overlays; close failed: editor-1 is gone', 1],
    ];
    for (const [name, editor, error, closes] of cases) {
      const w = await world(editor);
      const { final } = await startAndFinish(w, plan([item('a', 'editor-overview'), item('b', 'annotations')]));
      assert.equal(final.phase, 'failed', name);
      assert.equal(final.items[0].phase, 'failed', name);
      assert.equal(final.items[0].error, error, name);
      assert.equal(final.items[0].stage, 'actual-auto-zoom', name);
      assert.deepEqual([final.items[1].phase, final.items[1].error], ['skipped', 'earlier-item-failed'], name);
      assert.equal(w.sent('project-close').length, closes, name);
      assert.equal(w.sent('recording-start-telemetry').length, 1, name);
      const manifest = JSON.parse(await readFile(final.manifestPath, 'utf8'));
      assert.equal(manifest.status, 'failed', name);
      assert.equal(manifest.error, `item a failed: ${error}`, name);
      assert.ok(manifest.items[0].projectPath.endsWith('.framewell'), name);
    }
  });

  test('cancel mid-job, one job at a time, unknown job ids', async () => {
    const w = await world({ holdExport: true });
    const { jobId } = await w.tool('framewell_run_documentation_job', { plan: plan([item('a', 'editor-overview'), item('b', 'annotations')]) });
    await w.untilStage(jobId, 'original-safe-render');
    await assert.rejects(w.tool('framewell_run_documentation_job', { plan: plan([item('c', 'editor-overview')]) }), { message: `documentation job ${jobId} is already active` });
    assert.equal(w.jobsOf().active().jobId, jobId);
    const cancelled = await w.tool('framewell_documentation_job_cancel', { jobId });
    assert.equal(cancelled.cancellationRequested, true);
    assert.equal(cancelled.stage, 'cancellation-requested');
    const final = await w.jobsOf().finished(jobId);
    assert.equal(final.phase, 'cancelled');
    assert.equal(final.items[0].phase, 'cancelled');
    assert.deepEqual([final.items[1].phase, final.items[1].error], ['skipped', 'job-cancelled-before-item-start']);
    assert.equal(w.sent('project-close').length, 1);
    assert.equal(JSON.parse(await readFile(final.manifestPath, 'utf8')).status, 'cancelled');
    assert.deepEqual(await w.tool('framewell_documentation_job_cancel', { jobId }), final);
    assert.equal(w.workflow.documentationJobId, null);
    for (const name of ['framewell_documentation_job_status', 'framewell_documentation_job_cancel']) {
      await assert.rejects(w.tool(name, { jobId: 'documentation-job-1-2-3' }), { message: 'unknown documentation job: documentation-job-1-2-3' });
    }
    await assert.rejects(w.jobsOf().finished('nope'), { message: 'unknown documentation job: nope' });
  });

  test('overlapping zooms are repaired once with mergeGapMs doubled, else the item fails', async () => {
    const overlapping = () => [[0, 90], [60, 60]];
    const cases = [
      ['repaired', (d) => (d.mergeGapMs >= 5000 ? [[0, 150]] : overlapping()), 'completed', null],
      ['still unsafe', overlapping, 'failed', 'Auto Zoom continuity remained unsafe after autonomous repair'],
    ];
    for (const [name, zooms, phase, error] of cases) {
      const w = await world({ zooms });
      const { final } = await startAndFinish(w, plan([item('a', 'editor-overview')]));
      const it = final.items[0];
      assert.equal(it.phase, phase, `${name}: ${it.error}`);
      assert.equal(it.error, error, name);
      assert.deepEqual(w.sent('redo-auto-zoom').map((r) => r.args.detection?.mergeGapMs), [undefined, 5000], name);
      assert.equal(it.evidence.continuityRepairAttempts, 1, name);
      assert.equal(it.evidence.repairedEditorLoadAttempts, 1, name);
      const stages = stagesOf(it);
      const at = stages.indexOf('auto-zoom-continuity-repair');
      assert.deepEqual(stages.slice(at, at + 4), ['auto-zoom-continuity-repair', 'close-stale-editor-after-continuity-repair', 'reopen-repaired-project', 'auto-zoom-qc'], name);
      assert.deepEqual(w.sent('project-open').length, 2, name);
    }
  });

  test('a long freeze in the render is capped in the source project and rendered again', async () => {
    const w = await world({ renders: [[60, 240]] });
    const { final } = await startAndFinish(w, plan([item('a', 'editor-overview')]));
    const it = final.items[0];
    assert.equal(it.phase, 'completed', it.error);
    const stages = stagesOf(it);
    const at = stages.indexOf('media-qc');
    assert.deepEqual(stages.slice(at, at + 4), ['media-qc', 'source-freeze-recovery', 'original-safe-render', 'media-qc-after-source-freeze-recovery']);
    const [first, second] = it.evidence.renderAttempts;
    assert.equal(first.eligible, false);
    assert.match(path.basename(first.archivedPath), /not-eligible\.mp4$/);
    await stat(first.archivedPath);
    assert.equal(second.eligible, true);
    assert.equal(second.videoPath, it.videoPath);
    const removed = it.evidence.freezeRecovery.removedMs;
    assert.ok(removed > 1500 && removed < 2500, `removed ${removed} ms`);
    // The capped project is what was saved: 360 frames less the cut.
    const lastApply = w.sent('apply-state').at(-1).args.state.overlays.find((o) => o.type === 'video');
    assert.equal(lastApply.durationInFrames, 360 - it.evidence.freezeRecovery.frameCuts.reduce((s, c) => s + c.to - c.from, 0));
    const report = JSON.parse(await readFile(path.join(it.outputDirectory, 'media-qc-after-source-freeze-recovery.json'), 'utf8'));
    assert.equal(report.status, 'pass');
  });
});
