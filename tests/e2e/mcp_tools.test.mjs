// The MCP server's tool table and protocol against fake instances: what each tool sends over the
// bridge, local refusals, schemas, and the JSON-RPC surface through the official SDK client.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { PassThrough } from 'node:stream';
import { after, before, describe, test } from 'node:test';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

import { createBridgeClient } from '../../scripts/mcp/bridge-client.mjs';
import { readBridgeSettings } from '../../scripts/mcp/bridge-settings.mjs';
import { createMcpServer, createWorkflowState, MCP_SERVER_INSTRUCTIONS } from '../../scripts/mcp/mcp-server.mjs';
import { OPEN_TOOLS, TOOLS, TOOLS_BY_NAME } from '../../scripts/mcp/tools.mjs';
import { createSnapshotRegistry } from '../../scripts/mcp/window-view.mjs';
import { repoRoot } from './lib/app.mjs';
import { startFakeInstance, stopAllFakeInstances } from './lib/fake_instance.mjs';

const serverScript = path.join(repoRoot, 'scripts', 'mcp', 'framewell-mcp.mjs');
let root;
before(async () => {
  root = await mkdtemp(path.join(tmpdir(), 'fw-mcp-tools-'));
});
after(async () => {
  await stopAllFakeInstances();
  await rm(root, { recursive: true, force: true });
});

let n = 0;
async function bridgeWith(options = {}) {
  const bridgeDir = path.join(root, `bridge-${++n}`);
  await mkdir(path.join(bridgeDir, 'instances'), { recursive: true });
  const fake = await startFakeInstance(bridgeDir, { instanceId: 'fake', ...options });
  const client = createBridgeClient(readBridgeSettings({ HOME: root, FRAMEWELL_AGENT_BRIDGE_DIR: bridgeDir }, 'linux'));
  return { bridgeDir, fake, client };
}

const run = (name, args, ctx) => TOOLS_BY_NAME.get(name).run(args, ctx);

describe('tool table', () => {
  test('117 tools in order, object schemas; unknown keys refused exactly for the 76 closed tools', () => {
    assert.equal(TOOLS.length, 117);
    assert.equal(new Set(TOOLS.map((t) => t.name)).size, 117);
    assert.equal(TOOLS[0].name, 'recording_prepare');
    assert.equal(TOOLS.at(-1).name, 'editor_set_media_placement');
    let closed = 0;
    for (const tool of TOOLS) {
      assert.equal(tool.inputSchema.type, 'object', tool.name);
      assert.equal(typeof tool.inputSchema.properties, 'object', tool.name);
      assert.ok(tool.description.length > 10, tool.name);
      for (const key of tool.inputSchema.required ?? []) assert.ok(key in tool.inputSchema.properties, `${tool.name}.${key}`);
      if (OPEN_TOOLS.has(tool.name)) assert.equal(tool.inputSchema.additionalProperties, undefined, tool.name);
      else {
        assert.equal(tool.inputSchema.additionalProperties, false, tool.name);
        closed += 1;
      }
    }
    assert.equal(closed, 76);
    assert.equal(OPEN_TOOLS.size, 41);
    assert.ok(TOOLS_BY_NAME.get('recording_run_take').description.startsWith('FOR EXPLICIT PHYSICAL-MOUSE TAKES ONLY. This tool takes the real pointer'));
    assert.ok(TOOLS_BY_NAME.get('view').description.startsWith('ADVANCED INSPECTION. For demos use recording_prepare then compose.'));
  });

  // [tool, arguments, command sent, arguments the instance received]
  const passThrough = [
    ['place', { windowId: 7, displayIndex: 1 }, 'agent-place-window', { windowId: 7, displayIndex: 1 }],
    ['recording_place_capture_widget', { x: 5, y: 6, window: 'main' }, 'capture-widget-place', { x: 5, y: 6, window: 'main' }],
    ['project_open', { projectPath: '/p.framewell' }, 'project-open',
      { projectPath: '/p.framewell', background: true, captureProfile: { logicalWidth: 1400, logicalHeight: 900, effectiveBackingScale: 2 } }],
    ['project_open', { projectPath: '/p', background: false, captureDisplayId: 3 }, 'project-open', { projectPath: '/p', background: false, captureDisplayId: 3 }],
    ['project_open', { projectPath: '/p', captureResolution: 'standard' }, 'project-open', { projectPath: '/p', background: true }],
    ['project_close', { editorWindow: 'editor-2' }, 'project-close', { editorWindow: 'editor-2' }],
    ['editor_capture_presentation', { editorWindow: 'editor-1', enabled: true }, 'editor-capture-presentation', { editorWindow: 'editor-1', enabled: true }],
    ['virtual_capture_display_start', { allowSystemDisplayPrompt: true, logicalWidth: 1280 }, 'virtual-capture-display-start',
      { allowSystemDisplayPrompt: true, logicalWidth: 1280 }],
    ['virtual_capture_display_status', {}, 'virtual-capture-display-status', {}],
    ['virtual_capture_display_stop', {}, 'virtual-capture-display-stop', {}],
    ['recording_list_sources', {}, 'recording-list-sources', {}],
    ['recording_start_telemetry', { width: 640, height: 480, fps: 30 }, 'recording-start-telemetry', { width: 640, height: 480, fps: 30 }],
    ['recording_status', {}, 'recording-status', {}],
    ['recording_pointer_event', { x: 1, y: 2, eventType: 'click' }, 'recording-pointer-event', { x: 1, y: 2, eventType: 'click' }],
    ['recording_pointer_path', { points: [{ x: 1, y: 2 }], easing: 'linear' }, 'recording-pointer-path', { points: [{ x: 1, y: 2 }], easing: 'linear' }],
    ['recording_pointer_choreography_start', { startEpochMs: 5, gestures: [{}] }, 'recording-pointer-choreography-start', { startEpochMs: 5, gestures: [{}] }],
    ['recording_pointer_choreography_status', { jobId: 'j' }, 'recording-pointer-choreography-status', { jobId: 'j' }],
    ['recording_pointer_choreography_cancel', { jobId: 'j' }, 'recording-pointer-choreography-cancel', { jobId: 'j' }],
    ['external_action_choreography_preflight', { track: { a: 1 } }, 'external-action-choreography-preflight', { track: { a: 1 } }],
    ['external_action_choreography_start', { startEpochMs: 1, expectedTrackHash: 'h', track: {} }, 'external-action-choreography-start',
      { startEpochMs: 1, expectedTrackHash: 'h', track: {} }],
    ['external_action_choreography_status', { jobId: 'k' }, 'external-action-choreography-status', { jobId: 'k' }],
    ['external_action_choreography_cancel', { jobId: 'k' }, 'external-action-choreography-cancel', { jobId: 'k' }],
    ['editor_choreography_preflight', { script: { id: 's' } }, 'choreography-preflight', { script: { id: 's' } }],
    ['editor_choreography_start', { script: {}, editorWindowLabel: 'editor-1', startEpochMs: 9 }, 'choreography-start',
      { script: {}, editorWindowLabel: 'editor-1', startEpochMs: 9 }],
    ['editor_choreography_status', { jobId: 'c' }, 'choreography-status', { jobId: 'c' }],
    ['editor_choreography_cancel', { jobId: 'c', editorWindowLabel: 'editor-2' }, 'choreography-cancel', { jobId: 'c', editorWindowLabel: 'editor-2' }],
    ['editor_project_info', { editorWindowLabel: 'editor-1', extra: 1 }, 'project-info', { editorWindowLabel: 'editor-1', extra: 1 }],
    ['editor_get_state', {}, 'get-state', {}],
    ['editor_apply_state', { state: { a: 1 } }, 'apply-state', { state: { a: 1 } }],
    ['editor_save_project', { editorWindowLabel: 'editor-1' }, 'save-project', { editorWindowLabel: 'editor-1' }],
    ['editor_import_timeline_rows', { sourcePath: '/s', rows: [1] }, 'import-timeline-rows', { sourcePath: '/s', rows: [1] }],
    ['editor_inspect_cursor_demo_markers', {}, 'inspect-cursor-demo-markers', {}],
    ['editor_set_cursor_settings', { settings: { size: 2 }, openPanel: true }, 'set-cursor-settings', { settings: { size: 2 }, openPanel: true }],
    ['editor_set_zoom_settings', { zoomId: 'z' }, 'set-zoom-settings', { zoomId: 'z' }],
    ['editor_redo_auto_zoom', { paddingMs: 5 }, 'redo-auto-zoom', { paddingMs: 5 }],
    ['editor_clear_selection', {}, 'clear-selection', {}],
    ['editor_seek', { frame: 12, junk: true }, 'seek', { frame: 12 }],
    ['editor_play', {}, 'play', {}],
    ['editor_pause', {}, 'pause', {}],
    ['editor_set_replicate', { enabled: true, rate: 0.5 }, 'set-replicate', { enabled: true, rate: 0.5 }],
    ['editor_set_notes', { notes: 'n' }, 'set-notes', { notes: 'n' }],
    ['editor_get_notes', {}, 'get-notes', {}],
    ['editor_recording_start', { editorWindowLabel: 'editor-1', outputPath: '/o.mp4', fps: 30 }, 'editor-recording-start',
      { editorWindowLabel: 'editor-1', outputPath: '/o.mp4', fps: 30 }],
    ['editor_recording_status', { editorWindowLabel: 'editor-1' }, 'editor-recording-status', { editorWindowLabel: 'editor-1' }],
    ['editor_recording_stop', { editorWindowLabel: 'editor-1' }, 'editor-recording-stop', { editorWindowLabel: 'editor-1' }],
    ['editor_scene_capabilities', {}, 'scene-capabilities', {}],
    ['editor_set_aspect_ratio', { aspectRatio: '16:9' }, 'set-aspect-ratio', { aspectRatio: '16:9' }],
    ['editor_set_scene_enabled', { enabled: false }, 'set-scene-enabled', { enabled: false }],
    ['editor_list_scene_segments', {}, 'list-scene-segments', {}],
    ['editor_get_scene_segment', { segmentId: 's1' }, 'get-scene-segment', { segmentId: 's1' }],
    ['editor_create_scene_segment', { from: 0, durationInFrames: 30, presetKey: 'p' }, 'create-scene-segment', { from: 0, durationInFrames: 30, presetKey: 'p' }],
    ['editor_update_scene_segment', { segmentId: 's', patch: { a: 1 } }, 'update-scene-segment', { segmentId: 's', patch: { a: 1 } }],
    ['editor_delete_scene_segment', { segmentId: 's' }, 'delete-scene-segment', { segmentId: 's' }],
    ['editor_set_scene_camera', { segmentId: 's', position: [0, 0, 1], lookAt: [0, 0, 0] }, 'set-scene-camera',
      { segmentId: 's', position: [0, 0, 1], lookAt: [0, 0, 0] }],
    ['editor_patch_scene_settings', { segmentId: 's', patch: { p: 1 } }, 'patch-segment-scene', { segmentId: 's', patch: { p: 1 } }],
    ['editor_patch_scene_model_material', { segmentId: 's', patch: { m: 1 } }, 'patch-segment-scene', { segmentId: 's', patch: { modelMaterial: { m: 1 } } }],
    ['editor_patch_scene_fog', { segmentId: 's', patch: { density: 0.2 } }, 'patch-segment-scene', { segmentId: 's', patch: { fog: { density: 0.2 } } }],
    ['editor_patch_scene_screen', { segmentId: 's', patch: {} }, 'patch-segment-screen', { segmentId: 's', patch: {} }],
    ['editor_patch_scene_screen_glow', { segmentId: 's', patch: {} }, 'patch-segment-screen-glow', { segmentId: 's', patch: {} }],
    ['editor_patch_scene_screen_effects', { segmentId: 's', patch: {} }, 'patch-segment-screen-effects', { segmentId: 's', patch: {} }],
    ['editor_set_scene_model', { segmentId: 's', modelId: 'm' }, 'set-segment-model', { segmentId: 's', modelId: 'm' }],
    ['editor_patch_scene_model_transform', { segmentId: 's', patch: { x: 1 } }, 'patch-segment-model-transform', { segmentId: 's', patch: { x: 1 } }],
    ['editor_list_3d_objects', {}, 'list-model-3d-objects', {}],
    ['editor_add_3d_object', { id: 'o' }, 'add-model-3d-object', { id: 'o', object: {} }],
    ['editor_patch_3d_object', { id: 'o', patch: {} }, 'patch-model-3d-object', { id: 'o', patch: {} }],
    ['editor_remove_3d_object', { id: 'o' }, 'remove-model-3d-object', { id: 'o' }],
    ['editor_list_scene_props', { segmentId: 's' }, 'list-segment-props', { segmentId: 's' }],
    ['editor_add_scene_prop', { segmentId: 's', prop: { k: 1 }, propId: 'p' }, 'add-segment-prop', { segmentId: 's', propId: 'p', prop: { k: 1 } }],
    ['editor_patch_scene_prop', { segmentId: 's', propId: 'p', patch: {} }, 'patch-segment-prop', { segmentId: 's', propId: 'p', patch: {} }],
    ['editor_remove_scene_prop', { segmentId: 's', propId: 'p' }, 'remove-segment-prop', { segmentId: 's', propId: 'p' }],
    ['editor_reorder_scene_props', { segmentId: 's', propIds: ['b', 'a'] }, 'reorder-segment-props', { segmentId: 's', propIds: ['b', 'a'] }],
    ['editor_get_camera', { frame: 3 }, 'get-camera', { frame: 3 }],
    ['editor_set_shot_angle', { segmentId: 's', azimuthDeg: 10 }, 'set-shot-angle', { segmentId: 's', azimuthDeg: 10 }],
    ['editor_apply_scene_look', { segmentId: 's', preset: 'noir' }, 'apply-scene-look', { segmentId: 's', preset: 'noir' }],
    ['editor_list_overlays', {}, 'list-overlays', {}],
    ['editor_get_overlay', { id: 'ov' }, 'get-overlay', { id: 'ov' }],
    ['editor_add_text', { content: 'Hi', from: 0 }, 'add-text', { content: 'Hi', from: 0 }],
    ['editor_add_overlay', { overlay: { t: 1 } }, 'add-overlay', { overlay: { t: 1 } }],
    ['editor_patch_overlay', { id: 'ov', patch: { a: 1 } }, 'patch-overlay', { id: 'ov', patch: { a: 1 } }],
    ['editor_set_overlay_animation', { id: 'ov', animation: {} }, 'set-overlay-animation', { id: 'ov', animation: {} }],
    ['editor_remove_overlay', { id: 'ov' }, 'remove-overlay', { id: 'ov' }],
    ['editor_set_media_mask', { id: 'ov', mask: { version: 1 } }, 'set-media-mask', { id: 'ov', mask: { version: 1 } }],
    ['editor_upsert_media_mask_keyframe', { id: 'ov', keyframe: { sourceFrame: 1 } }, 'upsert-media-mask-keyframe', { id: 'ov', keyframe: { sourceFrame: 1 } }],
    ['editor_upsert_media_mask_keyframe', { id: 'ov', keyframe: {}, interpolation: 'hold', enabled: false }, 'upsert-media-mask-keyframe',
      { id: 'ov', keyframe: {}, interpolation: 'hold', enabled: false }],
    ['editor_remove_media_mask_keyframe', { id: 'ov', sourceFrame: 4 }, 'remove-media-mask-keyframe', { id: 'ov', sourceFrame: 4 }],
    ['editor_clear_media_mask', { id: 'ov' }, 'clear-media-mask', { id: 'ov' }],
    ['editor_track_media_mask', { id: 'ov', maxKeyframes: 9 }, 'track-media-mask', { id: 'ov', maxKeyframes: 9 }],
    ['editor_media_mask_tracking_status', { id: 'ov', jobId: 'j' }, 'media-mask-tracking-status', { id: 'ov', jobId: 'j' }],
    ['editor_cancel_media_mask_tracking', { jobId: 'j' }, 'cancel-media-mask-tracking', { jobId: 'j' }],
    ['editor_set_media_placement', { id: 'ov', placement: { x: 1 } }, 'set-media-placement', { id: 'ov', placement: { x: 1 } }],
    ['recording_stop', {}, 'recording-stop', { openEditor: false }],
  ];

  test('every pass-through tool sends its command with the arguments as the instance receives them', async () => {
    const { fake, client } = await bridgeWith();
    for (const [tool, args, command, sent] of passThrough) {
      const before = fake.requests.length;
      await run(tool, structuredClone(args), { client });
      // recording tools may ask for more (display release is the server's, not the tool's)
      const request = fake.requests.slice(before).find((r) => r.command === command);
      assert.ok(request, `${tool} sent ${command}`);
      assert.deepEqual(request.args, sent, tool);
    }
    await fake.stop();
  });

  test('local refusals send nothing', async () => {
    const { fake, client } = await bridgeWith();
    const refusals = [
      ['place', { windowId: 1 }, 'place needs displayIndex, or both x and y'],
      ['place', { x: 1 }, 'place needs displayIndex, or both x and y'],
      ['place', { displayIndex: 0 }, 'place needs windowId (from view) or windowLabel'],
      ['recording_place_capture_widget', { y: 3 }, 'recording_place_capture_widget needs displayIndex, or both x and y'],
      ['virtual_capture_display_start', { allowSystemDisplayPrompt: false },
        'virtual_capture_display_start requires allowSystemDisplayPrompt=true; ask the user before starting'],
      ['compose', { beats: [{ key: 'Return' }] }, 'compose needs the snapshotId that view returned'],
      ['compose', { snapshotId: 's', beats: [] }, 'compose needs at least one beat'],
      ['compose', { snapshotId: 's', beats: [{}] }, 'snapshot s is unknown or has expired; run view again and use its refs'],
      ['compose', { snapshotId: 's', beats: [{}], output: { mode: 'video' } }, 'snapshot s is unknown or has expired; run view again and use its refs'],
      ['compose', { snapshotId: 's', beats: [{}], output: { mode: 'gif' } }, 'output.mode must be editor, video or project'],
      ['compose', { snapshotId: 's', beats: [{}], output: { mode: 'video', height: 100 } }, 'output.height must be an integer from 240 to 4320'],
      ['recording_prepare', { app: '  ' }, 'recording_prepare needs an app name'],
      ['recording_prepare', { app: 'gedit', framing: 'screen' }, 'framing must be window or display'],
      ['recording_wait_for_user_input', {}, 'No user step is waiting; call recording_request_user_input first'],
    ];
    const registry = createSnapshotRegistry();
    for (const [tool, args, message] of refusals) await assert.rejects(run(tool, args, { client, registry }), { message }, tool);
    assert.deepEqual(fake.requests, []);
    await fake.stop();
  });

  test('recording_start records only the verified virtual display', async () => {
    const display = { displayId: 77, displayIndex: 2, area: { x: 2000, y: 0, width: 1400, height: 900 } };
    let active = false;
    const { fake, client } = await bridgeWith({ handler: (command) => {
      if (command === 'virtual-capture-display-status') return { active, displayId: 77 };
      if (command === 'recording-list-sources') {
        return { displays: [{ displayId: 1, displayIndex: 0, area: { x: 0, y: 0, width: 1920, height: 1080 } }, display],
          targets: [{ id: 5, bounds: { x: 2100, y: 10, width: 300, height: 200 } }, { id: 6, bounds: { x: 10, y: 10, width: 300, height: 200 } }] };
      }
      return { recording: true, startedAtUnixMs: 1234 };
    } });
    await assert.rejects(run('recording_start', {}, { client }),
      { message: 'No verified virtual display. Start virtual_capture_display_start first; recording will not fall back to a physical screen.' });
    active = true;
    await run('recording_start', { showCursor: true, fps: 30 }, { client });
    assert.deepEqual(fake.requests.at(-1).args,
      { fps: 30, showCursor: false, displayIndex: 2, expectedIsolatedDisplayId: 77, isolatePhysicalInputTelemetry: true });
    const refusals = [
      [{ displayIndex: 0 }, 'Physical display capture requires explicit allowPhysicalDisplayCapture authorization.'],
      [{ targetId: 6 }, 'The target window is not wholly on the virtual display.'],
      [{ targetId: 99 }, 'The target window is not wholly on the virtual display.'],
      [{ area: { x: 3300, y: 0, width: 200, height: 100 } }, 'The capture area is not wholly on the virtual display.'],
    ];
    for (const [args, message] of refusals) await assert.rejects(run('recording_start', args, { client }), { message });
    await run('recording_start', { targetId: 5 }, { client });
    assert.deepEqual(fake.requests.at(-1).args, { targetId: 5, expectedIsolatedDisplayId: 77, isolatePhysicalInputTelemetry: true, showCursor: false });
    await run('recording_start', { allowPhysicalDisplayCapture: true, displayIndex: 0, showCursor: true }, { client });
    assert.deepEqual(fake.requests.at(-1), { ...fake.requests.at(-1), command: 'recording-start', args: { displayIndex: 0, showCursor: true } });
    await fake.stop();
  });

  test('export polling and editor screenshots', async () => {
    let polls = 0;
    const png = path.join(root, 'shot.png');
    await writeFile(png, Buffer.from([0x89, 0x50, 0x4e, 0x47]));
    const { fake, client } = await bridgeWith({ handler: (command, args) => {
      if (command === 'export-start') return args.label === 'none' ? {} : { exportId: 'ex1' };
      if (command === 'export-status') return ++polls < 3 ? { phase: 'rendering' } : args.editorWindowLabel ? { phase: 'error' } : { phase: 'done', path: '/v.mp4' };
      if (command === 'screenshot') return { path: png, frame: args.frame };
      return null;
    } });
    const ctx = { client, exportPollMs: 5, nextImageSeq: () => 1 };
    assert.deepEqual(await run('editor_export_video', { height: 720 }, ctx), { phase: 'done', path: '/v.mp4' });
    assert.deepEqual(fake.requests.filter((r) => r.command === 'export-status').at(-1).args, { exportId: 'ex1' });
    polls = 0;
    await assert.rejects(run('editor_export_video', { editorWindowLabel: 'editor-2' }, ctx), { message: 'export failed: unknown error' });
    await assert.rejects(run('editor_export_video', { label: 'none' }, ctx), { message: 'export did not start' });
    polls = -1000;
    await assert.rejects(run('editor_export_video', {}, { ...ctx, exportLimitMs: 1, exportPollMs: 20 }), { message: 'export timed out after 15 minutes' });
    const shot = await run('editor_screenshot', { frame: 8 }, ctx);
    assert.equal(shot.content[0].text, `Screenshot at frame 8: ${png}`);
    assert.deepEqual(shot.content[1], { type: 'image', data: 'iVBORw==', mimeType: 'image/png' });
    const asked = fake.requests.find((r) => r.command === 'screenshot').args;
    assert.match(asked.output, new RegExp(`framewell-mcp-${process.pid}-\\d+-1\\.png$`));
    await fake.stop();
  });

  test('no live instance: recording tools ask the user to start Framewell', async () => {
    const client = createBridgeClient(readBridgeSettings({ HOME: root, FRAMEWELL_AGENT_BRIDGE_DIR: path.join(root, 'empty') }, 'linux'));
    for (const tool of ['recording_status', 'recording_start', 'recording_list_sources']) {
      await assert.rejects(run(tool, {}, { client }), { message: 'Start Framewell before recording' });
    }
    await assert.rejects(run('editor_get_state', {}, { client }),
      { message: 'No live Framewell app instance was found. Start Framewell, then call framewell_list_instances.' });
  });
});

// The server in-process on a pair of streams, for the gates and progress that need workflow state.
function serverOnStreams(client, workflow) {
  const input = new PassThrough();
  const lines = [];
  let exited = null;
  const waiters = [];
  const server = createMcpServer({ client, workflow, io: {
    input,
    write: (text) => {
      lines.push(JSON.parse(text));
      for (const w of waiters.splice(0)) w();
    },
    exit: (status) => {
      exited = status;
    },
  } });
  server.start();
  const send = (message) => input.write(`${JSON.stringify(message)}\n`);
  const reply = async (id) => {
    for (;;) {
      const found = lines.find((l) => l.id === id);
      if (found) return found;
      await new Promise((resolve) => waiters.push(resolve));
    }
  };
  return { input, lines, send, reply, exited: () => exited };
}

describe('server gates and progress', () => {
  test('a pending hand-off lets only the hand-off tools through; workflows own their instances', async () => {
    const { fake, client } = await bridgeWith();
    const workflow = createWorkflowState();
    const s = serverOnStreams(client, workflow);
    workflow.handoffPending = true;
    s.send({ jsonrpc: '2.0', id: 1, method: 'tools/call', params: { name: 'editor_seek', arguments: { frame: 1 } } });
    assert.deepEqual((await s.reply(1)).result,
      { content: [{ type: 'text', text: 'The user owns the handoff. Wait for Hand back to AI before continuing.' }], isError: true });
    s.send({ jsonrpc: '2.0', id: 2, method: 'tools/call', params: { name: 'framewell_list_instances' } });
    assert.equal((await s.reply(2)).result.isError, undefined);
    workflow.handoffPending = false;
    workflow.recordingWorkflowActive = true;
    s.send({ jsonrpc: '2.0', id: 3, method: 'tools/call', params: { name: 'editor_play' } });
    assert.equal((await s.reply(3)).result.content[0].text,
      'recording workflow owns its editor and recorder instances; use its status or cancel tool until finalization completes');
    s.send({ jsonrpc: '2.0', id: 4, method: 'tools/call', params: { name: 'recording_status' } });
    assert.equal((await s.reply(4)).result.isError, undefined);
    workflow.documentationJobId = 'job-9';
    s.send({ jsonrpc: '2.0', id: 5, method: 'tools/call', params: { name: 'recording_request_user_input', arguments: { message: 'x' } } });
    assert.equal((await s.reply(5)).result.content[0].text,
      'documentation job job-9 owns its editor and recorder instances; use its status or cancel tool until finalization completes');
    assert.deepEqual(fake.requests.map((r) => r.command), ['recording-status']);
    s.input.end();
    await fake.stop();
  });

  test('progress tools report at once; closing input lets a running call answer, then exits 0', async () => {
    const { fake, client } = await bridgeWith({ handler: async (command) => {
      if (command === 'get-state') await new Promise((r) => setTimeout(r, 150));
      return { state: command };
    } });
    const workflow = createWorkflowState();
    const s = serverOnStreams(client, workflow);
    s.send({ jsonrpc: '2.0', id: 7, method: 'tools/call', params: { name: 'compose', arguments: {}, _meta: { progressToken: 'tok' } } });
    const answer = await s.reply(7);
    const progress = s.lines.find((l) => l.method === 'notifications/progress');
    assert.equal(progress.params.progressToken, 'tok');
    assert.equal(progress.params.message, 'Finishing your recording');
    assert.equal(answer.result.content[0].text, 'compose needs the snapshotId that view returned');
    s.send({ jsonrpc: '2.0', id: 8, method: 'tools/call', params: { name: 'editor_get_state' } });
    s.input.end();
    assert.match((await s.reply(8)).result.content[0].text, /get-state/);
    const deadline = Date.now() + 10000;
    while (s.exited() === null && Date.now() < deadline) await new Promise((r) => setTimeout(r, 10));
    assert.equal(s.exited(), 0);
    await fake.stop();
  });
});

describe('protocol through the SDK client', () => {
  async function connect(bridgeDir, env = {}) {
    const transport = new StdioClientTransport({ command: process.execPath, args: [serverScript],
      env: { FRAMEWELL_AGENT_BRIDGE_DIR: bridgeDir, ...env }, stderr: 'pipe' });
    const client = new Client({ name: 'framewell-e2e', version: '1.0.0' });
    await client.connect(transport);
    return client;
  }

  test('identity, instructions, tools, errors and the duplicate warning', async () => {
    const { bridgeDir, fake } = await bridgeWith({ handler: (command) => {
      if (command === 'play') return undefined;
      if (command === 'seek') throw new Error('seek failed: frame 99 is past the end');
      return {};
    } });
    const sdk = await connect(bridgeDir);
    assert.deepEqual(sdk.getServerVersion(), { name: 'framewell', version: '1.5.0' });
    assert.equal(sdk.getInstructions(), MCP_SERVER_INSTRUCTIONS);
    const { tools } = await sdk.listTools();
    assert.equal(tools.length, 117);
    assert.deepEqual(Object.keys(tools[5]).sort(), ['description', 'inputSchema', 'name']);
    assert.deepEqual(await sdk.callTool({ name: 'editor_play', arguments: {} }), { content: [{ type: 'text', text: '"ok"' }] });
    assert.deepEqual(await sdk.callTool({ name: 'editor_seek', arguments: { frame: 99 } }),
      { content: [{ type: 'text', text: 'seek failed: frame 99 is past the end' }], isError: true });
    await assert.rejects(sdk.callTool({ name: 'no_such_tool', arguments: {} }), (e) => e.code === -32602 && /unknown tool: no_such_tool/.test(e.message));
    await assert.rejects(sdk.listResources(), (e) => e.code === -32601 && /method not found: resources\/list/.test(e.message));
    await sdk.ping();
    const second = await startFakeInstance(bridgeDir, { instanceId: 'other' });
    const warned = await sdk.callTool({ name: 'framewell_list_instances', arguments: {} });
    assert.match(warned.content.at(-1).text, /^WARNING: 2 Framewell app instances are running\./);
    await sdk.close();
    const again = await connect(bridgeDir);
    assert.ok(again.getInstructions().startsWith('2 Framewell app instances are running.'));
    assert.ok(again.getInstructions().endsWith(`\n\n${MCP_SERVER_INSTRUCTIONS}`));
    await again.close();
    await second.stop();
    await fake.stop();
  });

  test('owned recordings are stopped and idle capture displays released', async () => {
    let recording = false;
    let displayOnline = true;
    const { bridgeDir, fake } = await bridgeWith({ handler: (command, args) => {
      switch (command) {
        case 'recording-start': recording = true; return { recording: true, startedAtUnixMs: 1234 };
        case 'recording-status': return { recording, startedAtUnixMs: recording ? 1234 : null };
        case 'recording-stop': recording = false; return { phase: 'saved', projectPath: '/p' };
        case 'virtual-capture-display-status': return { active: displayOnline, displayId: 4, displayState: { online: displayOnline } };
        case 'virtual-capture-display-stop': displayOnline = false; return { removed: true, displayState: { online: false } };
        case 'agent-restore-scene': return { restored: [{ restored: true }] };
        default: return {};
      }
    } });
    const sdk = await connect(bridgeDir);
    await sdk.callTool({ name: 'recording_start', arguments: { allowPhysicalDisplayCapture: true, displayIndex: 0 } });
    await sdk.close(); // end of input: the server stops what it started, then exits
    const stop = fake.requests.find((r) => r.command === 'recording-stop');
    assert.deepEqual(stop.args, { openEditor: false, expectedStartedAtUnixMs: 1234 });
    const after = fake.requests.slice(fake.requests.indexOf(stop)).map((r) => r.command);
    assert.ok(after.includes('agent-restore-scene') && after.includes('virtual-capture-display-stop'), after.join(' '));
    assert.deepEqual(fake.requests.find((r) => r.command === 'agent-restore-scene').args, { cancelCaptureSelection: true });
    await fake.stop();
  });

  test('SIGTERM ends the server with status 0', async () => {
    const child = spawn(process.execPath, [serverScript], { env: { ...process.env, FRAMEWELL_AGENT_BRIDGE_DIR: path.join(root, 'term') } });
    let out = '';
    child.stdout.setEncoding('utf8').on('data', (c) => (out += c));
    child.stdin.write('{"jsonrpc":"2.0","id":1,"method":"ping"}\n');
    const deadline = Date.now() + 10000;
    while (!out.includes('"id":1') && Date.now() < deadline) await new Promise((r) => setTimeout(r, 10));
    child.kill('SIGTERM');
    assert.equal(await new Promise((resolve) => child.on('exit', resolve)), 0);
  });

  test('raw lines: malformed input dropped, protocol version echoed or defaulted, exit 0 on end of input', async () => {
    const child = spawn(process.execPath, [serverScript], { env: { ...process.env, FRAMEWELL_AGENT_BRIDGE_DIR: path.join(root, 'raw') } });
    let out = '';
    child.stdout.setEncoding('utf8').on('data', (c) => (out += c));
    child.stdin.write('{not json\n\n');
    child.stdin.write('{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}}\n');
    child.stdin.write('{"jsonrpc":"2.0","id":2,"method":"initialize","params":{}}\n');
    child.stdin.write('{"jsonrpc":"2.0","method":"resources/list"}\n');
    child.stdin.end();
    const code = await new Promise((resolve) => child.on('exit', resolve));
    assert.equal(code, 0);
    const replies = out.trim().split('\n').map((l) => JSON.parse(l));
    assert.deepEqual(replies.map((r) => [r.id, r.result.protocolVersion]).sort(), [[1, '2025-06-18'], [2, '2024-11-05']]);
  });
});
