// An "editor-window" documentation take of the real executable from an AI client: an ordinary
// instance records and a background-agent instance holds the editor. The recorder starts the 2x
// capture display; the editor instance opens a project there at the default 1400 x 900 @ 2x
// profile, which it draws natively at two device pixels per CSS pixel (the page's
// devicePixelRatio is 2 at a 1400 x 900 viewport) in a 2800 x 1800 window; the recorder films that
// window from outside while the editor plays a script, and the saved project holds the 2800 x 1800
// video and the take's manifest. The ordinary instance, whose own windows stay at 1x, opens the
// project there with a page zoom of 2 (devicePixelRatio 1), attests that mode, and the take refuses
// its window. A test client owning _NET_WM_CM_S0 stands in for a compositing manager, so a benched
// editor keeps to its display's corner.
// e2e: runs alone
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { editorWindowProfile } from '../../scripts/mcp/documentation-take-checks.mjs';

import { startApp, stopApp, waitFor } from './lib/app.mjs';
import { findInstance } from './lib/bridge.mjs';
import { makeNumberedBundle } from './lib/editor.mjs';
import { connectInstalledMcp, jsonOf, startCaptureDesktop } from './lib/mcp_app.mjs';
import { pageCall } from './lib/page_call.mjs';
import { paintWindow } from './lib/paint_window.mjs';
import { probe } from './lib/takes.mjs';

const TAKE_SCHEMA = 'framewell.documentation-take/v1';
const ENDED = ['completed', 'failed', 'cancelled'];

describe('an editor-window documentation take on the capture display', { timeout: 290000 }, () => {
  const stage = {};
  let sdk;
  const call = async (name, args = {}, timeout = 120000) => jsonOf(await sdk.callTool({ name, arguments: args }, undefined, { timeout }));
  const select = (instanceId) => call('framewell_select_instance', { instanceId });

  before(async () => {
    // The capture display stands left of the primary monitor, as in the other documentation takes.
    Object.assign(stage, await startCaptureDesktop());
    stage.recorder = startApp(stage.home);
    stage.recorderId = (await findInstance(stage.home.env, stage.recorder.child.pid, { timeoutMs: 60000 })).instanceId;
    sdk = await connectInstalledMcp(stage.home);
    stage.editor = startApp(stage.home, { args: ['--framewell-background-agent'] });
    stage.editorId = (await findInstance(stage.home.env, stage.editor.child.pid, { timeoutMs: 60000 })).instanceId;
    // Mapped once the window manager has long settled (a window mapped while it starts up may stay
    // unmanaged).
    stage.compositor = await paintWindow({ title: 'Compositing Manager', color: '101010', geometry: '16x16+3000+400', ownSelection: '_NET_WM_CM_S0' });
  });
  after(async () => {
    if (stage.label) {
      await select(stage.labelInstance ?? stage.editorId).catch(() => {});
      await sdk.callTool({ name: 'project_close', arguments: { editorWindow: stage.label } }).catch(() => {});
    }
    await sdk?.close();
    if (stage.editor) await stopApp(stage.editor);
    if (stage.recorder) await stopApp(stage.recorder);
    await stage.compositor?.stop();
    await stage.home?.cleanup();
    await stage.desktop?.stop();
  });

  it('draws the background editor at 2x and films its window into a 2800 x 1800 project with a manifest', async () => {
    await select(stage.recorderId);
    const display = await call('virtual_capture_display_start', { allowSystemDisplayPrompt: true, logicalWidth: 1400, logicalHeight: 900 });
    assert.equal(display.active, true, JSON.stringify(display));
    const bundle = path.join(stage.home.home, 'Takes', 'Editor Take.framewell');
    await makeNumberedBundle(bundle);

    await select(stage.editorId);
    const opened = await call('project_open', { projectPath: bundle, captureDisplayId: display.displayId }, 180000);
    stage.label = opened.editorWindow;
    assert.match(stage.label, /^editor-\d+$/);
    const profile = opened.backgroundCaptureProfile;
    assert.deepEqual(profile, {
      displayBackingScale: 2, effectiveBackingScale: 2, effectiveBackingScaleAttested: true, encodedHeight: 1800, encodedWidth: 2800,
      logicalHeight: 900, logicalWidth: 1400, mode: 'native-display-backing', nativeSurfaceAttested: true, pageZoom: 1,
      pageZoomAttested: true, sourceLogicalHeight: 900, sourceLogicalWidth: 1400, sourcePixelHeight: 1800, sourcePixelWidth: 2800,
    });
    // The page lays out at the logical size and is painted at two device pixels per CSS pixel.
    const page = await pageCall(stage.home, stage.editor, ['--window', stage.label, '--eval', 'return [devicePixelRatio, innerWidth, innerHeight]']);
    assert.deepEqual(page.value, [2, 1400, 900], page.stderr);

    // The recorder lists the editor's window on the capture display at backing scale 2.
    await select(stage.recorderId);
    let listed;
    const target = await waitFor(async () => {
      listed = (await call('recording_list_sources')).targets.find((t) => t.owner_pid === stage.editor.child.pid && t.title.endsWith('Editor Take'));
      return listed && JSON.stringify(listed.bounds) === JSON.stringify(display.frame) && listed;
    }, { what: 'the editor window filling the capture display', timeoutMs: 30000, intervalMs: 200 })
      .catch((error) => assert.fail(`${error.message}: ${JSON.stringify(listed)}`));
    assert.deepEqual([target.backingScale, target.pixelWidth, target.pixelHeight, target.displayId], [2, 2800, 1800, display.displayId]);

    const editorScript = {
      schemaVersion: 'framewell.choreography/v1', id: 'editor-seeks', durationMs: 1500,
      actions: [['first', 0, 30], ['second', 800, 120]].map(([id, atMs, frame]) => ({ id, atMs, command: 'seek', timeoutMs: 10000, args: { frame } })),
    };
    const spec = {
      schemaVersion: TAKE_SCHEMA, id: 'editor-window.take-1', durationMs: 2000, editorWindowLabel: stage.label, editorScript,
      editorInstanceId: stage.editorId, recorderInstanceId: stage.recorderId,
      capture: { mode: 'editor-window', targetId: target.id, fps: 60, backgroundCaptureProfile: profile },
    };
    const preflight = await call('framewell_documentation_take_preflight', { spec });
    assert.equal(preflight.ready, true);
    assert.deepEqual([preflight.instances.sameInstance, preflight.capture.mode, preflight.capture.command], [false, 'editor-window', 'recording-start']);
    assert.deepEqual(preflight.capture.area, { ...display.frame });
    assert.equal(preflight.inputTelemetryIsolation.keyCollectionMode, 'authored-only');

    const started = await call('framewell_run_documentation_take', { spec });
    const job = await waitFor(async () => {
      const status = await call('framewell_documentation_take_status', { jobId: started.jobId });
      return ENDED.includes(status.phase) && status;
    }, { what: `documentation take ${started.jobId} ending`, timeoutMs: 180000, intervalMs: 250 });
    assert.equal(job.phase, 'completed', job.error);
    assert.deepEqual([job.editorPhase, job.inputTelemetryIsolation.stop.keyCollectionMode], ['completed', 'authored-only']);

    // The manifest: two-space JSON in the saved project, with the capture presentation's attestation.
    const { manifestPath } = job.result;
    const folder = job.result.recording.projectDir;
    assert.equal(manifestPath, path.join(folder, 'documentation-take-manifest.json'));
    const text = await readFile(manifestPath, 'utf8');
    const manifest = JSON.parse(text);
    assert.equal(text, `${JSON.stringify(manifest, null, 2)}\n`);
    assert.deepEqual([manifest.status, manifest.takeId, manifest.recording.phase, manifest.scriptHash], ['completed', 'editor-window.take-1', 'saved', preflight.scriptHash]);
    assert.deepEqual(manifest.editor.report.actions.map((a) => [a.id, a.status]), [['first', 'completed'], ['second', 'completed']]);
    assert.deepEqual([manifest.capture.profile.mode, manifest.runtimeCaptureSource.id, manifest.runtimeCaptureSource.pixelWidth], ['native-display-backing', target.id, 2800]);
    const shown = manifest.editorCapturePresentation;
    assert.deepEqual([shown.presentationMode, shown.windowId, shown.alpha, shown.isKeyWindow], ['opaque-click-through-below-desktop', target.id, 1, false]);

    // The video is the editor's window in the display's pixels: twice the profile's logical size.
    const video = await probe(path.join(folder, 'recording', 'recording.mp4'));
    assert.deepEqual([video.codec_name, video.width, video.height], ['h264', 2 * profile.logicalWidth, 2 * profile.logicalHeight]);

    stage.display = display;
    stage.bundle = bundle;
    await select(stage.editorId);
    jsonOf(await sdk.callTool({ name: 'project_close', arguments: { editorWindow: stage.label } }));
    stage.label = null;
  });

  it('zooms the page of an ordinary instance\'s editor there, says so, and the take refuses its window', async () => {
    // An instance with windows of its own keeps drawing them at 1x: its editor's page is zoomed by 2.
    await select(stage.recorderId);
    const opened = await call('project_open', { projectPath: stage.bundle, captureDisplayId: stage.display.displayId }, 180000);
    stage.label = opened.editorWindow;
    stage.labelInstance = stage.recorderId;
    const profile = opened.backgroundCaptureProfile;
    assert.deepEqual([profile.mode, profile.displayBackingScale, profile.pageZoom, profile.effectiveBackingScale, profile.sourceLogicalWidth],
      ['physical-window-page-zoom', 1, 2, 2, 1400]);
    const page = await pageCall(stage.home, stage.recorder, ['--window', stage.label, '--eval', 'return [devicePixelRatio, innerWidth, innerHeight]']);
    assert.deepEqual(page.value, [1, 1400, 900], page.stderr);
    const target = await waitFor(async () => {
      const found = (await call('recording_list_sources')).targets.find((t) => t.owner_pid === stage.recorder.child.pid && t.title.endsWith('Editor Take'));
      return found && JSON.stringify(found.bounds) === JSON.stringify(stage.display.frame) && found;
    }, { what: 'the ordinary editor on the capture display', timeoutMs: 30000, intervalMs: 200 });
    assert.deepEqual([target.backingScale, target.pixelWidth], [2, 2800]);
    // The window stands at 2x while the page is drawn at 1x and zoomed: not the native surface that
    // the editor takes film.
    assert.throws(() => editorWindowProfile(target, profile), /editor-telemetry capture profile does not match the exact current native window surface/);
  });
});
