// The tool table: name, description, input schema and the function that runs each tool.
import { readFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

import { ensureRecordingInstance } from "./app-launch.mjs";
import { documentGuide } from "./documentation-guide-workflow.mjs";
import { createDocumentationJobs } from "./documentation-job-orchestrator.mjs";
import { createDocumentationTakes } from "./documentation-take-coordinator.mjs";
import { closeExtraInstances } from "./instance-hygiene.mjs";
import { findIsolatedDisplayId, isolatedRecordingArgs } from "./isolated-recording.mjs";
import { createHumanHandoff } from "./human-handoff.mjs";
import { captureMediaSourceFrame, configureScreenReplacement, getMediaMaskContext } from "./media-mask-tools.mjs";
import { createRecordingWorkflow } from "./recording-workflow.mjs";
import {
  area, arr, beat, bool, capture, choreographyScript, closed, coordinateSpace, editorWindowLabel, framing, instanceId,
  int, num, obj, oneOfText, point, polygonMask, str, takeOutput, takeStep, vector,
} from "./tool-schemas.mjs";
import { viewTool } from "./window-view.mjs";

// Editor tools whose schemas accept keys beyond those listed.
export const OPEN_TOOLS = new Set([
  "editor_project_info", "editor_import_timeline_rows", "editor_get_state", "editor_scene_capabilities",
  "editor_set_aspect_ratio", "editor_set_scene_enabled", "editor_list_scene_segments", "editor_get_scene_segment",
  "editor_create_scene_segment", "editor_update_scene_segment", "editor_delete_scene_segment",
  "editor_set_scene_camera", "editor_patch_scene_settings", "editor_patch_scene_screen", "editor_set_scene_model",
  "editor_patch_scene_model_transform", "editor_patch_scene_model_material", "editor_patch_scene_fog",
  "editor_patch_scene_screen_glow", "editor_patch_scene_screen_effects", "editor_list_scene_props",
  "editor_add_scene_prop", "editor_patch_scene_prop", "editor_remove_scene_prop", "editor_reorder_scene_props",
  "editor_list_overlays", "editor_get_overlay", "editor_add_overlay", "editor_patch_overlay", "editor_remove_overlay",
  "editor_clear_selection", "editor_seek", "editor_play", "editor_pause", "editor_screenshot", "editor_set_replicate",
  "editor_get_camera", "editor_set_shot_angle", "editor_set_notes", "editor_get_notes", "editor_apply_scene_look",
]);

export const EXPORT_POLL_MS = 3000;
export const EXPORT_LIMIT_MS = 15 * 60 * 1000;
const PROJECT_CAPTURE_PROFILE = { logicalWidth: 1400, logicalHeight: 900, effectiveBackingScale: 2 };

// The given keys of args, in that order, leaving out those not given.
function pick(args, keys) {
  const out = {};
  for (const key of keys) if (args[key] !== undefined) out[key] = args[key];
  return out;
}

// Runners. Each takes (args, ctx) with ctx = { client, tool, ... } and answers the tool's value.
const send = (command) => (args, ctx) => ctx.client.bridgeCall(command, args);
const sendPicked = (command, keys) => (args, ctx) => ctx.client.bridgeCall(command, pick(args, keys));
const sendShaped = (command, shape) => (args, ctx) => ctx.client.bridgeCall(command, shape(args));
const notYet = (name) => async () => {
  throw new Error(`${name} is not available yet`);
};

// The server's recording workflow and hand-off, made on first use and kept in the tool context.
function recordingWorkflow(ctx) {
  ctx.recordingWorkflow ??= createRecordingWorkflow(ctx);
  return ctx.recordingWorkflow;
}
function humanHandoff(ctx) {
  ctx.humanHandoff ??= createHumanHandoff({ client: ctx.client, recording: recordingWorkflow(ctx), state: ctx.workflow ?? {}, clock: ctx.clock });
  return ctx.humanHandoff;
}
// The server's documentation takes, made on first use.
function documentationTakes(ctx) {
  ctx.documentationTakes ??= createDocumentationTakes({ client: ctx.client, workflow: ctx.workflow ?? {}, clock: ctx.clock, tempDir: ctx.tempDir });
  return ctx.documentationTakes;
}
const takeRun = (operation, key) => async (args, ctx) => documentationTakes(ctx)[operation](args[key]);
// The server's documentation jobs, made on first use; they render through `exportVideo` on the item's editor.
function documentationJobs(ctx) {
  ctx.documentationJobs ??= createDocumentationJobs({
    client: ctx.client, takes: documentationTakes(ctx), workflow: ctx.workflow ?? {}, clock: ctx.clock, tempDir: ctx.tempDir, env: ctx.env,
    exportVideo: (args, call) => exportVideo(args, { ...ctx, client: { bridgeCall: call } }),
  });
  return ctx.documentationJobs;
}
const jobRun = (operation, key) => async (args, ctx) => documentationJobs(ctx)[operation](args[key]);
// The guide workflow runs its one-item plan on the server's documentation jobs.
const guideRun = async (args, ctx) => {
  ctx.jobs ??= documentationJobs(ctx);
  return documentGuide(args, ctx);
};
const workflowRun = (operation) => (args, ctx) => recordingWorkflow(ctx)[operation](args);
const handoffRun = (operation) => (args, ctx) => humanHandoff(ctx)[operation](args);

// Recording tools first make sure an application instance runs.
const recording = (run) => async (args, ctx) => {
  if ((await ctx.client.discoverLiveInstances()).length === 0) await ensureRecordingInstance(ctx.client, args.instanceId);
  return run(args, ctx);
};

async function projectOpen(args, ctx) {
  const background = args.background ?? true;
  const out = { projectPath: args.projectPath, background };
  if (args.captureDisplayId !== undefined) out.captureDisplayId = args.captureDisplayId;
  if (background === true && (args.captureResolution ?? "maximal") === "maximal") out.captureProfile = { ...PROJECT_CAPTURE_PROFILE };
  return ctx.client.bridgeCall("project-open", out);
}

async function place(args, ctx) {
  if (args.displayIndex === undefined && (args.x === undefined || args.y === undefined)) {
    throw new Error("place needs displayIndex, or both x and y");
  }
  if (args.windowId === undefined && args.windowLabel === undefined) {
    throw new Error("place needs windowId (from view) or windowLabel");
  }
  return ctx.client.bridgeCall("agent-place-window", args);
}

async function placeCaptureWidget(args, ctx) {
  if (args.displayIndex === undefined && (args.x === undefined || args.y === undefined)) {
    throw new Error("recording_place_capture_widget needs displayIndex, or both x and y");
  }
  return ctx.client.bridgeCall("capture-widget-place", args);
}

async function virtualDisplayStart(args, ctx) {
  if (args.allowSystemDisplayPrompt !== true) {
    throw new Error("virtual_capture_display_start requires allowSystemDisplayPrompt=true; ask the user before starting");
  }
  return ctx.client.bridgeCall("virtual-capture-display-start", pick(args, ["allowSystemDisplayPrompt", "logicalWidth", "logicalHeight"]));
}

async function recordingStart(args, ctx) {
  const isolated = args.allowPhysicalDisplayCapture === true ? null : await findIsolatedDisplayId(ctx.client);
  const sources = await ctx.client.bridgeCall("recording-list-sources", {});
  return ctx.client.bridgeCall("recording-start", isolatedRecordingArgs(args, sources, isolated));
}

async function exportVideo(args, ctx) {
  const started = await ctx.client.bridgeCall("export-start", args);
  const exportId = started?.exportId;
  if (exportId === undefined || exportId === null || exportId === "") throw new Error("export did not start");
  const pollMs = ctx.exportPollMs ?? EXPORT_POLL_MS;
  const deadline = Date.now() + (ctx.exportLimitMs ?? EXPORT_LIMIT_MS);
  while (Date.now() < deadline) {
    await sleep(pollMs);
    const status = await ctx.client.bridgeCall("export-status", pick({ exportId, ...args }, ["exportId", "editorWindowLabel"]));
    // The editor reports `state` ("running", "done", "failed").
    const phase = status?.phase ?? status?.state;
    if (phase === "done") return status;
    if (phase === "error" || phase === "failed") throw new Error(`export failed: ${status.error || "unknown error"}`);
  }
  throw new Error("export timed out after 15 minutes");
}

async function editorScreenshot(args, ctx) {
  const output = join(tmpdir(), `framewell-mcp-${process.pid}-${Date.now()}-${ctx.nextImageSeq()}.png`);
  const shot = await ctx.client.bridgeCall("screenshot", { output, frame: args.frame, settleMs: args.settleMs });
  const data = await readFile(shot.path);
  return {
    content: [
      { type: "text", text: `Screenshot at frame ${shot.frame}: ${shot.path}` },
      { type: "image", data: data.toString("base64"), mimeType: "image/png" },
    ],
  };
}

async function closeExtras(args, ctx) {
  const result = await closeExtraInstances(ctx.client, args.keepInstanceId);
  ctx.client.setSelectedInstanceId(result.keepInstanceId);
  return result;
}

const label = { editorWindowLabel };
const jobId = str();
const segmentId = str();
const patch = obj();
// The editor numbers its overlays: a text id is always refused there.
const overlayId = int(0);
const segmentPatch = (command, wrap) => sendShaped(command, (a) => ({ segmentId: a.segmentId, patch: wrap ? { [wrap]: a.patch } : a.patch }));

// [name, description, properties, required, run]
const TABLE = [
  ["recording_prepare", "START HERE: call recording_prepare({app, allowSystemDisplayPrompt:true}), then compose once with the returned snapshotId and all beats. Launches and stages the app; returns live refs and a screenshot. Points are screenshot.origin + image pixels. Default display framing includes dialogs with no added background or crop. Choose windowId only if multiple windows need disambiguation.",
    { app: str(), windowId: int(0), instanceId, framing, allowSystemDisplayPrompt: bool(false) }, ["app"], workflowRun("prepare")],
  ["compose", "SECOND AND FINAL DEMO CALL. Submit snapshotId from recording_prepare and the whole sequence of beats: {ref}, {point:{x,y},action:\"click\"}, {type:\"text\"}, {key:\"cmd+s\"}, or {point,action:\"drag\",to}. Use global screen points and stable keyboard navigation for dialogs. Framewell performs, records, restores and opens the editor without automatic edits. Only when the user asks for a render, output:{mode:\"video\"} renders and returns delivery.videoPath. No host action loop or separate export is needed. Coordinate clicks require real-input approval; refs use background accessibility. Prepared takes choose capture and recorder automatically. expectedFiles verifies saved outputs before rendering. Advanced: view snapshots default to project-only output; find resolves a future control during the take.",
    {
      snapshotId: str(), beats: arr(beat, { minItems: 1, maxItems: 200 }), output: takeOutput, naturalStyle: bool(), capture,
      fps: int(1, 120, 60), recordWith: instanceId, expectedFiles: arr(str(), { maxItems: 32 }), allowRealInput: bool(false),
      armLeadMs: int(0, 5000, 700), tailMs: int(0, 10000, 900),
    }, ["snapshotId", "beats"], workflowRun("compose")],
  ["recording_finish", "Finish a saved take: optional styling and delivery of the project at projectPath.",
    { projectPath: str(), recordWith: instanceId, naturalStyle: bool(), output: takeOutput }, ["projectPath"], workflowRun("finish")],
  ["recording_cancel_preparation", "Cancel a prepared take and restore the staged windows.", {}, [], workflowRun("cancelPreparation")],
  ["recording_start_computer_use", "ADVANCED: only for tasks requiring host observation between actions. For planned demos use recording_prepare then compose. Starts a computer-use recording of an app on the isolated display.",
    { app: str(), framing, windowId: int(0), instanceId, allowSystemDisplayPrompt: bool(false) }, ["app"], workflowRun("startComputerUse")],
  ["recording_finish_computer_use", "ADVANCED: finish a computer-use recording with the actions that were performed.",
    { sessionId: str(), actions: arr(obj(), { maxItems: 2000 }), output: takeOutput, naturalStyle: bool() }, ["sessionId"], workflowRun("finishComputerUse")],
  ["recording_request_user_input", "Hand control to the user with a message in the Framewell preview and wait until they hand back (resumed:true). A timeout is still pending.",
    { message: str({ minLength: 1, maxLength: 1200 }), windowId: int(0), instanceId, waitSeconds: int(1, 900, 600) }, ["message"], handoffRun("request")],
  ["recording_wait_for_user_input", "Keep waiting for a pending user hand-off.", { requestId: str(), waitSeconds: int(1, 900, 600) }, [], handoffRun("wait")],
  ["recording_cancel_user_input", "Cancel the pending user hand-off.", {}, [], handoffRun("cancel")],
  ["view", "ADVANCED INSPECTION. For demos use recording_prepare then compose. Lists windows and their controls and takes a new snapshot with control refs.",
    { windows: arr(str(), { maxItems: 16 }), includeOffscreen: bool(false), controls: bool(true) }, [],
    (args, ctx) => viewTool(args, ctx.client, ctx.registry)],
  ["place", "ADVANCED: move and resize a window (windowId from view, or a Framewell windowLabel) onto a display or to a point.",
    { windowId: int(0), windowLabel: str(), displayIndex: int(0), x: num(), y: num(), width: num({ exclusiveMinimum: 0 }), height: num({ exclusiveMinimum: 0 }) },
    [], place],
  ["recording_place_capture_widget", "ADVANCED: move Framewell's capture widgets onto a display or to a point.",
    { displayIndex: int(0), x: num(), y: num(), window: str() }, [], recording(placeCaptureWidget)],
  ["framewell_list_instances", "List the running Framewell instances and which one is selected.", {}, [],
    (args, ctx) => ctx.client.listFramewellInstances()],
  ["framewell_close_extra_instances", "Close idle duplicate Framewell instances, keeping one (keepInstanceId, else the first interactive one); the kept instance becomes the selection.",
    { keepInstanceId: instanceId }, [], closeExtras],
  ["framewell_select_instance", "Select the Framewell instance that later calls reach.", { instanceId }, ["instanceId"],
    (args, ctx) => ctx.client.selectFramewellInstance(args.instanceId)],
  ["project_open", "Open a Framewell project in an editor window (in the background by default) and answer its editorWindow label.",
    { projectPath: str(), background: bool(true), captureResolution: oneOfText(["maximal", "standard"], "maximal"), captureDisplayId: int(1, 4294967295) },
    ["projectPath"], projectOpen],
  ["project_close", "Close an editor window.", { editorWindow: editorWindowLabel }, ["editorWindow"], sendPicked("project-close", ["editorWindow"])],
  ["editor_capture_presentation", "ADVANCED: switch an editor window's capture presentation on or off and answer its attestation.",
    { editorWindow: editorWindowLabel, enabled: bool() }, ["editorWindow", "enabled"], sendPicked("editor-capture-presentation", ["editorWindow", "enabled"])],
  ["virtual_capture_display_start", "Create the virtual capture display that recordings film on. Ask the user first; requires allowSystemDisplayPrompt=true.",
    { allowSystemDisplayPrompt: bool(), logicalWidth: int(320, 8192), logicalHeight: int(240, 8192) }, ["allowSystemDisplayPrompt"], virtualDisplayStart],
  ["virtual_capture_display_status", "Status of the virtual capture display.", {}, [], send("virtual-capture-display-status")],
  ["virtual_capture_display_stop", "Remove the virtual capture display.", {}, [], send("virtual-capture-display-stop")],
  ["recording_list_sources", "ADVANCED: list the displays and windows that can be recorded.", {}, [], recording(send("recording-list-sources"))],
  ["recording_start", "ADVANCED manual capture: start a raw recording on the verified virtual display (a physical display only with allowPhysicalDisplayCapture).",
    {
      allowPhysicalDisplayCapture: bool(), displayIndex: int(0), targetId: int(0), area, fps: int(1, 120), audioSource: str(),
      showCursor: bool(), microphoneDeviceId: str(), microphoneVoiceProcessing: bool(), cameraEnabled: bool(), cameraDeviceId: str(),
      cameraDeviceIds: arr(str()), recordOtherFramewellInstances: bool(), recordSelf: bool(),
    }, [], recording(recordingStart)],
  ["recording_start_telemetry", "ADVANCED: start a telemetry-only recording with a placeholder video of the given size.",
    { width: int(1), height: int(1), fps: int(1, 120) }, ["width", "height", "fps"], recording(send("recording-start-telemetry"))],
  ["recording_status", "Whether a recording runs, since when, and whether input can be posted.", {}, [], recording(send("recording-status"))],
  ["recording_stop", "Stop the raw recording and answer the saved project's paths.", { openEditor: bool(false) }, [],
    recording(sendShaped("recording-stop", (a) => ({ openEditor: a.openEditor ?? false })))],
  ["recording_pointer_event", "ADVANCED: write one authored pointer event into the running recording without moving the real pointer.",
    { x: num(), y: num(), eventType: oneOfText(["position", "mouseDown", "mouseUp", "click"]), coordinateSpace }, ["x", "y", "eventType"],
    recording(send("recording-pointer-event"))],
  ["recording_pointer_path", "ADVANCED: write a timed pointer path into the running recording without moving the real pointer.",
    {
      points: arr(point, { minItems: 1 }), coordinateSpace, durationMs: int(0), easing: oneOfText(["linear", "easeInOut", "natural"], "natural"),
      pathShape: oneOfText(["natural", "direct"], "natural"), leadInMs: int(0), settleBeforeClickMs: int(0), clickHoldMs: int(0),
      pauseAfterMs: int(0), clickAtEnd: bool(),
    }, ["points"], recording(send("recording-pointer-path"))],
  ["recording_pointer_choreography_start", "ADVANCED: schedule pointer gestures into the running recording on an absolute start time.",
    { startEpochMs: num(), gestures: arr(obj(), { minItems: 1 }), coordinateSpace }, ["startEpochMs", "gestures"],
    recording(send("recording-pointer-choreography-start"))],
  ["recording_pointer_choreography_status", "ADVANCED: status of a pointer choreography job.", { jobId }, ["jobId"], recording(send("recording-pointer-choreography-status"))],
  ["recording_pointer_choreography_cancel", "ADVANCED: cancel a pointer choreography job.", { jobId }, ["jobId"], recording(send("recording-pointer-choreography-cancel"))],
  ["recording_run_take", "FOR EXPLICIT PHYSICAL-MOUSE TAKES ONLY. This tool takes the real pointer, even when capturing a virtual display. For demos use recording_prepare then compose. Runs a driven take of steps with real mouse and keyboard input while recording.",
    {
      steps: arr(takeStep, { minItems: 1 }), displayIndex: int(0), inputTargetId: int(0), targetId: int(0), area, fps: int(1, 120),
      showCursor: bool(), audioSource: str(), recordSelf: bool(), recordOtherFramewellInstances: bool(), leadInMs: int(0, undefined, 700),
      quietMachine: bool(true), openEditor: bool(true), suppressNotifications: bool(true), tailMs: int(0, undefined, 900),
    }, ["steps"], recording(workflowRun("runTake"))],
  ["recording_run_take_cancel", "Cancel the running driven take.", {}, [], workflowRun("cancelTake")],
  ["external_action_choreography_preflight", "ADVANCED: check an external action track against the live windows without running it.",
    { track: obj() }, ["track"], send("external-action-choreography-preflight")],
  ["external_action_choreography_start", "ADVANCED: arm an external action track (focus, click, drag, type, key, scroll) on an absolute start time.",
    { startEpochMs: num(), expectedTrackHash: str(), track: obj() }, ["startEpochMs", "expectedTrackHash", "track"], send("external-action-choreography-start")],
  ["external_action_choreography_status", "ADVANCED: status of an external action job.", { jobId }, ["jobId"], send("external-action-choreography-status")],
  ["external_action_choreography_cancel", "ADVANCED: cancel an external action job.", { jobId }, ["jobId"], send("external-action-choreography-cancel")],
  ["framewell_documentation_take_preflight", "Validate a compiled documentation take spec and its targets without recording.", { spec: obj() }, ["spec"], takeRun("preflight", "spec")],
  ["framewell_run_documentation_take", "Start a documentation take job: editor, pointer and external tracks armed on one start time.", { spec: obj() }, ["spec"], takeRun("start", "spec")],
  ["framewell_documentation_take_status", "State of a documentation take job.", { jobId }, ["jobId"], takeRun("status", "jobId")],
  ["framewell_documentation_take_cancel", "Cancel a documentation take job.", { jobId }, ["jobId"], takeRun("cancel", "jobId")],
  ["framewell_document_guide", "Compile a built-in guide against a fixture project and run it as a documentation job.",
    {
      guide: { type: "integer", enum: [11, 12, 16, 17, 19, 23, 24] }, fixtureProject: str(), editorInstanceId: instanceId,
      recorderInstanceId: instanceId, outputDirectory: str(),
    }, ["guide", "fixtureProject"], guideRun],
  ["framewell_run_documentation_job", "Start a documentation job of 1 to 100 compiled guides.",
    {
      plan: obj({
        properties: {
          schemaVersion: str(), id: str({ minLength: 1, maxLength: 128 }), outputDirectory: str(),
          items: arr(obj({ properties: { id: str(), compiled: obj() }, required: ["id", "compiled"] }), { minItems: 1, maxItems: 100 }),
          publication: obj({ properties: { enabled: bool(false) } }),
        },
        required: ["schemaVersion", "id", "items"],
      }),
    }, ["plan"], jobRun("start", "plan")],
  ["framewell_documentation_job_status", "State of a documentation job.", { jobId }, ["jobId"], jobRun("status", "jobId")],
  ["framewell_documentation_job_cancel", "Cancel a documentation job.", { jobId }, ["jobId"], jobRun("cancel", "jobId")],
  ["editor_choreography_preflight", "ADVANCED editing: check an editor choreography script without running it.",
    { script: choreographyScript, ...label }, ["script"], send("choreography-preflight")],
  ["editor_choreography_start", "ADVANCED editing: run an editor choreography script, optionally on an absolute start time.",
    { script: choreographyScript, ...label, startEpochMs: num() }, ["script"], send("choreography-start")],
  ["editor_choreography_status", "ADVANCED editing: status of an editor choreography job.", { jobId, ...label }, [], send("choreography-status")],
  ["editor_choreography_cancel", "ADVANCED editing: cancel an editor choreography job.", { jobId, ...label }, ["jobId"], send("choreography-cancel")],
  ["editor_project_info", "The editor's project: paths, size, duration and frame rate.", { ...label }, [], send("project-info")],
  ["editor_get_state", "The editor's full editable state.", { ...label }, [], send("get-state")],
  ["editor_apply_state", "ADVANCED editing: replace the editor's state.", { state: obj(), ...label }, ["state"], send("apply-state")],
  ["editor_save_project", "Save the editor's project.", { ...label }, [], send("save-project")],
  ["editor_import_timeline_rows", "ADVANCED editing: import timeline rows from another project.", { sourcePath: str(), rows: arr({}), ...label }, ["sourcePath"], send("import-timeline-rows")],
  ["editor_export_video", "Render the editor's project to an MP4 and wait until it is done (only when the user asks for a render).",
    { height: int(240, 4320, 1080), includeAudio: bool(), label: str({ maxLength: 60 }), ...label }, [], exportVideo],
  ["editor_inspect_cursor_demo_markers", "ADVANCED: the cursor demo markers of the editor's recording.", { ...label }, [], send("inspect-cursor-demo-markers")],
  ["editor_set_cursor_settings", "ADVANCED editing: change the cursor settings.", { settings: obj(), openPanel: bool(), panelView: str(), ...label }, ["settings"], send("set-cursor-settings")],
  ["editor_set_zoom_settings", "ADVANCED editing: change zoom settings or detection.",
    {
      settings: obj(), detection: obj(), zoomId: str(), openPanel: bool(), panelView: str(), advancedOpen: bool(),
      showAllFocusPositions: bool(), focusPositionIndex: int(0), ...label,
    }, [], send("set-zoom-settings")],
  ["editor_redo_auto_zoom", "ADVANCED editing: recompute the automatic zooms.",
    {
      useDefaultMotion: bool(), velocityThreshold: num(), activityThreshold: num(), paddingMs: num({ minimum: 0 }), mergeGapMs: num({ minimum: 0 }),
      minDurationMs: num({ minimum: 0 }), maxDurationMs: num({ minimum: 0 }), smoothingWindowMs: num({ minimum: 0 }), granularity: str(), ...label,
    }, [], send("redo-auto-zoom")],
  ["editor_clear_selection", "Clear the editor's selection.", {}, [], send("clear-selection")],
  ["editor_seek", "Move the editor's playhead to a frame.", { frame: int(0) }, ["frame"], sendPicked("seek", ["frame"])],
  ["editor_play", "Start playback in the editor.", {}, [], send("play")],
  ["editor_pause", "Pause playback in the editor.", {}, [], send("pause")],
  ["editor_screenshot", "A PNG of the editor's preview at a frame, returned as an image.", { frame: int(0), settleMs: int(0) }, [], editorScreenshot],
  ["editor_set_replicate", "ADVANCED: show a reference video beside or over the preview.",
    { enabled: bool(), videoPath: str(), layout: str(), opacity: num({ minimum: 0, maximum: 1 }), frameOffset: int(), rate: num() }, [], send("set-replicate")],
  ["editor_set_notes", "Set the project's notes.", { notes: str(), note: str() }, [], send("set-notes")],
  ["editor_get_notes", "The project's notes.", {}, [], send("get-notes")],
  ["editor_recording_start", "ADVANCED: record the editor window itself to a video file.",
    {
      editorWindowLabel, outputPath: str(), width: { ...int(640, 7680), multipleOf: 2 }, height: { ...int(360, 7680), multipleOf: 2 }, fps: int(1, 120, 60),
      overwrite: bool(), preserveCurrentViewport: bool(),
    }, ["editorWindowLabel", "outputPath"], send("editor-recording-start")],
  ["editor_recording_status", "ADVANCED: status of an editor window recording.", { editorWindowLabel }, ["editorWindowLabel"], sendPicked("editor-recording-status", ["editorWindowLabel"])],
  ["editor_recording_stop", "ADVANCED: stop an editor window recording.", { editorWindowLabel }, ["editorWindowLabel"], sendPicked("editor-recording-stop", ["editorWindowLabel"])],
  ["editor_scene_capabilities", "ADVANCED 3D: what the 3D scene supports (models, presets, props).", {}, [], send("scene-capabilities")],
  ["editor_set_aspect_ratio", "ADVANCED editing: set the output aspect ratio.", { aspectRatio: str() }, ["aspectRatio"], sendPicked("set-aspect-ratio", ["aspectRatio"])],
  ["editor_set_scene_enabled", "ADVANCED 3D: turn the 3D scene on or off.", { enabled: bool() }, ["enabled"], sendPicked("set-scene-enabled", ["enabled"])],
  ["editor_list_scene_segments", "ADVANCED 3D: list the scene segments.", {}, [], send("list-scene-segments")],
  ["editor_get_scene_segment", "ADVANCED 3D: one scene segment.", { segmentId }, ["segmentId"], sendPicked("get-scene-segment", ["segmentId"])],
  ["editor_create_scene_segment", "ADVANCED 3D: create a scene segment.",
    {
      from: int(0), durationInFrames: int(1), segmentId, presetKey: str(), transitionMode: str(), scalePreset: str(), scale: num(),
      modelId: str(), sceneSettings: obj(), screenOverlay: obj(),
    }, ["from", "durationInFrames"], send("create-scene-segment")],
  ["editor_update_scene_segment", "ADVANCED 3D: patch a scene segment.", { segmentId, patch }, ["segmentId", "patch"], sendPicked("update-scene-segment", ["segmentId", "patch"])],
  ["editor_delete_scene_segment", "ADVANCED 3D: delete a scene segment.", { segmentId }, ["segmentId"], sendPicked("delete-scene-segment", ["segmentId"])],
  ["editor_set_scene_camera", "ADVANCED 3D: place the scene camera of a segment.",
    {
      segmentId, position: vector, lookAt: vector, focalLengthMm: num(), effectiveVerticalFovDeg: num(), zoom: num(), focusDistance: num(),
      aperture: num(), rollDegrees: num(),
    }, ["segmentId", "position", "lookAt"], send("set-scene-camera")],
  ["editor_patch_scene_settings", "ADVANCED 3D: patch a segment's scene settings.", { segmentId, patch }, ["segmentId", "patch"], segmentPatch("patch-segment-scene")],
  ["editor_patch_scene_model_material", "ADVANCED 3D: patch the device model's material.", { segmentId, patch }, ["segmentId", "patch"], segmentPatch("patch-segment-scene", "modelMaterial")],
  ["editor_patch_scene_fog", "ADVANCED 3D: patch the scene's fog.", { segmentId, patch }, ["segmentId", "patch"], segmentPatch("patch-segment-scene", "fog")],
  ["editor_patch_scene_screen", "ADVANCED 3D: patch the scene's screen.", { segmentId, patch }, ["segmentId", "patch"], segmentPatch("patch-segment-screen")],
  ["editor_patch_scene_screen_glow", "ADVANCED 3D: patch the screen glow.", { segmentId, patch }, ["segmentId", "patch"], segmentPatch("patch-segment-screen-glow")],
  ["editor_patch_scene_screen_effects", "ADVANCED 3D: patch the screen effects.", { segmentId, patch }, ["segmentId", "patch"], segmentPatch("patch-segment-screen-effects")],
  ["editor_set_scene_model", "ADVANCED 3D: choose a segment's device model.", { segmentId, modelId: str() }, ["segmentId", "modelId"], sendPicked("set-segment-model", ["segmentId", "modelId"])],
  ["editor_patch_scene_model_transform", "ADVANCED 3D: patch the device model's transform.", { segmentId, patch }, ["segmentId", "patch"], segmentPatch("patch-segment-model-transform")],
  ["editor_list_3d_objects", "ADVANCED 3D: list the 3D objects.", {}, [], send("list-model-3d-objects")],
  ["editor_add_3d_object", "ADVANCED 3D: add a 3D object.", { id: str(), object: obj() }, [],
    sendShaped("add-model-3d-object", (a) => ({ id: a.id, object: a.object ?? {} }))],
  ["editor_patch_3d_object", "ADVANCED 3D: patch a 3D object.", { id: str(), patch }, ["id", "patch"], sendPicked("patch-model-3d-object", ["id", "patch"])],
  ["editor_remove_3d_object", "ADVANCED 3D: remove a 3D object.", { id: str() }, ["id"], sendPicked("remove-model-3d-object", ["id"])],
  ["editor_list_scene_props", "ADVANCED 3D: list a segment's props.", { segmentId }, ["segmentId"], sendPicked("list-segment-props", ["segmentId"])],
  ["editor_add_scene_prop", "ADVANCED 3D: add a prop to a segment.", { segmentId, prop: obj(), propId: str() }, ["segmentId", "prop"],
    sendPicked("add-segment-prop", ["segmentId", "propId", "prop"])],
  ["editor_patch_scene_prop", "ADVANCED 3D: patch a prop.", { segmentId, propId: str(), patch }, ["segmentId", "propId", "patch"],
    sendPicked("patch-segment-prop", ["segmentId", "propId", "patch"])],
  ["editor_remove_scene_prop", "ADVANCED 3D: remove a prop.", { segmentId, propId: str() }, ["segmentId", "propId"], sendPicked("remove-segment-prop", ["segmentId", "propId"])],
  ["editor_reorder_scene_props", "ADVANCED 3D: reorder a segment's props.", { segmentId, propIds: arr(str()) }, ["segmentId", "propIds"],
    sendPicked("reorder-segment-props", ["segmentId", "propIds"])],
  ["editor_get_camera", "ADVANCED 3D: the scene camera at a frame.", { frame: int(0) }, ["frame"], send("get-camera")],
  ["editor_set_shot_angle", "ADVANCED 3D: set a segment's shot angle.",
    { segmentId, azimuthDeg: num(), elevationDeg: num(), scale: num(), presetKey: str() }, ["segmentId"], send("set-shot-angle")],
  ["editor_apply_scene_look", "ADVANCED 3D: apply a look preset to a segment.", { segmentId, preset: str() }, ["segmentId", "preset"],
    sendPicked("apply-scene-look", ["segmentId", "preset"])],
  ["editor_get_media_mask_context", "ADVANCED: where a video or image overlay's mask stands at a source frame (the playhead's by default): source size, media path, evaluated points in normalised and pixel units, bounds, area and warnings.",
    { id: int(0), sourceFrame: int(0) }, ["id"], getMediaMaskContext],
  ["editor_capture_media_source_frame", "ADVANCED: one raw source frame of a video overlay as an image, to trace a mask against the real pixels; showMask adds the whole mask context to the text.",
    { id: int(0), sourceFrame: int(0), showMask: bool() }, ["id"], captureMediaSourceFrame],
  ["editor_configure_screen_replacement", "ADVANCED: turn the four traced corners of a display filmed in a video overlay into its mask and show that content on the 3D scene's screen.",
    {
      id: int(0), sourceFrame: int(0), points: arr(point, { minItems: 4, maxItems: 4 }),
      coordinateUnit: oneOfText(["normalized", "pixels"], "normalized"), interpolation: oneOfText(["linear", "hold"], "linear"),
    }, ["id", "sourceFrame", "points"], configureScreenReplacement],
  ["editor_list_overlays", "List the overlays.", {}, [], send("list-overlays")],
  ["editor_get_overlay", "One overlay.", { id: overlayId }, ["id"], sendPicked("get-overlay", ["id"])],
  ["editor_add_text", "ADVANCED editing: add a text overlay.",
    {
      content: str(), preset: str(), placement: str(), from: int(0), durationInFrames: int(1), left: num(), top: num(), width: num(),
      height: num(), row: int(0), styles: obj(), animation: obj(),
    }, ["content"], send("add-text")],
  ["editor_add_overlay", "ADVANCED editing: add an overlay.", { overlay: obj() }, ["overlay"], sendPicked("add-overlay", ["overlay"])],
  ["editor_patch_overlay", "ADVANCED editing: patch an overlay.", { id: overlayId, patch }, ["id", "patch"], sendPicked("patch-overlay", ["id", "patch"])],
  ["editor_set_overlay_animation", "ADVANCED editing: set an overlay's animation.", { id: overlayId, animation: obj() }, ["id", "animation"],
    sendPicked("set-overlay-animation", ["id", "animation"])],
  ["editor_remove_overlay", "ADVANCED editing: remove an overlay.", { id: overlayId }, ["id"], sendPicked("remove-overlay", ["id"])],
  ["editor_set_media_mask", "ADVANCED editing: set a media overlay's polygon mask.", { id: overlayId, mask: polygonMask }, ["id", "mask"], sendPicked("set-media-mask", ["id", "mask"])],
  ["editor_upsert_media_mask_keyframe", "ADVANCED editing: add or replace one keyframe of a media mask.",
    { id: overlayId, keyframe: obj(), interpolation: oneOfText(["linear", "hold"]), enabled: bool() }, ["id", "keyframe"],
    sendPicked("upsert-media-mask-keyframe", ["id", "keyframe", "interpolation", "enabled"])],
  ["editor_remove_media_mask_keyframe", "ADVANCED editing: remove one keyframe of a media mask.", { id: overlayId, sourceFrame: int(0) }, ["id", "sourceFrame"],
    sendPicked("remove-media-mask-keyframe", ["id", "sourceFrame"])],
  ["editor_clear_media_mask", "ADVANCED editing: remove a media overlay's mask.", { id: overlayId }, ["id"], sendPicked("clear-media-mask", ["id"])],
  ["editor_track_media_mask", "ADVANCED: track a rectangular mask through the video and answer a job id.",
    {
      id: overlayId, mediaPath: str(), startSourceFrame: int(0), endSourceFrame: int(0), sampleEveryFrames: int(1), maxKeyframes: int(1),
      minimumConfidence: num({ minimum: 0, maximum: 1 }), maxConsecutiveMisses: int(0), trackingLevel: str(), allowReacquisition: bool(),
      applyResult: bool(), applyEndedEarly: bool(), maxDecodeDimension: int(1), maxDecodedFrames: int(1), timeoutMs: int(1),
    }, ["id"], send("track-media-mask")],
  ["editor_media_mask_tracking_status", "ADVANCED: status of a mask tracking job.",
    { id: overlayId, jobId, applyResult: bool(), applyEndedEarly: bool() }, ["id", "jobId"],
    sendPicked("media-mask-tracking-status", ["id", "jobId", "applyResult", "applyEndedEarly"])],
  ["editor_cancel_media_mask_tracking", "ADVANCED: cancel a mask tracking job.", { jobId }, ["jobId"], sendPicked("cancel-media-mask-tracking", ["jobId"])],
  ["editor_set_media_placement", "ADVANCED editing: set a media overlay's placement.", { id: overlayId, placement: obj() }, ["id", "placement"],
    sendPicked("set-media-placement", ["id", "placement"])],
];

function inputSchema(name, properties, required) {
  const schema = { type: "object", properties };
  if (required.length > 0) schema.required = required;
  if (!OPEN_TOOLS.has(name)) schema.additionalProperties = false;
  return schema;
}

export const TOOLS = TABLE.map(([name, description, properties, required = [], run]) => ({
  name,
  description,
  inputSchema: inputSchema(name, properties, required),
  run: run ?? notYet(name),
}));

export const TOOLS_BY_NAME = new Map(TOOLS.map((t) => [t.name, t]));
