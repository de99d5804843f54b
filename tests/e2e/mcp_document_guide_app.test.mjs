// A built-in guide filmed end to end from an AI client: from a fresh home, two background-agent
// instances run and the newer one holds the 2x capture display; the SDK client asks
// `framewell_document_guide` for guide 11 on a fixture project made from the test's own two-second
// clip, and polls the job to its end. The guide opens a working copy of the fixture in a background
// editor of the older instance, the newer one films that editor, and the job trims, zooms, renders
// and checks the take. The final manifest passes, its Original Safe video is H.264, and afterwards
// the working copy is gone and the editor closed. A test client owning _NET_WM_CM_S0 stands in for a
// compositing manager, so a benched editor keeps to its display's corner.
// e2e: runs alone
import assert from 'node:assert/strict';
import { access, mkdir, readFile, readdir, writeFile } from 'node:fs/promises';
import { availableParallelism } from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { startApp, stopApp, waitFor } from './lib/app.mjs';
import { findInstance } from './lib/bridge.mjs';
import { connectInstalledMcp, jsonOf, startCaptureDesktop } from './lib/mcp_app.mjs';
import { makeNumberedVideo } from './lib/numbered_video.mjs';
import { paintWindow } from './lib/paint_window.mjs';
import { probe } from './lib/takes.mjs';

const ENDED = ['completed', 'failed', 'cancelled'];

// The job films, renders three times (the render, its freeze recovery, the cursor proof) and checks:
// about 220 s with the machine's 15 cores to itself, well past the time limit on a few cores.
const skip = availableParallelism() < 8 ? `needs 8 cores for its time limit, this machine has ${availableParallelism()}` : false;

describe('a built-in guide filmed from an AI client', { timeout: 295000, skip }, () => {
  const stage = {};
  let sdk;
  const call = async (name, args = {}, timeout = 120000) => jsonOf(await sdk.callTool({ name, arguments: args }, undefined, { timeout }));

  before(async () => {
    Object.assign(stage, await startCaptureDesktop());
    const agent = async () => {
      const app = startApp(stage.home, { args: ['--framewell-background-agent'] });
      return { app, id: (await findInstance(stage.home.env, app.child.pid, { timeoutMs: 60000 })).instanceId };
    };
    stage.editor = await agent();
    stage.recorder = await agent();
    sdk = await connectInstalledMcp(stage.home);
    stage.compositor = await paintWindow({ title: 'Compositing Manager', color: '101010', geometry: '16x16+3000+400', ownSelection: '_NET_WM_CM_S0' });
  });
  after(async () => {
    // An editor the job left open is closed before its instance stops.
    if (stage.leftOpen) {
      await call('framewell_select_instance', { instanceId: stage.editor.id }).catch(() => {});
      await sdk.callTool({ name: 'project_close', arguments: { editorWindow: stage.leftOpen } }).catch(() => {});
    }
    await sdk?.close();
    for (const agent of [stage.editor, stage.recorder]) if (agent) await stopApp(agent.app);
    await stage.compositor?.stop();
    await stage.home?.cleanup();
    await stage.desktop?.stop();
  });

  it('films guide 11 on a working copy into a passing manifest and an H.264 video, then closes the editor and removes the copy', async () => {
    await call('framewell_select_instance', { instanceId: stage.recorder.id });
    const display = await call('virtual_capture_display_start', { allowSystemDisplayPrompt: true, logicalWidth: 1400, logicalHeight: 900 });
    assert.equal(display.active, true, JSON.stringify(display));

    const fixture = path.join(stage.home.home, 'Fixtures', 'Overview.framewell');
    await mkdir(path.join(fixture, 'recording'), { recursive: true });
    await makeNumberedVideo(path.join(fixture, 'recording', 'recording.mp4'), { fps: 60, frames: 120 });
    await writeFile(path.join(fixture, 'recording', 'metadata.json'), JSON.stringify({
      video_file: 'recording.mp4', width: 384, height: 216, has_audio_file: false, has_mic_audio_file: false,
    }));
    const fixtureFiles = (await readdir(fixture, { recursive: true })).sort();

    const outputDirectory = path.join(stage.home.root, 'guide-11');
    const started = await call('framewell_document_guide', { guide: 11, fixtureProject: fixture, outputDirectory }, 240000);
    stage.leftOpen = started.editorWindow;
    assert.match(started.jobId, /^documentation-job-\d+-\d+-\d+$/);
    assert.deepEqual([started.preparedBy, started.guide, started.guideSlug, started.instanceSelection],
      ['mcp-native-live-calibration', 11, 'editor-overview', 'automatic-pairing']);
    assert.deepEqual([started.editorInstanceId, started.recorderInstanceId], [stage.editor.id, stage.recorder.id]);
    assert.deepEqual([started.captureSource.width, started.captureSource.pixelWidth, started.captureSource.profileMode], [1400, 2800, 'native-display-backing']);
    const workingCopy = started.fixtureAttestation.workingCopy;
    assert.match(path.basename(path.dirname(workingCopy)), /^\.framewell-documentation-working-/);

    const job = await waitFor(async () => {
      const status = await call('framewell_documentation_job_status', { jobId: started.jobId });
      return ENDED.includes(status.phase) && status;
    }, { what: `documentation job ${started.jobId} ending`, timeoutMs: 240000, intervalMs: 1000 });
    const item = job.items[0];
    assert.equal(job.phase, 'completed', `${job.error} at ${item.stage}`);

    const manifest = JSON.parse(await readFile(path.join(outputDirectory, 'final-manifest.json'), 'utf8'));
    assert.deepEqual([manifest.status, manifest.planId], ['pass', 'framewell-guide-11-2']);
    const videoPath = path.join(outputDirectory, '01-editor-overview', 'editor-overview-original-safe.mp4');
    assert.equal(manifest.items[0].videoPath, videoPath);
    const video = await probe(videoPath);
    assert.deepEqual([video.codec_name, video.height], ['h264', 720]);
    assert.deepEqual(manifest.items[0].evidence.controlChoreography.status, 'pass');

    // The job's end closes the editor and removes the working copy; the fixture is untouched.
    await waitFor(async () => {
      try {
        await access(path.dirname(workingCopy));
        return false;
      } catch {
        return true;
      }
    }, { what: 'the working copy to be removed', timeoutMs: 30000, intervalMs: 250 });
    // The editor's window is gone from the recorder's sources, and the editor is no longer open there.
    const editorWindow = (t) => t.owner_pid === stage.editor.app.child.pid && t.title.endsWith('Overview');
    await waitFor(async () => !(await call('recording_list_sources')).targets.some(editorWindow),
      { what: `editor ${started.editorWindow} to close`, timeoutMs: 30000, intervalMs: 250 });
    await call('framewell_select_instance', { instanceId: stage.editor.id });
    const again = await sdk.callTool({ name: 'project_close', arguments: { editorWindow: started.editorWindow } });
    assert.equal(again.isError, true, 'the editor was still open');
    stage.leftOpen = null;
    assert.deepEqual((await readdir(fixture, { recursive: true })).sort(), fixtureFiles);
  });
});
