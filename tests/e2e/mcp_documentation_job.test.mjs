// Documentation jobs: the plan reader and its hash, the job's folder names and durable files, and the
// deterministic checks (idle trim, Auto Zoom, continuity, media with real ffmpeg/ffprobe clips, freeze
// capping and cursor pixels).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdir, mkdtemp, readFile, readdir, rm, stat } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  autoZoomCheck, autoZoomContinuityCheck, capFreezes, cursorPixelCheck, idleTrim, mediaCheck,
} from '../../scripts/mcp/documentation-job-checks.mjs';
import { createPrivateFolder, writeJsonFile } from '../../scripts/mcp/documentation-job-files.mjs';
import {
  JOB_SCHEMA, canonicalHash, canonicalJson, defaultOutputDirectory, itemFolderName, readJobPlan,
} from '../../scripts/mcp/documentation-job-plan.mjs';

let root;
before(async () => {
  root = await mkdtemp(path.join(tmpdir(), 'framewell-documentation-job-'));
});
after(async () => {
  await rm(root, { recursive: true, force: true });
});

const clone = (v) => JSON.parse(JSON.stringify(v));
const spec = (id = 'take-1') => ({
  schemaVersion: 'framewell.documentation-take/v1', id, durationMs: 4000,
  capture: { mode: 'telemetry', width: 640, height: 360 }, editorScript: { id: 'script-1', durationMs: 3000 },
});
const item = (id, slug = 'editor-overview') => ({ id, compiled: { version: 1, spec: spec(`take-${id}`), slug } });
const plan = (extra = {}) => ({ schemaVersion: JOB_SCHEMA, id: 'plan-1', items: [item('a'), item('b', 'annotations')], ...extra });

// The same value with its keys in reverse order at every depth.
function reversed(value) {
  if (Array.isArray(value)) return value.map(reversed);
  if (value && typeof value === 'object') return Object.fromEntries(Object.keys(value).reverse().map((k) => [k, reversed(value[k])]));
  return value;
}

describe('job plan', () => {
  test('canonical JSON sorts keys at every depth, writes numbers as JSON does and refuses non-finite numbers', () => {
    const text = '{"a":[{"c":2,"d":1e+21}],"b":0.1,"e":"x"}';
    assert.equal(canonicalJson({ e: 'x', b: 0.1, a: [{ d: 1e21, c: 2 }] }), text);
    assert.equal(canonicalHash({ b: 0.1, e: 'x', a: [{ c: 2, d: 1e21 }] }), createHash('sha256').update(text).digest('hex'));
    for (const bad of [NaN, Infinity, -Infinity]) assert.throws(() => canonicalJson({ a: { b: [1, bad] } }), /plan\.a\.b\[1\] holds a non-finite number/);
  });

  test('the hash ignores key order and fills defaults; render and publication defaults', () => {
    const first = readJobPlan(plan());
    const second = readJobPlan(reversed(plan({ publication: { enabled: false } })));
    assert.match(first.hash, /^[0-9a-f]{64}$/);
    assert.equal(second.hash, first.hash);
    assert.deepEqual(first.plan.items[0].compiled.downstreamRender, { renderer: 'native-retry', height: 1080 });
    assert.deepEqual(first.plan.publication, { enabled: false });
    assert.equal(first.takes.length, 2);
    const changed = plan();
    changed.items[1].compiled.spec.durationMs = 4001;
    assert.notEqual(readJobPlan(changed).hash, first.hash);
  });

  test('refusals name the field', async () => {
    const existing = path.join(root, 'existing');
    await mkdir(existing);
    const many = plan({ items: Array.from({ length: 101 }, (_, i) => item(`i${i}`)) });
    const withPatch = (patch) => {
      const p = plan();
      patch(p);
      return p;
    };
    const cases = [
      [many, /Error: items must hold 1 to 100 items$/],
      [plan({ items: [] }), /Error: items must hold 1 to 100 items$/],
      [plan({ items: [item('a'), item('a')] }), /Error: items\[1\]\.id a is used by another item$/],
      [plan({ schemaVersion: 'v2' }), /Error: schemaVersion must be framewell\.documentation-job\/v1$/],
      [plan({ id: '-bad' }), /Error: id must be an identifier/],
      [plan({ extra: 1 }), /Error: plan\.extra is not a known field$/],
      [plan({ outputDirectory: 'relative/out' }), /Error: outputDirectory must be an absolute path/],
      [plan({ outputDirectory: `${root}/../x` }), /Error: outputDirectory must be an absolute path/],
      [plan({ outputDirectory: existing }), /Error: outputDirectory .* already exists/],
      [plan({ publication: { enabled: 'yes' } }), /Error: publication\.enabled must be true or false$/],
      [withPatch((p) => { p.items[0].compiled.editorScript = {}; }), /Error: items\[0\]\.compiled\.editorScript is not a known field$/],
      [withPatch((p) => { p.items[0].compiled.version = 2; }), /Error: items\[0\]\.compiled\.version must be 1$/],
      [withPatch((p) => { p.items[1].compiled.slug = 'Annotations'; }), /Error: items\[1\]\.compiled\.slug must be lowercase/],
      [withPatch((p) => { delete p.items[0].compiled.spec.editorScript; }), /Error: items\[0\]\.compiled\.spec: documentation take requires editorScript/],
      [withPatch((p) => { p.items[0].compiled.spec.capture.fps = 30; }), /Error: items\[0\]\.compiled\.spec\.capture\.fps must be 60$/],
      [withPatch((p) => { p.items[0].compiled.spec.capture.openEditorOnStop = true; }), /Error: items\[0\]\.compiled\.spec\.capture\.openEditorOnStop must be false$/],
      [withPatch((p) => { p.items[0].compiled.spec.capture = { mode: 'screen', targetId: 4, showCursor: true }; p.items[0].compiled.spec.isolation = undefined; }),
        /Error: items\[0\]\.compiled\.spec\.capture\.showCursor must be false/],
      [withPatch((p) => { p.items[0].compiled.downstreamRender = { renderer: 'fast' }; }), /Error: items\[0\]\.compiled\.downstreamRender\.renderer must be "native-retry"$/],
      [withPatch((p) => { p.items[0].compiled.downstreamRender = { height: 4321 }; }), /Error: items\[0\]\.compiled\.downstreamRender\.height must be an integer 240 to 4320$/],
      [withPatch((p) => { p.items[0].compiled.downstreamRender = { height: 720, fps: 60 }; }), /Error: items\[0\]\.compiled\.downstreamRender\.fps is not a known field$/],
      [withPatch((p) => { p.items[0].compiled.autoZoomPolicy = { granularity: 3 }; }), /Error: items\[0\]\.compiled\.autoZoomPolicy\.granularity must be a number 0\.5 to 2$/],
      [withPatch((p) => { p.items[0].compiled.spec.editorScript.weight = NaN; }), /non-finite number/],
    ];
    for (const [value, expected] of cases) assert.throws(() => readJobPlan(value), expected, String(expected));
    assert.equal(readJobPlan(plan({ outputDirectory: path.join(root, 'new-output') })).plan.outputDirectory, path.join(root, 'new-output'));
    assert.equal(readJobPlan(withPatch((p) => { p.items[0].compiled.downstreamRender = { height: 240 }; })).plan.items[0].compiled.downstreamRender.height, 240);
  });

  test('folder names', () => {
    assert.deepEqual([0, 8, 9, 99].map((i) => itemFolderName(i, 'zoom')), ['01-zoom', '09-zoom', '10-zoom', '100-zoom']);
    const hash = 'abcdef0123456789'.repeat(4);
    assert.equal(defaultOutputDirectory('plan-1', hash, 1700, '/tmp'), '/tmp/framewell-documentation-jobs/plan-1-abcdef012345-1700');
  });
});

describe('job files', () => {
  test('JSON is written whole with mode 0600 and no temporary file left', async () => {
    const folder = await createPrivateFolder(path.join(root, 'files', 'job'), { parents: true });
    assert.equal((await stat(folder)).mode & 0o777, 0o700);
    await assert.rejects(createPrivateFolder(folder), /already exists/);
    const file = path.join(folder, 'compiled-plan.json');
    await writeJsonFile(file, { b: 1, a: [1, 2] });
    await writeJsonFile(file, { b: 2 });
    assert.equal(await readFile(file, 'utf8'), '{\n  "b": 2\n}\n');
    assert.equal((await stat(file)).mode & 0o777, 0o600);
    assert.deepEqual(await readdir(folder), ['compiled-plan.json']);
  });

  test('a failed write leaves no half file and the old content', async () => {
    const folder = await createPrivateFolder(path.join(root, 'failed'));
    const blocked = path.join(folder, 'final-manifest.json');
    await mkdir(path.join(blocked, 'inside'), { recursive: true });
    await assert.rejects(writeJsonFile(blocked, { status: 'pass' }), /could not write .*final-manifest\.json/);
    const kept = path.join(folder, 'kept.json');
    await writeJsonFile(kept, { version: 1 });
    await assert.rejects(writeJsonFile(kept, { big: 1n }), /could not write|BigInt/);
    assert.deepEqual((await readdir(folder)).sort(), ['final-manifest.json', 'kept.json']);
    assert.equal(await readFile(kept, 'utf8'), '{\n  "version": 1\n}\n');
  });
});

describe('idle trim', () => {
  // Moves for 1 s, rests (same point) until a click at 5 s, an external action at 8 s, ends at 10 s.
  const trace = () => ({
    durationMs: 10000,
    pointer: [
      ...Array.from({ length: 11 }, (_, i) => ({ atMs: i * 100, x: 10 + i, y: 20, buttons: 0 })),
      ...Array.from({ length: 40 }, (_, i) => ({ atMs: 1100 + i * 100, x: 20, y: 20, buttons: 0 })),
      { atMs: 5000, x: 20, y: 20, buttons: 1 }, { atMs: 5110, x: 20, y: 20, buttons: 0 },
    ],
    actions: [{ id: 'open-menu', atMs: 8000, kind: 'external' }],
  });

  test('stretches over 1500 ms without a change are cut to 750 ms', () => {
    const { report, segments, files } = idleTrim(trace());
    assert.equal(report.status, 'pass');
    assert.deepEqual(report.cuts.map((c) => [c.startMs, c.endMs]), [[1375, 4625], [5485, 7625], [8375, 9625]]);
    assert.equal(report.outputDurationMs, 3360);
    assert.deepEqual(segments.map((s) => [s.sourceStartMs, s.sourceEndMs, s.outputStartMs]), [[0, 1375, 0], [4625, 5485, 1375], [7625, 8375, 2235], [9625, 10000, 2985]]);
    const cadence = JSON.parse(files['cadence-trace.json']);
    assert.equal(cadence.actions[0].atMs, 2610);
    assert.deepEqual(cadence.pointer.filter((p) => p.buttons === 1).map((p) => [p.sourceAtMs, p.atMs]), [[5000, 1750]]);
    assert.ok(cadence.pointer.every((p) => p.sourceAtMs <= 1375 || p.sourceAtMs >= 4625));
    for (const name of ['cadence-segments.json', 'cadence-trace.json', 'cadence-subset-report.json']) {
      assert.equal(JSON.parse(files[name]).inputHash, report.inputHash);
      assert.ok(files[name].endsWith('}\n'));
    }
  });

  test('the same take gives identical bytes; a busy take is not cut; bad traces name the field', () => {
    const once = idleTrim(trace()).files;
    assert.deepEqual(idleTrim(reversed(trace())).files, once);
    const busy = { durationMs: 3000, pointer: Array.from({ length: 30 }, (_, i) => ({ atMs: i * 100, x: i, y: 0 })) };
    assert.equal(idleTrim(busy).report.cutCount, 0);
    assert.equal(idleTrim(busy).report.outputDurationMs, 3000);
    assert.throws(() => idleTrim({ durationMs: 100, pointer: [{ atMs: 1, x: NaN, y: 0 }] }), /trace\.pointer\[0\]\.x must be a finite number/);
    assert.throws(() => idleTrim({ durationMs: 100, pointer: [], actions: [{ atMs: 1, kind: 'mouse' }] }), /trace\.actions\[0\]\.kind/);
  });
});

describe('zoom checks', () => {
  const zoom = (id, from, durationInFrames) => ({ id, type: 'zoom', from, durationInFrames });
  test('Auto Zoom needs zooms inside the timeline; continuity refuses overlaps', () => {
    const text = { id: 't', type: 'text', from: 0, durationInFrames: 900 };
    const cases = [
      [[zoom('z1', 0, 60), zoom('z2', 60, 30), text], 'pass', 'pass'],
      [[text], 'fail', 'pass'],
      [[zoom('z1', 280, 30)], 'fail', 'pass'],
      [[zoom('z1', 0, 61), zoom('z2', 60, 30)], 'pass', 'fail'],
    ];
    for (const [overlays, zoomStatus, continuity] of cases) {
      assert.equal(autoZoomCheck({ overlays, durationInFrames: 300 }).status, zoomStatus, JSON.stringify(overlays));
      assert.equal(autoZoomContinuityCheck({ overlays }).status, continuity, JSON.stringify(overlays));
    }
    assert.deepEqual(autoZoomContinuityCheck({ overlays: [zoom('z2', 60, 30), zoom('z1', 0, 61)] }).overlaps, [{ first: 'z1', second: 'z2', frames: 1 }]);
    assert.equal(autoZoomCheck({ overlays: [], durationInFrames: 300 }).error, 'the project has no zoom overlays');
  });
});

describe('media and cursor pixels (ffmpeg)', () => {
  let clips;
  const make = (name, args) => {
    const out = path.join(clips, name);
    execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', ...args, '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-preset', 'ultrafast', out]);
    return out;
  };
  before(async () => {
    clips = path.join(root, 'clips');
    await mkdir(clips);
  });

  test('a clean clip passes; a wrong size or duration fails', async () => {
    const video = make('clean.mp4', ['-f', 'lavfi', '-i', 'testsrc2=size=320x180:rate=30:duration=3']);
    const check = (extra) => mediaCheck({ videoPath: video, width: 320, height: 180, timelineDurationMs: 3000, fps: 30, ...extra });
    const clean = await check({});
    assert.equal(clean.status, 'pass', clean.error);
    assert.equal(clean.codec, 'h264');
    assert.deepEqual(clean.freezes, []);
    assert.match((await check({ width: 640, height: 360 })).error, /size is 320x180, not 640x360/);
    assert.equal((await check({ timelineDurationMs: 3066 })).status, 'pass');
    assert.match((await check({ timelineDurationMs: 3100 })).error, /not within two frames/);
  });

  test('a 3 s freeze of repeated frames is found and capped to 1 s', async () => {
    // Frame 30 repeated 89 more times: frozen from 1 s to 4 s of a 5 s clip.
    const video = make('frozen.mp4', ['-f', 'lavfi', '-i', 'testsrc2=size=320x180:rate=30:duration=2', '-vf', 'loop=loop=89:size=1:start=30,setpts=N/30/TB', '-r', '30']);
    const report = await mediaCheck({ videoPath: video, width: 320, height: 180, timelineDurationMs: 4967, fps: 30 });
    assert.equal(report.status, 'fail');
    assert.equal(report.longFreeze, true);
    assert.equal(report.freezes.length, 1);
    const [freeze] = report.freezes;
    assert.ok(Math.abs(freeze.startMs - 1000) <= 40 && Math.abs(freeze.endMs - 4000) <= 70, JSON.stringify(freeze));
    const capped = capFreezes(report.freezes, Math.round(report.durationMs));
    assert.deepEqual(capped.cuts, [{ startMs: freeze.startMs + 1000, endMs: freeze.endMs }]);
    assert.equal(capped.removedMs, freeze.durationMs - 1000);
    assert.deepEqual(capFreezes([{ startMs: 500, endMs: 1400 }], 3000).cuts, []);
  });

  test('a click effect passes the cursor check, a missing one fails', async () => {
    // A white ring appears around (160, 90) at 1 s on a still gray frame.
    const video = make('click.mp4', ['-f', 'lavfi', '-i', 'color=c=gray:size=320x180:rate=30:duration=2',
      '-vf', "drawbox=x=140:y=70:w=40:h=40:color=white:t=4:enable='gte(t,1)'"]);
    const check = (clicks) => cursorPixelCheck({ videoPath: video, width: 320, height: 180, clicks });
    const present = await check([{ id: 'save', atMs: 1200, x: 160, y: 90 }]);
    assert.equal(present.status, 'pass', JSON.stringify(present));
    assert.ok(present.clicks[0].changedPixels > 100);
    const missing = await check([{ id: 'save', atMs: 1200, x: 160, y: 90 }, { id: 'far', atMs: 1500, x: 40, y: 40 }, { id: 'early', atMs: 300, x: 160, y: 90 }]);
    assert.equal(missing.status, 'fail');
    assert.deepEqual(missing.clicks.map((c) => c.status), ['pass', 'fail', 'fail']);
    assert.equal(missing.error, 'no click effect at far, early');
    assert.equal((await check([{ id: 'before', atMs: 900, x: 160, y: 90 }])).status, 'fail');
  });
});
