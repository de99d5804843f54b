// A documentation job of the real executable from an AI client: the installed MCP server, through
// the official SDK client, runs a one-item job whose screen take films a full-screen test window on
// the isolated capture display with two clicks delivered to it, then trims, zooms, saves and
// renders the project in a background editor and checks the render (the clicks in a zoom-free cursor
// proof render of the same project). The job is polled to its end; its final manifest passes and
// its Original Safe video is H.264.
// e2e: runs alone
import assert from 'node:assert/strict';
import { readFile, readdir } from 'node:fs/promises';
import path from 'node:path';
import { after, describe, it } from 'node:test';

import { waitFor } from './lib/app.mjs';
import { jsonOf, useMcpDemoStage } from './lib/mcp_app.mjs';
import { paintWindow } from './lib/paint_window.mjs';
import { probe } from './lib/takes.mjs';

const ENDED = ['completed', 'failed', 'cancelled'];
const stage = useMcpDemoStage('fw_paint_window');

describe('a documentation job from an AI client', { timeout: 295000 }, () => {
  let painted;
  const call = async (name, args = {}, timeout = 120000) => jsonOf(await stage().sdk.callTool({ name, arguments: args }, undefined, { timeout }));
  after(async () => {
    await painted?.stop();
  });

  it('films, trims, zooms, renders and checks one guide and writes a passing manifest', async () => {
    const display = await call('virtual_capture_display_start', { allowSystemDisplayPrompt: true, logicalWidth: 1400, logicalHeight: 900 });
    assert.equal(display.active, true, JSON.stringify(display));
    const area = { ...display.frame };
    painted = await paintWindow({ title: 'Documentation Job Target', color: '3050a0', geometry: '1200x800+200+100' });
    await stage().desktop.run('wmctrl', ['-i', '-r', String(painted.window), '-b', 'add,fullscreen']);
    const target = await waitFor(async () => {
      const found = (await call('recording_list_sources')).targets.find((t) => t.title === 'Documentation Job Target');
      return found && JSON.stringify(found.bounds) === JSON.stringify(area) && found;
    }, { what: 'the test window filling the capture display', timeoutMs: 30000, intervalMs: 200 });

    const gestures = [
      { id: 'first', atMs: 0, points: [{ x: 200, y: 200 }, { x: 500, y: 450 }], durationMs: 400, clickAtEnd: true },
      { id: 'second', atMs: 1100, points: [{ x: 500, y: 450 }, { x: 1000, y: 500 }], durationMs: 500, pathShape: 'direct', clickAtEnd: true },
      { id: 'rest', atMs: 2300, points: [{ x: 1000, y: 500 }, { x: 1100, y: 700 }], durationMs: 400 },
    ];
    const click = (id, g) => ({
      type: 'click', id, atMs: g.atMs + g.durationMs + 100, targetId: 'target', pointerGestureId: g.id, method: 'pidEvent',
      point: [g.points[1].x / area.width, g.points[1].y / area.height],
    });
    const spec = {
      schemaVersion: 'framewell.documentation-take/v1', id: 'job.screen-take', durationMs: 4000,
      capture: { mode: 'screen', targetId: target.id, fps: 60 }, pointerTrack: { coordinateSpace: 'capture', gestures },
      externalActionTrack: {
        schemaVersion: 'framewell.external-actions/v1', id: 'job-target-clicks', durationMs: 4000, targets: [{ id: 'target', windowId: target.id }],
        actions: [click('c1', gestures[0]), click('c2', gestures[1])],
      },
    };
    const outputDirectory = path.join(stage().home.root, 'documentation-job');
    const plan = {
      schemaVersion: 'framewell.documentation-job/v1', id: 'job-app-1', outputDirectory,
      items: [{ id: 'target-window', compiled: { version: 1, slug: 'target-window', spec, downstreamRender: { height: 240 } } }],
    };
    const started = await call('framewell_run_documentation_job', { plan });
    assert.match(started.jobId, /^documentation-job-\d+-\d+-\d+$/);
    assert.equal(started.stage, 'plan-persisted');
    const job = await waitFor(async () => {
      const status = await call('framewell_documentation_job_status', { jobId: started.jobId });
      return ENDED.includes(status.phase) && status;
    }, { what: `documentation job ${started.jobId} ending`, timeoutMs: 270000, intervalMs: 1000 });
    const item = job.items[0];
    assert.equal(job.phase, 'completed', `${job.error} at ${item.stage}`);

    const manifest = JSON.parse(await readFile(path.join(outputDirectory, 'final-manifest.json'), 'utf8'));
    assert.equal(manifest.status, 'pass');
    assert.deepEqual(manifest.publication, { published: false, readinessOnly: true });
    assert.equal(manifest.items[0].videoPath, path.join(outputDirectory, '01-target-window', 'target-window-original-safe.mp4'));
    assert.deepEqual((await readdir(outputDirectory)).sort(), ['01-target-window', 'compiled-plan.json', 'final-manifest.json']);
    const video = await probe(manifest.items[0].videoPath);
    assert.equal(video.codec_name, 'h264');
    assert.equal(video.height, 240);
    assert.ok(manifest.items[0].evidence.autoZoom.zoomCount > 0);
    assert.equal(manifest.items[0].evidence.qc.cursorPixels, 'pass');
    assert.deepEqual(item.progress.map((p) => p.stage).slice(-3), ['rendered-cursor-pixel-qc', 'publication-readiness-qc', 'item-completed']);
    // The clicks were found in the cursor proof, in the rendered recording's box.
    const cursor = JSON.parse(await readFile(path.join(outputDirectory, '01-target-window', 'rendered-cursor-pixel-qc.json'), 'utf8'));
    assert.deepEqual(cursor.clicks.map((c) => [c.id, c.status]), [['first', 'pass'], ['second', 'pass']]);
  });
});
